// A paste from another program's clipboard on the harness's own Xvfb display: from the request
// to the answer on the main thread, decoded as the board pastes it (the owner hands over the
// text of a note). The same beside a busy loop on every core; and the first paste of a new
// reader, which also makes its connection to the display.
#include "BenchSupport.h"
#include "harness/TestClipboardOwner.h"
#include "harness/TestDesktop.h"
#include "platform/linux/X11Selections.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace corkle;

namespace {

struct Display
{
    test::TestDesktop desktop;
    std::unique_ptr<test::TestClipboardOwner> owner;
    bool ok = false;

    Display()
    {
        if (!desktop.start(test::TestDesktop::Display))
            return;
        owner = std::make_unique<test::TestClipboardOwner>();
        owner->setText(QStringLiteral("Buy milk and bread\n☐ Call the plumber about the sink\n"));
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
        QDeadlineTimer(SelectionSource::kPasteTimeoutMs),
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

} // namespace

CORKLE_BENCH_MAIN()
