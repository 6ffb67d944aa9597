// A paste from another program's clipboard on the harness's own Xvfb display: from the request
// to the answer on the main thread, decoded as the board pastes it (the owner hands over the
// text of a note). The same beside a busy loop on every core; and the first paste of a new
// reader, which also makes its connection to the display.
//
// BM_PastePicture: Ctrl+V of a 5600 x 5600 PNG on the board as the program does it (the read,
// then the central state's paste, until the picture is stored and placed), on the xcb platform
// so that the clipboard is another program's; busy: a busy loop per core. Without the probe:
// main_cpu_ms, the main thread's CPU time for one paste (the worst of three). With the probe, a
// 1 ms timer on the main thread: longest_gap_ms, the longest it waited (goal under 100 ms);
// longest_busy_ms, the most CPU time the main thread used between two ticks (its own longest
// piece of work; the rest of a gap is the machine's scheduling); and idle_gap_ms, the longest
// wait over an idle second. Both: placed_ms, from the request to the picture on the board.
//
// BM_PastePhoto/<MP>: the same Ctrl+V of a phone's photo, as a JPEG: 48 MP (8064 x 6048, a few
// MB), 108 MP (12000 x 9000) and 200 MP (16320 x 12240), the larger ones about 1 bit a pixel:
// placed_ms, main_cpu_ms, and peak_mb, how far the process's peak resident memory rose above
// what it held before the paste (the worst of three). BM_ReadPhoto/<MP>: the worker's part
// alone, the photo read at its kept size and prepared for the pictures folder: worker_ms (wall
// clock), worker_cpu_ms and peak_mb.
#include "BenchSupport.h"
#include "app/ClipboardPaste.h"
#include "harness/LargePicture.h"
#include "harness/TestClipboardOwner.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/PictureReader.h"
#include "platform/linux/X11Selections.h"

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <time.h>

using namespace corkle;

namespace {

const QString kNoteText = QStringLiteral("Buy milk and bread\n☐ Call the plumber about the sink\n");

// The display, started before the application (see main()), and another program holding the
// clipboard on it with the text of a note.
struct Display
{
    test::TestDesktop desktop;
    std::unique_ptr<test::TestClipboardOwner> owner;
    bool started = false;
    bool ok = false;

    void start()
    {
        started = desktop.start(test::TestDesktop::Display);
    }
    void takeClipboard()
    {
        if (!started)
            return;
        owner = std::make_unique<test::TestClipboardOwner>();
        owner->setText(kNoteText);
        ok = owner->isValid();
    }
};

Display &display()
{
    static Display d;
    return d;
}

// A busy loop on every core while it lives.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// One paste: milliseconds from the request to the text on the main thread; -1 when none came.
double pasteOnce(X11Selections &selections)
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    double ms = -1;
    selections.readContent(
        SelectionSource::Selection::Clipboard,
        [](const QList<QByteArray> &offered) {
            return offered.contains("UTF8_STRING") ? QList<QByteArray>{"UTF8_STRING"} : QList<QByteArray>{};
        },
        SelectionSource::kPasteTimeoutMs,
        [&](std::optional<ClipboardSnapshot> snapshot) {
            if (snapshot && !snapshot->entries.isEmpty()
                && !QString::fromUtf8(snapshot->entries.first().bytes).isEmpty())
                ms = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        });
    loop.exec();
    return ms;
}

