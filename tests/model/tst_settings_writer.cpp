// The settings kept in memory, written on their own thread: what a reader sees at once, what
// reaches the file after many writes of one key, keys another program wrote meanwhile, a read
// that comes late or never, a file read whole however it is written, a damaged file, a write
// whose file cannot be made, a lock file left by a killed run, a lock another program holds,
// the file's and folder's modes, and a process that ends while a write is under way.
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
#include <QTemporaryDir>
#include <QTest>

using namespace corkle;

class TestSettingsWriter : public QObject
{
    Q_OBJECT
private slots:
    void latestValueReachesTheFile();
    void readOnceAndMergedIntoTheFile();
    void lateRead_data();
    void lateRead();
    void madePrivate();
    void wholeFile_data();
    void wholeFile();
    void damagedFile_data();
    void damagedFile();
    void failedWriteIsKeptAndTriedAgain();
    void lockLeftByAKilledRun_data();
    void lockLeftByAKilledRun();
    void liveLockIsWaitedFor();
    void endWithAWriteUnderWay_data();
    void endWithAWriteUnderWay();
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

void TestSettingsWriter::lateRead_data()
{
    QTest::addColumn<bool>("comes");
    QTest::newRow("read comes late") << true;
    QTest::newRow("read never comes") << false;
}

// The first read of the file waits out its time: the program goes on with the defaults and
// its own writes. A value the file holds is replaced only by a write of that key, once the read
// has come; a change made from a stored value (written once when missing, merged into a map) is
// made on what the file holds. A read that never comes leaves the file as it was.
void TestSettingsWriter::lateRead()
{
    QFETCH(bool, comes);
    test::TempHome home;
    const QVariantMap visits{{"app:a", 1.0}, {"app:b", 2.0}, {"app:c", 3.0}, {"app:d", 4.0}, {"app:e", 5.0}};
    const QVariantMap seeded{{"installID", "0123456789ABCDEF"}, {"firstOpen", 1700000000.0},
                             {"aiDeviceId", "SEEDED-DEVICE"}, {"tourVersion", "0.1.0"},
                             {"compactBar", true}, {"iconX", 40.0}, {"lastVisit", visits}};
    QString path;
    {
        test::SettingsOnDisk file;
        for (auto it = seeded.cbegin(); it != seeded.cend(); ++it)
            file.setValue(it.key(), it.value());
        path = file.fileName();
    }
    const auto bytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    QVERIFY(!before.isEmpty());

    test::HeldSettingsRead held;
    QObject context;
    bool told = false;
    whenSettingsRead(&context, [&told] { told = true; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("settings .* were not read within")));
    QVERIFY(!settingsRead());
    // The defaults show meanwhile, and what the program writes.
    QVERIFY(!readSetting(QStringLiteral("installID")).isValid());
    writeSetting(QStringLiteral("iconX"), 640.0);
    const auto onceWhenMissing = [](const QVariant &made) {
        return [made](const QVariant &stored) { return stored.isValid() ? stored : made; };
    };
    changeSetting(QStringLiteral("aiDeviceId"), onceWhenMissing(QStringLiteral("MADE-DEVICE")));
    changeSetting(QStringLiteral("firstOpen"), onceWhenMissing(1800000000.0));
    changeSetting(QStringLiteral("lastVisit"), [](const QVariant &stored) {
        QVariantMap map = stored.toMap();
        map.insert(QStringLiteral("app:f"), 6.0);
        return QVariant(map);
    });
    QCOMPARE(readSetting(QStringLiteral("aiDeviceId")).toString(), QStringLiteral("MADE-DEVICE"));
    QCOMPARE(readSetting(QStringLiteral("lastVisit")).toMap().size(), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
        "settings not written to the file .*: aiDeviceId, firstOpen, iconX, lastVisit")));
    QVERIFY(!flushSettings(QDeadlineTimer(300)));
    QCOMPARE(bytes(), before);
    QCoreApplication::processEvents();
    QVERIFY(!told);
    if (!comes)
        return;

    held.letGo();
    QTRY_VERIFY(told);
    QVERIFY(settingsRead());
    QVERIFY(flushSettings());
    QVariantMap expected = seeded;
    expected.insert(QStringLiteral("iconX"), 640.0);
    QVariantMap moreVisits = visits;
    moreVisits.insert(QStringLiteral("app:f"), 6.0);
    expected.insert(QStringLiteral("lastVisit"), moreVisits);
    // The file gives plain values back as text.
    const auto text = [](const QVariant &v) {
        return v.typeId() == QMetaType::QVariantMap ? QVariant(v.toMap()) : QVariant(v.toString());
    };
    const test::SettingsOnDisk file;
    QCOMPARE(file.allKeys().size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(text(file.value(it.key())), text(it.value()));
        QCOMPARE(text(readSetting(it.key())), text(it.value()));
    }
}

