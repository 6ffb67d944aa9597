// Download, verification and unpacking of a 50 MB update archive served on 127.0.0.1: total
// time, growth of the peak resident memory, and the longest the main thread went without
// turning its event loop. The server is a separate process, so its buffers are not counted.
#include "UpdateFixtures.h"
#include "harness/TestEnv.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace corkle;
using namespace corkle::test;

namespace {

// Gives the number that follows `field` at the start of a line of /proc/self/status. The field
// must be passed with its colon, because it is cut off by its length: "VmRSS:   5120 kB" leaves
// "5120 kB" after trimming, and the first word gives 5120. A file that doesn't open or a field
// that isn't found gives 0.
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Makes the kernel drop the peak (VmHWM) back to the present resident size, so that a pass doesn't
// inherit the peak of making the archive or of the pass before it.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

quint16 freePort()
{
    // Listening without a port number lets the system pick one. The socket closes on return, which
    // leaves the port for the Python server to bind.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// What comes before the loop runs once and stays out of the timing: the key, the archive, its
// signature and the server are shared by the passes. The temporary folder, the options and the
// updater are made anew in each pass.
void BM_DownloadVerifyUnpack(benchmark::State &state)
{
    // The updater reads and writes the settings (the install's code): in a home of its own.
    test::TempHome home;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("www"));
    QDir().mkpath(dir.filePath("keys"));
    QDir().mkpath(dir.filePath("tmp"));
    QDir().mkpath(dir.filePath("bin"));
    const QString pub = makeMinisignKey(dir.filePath("keys"), "k");
    // 50 MB that does not compress, in a few files.
    QList<ArchiveEntry> entries{{"corkle", ArchiveEntry::File, "#!/bin/sh\n", 0755}};
    for (int i = 0; i < 5; ++i) {
        // The buffer starts uninitialized and is filled whole: 10485760 bytes divide evenly into
        // 2621440 words of four bytes. The fixed seeds 1 to 5 give the same bytes in each run.
        QByteArray data(10 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(i + 1).fillRange(reinterpret_cast<quint32 *>(data.data()),
                                         data.size() / 4);
        entries.append({QStringLiteral("share/part%1").arg(i), ArchiveEntry::File, data});
    }
    const QString archive = dir.filePath("www/c.tar.gz");
    writeArchive(archive, entries);
    // Lets go of the 50 MB held here, which would otherwise stay in the resident memory that the
    // measurement starts from.
    entries.clear();
    minisign(dir.filePath("keys"), "k", archive, "build=13");
    // The port must be known before version.json is written, since the archive's address in it
    // contains the port. The build there, 13, is above the current build 12 set in the options, so
    // the check has something to offer.
    const quint16 port = freePort();
    writeFile(dir.filePath("www/version.json"),
              QStringLiteral(R"({"linux":{"version":"0.2.0","build":13,"url":"http://127.0.0.1:%1/c.tar.gz"}})")
                  .arg(port)
                  .toUtf8());
    QProcess server;
    server.start(QStringLiteral("python3"),
                 {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port), "--directory",
                  dir.filePath("www")});
    server.waitForStarted();
    // waitForStarted only tells that the process runs, not that it listens yet. Up to 100 probes,
    // each waiting at most 100 ms and followed by a 100 ms sleep when it fails, bound this wait to
    // about 20 s.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            break;
        QThread::msleep(100);
    }

    // Each pass overwrites these, so the counters set after the loop show the last completed pass.
    qint64 peakGrowthKb = 0, longestStallUs = 0;
    for (auto _ : state) {
        QDir(dir.filePath("tmp")).removeRecursively();
        QDir().mkpath(dir.filePath("tmp"));
        Updater::Options o;
        o.currentVersion = "0.1.0";
        o.currentBuild = 12;
        o.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        o.publicKey = pub;
        o.allowLoopbackHttp = true;
        o.destination = dir.filePath("bin/corkle");
        o.dataFolder = dir.filePath("data");
        o.tempFolder = dir.filePath("tmp");
        // `loop` and `done` are captured by reference in the callbacks below, so they are declared
        // before the updater and outlive it. The one loop serves both waits: first for the check,
        // then for the install.
        QEventLoop loop;
        bool done = false;
        // Reports a started swap without doing anything, so the install can run to its end while
        // no program is replaced.
        o.startSwap = [](const QStringList &) { return true; };
        o.quit = [&] { done = true; loop.quit(); };
        // Ends the wait but leaves `done` false, so an install that falls back to opening a page
        // counts as a failure below and can't hang the loop.
        o.openUrl = [&](const QUrl &) { loop.quit(); };
        Updater u(o);
        QObject::connect(&u, &Updater::checkFinished, &loop, &QEventLoop::quit);
        u.check(false);
        loop.exec();
        if (!u.available()) {
            state.SkipWithError("no offer");
            break;
        }

        // A 1 ms timer shows how long the main thread goes without turning its loop.
        QElapsedTimer sinceTick;
        qint64 stall = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Keeps the longest gap between two ticks, in microseconds. A loop that turns freely
            // gives about 1000; one blocked for 40 ms gives about 40000.
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1000);
            sinceTick.restart();
        });
        malloc_trim(0); // what making the archive freed is not counted as ours
        // Comes after the trim and before the baseline is read, so that the peak and `before`
        // start from about the same level. A baseline of 61440 kB and a peak of 66560 kB give a
        // growth of 5120 kB, reported as 5 MB.
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        sinceTick.start();
        tick.start(1);
        u.install();
        loop.exec();
        tick.stop();
        if (!done) {
            state.SkipWithError(qPrintable(u.phase().message));
            break;
        }
        peakGrowthKb = statusKb("VmHWM:") - before;
        state.counters["rss_before_MB"] = double(before) / 1024.0;
        longestStallUs = stall;
    }
    state.counters["peak_growth_MB"] = double(peakGrowthKb) / 1024.0;
    state.counters["longest_stall_ms"] = double(longestStallUs) / 1000.0;
    server.kill();
    server.waitForFinished();
}

} // namespace

// Real time is used because much of the work is waiting for another process and for the event
// loop, which CPU time would leave out.
BENCHMARK(BM_DownloadVerifyUnpack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run: their event loops, timers and sockets depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
