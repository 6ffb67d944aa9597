// Settings writes leave the caller's thread: what a reader sees at once, what reaches the file
// after many writes of one key, and a write whose file cannot be made.
#include "harness/TestEnv.h"
#include "model/SettingsWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace corkle;

class TestSettingsWriter : public QObject
{
    Q_OBJECT
private slots:
    void latestValueReachesTheFile();
    void failedWriteIsKeptAndTriedAgain();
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

QTEST_GUILESS_MAIN(TestSettingsWriter)
#include "tst_settings_writer.moc"