// Settings written by an earlier version keep the umask's modes; they hold the pages and
// windows visited, so the first write makes the file 0600 and its folder 0700.
void TestSettingsWriter::madePrivate()
{
    test::TempHome home;
    QString path;
    {
        test::SettingsOnDisk file;
        file.setValue(QStringLiteral("hat"), QStringLiteral("cap"));
        path = file.fileName();
    }
    const QString folder = QFileInfo(path).absolutePath();
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, open | QFile::ReadUser | QFile::WriteUser));
    QVERIFY(QFile::setPermissions(folder, open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                                              | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));

    writeSetting(QStringLiteral("lastVisit"), QVariantMap{{"a.org", 12.5}});
    QVERIFY(flushSettings());
    QCOMPARE(QFileInfo(path).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    QCOMPARE(test::SettingsOnDisk().value(QStringLiteral("hat")).toString(), QStringLiteral("cap"));
}

namespace {

// The keys of settings text and their values, as QSettings reads it from a file of its own.
QVariantMap asQSettingsReads(const QByteArray &text, QSettings::Status *status)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    // Known only once the file has been read, at the first look at its keys.
    *status = settings.status();
    return values;
}

// The program's settings file holding `text`, to be read as at a start.
QString seedSettingsFile(const QByteArray &text)
{
    QString path;
    {
        test::SettingsOnDisk file;
        path = file.fileName();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    file.close();
    rereadSettings();
    return path;
}

QStringList setAsideBeside(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

} // namespace

void TestSettingsWriter::wholeFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR line ends") << QByteArray("[General]\raxDontAsk=true\rtourVersion=1.4.0\rhat=cap\r");
    QTest::newRow("quoted value over two lines, = on the second")
        << QByteArray("hat=cap\nnote=\"first line\nsize=12\"\niconX=40\n");
    QTest::newRow("backslash-continued value, = on the next line")
        << QByteArray("hat=cap\nnote=first line\\\nsize=12\niconX=40\n");
    QTest::newRow("one key above the first section and in [General]")
        << QByteArray("hat=cap\n[General]\nhat=crown\niconX=40\n");
    QTest::newRow("[general] beside [General]") << QByteArray("[General]\nhat=cap\n[general]\nhat=crown\niconX=40\n");
    QTest::newRow("my%20key beside my key") << QByteArray("[General]\nmy%20key=1\nmy key=2\niconX=40\n");
    QTest::newRow("#key") << QByteArray("[General]\nhat=cap\n#boardColor=AA3344\niconX=40\n");
    // QSettings reads every key after a byte-order mark, but says FormatError when a section
    // line follows it.
    QTest::newRow("BOM, [General]") << QByteArray("\xef\xbb\xbf[General]\nhat=cap\niconX=40\n");
    QTest::newRow("BOM, a key line") << QByteArray("\xef\xbb\xbfhat=cap\n[General]\niconX=40\n");
    QTest::newRow("BOM, CR line ends") << QByteArray("\xef\xbb\xbf[General]\rhat=cap\riconX=40\r");
    QTest::newRow("BOM, CR LF line ends") << QByteArray("\xef\xbb\xbf[General]\r\nhat=cap\r\niconX=40\r\n");
}

// A settings file that QSettings reads whole is the settings as they stand, however its lines
// end, its values go on over lines, its sections are spelt or its keys escaped: it is never set
// aside, every key reads as QSettings reads it, and a write keeps every one of them (and no
// byte-order mark).
void TestSettingsWriter::wholeFile()
{
    QFETCH(QByteArray, text);
    QSettings::Status status = QSettings::AccessError;
    const QVariantMap expected = asQSettingsReads(text, &status);
    const QByteArray bom("\xef\xbb\xbf");
    if (text.startsWith(bom))
        QCOMPARE(expected, asQSettingsReads(text.sliced(bom.size()), &status));
    QCOMPARE(status, QSettings::NoError);
    QVERIFY(!expected.isEmpty());

    test::TempHome home;
    const QString path = seedSettingsFile(text);
    QVERIFY(!path.isEmpty());
    QTest::failOnWarning(QRegularExpression(QStringLiteral("could not be read whole")));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(readSetting(it.key()), it.value());
    writeSetting(QStringLiteral("fitMode"), QStringLiteral("true"));
    QVERIFY(flushSettings());

    QCOMPARE(setAsideBeside(path), QStringList());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rewritten = file.readAll();
    QVERIFY(!rewritten.startsWith(bom));
    QVariantMap written = expected;
    written.insert(QStringLiteral("fitMode"), QStringLiteral("true"));
    QCOMPARE(asQSettingsReads(rewritten, &status), written);
}

