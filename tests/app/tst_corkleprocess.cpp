// The real program, offscreen, in a temporary home: saving on termination signals and the
// single running copy.

#include "harness/ProcessOutput.h"
#include "harness/TestEnv.h"
#include "model/BoardStore.h"
#include "model/SettingsWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace corkle;
using corkle::test::waitForExit;
using corkle::test::waitForLine;

class TestCorkleProcess : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signalSavesTheOpenBoard_data();
    void signalSavesTheOpenBoard();
    void secondStartHandsOver();
    void settingsArePrivate_data();
    void settingsArePrivate();

private:
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QProcess> start();
};

void TestCorkleProcess::init()
{
    m_home = std::make_unique<test::TempHome>();
    m_runtime = std::make_unique<QTemporaryDir>();
}

void TestCorkleProcess::cleanup()
{
    m_runtime.reset();
    m_home.reset();
}

std::unique_ptr<QProcess> TestCorkleProcess::start()
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("XDG_RUNTIME_DIR", m_runtime->path());
    env.insert("QT_LOGGING_RULES", "corkle.*.debug=true");
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(CORKLE_BINARY), {});
    return process;
}

void TestCorkleProcess::signalSavesTheOpenBoard_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestCorkleProcess::signalSavesTheOpenBoard()
{
    QFETCH(int, signalNumber);
    // Without a desktop to follow, the open board stays the desktop's; saving it gives it the
    // context's title, so the file shows whether the board was saved.
    {
        BoardStore store;
        Board board;
        BoardItem item;
        item.id = QUuid::createUuid();
        item.text = QStringLiteral("keep me");
        board.items.append(item);
        board.title = QStringLiteral("Old title");
        store.set(board, QStringLiteral("desktop"));
    }
    auto corkle = start();
    QByteArray log;
    QVERIFY2(waitForLine(*corkle, "corkle.launch: launched", log), log.constData());
    QCOMPARE(BoardStore().board(QStringLiteral("desktop")).title, QStringLiteral("Old title"));

    ::kill(pid_t(corkle->processId()), signalNumber);
    QCOMPARE(waitForExit(*corkle), 0);
    const Board saved = BoardStore().board(QStringLiteral("desktop"));
    QCOMPARE(saved.title, QStringLiteral("Desktop"));
    QCOMPARE(saved.items.size(), 1);
}

void TestCorkleProcess::secondStartHandsOver()
{
    auto first = start();
    QByteArray firstLog;
    QVERIFY2(waitForLine(*first, "corkle.launch: launched", firstLog), firstLog.constData());

    auto second = start();
    QCOMPARE(waitForExit(*second), 0);
    QVERIFY(!second->readAllStandardError().contains("corkle.launch: state"));
    QVERIFY(waitForLine(*first, "show requested by another start", firstLog));
    QCOMPARE(first->state(), QProcess::Running);

    first->terminate();
    QVERIFY(waitForExit(*first).has_value());

    // With the first copy gone, the next start is a first one again.
    auto third = start();
    QByteArray thirdLog;
    QVERIFY2(waitForLine(*third, "corkle.launch: launched", thirdLog), thirdLog.constData());
    third->terminate();
    QVERIFY(waitForExit(*third).has_value());
}

// The settings name every page and window the user opened: a start makes their folder 0700 and
// their file 0600, also those an earlier version left open to others.
void TestCorkleProcess::settingsArePrivate_data()
{
    QTest::addColumn<int>("folderBefore");
    QTest::addColumn<int>("fileBefore");
    QTest::newRow("fresh account") << -1 << -1;
    QTest::newRow("left open by an earlier version") << 0755 << 0644;
}

void TestCorkleProcess::settingsArePrivate()
{
    QFETCH(int, folderBefore);
    QFETCH(int, fileBefore);
    const QString folder = m_home->configDir() + QStringLiteral("/Corkle");
    const QString file = folder + QStringLiteral("/Corkle.conf");
    if (folderBefore >= 0) {
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderBefore)), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nshareUsage=false\n");
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileBefore)), 0);
    }
    auto corkle = start();
    QByteArray log;
    QVERIFY2(waitForLine(*corkle, "corkle.launch: launched", log), log.constData());
    corkle->terminate();
    QCOMPARE(waitForExit(*corkle), 0);

    const auto mode = [](const QString &path) {
        struct stat st{};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(folder), 0700);
    QCOMPARE(mode(file), 0600);

    // Later writes of the settings (a new file renamed over the old one) keep the mode.
    QCOMPARE(QSettings(QStringLiteral("Corkle"), QStringLiteral("Corkle")).fileName(), file);
    writeSetting(QStringLiteral("lastVisit"), 1.0, {QStringLiteral("Corkle"), QStringLiteral("Corkle")});
    QVERIFY(flushSettings());
    QCOMPARE(test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).value("lastVisit").toDouble(), 1.0);
    QCOMPARE(mode(file), 0600);
}

QTEST_GUILESS_MAIN(TestCorkleProcess)
#include "tst_corkleprocess.moc"
