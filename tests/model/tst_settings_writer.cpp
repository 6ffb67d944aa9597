// Settings writes leave the caller's thread: what a reader sees at once, what reaches the file
// after many writes of one key, a write whose file cannot be made, and a lock file left by a
// killed run.
#include "harness/TestEnv.h"
#include "model/SettingsWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTest>

using namespace corkle;

class TestSettingsWriter : public QObject
{
    Q_OBJECT
private slots:
    void latestValueReachesTheFile();
    void failedWriteIsKeptAndTriedAgain();
    void lockLeftByAKilledRun_data();
    void lockLeftByAKilledRun();
    void liveLockIsWaitedFor();
};

void TestSettingsWriter::latestValueReachesTheFile()
{
    test::TempHome home;
    // As a drag on a colour wheel writes: one key, many times, then another key.
    for (int i = 0; i < 200; ++i)
        writeSetting(QStringLiteral("windowColor"), QString::number(i));
    writeSetting(QStringLiteral("hat"), QStringLiteral("cap"));
    // Seen at once by a reader, whether or not the file has it yet.
    const StoredSettings now;
    QCOMPARE(now.value(QStringLiteral("windowColor")).toString(), QStringLiteral("199"));
    QCOMPARE(now.value(QStringLiteral("absent"), 7).toInt(), 7);

    flushSettings();
    const QSettings file;
    QCOMPARE(file.value(QStringLiteral("windowColor")).toString(), QStringLiteral("199"));
    QCOMPARE(file.value(QStringLiteral("hat")).toString(), QStringLiteral("cap"));
}

void TestSettingsWriter::failedWriteIsKeptAndTriedAgain()
{
    test::TempHome home;
    // A settings folder under a plain file can't be made, whoever runs the test.
    const QString blocker = home.configDir() + QStringLiteral("/blocker");
    QFile plain(blocker);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));

    // Reported by the worker, and again by the flush that tries once more.
    const QRegularExpression report(QStringLiteral("settings could not be written"));
    QTest::ignoreMessage(QtWarningMsg, report);
    QTest::ignoreMessage(QtWarningMsg, report);
    writeSetting(QStringLiteral("hat"), QStringLiteral("crown"));
    flushSettings();
    QCOMPARE(StoredSettings().value(QStringLiteral("hat")).toString(), QStringLiteral("crown"));

    // Once the folder can be made, the next write takes the kept one along.
    QVERIFY(QFile::remove(blocker));
    writeSetting(QStringLiteral("fitMode"), true);
    flushSettings();
    const QSettings file;
    QCOMPARE(file.value(QStringLiteral("hat")).toString(), QStringLiteral("crown"));
    QVERIFY(file.value(QStringLiteral("fitMode")).toBool());
}

void TestSettingsWriter::lockLeftByAKilledRun_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // A process that has ended: the pid of one that ran and was waited for.
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(ended.waitForStarted());
    const qint64 pid = ended.processId();
    ended.kill();
    ended.waitForFinished();
    QTest::newRow("naming an ended process")
        << QByteArray::number(pid) + "\ncorkle\n" + QSysInfo::machineHostName().toLocal8Bit() + "\n";
}

// A kill at the wrong moment leaves the settings' lock file behind: QSettings would wait half a
// minute for it to grow old. The write removes it and is in the file at once.
void TestSettingsWriter::lockLeftByAKilledRun()
{
    QFETCH(QByteArray, content);
    test::TempHome home;
    const QString lock = QSettings().fileName() + QStringLiteral(".lock");
    QVERIFY(QDir().mkpath(QFileInfo(lock).absolutePath()));
    QFile left(lock);
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(content);
    left.close();

    writeSetting(QStringLiteral("iconX"), 12.0);
    // Within the flush's deadline (5 s), a sixth of the wait for the lock to grow old.
    QVERIFY(flushSettings());
    QCOMPARE(QSettings().value(QStringLiteral("iconX")).toDouble(), 12.0);
}

// A lock some writer holds is no leftover: the write waits for it, and the wait ends at its
// deadline.
void TestSettingsWriter::liveLockIsWaitedFor()
{
    test::TempHome home;
    const QString file = QSettings().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QLockFile lock(file + QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
    writeSetting(QStringLiteral("hat"), QStringLiteral("crown"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!flushSettings(QDeadlineTimer(300)));
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!QFileInfo::exists(file));
    lock.unlock();
    QVERIFY(flushSettings());
    QCOMPARE(QSettings().value(QStringLiteral("hat")).toString(), QStringLiteral("crown"));
}

QTEST_GUILESS_MAIN(TestSettingsWriter)
#include "tst_settings_writer.moc"
