// The board canvas under load, offscreen, 1000 × 700 points: a board of 1,000 (or 10,000)
// items over 4,000 × 3,000 points (70 % notes of 1 to 6 lines, 10 % text boxes, 10 % shapes,
// 5 % pictures, 5 % files) and 500 pen strokes of 200 points.
//   open:      setting the board until the first frame is painted
//   pan:       one frame after a pan of 10 points, at zoom 1 and 0.25 (counters: paint events
//              and pixels painted per frame)
// A frame is what the canvas itself asks for: its update requests, painted through the
// window's backing store as the event loop delivers them.
//   zoomStep:  one frame after a zoom step (1 <-> 1.25, 0.25 <-> 0.5): the last exact frame
//              scaled
//   zoomSettle: the exact frame drawn once the zoom is still
//   fullRepaint: a repaint of the whole canvas, for comparison (counter `leftOut`: the items
//              under opaque cards that it did not draw)
//   moveNote:  one move of one note through the central state, with its frame
//   idle:      timer events over 10 s of an untouched board (counter `timerEvents`)
//   openCycles: ten times a new canvas opens the board, draws it and closes; counters
//              `firstMB` and `tenthMB` (resident after the first and the tenth close) and
//              `growthPct`
//   closeMemory: resident memory before a board of 10,000 items opens (counter `beforeMB`),
//              once it is drawn at zoom 1 and 0.25 (`openMB`) and after it closes
//              (`afterMB`, and `keptMB` = after - before; goal: under 64): closed with its
//              canvas (0), or by the same canvas switching to an empty board (1)
// Resident memory after opening is reported as the counter `rssMB`; the counter `dpr` gives
// the device pixel ratio. Run with QT_SCALE_FACTOR=2 for a device pixel ratio of 2 (the open
// row at ratio 2: QT_SCALE_FACTOR=2 bench_canvas --benchmark_filter=BM_Open/).

#include "BenchSupport.h"
#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/StrokesItem.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <unistd.h>

using namespace corkle;
using bench::TimerCounter;

namespace {

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Paint events of the viewport and the pixels they cover.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    qint64 pixels = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
};

struct Canvas
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    canvas::BoardCanvas view{state, ui};
    Canvas()
    {
        view.resize(1000, 700);
        view.show();
        view.viewport()->installEventFilter(&painted);
        QCoreApplication::processEvents();
    }
    PaintCounter painted;
    void frame()
    {
        QCoreApplication::processEvents();
    }
    void fullFrame()
    {
        QCoreApplication::processEvents();
        view.viewport()->repaint();
    }
    void settle()
    {
        frame();
        view.boardScene().strokes()->waitForTiles();
        frame();
    }
};

std::unique_ptr<Canvas> opened(int items, double zoom)
{
    auto c = std::make_unique<Canvas>();
    c->state.setBoard(bench::mixedBoard(items, 500));
    c->ui.setZoom(zoom, QPointF(0, 0));
    c->ui.setPan(c->ui.clamped(QPointF(-400, -300)));
    c->settle();
    return c;
}

void BM_Open(benchmark::State &state)
{
    Canvas c;
    const Board board = bench::mixedBoard(int(state.range(0)), 500);
    double syncCpu = 0, paintCpu = 0;
    for (auto _ : state) {
        const double t0 = bench::cpuSeconds();
        c.state.setBoard(board);
        const double t1 = bench::cpuSeconds();
        c.view.viewport()->repaint();
        state.PauseTiming();
        const double t2 = bench::cpuSeconds();
        syncCpu += t1 - t0;
        paintCpu += t2 - t1;
        state.counters["rssMB"] = residentMB();
        c.view.boardScene().strokes()->waitForTiles();
        c.state.setBoard(Board());
        c.frame();
        state.ResumeTiming();
    }
    state.counters["dpr"] = c.view.devicePixelRatioF();
    state.counters["setCpuMs"] = syncCpu * 1000 / double(state.iterations());
    state.counters["paintCpuMs"] = paintCpu * 1000 / double(state.iterations());
}

void BM_OpenCycles(benchmark::State &state)
{
    const Board board = bench::mixedBoard(int(state.range(0)), 500);
    for (auto _ : state) {
        double first = 0;
        for (int cycle = 1; cycle <= 10; ++cycle) {
            {
                Canvas c;
                c.state.setBoard(board);
                c.settle();
                c.view.viewport()->repaint();
            }
            // Whatever the closed canvas left to delete later goes now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            if (cycle == 1)
                first = residentMB();
        }
        const double tenth = residentMB();
        state.counters["firstMB"] = first;
        state.counters["tenthMB"] = tenth;
        state.counters["growthPct"] = (tenth / first - 1) * 100;
    }
}

