// The tour over the real board window (offscreen, 900 × 640) with a 1,000-item board:
//   ringFrame:  one frame of the pulsing ring: its dirty region repainted with everything under
//               it (the rows and the canvas); on the sticky-note tool (arg 1) and on the style
//               row (arg 5, the widest ring, over the canvas's top edge).
//   start:      from TourState::start to the first paint of the card (wall; counter cpuMs).
//   stepChange: from Next to the first paint of the new card (wall; counter cpuMs).
//   idle:       CPU over 10 s with no tour (arg 0), on a step without a target (arg 1), and
//               for comparison on a step with its pulsing ring (arg 2).

#include "BenchSupport.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "tour/TourOverlay.h"
#include "tour/TourState.h"
#include "update/Updater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

using namespace corkle;
using bench::cpuSeconds;

namespace {

Board makeBoard(int items)
{
    QRandomGenerator rng(7);
    Board board;
    const QStringList lines{QStringLiteral("Buy milk and bread"), QStringLiteral("\u2610 Call the plumber"),
                            QStringLiteral("Draft the **budget** for March"), QStringLiteral("Meeting on Friday")};
    for (int i = 0; i < items; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.created = 1000 + i;
        item.kind = BoardItem::Kind::Note;
        item.x = rng.bounded(1300);
        item.y = rng.bounded(800);
        item.w = 160;
        item.h = 120;
        item.color = QStringLiteral("F5C84C");
        item.text = lines[i % lines.size()] + QLatin1Char('\n') + lines[(i + 1) % lines.size()];
        board.items << item;
    }
    return board;
}

// Notes the card's first paint that shows it (opacity above 0).
class CardPaint : public QObject
{
public:
    explicit CardPaint(TourOverlay &overlay) : m_overlay(overlay) {}
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_overlay.fade() * m_overlay.cardOpacity() > 0)
            painted = true;
        return false;
    }

private:
    TourOverlay &m_overlay;
};

struct Window
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    TourState tour;
    std::unique_ptr<BoardView> view;
    TourOverlay *overlay = nullptr;

    Window()
    {
        state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Trip"), QStringLiteral("example.com"),
                        QStringLiteral("example.com"), QStringLiteral("https://example.com/trip")});
        state.setBoard(makeBoard(1000));
        view = std::make_unique<BoardView>(state, ui, ai, Updater::shared());
        view->compositing = [] { return true; };
        overlay = new TourOverlay(tour);
        view->setTourOverlay(overlay);
        view->resize(900, 640);
        view->show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        view->repaint();
    }
    void startAt(int index)
    {
        tour.start(TourState::full());
        for (int i = 0; i < index; ++i)
            tour.next();
        overlay->finishTransitions();
        settle();
    }
    // Runs the event loop until the card has painted (at most 2 s).
    bool waitForCard(CardPaint &watch)
    {
        QElapsedTimer limit;
        limit.start();
        while (!watch.painted && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return watch.painted;
    }
    // Sits for `ms` with the event loop running.
    static void run(int ms)
    {
        // A loop of its own: quitting the application's loop would close the window.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

void BM_RingFrame(benchmark::State &state)
{
    Window w;
    w.startAt(int(state.range(0)));
    const auto hole = w.overlay->hole();
    if (!hole) {
        state.SkipWithError("the step has no spotlight");
        return;
    }
    const QRect dirty = TourOverlay::ringBounds(*hole);
    for (auto _ : state)
        w.overlay->repaint(dirty);
    state.counters["dirtyW"] = dirty.width();
    state.counters["dirtyH"] = dirty.height();
}

void BM_StartToFirstCard(benchmark::State &state)
{
    Window w;
    CardPaint watch(*w.overlay);
    w.overlay->card()->installEventFilter(&watch);
    double cpu = 0, worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.tour.end();
        w.overlay->finishTransitions();
        w.settle();
        watch.painted = false;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const double c0 = cpuSeconds();
        w.tour.start(TourState::full());
        if (!w.waitForCard(watch)) {
            state.SkipWithError("the card did not paint");
            break;
        }
        cpu = std::max(cpu, cpuSeconds() - c0);
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["maxMs"] = worst;
    state.counters["maxCpuMs"] = cpu * 1000;
}

void BM_StepChange(benchmark::State &state)
{
    Window w;
    w.startAt(1);
    CardPaint watch(*w.overlay);
    w.overlay->card()->installEventFilter(&watch);
    double cpu = 0, worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // From the note tool to the text tool, or back.
        w.overlay->finishTransitions();
        w.settle();
        watch.painted = false;
        const bool forward = w.tour.index() == 1;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const double c0 = cpuSeconds();
        if (forward)
            w.tour.next();
        else
            w.tour.back();
        if (!w.waitForCard(watch)) {
            state.SkipWithError("the card did not paint");
            break;
        }
        cpu = std::max(cpu, cpuSeconds() - c0);
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["maxMs"] = worst;
    state.counters["maxCpuMs"] = cpu * 1000;
}

void BM_Idle(benchmark::State &state)
{
    const int seconds = 10;
    for (auto _ : state) {
        Window w;
        if (state.range(0) == 1)
            w.startAt(0);
        else if (state.range(0) == 2)
            w.startAt(1);
        // Let fades and first paints finish before measuring.
        Window::run(800);
        const double cpu0 = cpuSeconds();
        Window::run(seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        state.counters["cpuMs"] = cpu * 1000;
        state.counters["cpuPercent"] = 100 * cpu / seconds;
        state.counters["ringTimer"] = w.overlay->ringTimerRunning() ? 1 : 0;
        state.counters["shown"] = w.overlay->isVisible() ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_RingFrame)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstCard)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepChange)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

CORKLE_BENCH_MAIN()
