// Start-up and idle of the real program, each run on the test harness's own Xvfb display with
// openbox (the start-up runs fall back to the offscreen platform when Xvfb is missing), in a
// temporary home; the program is ended with SIGTERM after each run.
//   BM_StartupToIconShown  a store of 1,000 boards of n notes each: the time from starting the
//                          process to the face drawn on screen, and the resident memory
//                          (rss_MB) once it is up
//   BM_StartupOpenBoard    n notes on the board open at start (the desktop's), the board
//                          hidden: the time from starting the process to the face drawn
//   BM_IdleBoardHidden     the program left alone with its board hidden and another program's
//                          window in front: wake-ups per second of the whole process (voluntary
//                          and involuntary context switches of all its threads, from /proc) and
//                          its share of one CPU. The measurement starts 10 s after the face is
//                          drawn and lasts CORKLE_BENCH_IDLE_S seconds (60 unless set); each
//                          thread's share is printed on standard error.
//   BM_IdleSilentWindow    the same idle with accessibility on and, in front, a window whose
//                          program never answers on the accessibility bus, beside a bare Qt
//                          program (one small window and the 4 Hz context timer, doing nothing)
//                          idle over the same seconds: counters wakeups_per_s, bare_wakeups_per_s
//                          and ratio (goal: at most 1.07).
// CORKLE_BENCH_PROGRAM names another build of the program to run (a "before" figure).

#include "harness/TestDesktop.h"
#include "harness/TestX11Client.h"
#include "model/BoardJson.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace corkle;

namespace {

constexpr int kBoards = 1000;
constexpr int kIdleSettleMs = 10000;

BoardItem note(int i, const QString &text)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.w = 150;
    item.h = 120;
    item.color = QStringLiteral("F5C84C");
    item.text = text;
    item.created = 700000000 + i;
    return item;
}

Board makeBoard(int n, int kItemsPerBoard)
{
    Board board;
    board.title = QStringLiteral("Page %1").arg(n);
    for (int i = 0; i < kItemsPerBoard; ++i) {
        BoardItem item = note(n, QStringLiteral("☐ Note %1 on board %2 with **bold** text").arg(i).arg(n));
        item.x = 20 + 30 * i;
        item.y = 40 + 10 * i;
        board.items.append(item);
    }
    return board;
}

// `count` notes of one to three short lines (none needs more room) in rows of 100.
Board gridBoard(int count)
{
    static const QStringList lines{QStringLiteral("Buy milk"), QStringLiteral("☐ Call Sam"),
                                   QStringLiteral("Ship **Friday**")};
    Board board;
    for (int i = 0; i < count; ++i) {
        QStringList text;
        for (int l = 0; l <= i % 3; ++l)
            text << lines[(i + l) % lines.size()];
        BoardItem item = note(i, text.join(QLatin1Char('\n')));
        item.x = 20 + (i % 100) * 160;
        item.y = 40 + (i / 100) * 130;
        board.items.append(item);
    }
    return board;
}

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A home with the given boards and no accessibility question, and the environment
// that runs the program in it on the desktop (offscreen without one).
struct Home
{
    QTemporaryDir dir;

    explicit Home(const BoardMap &boards)
    {
        const QString data = dir.path() + QStringLiteral("/.local/share/Corkle");
        QDir().mkpath(data);
        QDir().mkpath(dir.path() + QStringLiteral("/.config/Corkle"));
        QSaveFile file(data + QStringLiteral("/boards.json"));
        file.open(QIODevice::WriteOnly);
        file.write(encodeBoards(boards));
        file.commit();
        QFile conf(dir.path() + QStringLiteral("/.config/Corkle/Corkle.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write("[General]\naxDontAsk=true\n");
    }

    QProcessEnvironment environment(bool x11) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corkle.launch.debug=true"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (x11) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        return env;
    }
};

// One run of the program: started at construction, ended with SIGTERM when it goes.
struct Run
{
    QProcess corkle;
    QElapsedTimer clock;
    QByteArray log;

