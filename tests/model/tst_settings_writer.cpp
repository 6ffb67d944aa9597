// The settings kept in memory, written on their own thread: what a reader sees at once, what
// reaches the file after many writes of one key, keys another program wrote meanwhile, a write
// whose file cannot be made, a lock file left by a killed run and a lock another program holds.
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
    void readOnceAndMergedIntoTheFile();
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

// The file is read once: what another program writes later is not read, but a write merges
// into the file as it is then, keeping that program's keys and the file's format.
void TestSettingsWriter::readOnceAndMergedIntoTheFile()
{
    test::TempHome home;
    QSettings().setValue(QStringLiteral("hat"), QStringLiteral("cap"));
    QSettings().sync();
    QCOMPARE(readSetting(QStringLiteral("hat")).toString(), QStringLiteral("cap"));

    QSettings().setValue(QStringLiteral("mergeDismissed"), QStringList{"a.org", "b.org"});
    QSettings().sync();
    QVERIFY(!readSetting(QStringLiteral("mergeDismissed")).isValid());
    writeSetting(QStringLiteral("lastVisit"), QVariantMap{{"a.org", 12.5}});
    QVERIFY(flushSettings());

    const QSettings file;
    QCOMPARE(file.value(QStringLiteral("hat")).toString(), QStringLiteral("cap"));
    QCOMPARE(file.value(QStringLiteral("mergeDismissed")).toStringList(), (QStringList{"a.org", "b.org"}));
    QCOMPARE(file.value(QStringLiteral("lastVisit")).toMap(), (QVariantMap{{"a.org", 12.5}}));
    // Read again (as at the next start), the values come back as QSettings gives them.
    rereadSettings();
    QCOMPARE(readSetting(QStringLiteral("lastVisit")).toMap(), (QVariantMap{{"a.org", 12.5}}));
    QCOMPARE(readSetting(QStringLiteral("mergeDismissed")).toStringList(), (QStringList{"a.org", "b.org"}));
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

// A lock another writer holds is no leftover: nothing is written under it, the write waits a
// little and is kept, and reads and writes meanwhile don't wait for it. The flush ends at its
// deadline naming what it could not write; once the lock is let go, the next flush writes it.
void TestSettingsWriter::liveLockIsWaitedFor()
{
    test::TempHome home;
    const QString file = QSettings().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QLockFile lock(file + QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
    QCOMPARE(readSetting(QStringLiteral("hat"), QStringLiteral("none")).toString(), QStringLiteral("none"));

    writeSetting(QStringLiteral("hat"), QStringLiteral("crown"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i) {
        writeSetting(QStringLiteral("iconX"), double(i));
        QCOMPARE(readSetting(QStringLiteral("hat")).toString(), QStringLiteral("crown"));
    }
    QVERIFY2(clock.elapsed() < kSettingsLockWaitMs / 2, QByteArray::number(clock.elapsed()).constData());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("settings not written to the file .*: hat, iconX")));
    clock.restart();
    QVERIFY(!flushSettings(QDeadlineTimer(300)));
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!QSettings().contains(QStringLiteral("hat")));
    QCOMPARE(readSetting(QStringLiteral("iconX")).toDouble(), 19.0);
    lock.unlock();
    QVERIFY(flushSettings());
    QCOMPARE(QSettings().value(QStringLiteral("hat")).toString(), QStringLiteral("crown"));
    QCOMPARE(QSettings().value(QStringLiteral("iconX")).toDouble(), 19.0);
}

QTEST_GUILESS_MAIN(TestSettingsWriter)
#include "tst_settings_writer.moc"