// Times the pastes that `paste` makes, one an iteration, with a busy loop per core when
// range(0) is set, and reports their median, 90th percentile and worst.
template <typename Paste>
void timePastes(benchmark::State &state, Paste paste)
{
    std::unique_ptr<BusyCores> busy;
    if (state.range(0))
        busy = std::make_unique<BusyCores>();
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = paste();
        if (ms < 0) {
            state.SkipWithError("the clipboard was not read");
            return;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["worst_ms"] = times.back();
}

// Pastes with one reader, as the running program does; range(0): a busy loop per core.
void BM_Paste(benchmark::State &state)
{
    if (!display().ok) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    X11Selections selections;
    pasteOnce(selections); // its connections are made
    timePastes(state, [&] { return pasteOnce(selections); });
}
BENCHMARK(BM_Paste)->ArgName("busy")->Arg(0)->Arg(1)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The first paste of a new reader (the first of a session); range(0): a busy loop per core.
void BM_FirstPaste(benchmark::State &state)
{
    if (!display().ok) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    timePastes(state, [] {
        X11Selections selections;
        return pasteOnce(selections);
    });
}
BENCHMARK(BM_FirstPaste)->ArgName("busy")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The CPU time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest wait of a 1 ms timer on the main thread while it lives, and the most CPU time the
// main thread used between two of its ticks: the wait less that is the machine's scheduling.
class GapProbe
{
public:
    GapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_tick.restart());
            const double cpu = threadCpuMs();
            m_longestBusyMs = std::max(m_longestBusyMs, cpu - m_lastCpuMs);
            m_lastCpuMs = cpu;
        });
        m_tick.start();
        m_lastCpuMs = threadCpuMs();
        m_timer.start(1);
    }
    qint64 longestMs() const { return std::max(m_longestMs, m_tick.elapsed()); }
    double longestBusyMs() const { return std::max(m_longestBusyMs, threadCpuMs() - m_lastCpuMs); }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    qint64 m_longestMs = 0;
    double m_lastCpuMs = 0;
    double m_longestBusyMs = 0;
};

