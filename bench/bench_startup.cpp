// Start-up of the real program with a store of 1,000 boards: the time from starting the
// process to the face icon drawn on screen, and the resident memory (rss_MB) once it is up.
//
// Runs the program on its own Xvfb display (falls back to the offscreen platform when Xvfb is
// missing), in a temporary home, and ends it with SIGTERM after each run.

#include "model/BoardJson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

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

struct Display
{
    QProcess xvfb;
    QString name;
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return false;
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        xvfb.setProgram(QStringLiteral("Xvfb"));
        xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
        xvfb.setChildProcessModifier([fd = fds[1]] { ::fcntl(fd, F_SETFD, 0); });
        xvfb.start();
        ::close(fds[1]);
        QByteArray number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.isEmpty())
            return false;
        name = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }
    ~Display()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(3000);
        }
    }
};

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
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    Display display;
    const bool x11 = display.start();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corkle.launch.debug=true"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (x11) {
        env.insert(QStringLiteral("DISPLAY"), display.name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.remove(QStringLiteral("DISPLAY"));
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