void TestSettingsWriter::damagedFile_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("start");
    // QSettings folds every line after an unterminated quote into that one value.
    QTest::newRow("unterminated quote") << QByteArray("boardColor=\"AA3344") << QByteArray("\n") << QByteArray();
    QTest::newRow("unterminated quote, CR line ends") << QByteArray("boardColor=\"AA3344") << QByteArray("\r") << QByteArray();
    QTest::newRow("unterminated quote, CR LF line ends")
        << QByteArray("boardColor=\"AA3344") << QByteArray("\r\n") << QByteArray();
    QTest::newRow("unterminated quote after a BOM")
        << QByteArray("boardColor=\"AA3344") << QByteArray("\n") << QByteArray("\xef\xbb\xbf");
    QTest::newRow("unterminated section") << QByteArray("[General") << QByteArray("\n") << QByteArray();
}

// A settings file QSettings reads only in part is set aside beside itself before anything is
// written, and every key it can read, before the damaged line (a quoted value over two lines
// too) and after it, is kept in the file.
void TestSettingsWriter::damagedFile()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, start);
    test::TempHome home;
    const QByteArray text = start + QByteArrayList{"[General]", "hat=cap", "note=\"two", "size=12\"", damaged, "compactBar=true",
                                           "mergeDismissed=a.example, b.example", "iconX=40", ""}
                                .join(lineEnd);
    const QString path = seedSettingsFile(text);
    QVERIFY(!path.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be read whole; it was kept as")));
    QCOMPARE(readSetting(QStringLiteral("iconX")).toDouble(), 40.0);
    const QVariantMap kept{{"hat", "cap"}, {"note", QString::fromLatin1("two" + lineEnd + "size=12")},
                           {"compactBar", "true"}, {"iconX", "40"},
                           {"mergeDismissed", QStringList{"a.example", "b.example"}}};
    writeSetting(QStringLiteral("fitMode"), true);
    QVERIFY(flushSettings());

    const QStringList aside = setAsideBeside(path);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("\\.unreadable-\\d{8}T\\d{6}Z$")).match(aside.first()).hasMatch());
    QFile setAside(QFileInfo(path).dir().filePath(aside.first()));
    QVERIFY(setAside.open(QIODevice::ReadOnly));
    QCOMPARE(setAside.readAll(), text);

    const QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.status(), QSettings::NoError);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        QCOMPARE(file.value(it.key()), it.value());
        QCOMPARE(readSetting(it.key()), it.value());
    }
    QVERIFY(file.value(QStringLiteral("fitMode")).toBool());
    QVERIFY(!file.contains(QStringLiteral("size")));
    // The damaged line is kept only as what it says, never with the lines after it.
    QVERIFY(!file.value(QStringLiteral("boardColor")).toString().contains(QStringLiteral("compactBar")));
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

void TestSettingsWriter::endWithAWriteUnderWay_data()
{
    QTest::addColumn<bool>("lockHeld");
    QTest::newRow("write under way") << false;
    QTest::newRow("write waiting for a lock another program holds") << true;
}

// A process that ends while its settings' thread writes: the application object's end waits for
// that write (it would run on into the destruction of what it uses), and the process then ends
// cleanly. A write that fails there is reported, not tried again.
void TestSettingsWriter::endWithAWriteUnderWay()
{
    QFETCH(bool, lockHeld);
    test::TempHome home;
    QString path;
    {
        test::SettingsOnDisk file;
        file.setValue(QStringLiteral("iconX"), 40);
        path = file.fileName();
    }
    QLockFile lock(path + QStringLiteral(".lock"));
    if (lockHeld)
        QVERIFY(lock.tryLock(0));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-and-end")});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(30000));
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, err.constData());
    const QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("iconX")).toInt(), 40);
    if (lockHeld) {
        QVERIFY(!file.contains(QStringLiteral("hat")));
        QVERIFY2(QRegularExpression(QStringLiteral("settings not written to the file .*: hat")).match(QString::fromLocal8Bit(err)).hasMatch(),
                 err.constData());
    } else {
        QCOMPARE(file.value(QStringLiteral("hat")).toString(), QStringLiteral("crown"));
    }
}

namespace {

// The child: writes a setting once the file has been read, and ends at once, the write under way.
int writeAndEnd()
{
    if (!settingsRead())
        return 2;
    writeSetting(QStringLiteral("hat"), QStringLiteral("crown"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--write-and-end") == 0)
        return writeAndEnd();
    TestSettingsWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings_writer.moc"
