// The real program on a private X11 desktop with a window manager while its settings' lock is
// taken (held by another program, or left empty by a run killed a moment ago), or while their
// first read waits on a slow disk, or while their folder can't be searched. The face and the
// board answer as ever, the face's place is not lost, nothing stored is replaced by a default,
// the stored look shows once read, and an ending (also one during the start) ends the program
// within its budget.

#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corkle;

namespace {

const QSize kIcon(90, 90);
const QSize kBoard(540, 420);
// An ending ends Corkle within this, whatever holds the settings.
constexpr int kEndBudgetMs = 2000;

// Whether a process other than this one holds the lock file (QLockFile honours a flock on it).
bool heldElsewhere(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Whether the process handles SIGTERM (the kernel's mask of caught signals).
bool catchesTerm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// The settings file as the next start reads it.
QVariant stored(const test::TempHome &home, const char *key)
{
    return QSettings(test::settingsFile(home), QSettings::IniFormat).value(QLatin1String(key));
}

} // namespace

class TestSettingsLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lockHeldByAnotherProgram_data();
    void lockHeldByAnotherProgram();
    void freshLockOfAKilledRun();
    void slowFirstRead_data();
    void slowFirstRead();
    void lookAppliedWhenTheReadComes();
    void signalWhileTheFirstReadWaits();
    void folderWithoutItsSearchRight();

private:
    // Starts Corkle (with the logs `moreRules` switches on) and finds its face at rest.
    void start(QProcess &corkle, QByteArray &log, test::DesktopUser &screen,
               std::optional<test::DesktopUser::Window> &icon, const QString &moreRules = {});
    // Drags the face far to the left and waits until it has come to rest at the screen's edge.
    void dragFace(test::DesktopUser &screen, const test::DesktopUser::Window &icon);
    // A click on the face shows the board, the next one hides it.
    void clickBoardOpenAndShut(test::DesktopUser &screen, const test::DesktopUser::Window &icon);
    // SIGTERM: the program ends within the budget, with code 0; its time is given back.
    qint64 endWithinBudget(QProcess &corkle, QByteArray &log);

    test::TestDesktop m_desktop;
};

void TestSettingsLock::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestSettingsLock::start(QProcess &corkle, QByteArray &log, test::DesktopUser &screen,
                             std::optional<test::DesktopUser::Window> &icon, const QString &moreRules)
{
    QVERIFY2(test::startUntilFront(corkle, QStringLiteral(CORKLE_BINARY), log, {}, moreRules), log.constData());
    QTRY_VERIFY((icon = screen.one(kIcon)).has_value());
    QVERIFY(!screen.still(icon->frame).isNull());
}

void TestSettingsLock::dragFace(test::DesktopUser &screen, const test::DesktopUser::Window &icon)
{
    const QPoint from = icon.frame.center();
    screen.drag(from, from + QPoint(-700, -200));
    QTRY_VERIFY_WITH_TIMEOUT(screen.origin(icon.id).value_or(QPoint()).x() == 2
                                 && !screen.still(QRect(0, 0, 200, 800)).isNull(),
                             15000);
}

void TestSettingsLock::clickBoardOpenAndShut(test::DesktopUser &screen, const test::DesktopUser::Window &icon)
{
    const QPoint face = screen.origin(icon.id).value_or(icon.frame.topLeft()) + QPoint(kIcon.width() / 2, kIcon.height() / 2);
    screen.click(face);
    std::optional<test::DesktopUser::Window> board;
    QTRY_VERIFY_WITH_TIMEOUT((board = screen.one(kBoard)).has_value(), 10000);
    QVERIFY(!screen.still(board->frame).isNull());
    screen.click(face);
    QTRY_VERIFY_WITH_TIMEOUT(screen.corkleWindows(kBoard).isEmpty(), 10000);
}

qint64 TestSettingsLock::endWithinBudget(QProcess &corkle, QByteArray &log)
{
    QElapsedTimer clock;
    clock.start();
    corkle.terminate();
    const std::optional<int> code = test::waitForExit(corkle, 30000);
    const qint64 endMs = clock.elapsed();
    log += corkle.readAllStandardError();
    [&] {
        QVERIFY2(code.has_value(), log.right(3000).constData());
        qInfo("the program ended %lld ms after the signal", endMs);
        QVERIFY2(endMs < kEndBudgetMs + test::kLeakCheckAtExitMs, log.right(3000).constData());
        QCOMPARE(*code, 0);
    }();
    return endMs;
}

void TestSettingsLock::lockHeldByAnotherProgram_data()
{
    QTest::addColumn<bool>("letGo");
    QTest::newRow("held to the end") << false;
    QTest::newRow("let go before the end") << true;
}

// Another program holds the settings' lock the whole time (or lets go just before the end): a
// face drag wants to write the face's place, and the board still opens and shuts at a click.
// The end comes within its budget; the place is written if the lock was let go, and reported
// as not written otherwise.
void TestSettingsLock::lockHeldByAnotherProgram()
{
    QFETCH(bool, letGo);
    test::TempHome home;
    test::quietSettings(home);
    const QString lock = test::settingsFile(home) + QStringLiteral(".lock");
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), lock, QStringLiteral("sleep"), QStringLiteral("600")});
    const auto endHolder = qScopeGuard([&] { test::endAfterFailure(holder); });
    QVERIFY2(holder.waitForStarted(), qPrintable(holder.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(heldElsewhere(lock), 10000);

    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon;
    start(corkle, log, screen, icon);
    if (QTest::currentTestFailed())
        return;

    dragFace(screen, *icon);
    if (QTest::currentTestFailed())
        return;
    clickBoardOpenAndShut(screen, *icon);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(heldElsewhere(lock));

    if (letGo) {
        holder.kill();
        QVERIFY(test::waitForExit(holder).has_value());
    }
    endWithinBudget(corkle, log);
    if (QTest::currentTestFailed())
        return;
    if (letGo) {
        QCOMPARE(stored(home, "iconX").toDouble(), 2.0);
    } else {
        // The lock was honoured: nothing was written under it, and what was not written is named.
        QVERIFY(!stored(home, "iconX").isValid());
        QVERIFY2(log.contains("settings not written to the file") && log.contains("iconX, iconY"),
                 log.right(3000).constData());
    }
}

// A run killed while it wrote the settings left an empty lock a moment ago. The face's place,
// dragged after the start, is written without waiting for the lock to grow old (half a
// minute), the board answers, and the end comes within its budget.
void TestSettingsLock::freshLockOfAKilledRun()
{
    test::TempHome home;
    test::quietSettings(home);
    QFile left(test::settingsFile(home) + QStringLiteral(".lock"));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    QElapsedTimer lockAge;
    lockAge.start();

    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon;
    start(corkle, log, screen, icon);
    if (QTest::currentTestFailed())
        return;

    dragFace(screen, *icon);
    if (QTest::currentTestFailed())
        return;
    // Written long before the lock would count as old.
    constexpr int kLockGrowsOldMs = 30000;
    QVERIFY(QTest::qWaitFor([&] { return stored(home, "iconX").toDouble() == 2.0; },
                            int(kLockGrowsOldMs * 4 / 5 - lockAge.elapsed())));
    qInfo("the face's place was written %lld ms after the lock was left", lockAge.elapsed());

    clickBoardOpenAndShut(screen, *icon);
    if (QTest::currentTestFailed())
        return;
    endWithinBudget(corkle, log);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stored(home, "iconX").toDouble(), 2.0);
    QVERIFY(!QFileInfo::exists(test::settingsFile(home) + QStringLiteral(".lock")));
}