    explicit Run(const QProcessEnvironment &env, const QString &program = QString())
    {
        corkle.setProcessEnvironment(env);
        clock.start();
        const QString other = qEnvironmentVariable("CORKLE_BENCH_PROGRAM");
        corkle.start(!program.isEmpty() ? program : other.isEmpty() ? QStringLiteral(CORKLE_BINARY) : other, {});
    }
    ~Run()
    {
        if (corkle.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(corkle.processId()), SIGTERM);
        corkle.waitForFinished(5000);
    }
    // Reads the program's log until a line holds the text; false (the log on standard error)
    // after 60 s or when it ended.
    bool waitFor(const QByteArray &text)
    {
        while (!log.contains(text)) {
            if (clock.elapsed() > 60000 || corkle.state() == QProcess::NotRunning) {
                std::fprintf(stderr, "%s\n", log.right(2000).constData());
                return false;
            }
            corkle.waitForReadyRead(5);
            log += corkle.readAllStandardError();
        }
        return true;
    }
};

// Context switches and CPU time of each thread of a process, by thread id.
struct ThreadTimes
{
    QString name;
    qint64 switches = 0;
    qint64 cpuNs = 0;
};

QMap<int, ThreadTimes> threadTimes(qint64 pid)
{
    QMap<int, ThreadTimes> out;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadTimes t;
        t.name = QString::fromUtf8(read(base + QLatin1Char('/') + tid + QStringLiteral("/comm")).trimmed());
        for (const QByteArray &line : read(base + QLatin1Char('/') + tid + QStringLiteral("/status")).split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        // The first field of schedstat: time spent on a CPU, in nanoseconds.
        t.cpuNs = read(base + QLatin1Char('/') + tid + QStringLiteral("/schedstat")).split(' ').value(0).toLongLong();
        out.insert(tid.toInt(), t);
    }
    return out;
}

// Runs the program `state`'s iterations times; each iteration's time is from the start of the
// process to the face drawn. cpu_ms: the CPU time the program had used by then (all threads),
// less bent by a busy machine than the time.
void timeToIconShown(benchmark::State &state, const Home &home, bool x11, double *rssTotal = nullptr)
{
    int runs = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        Run run(home.environment(x11));
        if (!run.waitFor("icon shown")) {
            state.SkipWithError("the icon was never shown");
            break;
        }
        state.SetIterationTime(run.clock.nsecsElapsed() / 1e9);
        for (const ThreadTimes &t : threadTimes(run.corkle.processId()))
            cpuMs += t.cpuNs / 1e6;
        if (rssTotal) {
            // Resident memory once start-up work has settled.
            QThread::msleep(1500);
            *rssTotal += residentMegabytes(run.corkle.processId());
        }
        ++runs;
    }
    if (rssTotal && runs)
        *rssTotal /= runs;
    state.counters["cpu_ms"] = runs ? cpuMs / runs : 0;
    state.counters["x11"] = x11 ? 1 : 0;
}

} // namespace

static void BM_StartupToIconShown(benchmark::State &state)
{
    // 1,000 boards of the given number of notes each; none at all for 0.
    const int itemsPerBoard = int(state.range(0));
    const int boardCount = itemsPerBoard > 0 ? kBoards : 0;
    BoardMap boards;
    for (int n = 0; n < boardCount; ++n)
        boards.insert(QStringLiteral("web:example.org/page/%1").arg(n), makeBoard(n, itemsPerBoard));
    const Home home(boards);
    // The program's own display and session bus, with a window manager, as on a desktop.
    test::TestDesktop desktop;
    const bool x11 = desktop.start(test::TestDesktop::All) && desktop.startWindowManager();
    double rss = 0;
    timeToIconShown(state, home, x11, &rss);
    state.counters["rss_MB"] = rss;
    state.counters["boards"] = boardCount;
}
// Notes per board: none (empty store), a typical board, a full one.
BENCHMARK(BM_StartupToIconShown)
    ->ArgName("notesPerBoard")
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

static void BM_StartupOpenBoard(benchmark::State &state)
{
    BoardMap boards;
    boards.insert(QStringLiteral("desktop"), gridBoard(int(state.range(0))));
    const Home home(boards);
    test::TestDesktop desktop;
    const bool x11 = desktop.start(test::TestDesktop::All) && desktop.startWindowManager();
    timeToIconShown(state, home, x11);
}
// None, for the cost of the rest of the start on the same machine, and 10,000.
BENCHMARK(BM_StartupOpenBoard)
    ->ArgName("notesOnOpenBoard")
    ->Arg(0)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

