// ContextTracker::current(), as the 0.25 s context timer calls it, on a private X11 display
// with a browser window whose accessibility tree is served by a separate peer process. The
// timed part is the call on the main thread; answer_ms is how long the page answer then takes
// to arrive from the tracker's worker (not timed).
//   BM_CurrentUnchanged   nothing changed since the last tick
//   BM_CurrentTitleChange the title changed: the browser is asked again
//   BM_CurrentHungPeer    the title changed and the browser never answers; max_ms is the
//                         longest single tick. Its ticks come at the context timer's pace, so
//                         that they cross the time a hung peer is left alone.
// Run with --atspi-peer, the program is that peer: it serves a fake browser on the session
// bus; "hang" / "answer" on stdin switch it.

#include "app/AppDelegate.h"
#include "app/ContextTracker.h"
#include "harness/FakeAtspiPeer.h"
#include "harness/TestDesktop.h"
#include "harness/TestX11Client.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace corkle;
using namespace corkle::test;

namespace {

int runPeer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeAtspiPeer peer;
    if (!peer.start())
        return 1;
    const QString base = QStringLiteral("/org/a11y/atspi/accessible/");
    auto node = [&](const char *path, uint role, QList<uint> states, QStringList kids,
                    const char *url = nullptr) {
        FakeAtspiPeer::Node n;
        n.role = role;
        n.states = std::move(states);
        for (const QString &k : kids)
            n.children.append(base + k);
        n.name = QStringLiteral("Tea");
        if (url)
            n.documentAttributes.insert(QStringLiteral("DocURL"), QString::fromLatin1(url));
        peer.setNode(base + QLatin1String(path), n);
    };
    // A browser-like tree: tool bars with buttons before the content area.
    node("root", 75, {}, {"frame"});
    node("frame", atspi::RoleFrame, {atspi::StateActive, atspi::StateShowing},
         {"toolbar1", "toolbar2", "content"});
    QStringList buttons;
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "button" + QByteArray::number(i);
        node(name.constData(), 43, {atspi::StateShowing}, {});
        buttons.append(QString::fromLatin1(name));
    }
    node("toolbar1", 63, {atspi::StateShowing}, buttons);
    node("toolbar2", 63, {atspi::StateShowing}, buttons);
    node("content", 39, {atspi::StateShowing}, {"tab1", "tab2", "tab3"});
    node("tab1", atspi::RoleDocumentWeb, {}, {}, "https://one.example/");
    node("tab2", atspi::RoleDocumentWeb, {atspi::StateShowing}, {},
         "https://tea.example/cup?x=1&utm_source=feed");
    node("tab3", atspi::RoleDocumentWeb, {}, {}, "https://three.example/");

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        peer.setHung(std::strncmp(line, "hang", 4) == 0);
        std::printf("ok\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

struct Setup
{
    TestDesktop desktop;
    QProcess peer;
    std::unique_ptr<TestX11Client> x;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<ContextTracker> tracker;
    uint32_t window = 0;
    int titles = 0;

    bool start(const char *self)
    {
        if (!desktop.start(TestDesktop::All)) {
            std::fprintf(stderr, "%s\n", qPrintable(desktop.errorString()));
            return false;
        }
        peer.start(QString::fromLocal8Bit(self), {QStringLiteral("--atspi-peer")});
        if (!peer.waitForReadyRead(10000) || !peer.readLine().startsWith("ready"))
            return false;
        x = std::make_unique<TestX11Client>();
        window = x->createWindow(QStringLiteral("firefox"), QStringLiteral("Tea — Firefox"),
                                 peer.processId());
        x->setActive(window);
        x->sync();
        platform = Platform::create();
        tracker = std::make_unique<ContextTracker>(*platform);
        tracker->watch();
        tracker->current();
        waitForAnswer();
        const auto ctx = tracker->current();
        if (!ctx || ctx->key != QLatin1String("web:tea.example/cup?x=1")) {
            std::fprintf(stderr, "unexpected context %s\n", ctx ? qPrintable(ctx->key) : "(none)");
            return false;
        }
        return true;
    }

    void setHung(bool hung)
    {
        peer.write(hung ? "hang\n" : "answer\n");
        peer.waitForReadyRead(5000);
        peer.readAll();
    }

    // The milliseconds until the tracker's worker has answered (at most 5 s), sleeping until
    // each event comes.
    double waitForAnswer()
    {
        QElapsedTimer clock;
        clock.start();
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(5000);
        while (tracker->asking() && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return clock.nsecsElapsed() / 1e6;
    }

    // Sleeps, handling events, until `ms` milliseconds after `since` started.
    static void waitUntil(const QElapsedTimer &since, int ms)
    {
        QTimer due;
        due.setSingleShot(true);
        due.start(int(std::max<qint64>(0, ms - since.elapsed())));
        while (due.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void newTitle()
    {
        x->setTitle(window, QStringLiteral("Tea %1 — Firefox").arg(++titles));
        x->sync();
    }

    ~Setup()
    {
        tracker.reset();
        platform.reset();
        peer.closeWriteChannel();
        if (!peer.waitForFinished(2000)) {
            peer.kill();
            peer.waitForFinished();
        }
    }
};

Setup *g_setup = nullptr;

void BM_CurrentUnchanged(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_setup->tracker->current());
}
BENCHMARK(BM_CurrentUnchanged)->Unit(benchmark::kMicrosecond);

void BM_CurrentTitleChange(benchmark::State &state)
{
    double answerMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_setup->newTitle();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(g_setup->tracker->current());
        state.PauseTiming();
        answerMs += g_setup->waitForAnswer();
        const auto ctx = g_setup->tracker->current();
        state.ResumeTiming();
        if (!ctx || ctx->key != QLatin1String("web:tea.example/cup?x=1")) {
            std::fprintf(stderr, "%s\n", ctx ? qPrintable(ctx->key) : "(none)");
            state.SkipWithError("no page answer");
            break;
        }
    }
    state.counters["answer_ms"] = benchmark::Counter(answerMs, benchmark::Counter::kAvgIterations);
}
// Each tick then waits for the page answer (a few milliseconds, not timed): a fixed count keeps
// the run to a few seconds, where the timed part alone would ask for thousands of ticks.
BENCHMARK(BM_CurrentTitleChange)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_CurrentHungPeer(benchmark::State &state)
{
    g_setup->setHung(true);
    double maxMs = 0;
    QElapsedTimer tick;
    tick.start();
    for (auto _ : state) {
        state.PauseTiming();
        Setup::waitUntil(tick, AppDelegate::kTickMs);
        tick.start();
        g_setup->newTitle();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(g_setup->tracker->current());
        maxMs = std::max(maxMs, clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        g_setup->waitForAnswer();
        state.ResumeTiming();
    }
    state.counters["max_ms"] = maxMs;
    g_setup->setHung(false);
}
// One tick per context timer period, for 6 s: the time a hung peer is left alone (5 s) runs out
// once within it.
BENCHMARK(BM_CurrentHungPeer)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(6000 / AppDelegate::kTickMs);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--atspi-peer") == 0)
        return runPeer(argc, argv);
    QCoreApplication app(argc, argv);
    Setup setup;
    if (!setup.start(argv[0])) {
        std::fprintf(stderr, "bench_tracker: cannot set up the private desktop\n");
        return 1;
    }
    g_setup = &setup;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