void TestSettingsLock::slowFirstRead_data()
{
    QTest::addColumn<bool>("comes");
    QTest::newRow("read comes after the first update check") << true;
    QTest::newRow("read never comes") << false;
}

// The first read of the settings waits on a slow disk (until the test opens its gate): the
// program goes on with the defaults. The face dragged and the board shown meanwhile, and the
// first update check passed, nothing reaches the file; once the read comes, every stored value
// holds (the install's code and first day, the visits, the tour seen and the compact bar) but
// the face's place the user changed. A read that never comes leaves the file byte for byte.
void TestSettingsLock::slowFirstRead()
{
    QFETCH(bool, comes);
    test::TempHome home;
    const QVariantMap visits{{"app:Files", 1700000001.0}, {"app:Editor", 1700000002.0},
                             {"web:a.org/x", 1700000003.0}, {"web:b.org/y", 1700000004.0},
                             {"desktop", 1700000005.0}};
    const QVariantMap seeded{{"installID", "0123456789ABCDEF"}, {"firstOpen", 1700000000.0},
                             {"aiDeviceId", "5E1DED00-0000-4000-8000-000000000001"},
                             {"compactBar", true}, {"iconX", 300.0}, {"iconY", 200.0},
                             {"boardTabs", QVariantMap{{"app:Files", 3}}},
                             {"boardLastTab", QVariantMap{{"app:Files", 2}}}, {"lastVisit", visits}};
    test::quietSettings(home, seeded);
    QFile file(test::settingsFile(home));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const auto bytes = [&file] {
        const QByteArray all = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        return all;
    };

    const QString gate = home.path() + QStringLiteral("/read-gate");
    const test::EnvVar readGate("CORKLE_TEST_SETTINGS_READ_GATE", QFile::encodeName(gate));
    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon;
    start(corkle, log, screen, icon, QStringLiteral("corkle.tour.debug=true\ncorkle.update.debug=true"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(test::waitForLine(corkle, "were not read within", log), log.constData());
    dragFace(screen, *icon);
    if (QTest::currentTestFailed())
        return;
    clickBoardOpenAndShut(screen, *icon);
    if (QTest::currentTestFailed()) {
        log += corkle.readAllStandardError();
        qInfo("%s", log.right(4000).constData());
        return;
    }
    // The first update check (8 s after the start) writes nothing from defaults.
    QVERIFY2(test::waitForLine(corkle, "checked whether a usage report is due", log, 20000), log.right(3000).constData());
    QCOMPARE(bytes(), before);

    if (!comes) {
        endWithinBudget(corkle, log);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(bytes(), before);
        QVERIFY2(log.contains("settings not written to the file"), log.right(3000).constData());
        return;
    }
    QFile opened(gate);
    QVERIFY(opened.open(QIODevice::WriteOnly));
    opened.close();
    QVERIFY2(test::waitForLine(corkle, "settings (Corkle/Corkle) were read", log), log.right(3000).constData());
    endWithinBudget(corkle, log);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!log.contains("tour step"), log.right(3000).constData());
    const QSettings after(test::settingsFile(home), QSettings::IniFormat);
    QCOMPARE(after.value("installID").toString(), seeded.value("installID").toString());
    QCOMPARE(after.value("firstOpen").toDouble(), 1700000000.0);
    QCOMPARE(after.value("aiDeviceId").toString(), seeded.value("aiDeviceId").toString());
    QVERIFY(after.value("compactBar").toBool());
    QCOMPARE(after.value("tourVersion").toString(), QStringLiteral(CORKLE_VERSION));
    QCOMPARE(after.value("boardTabs").toMap(), seeded.value("boardTabs").toMap());
    QCOMPARE(after.value("boardLastTab").toMap(), seeded.value("boardLastTab").toMap());
    const QVariantMap visitsAfter = after.value("lastVisit").toMap();
    for (auto it = visits.cbegin(); it != visits.cend(); ++it) {
        if (it.key() != QLatin1String("desktop")) // the board shown meanwhile may be this one
            QCOMPARE(visitsAfter.value(it.key()), it.value());
    }
    QVERIFY2(visitsAfter.size() >= visits.size(), qPrintable(QString::number(visitsAfter.size())));
    // The face's place, which the user changed meanwhile, is the new one.
    QCOMPARE(after.value("iconX").toDouble(), 2.0);
}

// The settings read late: the board's colour stored is the one the board shows once the read
// comes, not the default of the start.
void TestSettingsLock::lookAppliedWhenTheReadComes()
{
    test::TempHome home;
    test::quietSettings(home, {{"boardColor", "AA3344"}});
    const QString gate = home.path() + QStringLiteral("/read-gate");
    const test::EnvVar readGate("CORKLE_TEST_SETTINGS_READ_GATE", QFile::encodeName(gate));
    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon;
    start(corkle, log, screen, icon);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(test::waitForLine(corkle, "were not read within", log), log.constData());
    QFile opened(gate);
    QVERIFY(opened.open(QIODevice::WriteOnly));
    opened.close();
    QVERIFY2(test::waitForLine(corkle, "settings (Corkle/Corkle) were read", log), log.right(3000).constData());

    screen.click(icon->frame.center());
    std::optional<test::DesktopUser::Window> board;
    QTRY_VERIFY_WITH_TIMEOUT((board = screen.one(kBoard)).has_value(), 10000);
    // Most of the board is its colour: the canvas under the header and the toolbar.
    const auto stored = [&] {
        const QImage shot = screen.still(board->frame);
        int near = 0;
        for (int y = 0; y < shot.height(); y += 4) {
            for (int x = 0; x < shot.width(); x += 4)
                near += test::DesktopUser::near(shot.pixel(x, y) & 0xFFFFFF, 0xAA3344, 12) ? 1 : 0;
        }
        return near * 16 > board->frame.width() * board->frame.height() / 3;
    };
    QVERIFY2(QTest::qWaitFor(stored, 10000), (screen.saveShot("late-board-colour"), log.right(3000).constData()));
    endWithinBudget(corkle, log);
}

// SIGTERM half a second after the start (once the program handles it, which it does from its
// first instant), while the first read of the settings waits on a slow disk (2 s): the program
// ends cleanly (code 0) within the end's budget, and the file is as it was.
void TestSettingsLock::signalWhileTheFirstReadWaits()
{
    test::TempHome home;
    test::quietSettings(home, {{"installID", "0123456789ABCDEF"}, {"firstOpen", 1700000000.0}, {"iconX", 300.0}});
    QFile file(test::settingsFile(home));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const QString gate = home.path() + QStringLiteral("/read-gate");
    const test::EnvVar readGate("CORKLE_TEST_SETTINGS_READ_GATE", QFile::encodeName(gate));
    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QElapsedTimer sinceStart;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY));
    sinceStart.start();
    QVERIFY2(corkle.waitForStarted(), qPrintable(corkle.errorString()));
    // Before the signal the program has reached its start (it handles SIGTERM): loading its
    // libraries on a busy machine may take longer than the half second (the sanitizer build's,
    // beside a busy loop per core, over 1.5 s).
    QVERIFY2(QTest::qWaitFor([&] { return catchesTerm(corkle.processId()); }, 10000),
             "SIGTERM is not handled 10 s after the start");
    // The read is let go 2 s after the start, and at least 1.5 s after the signal, whatever the
    // program does meanwhile: the signal comes while the read waits.
    QTimer::singleShot(int(std::max<qint64>(2000 - sinceStart.elapsed(), 1500)), [gate] {
        QFile opened(gate);
        if (opened.open(QIODevice::WriteOnly))
            opened.close();
    });
    QTest::qWait(int(std::max<qint64>(0, 500 - sinceStart.elapsed())));
    QByteArray log;
    endWithinBudget(corkle, log);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// Whether every user may run the program: each folder above it searchable by all.