static void BM_IdleBoardHidden(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("CORKLE_BENCH_IDLE_S")
                            ? std::max(1, qEnvironmentVariableIntValue("CORKLE_BENCH_IDLE_S"))
                            : 60;
    // A board of 20 notes for the program in front (accessibility is off: one board per
    // program): the face is awake, shows its count and blinks.
    const QString appClass = QStringLiteral("Benchwriter");
    BoardMap boards;
    boards.insert(QStringLiteral("app:") + appClass, gridBoard(20));
    const Home home(boards);
    test::TestDesktop desktop;
    if (!desktop.start(test::TestDesktop::All) || !desktop.startWindowManager()) {
        state.SkipWithError("no desktop");
        return;
    }
    test::TestX11Client x;
    const uint32_t writer = x.createWindow(appClass, QStringLiteral("Draft"), 31337);
    x.requestActive(writer);
    x.sync();

    for (auto _ : state) {
        Run run(home.environment(true));
        if (!run.waitFor("icon shown")) {
            state.SkipWithError("the icon was never shown");
            break;
        }
        // Start-up work is over: the first reminder check (3 s) and the updater's first check (8 s).
        QThread::msleep(kIdleSettleMs);
        const qint64 pid = run.corkle.processId();
        const QMap<int, ThreadTimes> before = threadTimes(pid);
        QElapsedTimer wall;
        wall.start();
        QThread::sleep(ulong(seconds));
        const QMap<int, ThreadTimes> after = threadTimes(pid);
        const double elapsed = wall.nsecsElapsed() / 1e9;
        if (run.corkle.state() == QProcess::NotRunning) {
            state.SkipWithError("the program ended");
            break;
        }
        qint64 switches = 0, cpuNs = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const ThreadTimes start = before.value(it.key());
            const qint64 s = it->switches - start.switches, c = it->cpuNs - start.cpuNs;
            switches += s;
            cpuNs += c;
            std::fprintf(stderr, "idle: thread %-16s %6.2f wake-ups/s %7.4f %% CPU\n", qPrintable(it->name),
                         s / elapsed, c / 1e7 / elapsed);
        }
        state.SetIterationTime(elapsed);
        state.counters["wakeups_per_s"] = switches / elapsed;
        state.counters["cpu_percent"] = cpuNs / 1e7 / elapsed;
        state.counters["threads"] = after.size();
        state.counters["threads_gone"] = std::count_if(before.keyBegin(), before.keyEnd(),
                                                       [&](int tid) { return !after.contains(tid); });
    }
}
BENCHMARK(BM_IdleBoardHidden)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Wake-ups per second and the CPU share of each of several processes, measured over the same
// seconds.
struct Idle
{
    double wakeupsPerS = 0;
    double cpuPercent = 0;
};

QList<Idle> idleOf(const QList<qint64> &pids, int seconds)
{
    QList<QMap<int, ThreadTimes>> before;
    for (const qint64 pid : pids)
        before << threadTimes(pid);
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(ulong(seconds));
    const double elapsed = wall.nsecsElapsed() / 1e9;
    QList<Idle> out;
    for (qsizetype i = 0; i < pids.size(); ++i) {
        const QMap<int, ThreadTimes> after = threadTimes(pids[i]);
        qint64 switches = 0, cpuNs = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const ThreadTimes start = before[i].value(it.key());
            switches += it->switches - start.switches;
            cpuNs += it->cpuNs - start.cpuNs;
        }
        out << Idle{switches / elapsed, cpuNs / 1e7 / elapsed};
    }
    return out;
}

static void BM_IdleSilentWindow(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("CORKLE_BENCH_IDLE_S")
                            ? std::max(1, qEnvironmentVariableIntValue("CORKLE_BENCH_IDLE_S"))
                            : 60;
    const Home home({});
    test::TestDesktop desktop;
    if (!desktop.start(test::TestDesktop::All) || !desktop.startWindowManager()) {
        state.SkipWithError("no desktop");
        return;
    }
    if (!desktop.startAccessibility()) {
        state.SkipWithError("no accessibility bus");
        return;
    }
    // A window of a process that is not on the accessibility bus: every question about it goes
    // unanswered.
    test::TestX11Client x;
    const uint32_t writer = x.createWindow(QStringLiteral("XEdit"), QStringLiteral("notes.txt"), 31337);
    x.requestActive(writer);
    x.sync();

    for (auto _ : state) {
        QProcessEnvironment bareEnv = home.environment(true);
        bareEnv.insert(QStringLiteral("CORKLE_BENCH_BARE"), QStringLiteral("1"));
        Run bare(bareEnv, QCoreApplication::applicationFilePath());
        Run run(home.environment(true));
        if (!run.waitFor("icon shown") || !bare.waitFor("icon shown")) {
            state.SkipWithError("a program never showed its window");
            break;
        }
        QThread::msleep(kIdleSettleMs);
        const QList<Idle> idle = idleOf({run.corkle.processId(), bare.corkle.processId()}, seconds);
        if (run.corkle.state() == QProcess::NotRunning || bare.corkle.state() == QProcess::NotRunning) {
            state.SkipWithError("a program ended");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["wakeups_per_s"] = idle[0].wakeupsPerS;
        state.counters["cpu_percent"] = idle[0].cpuPercent;
        state.counters["bare_wakeups_per_s"] = idle[1].wakeupsPerS;
        state.counters["bare_cpu_percent"] = idle[1].cpuPercent;
        state.counters["ratio"] = idle[1].wakeupsPerS > 0 ? idle[0].wakeupsPerS / idle[1].wakeupsPerS : 0;
    }
}
BENCHMARK(BM_IdleSilentWindow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The bare Qt program the idle benchmark compares with: a small window and a 4 Hz timer.
int bareProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget face;
    face.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    face.resize(90, 90);
    face.show();
    QTimer tick;
    tick.setTimerType(Qt::CoarseTimer);
    tick.start(250);
    std::fprintf(stderr, "icon shown\n");
    return app.exec();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("CORKLE_BENCH_BARE"))
        return bareProgram(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
