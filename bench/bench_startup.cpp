// Start-up of the real program with a store of 1,000 boards: the time from starting the
// process to the face icon drawn on screen, and the resident memory (rss_MB) once it is up.
//
// Runs the program on the test harness's own Xvfb display with openbox (falls back to the
// offscreen platform when Xvfb is missing), in a temporary home, and ends it with SIGTERM after
// each run.

#include "harness/TestDesktop.h"
#include "model/BoardJson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace corkle;

namespace {

constexpr int kBoards = 1000;

Board makeBoard(int n, int kItemsPerBoard)
{
    Board board;
    board.title = QStringLiteral("Page %1").arg(n);
    for (int i = 0; i < kItemsPerBoard; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.x = 20 + 30 * i;
        item.y = 40 + 10 * i;
        item.w = 150;
        item.h = 120;
        item.color = QStringLiteral("F5C84C");
        item.text = QStringLiteral("☐ Note %1 on board %2 with **bold** text").arg(i).arg(n);
        item.created = 700000000 + n;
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

} // namespace

static void BM_StartupToIconShown(benchmark::State &state)
{
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/.local/share/Corkle");
    QDir().mkpath(data);
    QDir().mkpath(home.path() + QStringLiteral("/.config"));
    // 1,000 boards of the given number of notes each; none at all for 0.
    const int itemsPerBoard = int(state.range(0));
    const int boardCount = itemsPerBoard > 0 ? kBoards : 0;
    {
        BoardMap boards;
        for (int n = 0; n < boardCount; ++n)
            boards.insert(QStringLiteral("web:example.org/page/%1").arg(n), makeBoard(n, itemsPerBoard));
        QSaveFile file(data + QStringLiteral("/boards.json"));
        file.open(QIODevice::WriteOnly);
        file.write(encodeBoards(boards));
        file.commit();
    }
    // The program's own display and session bus, with a window manager, as on a desktop.
    test::TestDesktop desktop;
    const bool x11 = desktop.start(test::TestDesktop::All) && desktop.startWindowManager();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corkle.launch.debug=true"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (x11) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // No accessibility question during the runs.
    QFile conf(home.path() + QStringLiteral("/.config/Corkle/Corkle.conf"));
    QDir().mkpath(home.path() + QStringLiteral("/.config/Corkle"));
    conf.open(QIODevice::WriteOnly);
    conf.write("[General]\naxDontAsk=true\n");
    conf.close();

    double rssTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess corkle;
        corkle.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        corkle.start(QStringLiteral(CORKLE_BINARY), {});
        QByteArray log;
        bool shown = false;
        while (!shown && clock.elapsed() < 20000 && corkle.state() != QProcess::NotRunning) {
            corkle.waitForReadyRead(5);
            log += corkle.readAllStandardError();
            shown = log.contains("icon shown");
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!shown) {
            state.SkipWithError("the icon was never shown");
            break;
        }
        state.SetIterationTime(seconds);
        // Resident memory once start-up work has settled.
        QThread::msleep(1500);
        rssTotal += residentMegabytes(corkle.processId());
        ++runs;
        ::kill(pid_t(corkle.processId()), SIGTERM);
        corkle.waitForFinished(5000);
    }
    state.counters["rss_MB"] = runs ? rssTotal / runs : 0;
    state.counters["x11"] = x11 ? 1 : 0;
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