void BM_CloseMemory(benchmark::State &state)
{
    const Board board = bench::mixedBoard(10000, 500);
    const bool sameCanvas = state.range(0) == 1;
    const auto waitClosed = [] {
        // Whatever the closed board left to delete later goes now; the canvas hands freed
        // memory back 2 s later, on a worker.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThreadPool::globalInstance()->waitForDone();
    };
    for (auto _ : state) {
        auto c = std::make_unique<Canvas>();
        waitClosed();
        const double before = residentMB();
        c->state.setBoard(board);
        c->settle();
        c->view.viewport()->repaint();
        c->ui.setZoom(0.25, QPointF(0, 0));
        c->settle();
        c->view.settleZoom();
        c->settle();
        c->view.viewport()->repaint();
        const double open = residentMB();
        if (sameCanvas)
            c->state.setBoard(Board());
        else
            c.reset();
        waitClosed();
        const double after = residentMB();
        state.counters["beforeMB"] = before;
        state.counters["openMB"] = open;
        state.counters["afterMB"] = after;
        state.counters["keptMB"] = after - before;
    }
}

void BM_Pan(benchmark::State &state)
{
    auto c = opened(int(state.range(0)), double(state.range(1)) / 100);
    int direction = 1;
    c->painted.paints = 0;
    c->painted.pixels = 0;
    for (auto _ : state) {
        c->ui.scrollBy(QPointF(-10 * direction, -10 * direction));
        c->frame();
        direction = -direction;
    }
    state.counters["paints"] = benchmark::Counter(c->painted.paints, benchmark::Counter::kAvgIterations);
    state.counters["pixels"] = benchmark::Counter(double(c->painted.pixels), benchmark::Counter::kAvgIterations);
}

void BM_ZoomStep(benchmark::State &state)
{
    auto c = opened(int(state.range(0)), double(state.range(1)) / 100);
    const double base = c->ui.zoom();
    for (auto _ : state) {
        c->ui.zoomStep(c->ui.zoom() > base + 0.01 ? -1 : 1);
        c->frame();
        state.PauseTiming();
        c->view.settleZoom();
        c->frame();
        state.ResumeTiming();
    }
}

// The exact frame that follows once the zoom is still.
void BM_ZoomSettle(benchmark::State &state)
{
    auto c = opened(int(state.range(0)), double(state.range(1)) / 100);
    const double base = c->ui.zoom();
    for (auto _ : state) {
        state.PauseTiming();
        c->ui.zoomStep(c->ui.zoom() > base + 0.01 ? -1 : 1);
        c->frame();
        state.ResumeTiming();
        c->view.settleZoom();
        c->frame();
    }
}

// A repaint of the whole canvas without any cached frame (for comparison).
void BM_FullRepaint(benchmark::State &state)
{
    auto c = opened(int(state.range(0)), double(state.range(1)) / 100);
    for (auto _ : state)
        c->fullFrame();
    state.counters["rssMB"] = residentMB();
    state.counters["leftOut"] = c->view.hiddenItemsLeftOut();
}

void BM_MoveNote(benchmark::State &state)
{
    auto c = opened(int(state.range(0)), 1);
    // The first note within view.
    QUuid id;
    for (const BoardItem &i : c->state.board().items) {
        if (i.kind == BoardItem::Kind::Note && i.x > 420 && i.x < 1000 && i.y > 320 && i.y < 800) {
            id = i.id;
            break;
        }
    }
    int direction = 1;
    for (auto _ : state) {
        c->view.boardScene().writeItem(id, [direction](BoardItem &i) { i.x += 3 * direction; });
        c->frame();
        direction = -direction;
    }
}

void BM_Idle(benchmark::State &state)
{
    for (auto _ : state) {
        auto c = opened(int(state.range(0)), 1);
        // Let the quiet period of the board edit pass before counting.
        QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        TimerCounter counter;
        qApp->installEventFilter(&counter);
        QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        qApp->removeEventFilter(&counter);
        // The quit timer itself is the one expected event.
        state.counters["timerEvents"] = counter.count - 1;
    }
}

} // namespace

BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Pan)->Args({1000, 100})->Args({1000, 25})->Args({10000, 100})->Args({10000, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)->Args({1000, 100})->Args({1000, 25})->Args({10000, 100})->Args({10000, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomSettle)->Args({1000, 100})->Args({1000, 25})->Args({10000, 100})->Args({10000, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint)->Args({1000, 100})->Args({1000, 25})->Args({10000, 100})->Args({10000, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveNote)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCycles)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

CORKLE_BENCH_MAIN()