// The process's resident memory now and its peak since the last resetPeakMemory(), in MiB.
struct Memory
{
    double residentMb = 0;
    double peakMb = 0;
};
Memory memory()
{
    Memory m;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kb = [&] { return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024; };
        if (line.startsWith("VmRSS:"))
            m.residentMb = kb();
        else if (line.startsWith("VmHWM:"))
            m.peakMb = kb();
    }
    return m;
}
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Ctrl+V of a large picture on the board; range(0): a busy loop per core; range(1): the probe.
// Ctrl+V on the board: reads the clipboard, pastes it and waits until its picture is stored and
// placed. Whether one picture item came of it.
bool pastePictureOnBoard(X11Selections &selections, QObject &context, AppState &appState)
{
    QList<QUuid> ids;
    bool read = false;
    ClipboardPaste::read(selections, QClipboard::Clipboard, ClipboardPaste::Use::Board, &context,
                         [&](const QMimeData *mime) {
                             read = true;
                             if (mime)
                                 ids = appState.paste(mime, QPointF(300, 200));
                         });
    while (!read || appState.picturesPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ids.size() == 1
           && std::any_of(appState.board().items.cbegin(), appState.board().items.cend(),
                          [&](const BoardItem &item) { return item.id == ids.first() && item.image; });
}

void BM_PastePicture(benchmark::State &state)
{
    if (!display().ok) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    static const QByteArray png = test::largePicturePng();
    display().owner->setPicture(png);
    // The settings in the home: what the state writes as it goes reaches it before it is removed.
    test::TempHome dir;
    BoardStore store(dir.path() + "/Corkle");
    AppState appState(store);
    X11Selections selections;
    QObject context;

    std::unique_ptr<BusyCores> busy;
    if (state.range(0))
        busy = std::make_unique<BusyCores>();
    const bool probing = state.range(1) != 0;
    // The machine's own scheduling: the same timer over an idle second.
    qint64 idleGapMs = 0;
    if (probing) {
        GapProbe idle;
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        idleGapMs = idle.longestMs();
    }
    double worstCpuMs = 0, worstPlacedMs = 0, longestBusyMs = 0;
    qint64 longestGapMs = 0;
    for (auto _ : state) {
        std::optional<GapProbe> probe;
        if (probing)
            probe.emplace();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        const bool placed = pastePictureOnBoard(selections, context, appState);
        const double placedMs = double(clock.nsecsElapsed()) / 1e6;
        const double cpuMs = threadCpuMs() - cpuBefore;
        if (!placed) {
            state.SkipWithError("the picture was not placed");
            break;
        }
        state.SetIterationTime(placedMs / 1000);
        worstCpuMs = std::max(worstCpuMs, cpuMs);
        worstPlacedMs = std::max(worstPlacedMs, placedMs);
        if (probe) {
            longestGapMs = std::max(longestGapMs, probe->longestMs());
            longestBusyMs = std::max(longestBusyMs, probe->longestBusyMs());
        }
    }
    display().owner->setText(kNoteText);
    if (probing) {
        state.counters["longest_gap_ms"] = double(longestGapMs);
        state.counters["longest_busy_ms"] = longestBusyMs;
        state.counters["idle_gap_ms"] = double(idleGapMs);
    } else {
        state.counters["main_cpu_ms"] = worstCpuMs;
    }
    state.counters["placed_ms"] = worstPlacedMs;
}
BENCHMARK(BM_PastePicture)
    ->ArgNames({"busy", "probe"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The photo of a phone's mode of that many megapixels.
QByteArray photoOf(int64_t megapixels)
{
    if (megapixels == 48)
        return test::phonePhotoJpeg();
    return test::cameraJpeg(megapixels == 200 ? QSize(16320, 12240) : QSize(12000, 9000));
}

// Ctrl+V of a phone's photo on the board, as the program does it.
void BM_PastePhoto(benchmark::State &state)
{
    if (!display().ok) {
        state.SkipWithError("no Xvfb display");
        return;
    }
    const QByteArray photo = photoOf(state.range(0));
    display().owner->setPicture(photo, "image/jpeg");
    // The settings in the home: what the state writes as it goes reaches it before it is removed.
    test::TempHome dir;
    BoardStore store(dir.path() + "/Corkle");
    AppState appState(store);
    X11Selections selections;
    QObject context;
    double worstCpuMs = 0, worstPlacedMs = 0, worstPeakMb = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const Memory before = memory();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        const bool placed = pastePictureOnBoard(selections, context, appState);
        const double placedMs = double(clock.nsecsElapsed()) / 1e6;
        if (!placed) {
            state.SkipWithError("the photo was not placed");
            break;
        }
        state.SetIterationTime(placedMs / 1000);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpuBefore);
        worstPlacedMs = std::max(worstPlacedMs, placedMs);
        worstPeakMb = std::max(worstPeakMb, memory().peakMb - before.residentMb);
    }
    display().owner->setText(kNoteText);
    state.counters["placed_ms"] = worstPlacedMs;
    state.counters["main_cpu_ms"] = worstCpuMs;
    state.counters["peak_mb"] = worstPeakMb;
}
BENCHMARK(BM_PastePhoto)->ArgName("MP")->Arg(48)->Arg(108)->Arg(200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The worker's part of that paste: the photo read at its kept size and prepared for storing.
void BM_ReadPhoto(benchmark::State &state)
{
    const QByteArray photo = photoOf(state.range(0));
    double worstMs = 0, worstCpuMs = 0, worstPeakMb = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const Memory before = memory();
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        const QImage picture = PictureReader::read(QString(), photo);
        const BoardStore::PreparedPicture prepared = BoardStore::preparePicture(picture);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (prepared.picture.size() != QSize(1600, 1200)) {
            state.SkipWithError("the photo was not read at its kept size");
            break;
        }
        state.SetIterationTime(ms / 1000);
        worstMs = std::max(worstMs, ms);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpuBefore);
        worstPeakMb = std::max(worstPeakMb, memory().peakMb - before.residentMb);
    }
    state.counters["worker_ms"] = worstMs;
    state.counters["worker_cpu_ms"] = worstCpuMs;
    state.counters["peak_mb"] = worstPeakMb;
}
BENCHMARK(BM_ReadPhoto)->ArgName("MP")->Arg(48)->Arg(108)->Arg(200)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

// The display first: the application runs on it (xcb), so that a paste reads the clipboard as
// the program does, from another program.
int main(int argc, char **argv)
{
    display().start();
    if (display().started)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    display().takeClipboard();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