static bool reachableByAll(const QString &program)
{
    for (QFileInfo at(program); !at.isRoot(); at = QFileInfo(at.absolutePath())) {
        if (!(QFileInfo(at.absolutePath()).permissions() & QFile::ExeOther))
            return false;
    }
    return QFileInfo(program).permissions() & QFile::ExeOther;
}

// The settings' folder without its search right (as "chmod -R 600 ~/.config" leaves it), run by
// a user other than root, for whom the rights hold: the folder is made the user's again and the
// file read, so the first update check finds the install's code, first day and visits stored.
// As root the program runs as "nobody" (setpriv, from util-linux); without a way to drop root's
// rights the test is skipped.
void TestSettingsLock::folderWithoutItsSearchRight()
{
    test::TempHome home;
    const QVariantMap visits{{"app:Files", 1700000001.0}, {"app:Editor", 1700000002.0},
                             {"web:a.org/x", 1700000003.0}, {"web:b.org/y", 1700000004.0},
                             {"app:Viewer", 1700000005.0}};
    test::quietSettings(home, {{"installID", "0123456789ABCDEF"}, {"firstOpen", 1700000000.0}, {"lastVisit", visits}});
    const QString folder = QFileInfo(test::settingsFile(home)).absolutePath();

    QString program = QStringLiteral(CORKLE_BINARY);
    QStringList arguments;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("runs as root, and setpriv is missing to run the program as another user");
        constexpr uid_t kNobody = 65534;
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A build inside a folder only root may enter (a clone under /root): the other user
        // runs a copy in its own home.
        if (!reachableByAll(program)) {
            const QString copy = home.path() + QStringLiteral("/corkle");
            QVERIFY(QFile::copy(program, copy));
            program = copy;
        }
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), kNobody, kNobody) == 0);
        QDirIterator all(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                         QDirIterator::Subdirectories);
        while (all.hasNext())
            QVERIFY(::lchown(QFile::encodeName(all.next()).constData(), kNobody, kNobody) == 0);
        arguments = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
        program = setpriv;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The test's session bus admits only its own user.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    }
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner));

    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("corkle.launch.debug=true\ncorkle.update.debug=true"));
    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    corkle.setProcessEnvironment(env);
    corkle.start(program, arguments);
    QByteArray log;
    QVERIFY2(test::waitForLine(corkle, "icon shown", log), log.constData());
    // The first update check comes 8 s after the start.
    QVERIFY2(test::waitForLine(corkle, "checked whether a usage report is due", log, 30000), log.right(3000).constData());
    endWithinBudget(corkle, log);
    if (QTest::currentTestFailed())
        return;

    const QSettings after(test::settingsFile(home), QSettings::IniFormat);
    QCOMPARE(after.status(), QSettings::NoError);
    QCOMPARE(after.value("installID").toString(), QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(after.value("firstOpen").toDouble(), 1700000000.0);
    const QVariantMap visitsAfter = after.value("lastVisit").toMap();
    for (auto it = visits.cbegin(); it != visits.cend(); ++it)
        QCOMPARE(visitsAfter.value(it.key()), it.value());
}

QTEST_GUILESS_MAIN(TestSettingsLock)
#include "tst_settingslock_real.moc"
