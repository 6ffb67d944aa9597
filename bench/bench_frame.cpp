// The board window frame, offscreen (or, with CORKLE_BENCH_DESKTOP=1, on a private Xvfb display
// with a window manager), with a
// 200-item board (notes with text, 10 pictures, 50 pen strokes):
//   resize:      a sweep 540×420 → 1400×900 in 30 steps, each laid out and rendered; fit mode
//                off (0) and on (1), and the frame alone with the canvas hidden (2); the canvas
//                alone for comparison. Counter maxFrameMs: the slowest step; settledMs: the
//                exact frame once the size is still (in fit mode the steps show the last
//                exact frame scaled); againMaxFrameMs: the slowest step of the sweeps after
//                the first. Each step of a growing window draws into a new window buffer: the
//                first time the process has a window that large, its memory is new to the
//                process and touching it costs more than the drawing (in a virtual machine
//                many times more). The cases run in one process in this order, so case 0
//                pays most of that and the later cases little. ownMaxFrameMs: the slowest
//                step in which the main thread touched no memory new to it (no page fault),
//                that is the layout and drawing alone. The bare window (a plain widget
//                filled with one colour, the same sweep) is the floor any window pays on
//                this machine.
//   grow:        ui.shown false → true on the spring: the starting snapshot (counter
//                snapshotMs) and every frame until it rests (counter maxFrameMs).
//   firstFrame:  1,000 items: from the show request to the first rendered frame.
//   keystroke:   one note edit through the central state with a 1,000-board store, the
//                frame's handlers and a render of the bars (counter maxMs).
//   idle:        timer events over 5 s of a shown, untouched window (counter timerEvents).

#include "BenchSupport.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "ui/GlassPanel.h"
#include "model/BoardStore.h"
#include "update/Updater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace corkle;
using bench::TimerCounter;

namespace {

Board makeBoard(int items, int pictures, int strokes)
{
    QRandomGenerator rng(7);
    Board board;
    const QStringList lines{QStringLiteral("Buy milk and bread"), QStringLiteral("☐ Call the plumber"),
                            QStringLiteral("Draft the **budget** for March"), QStringLiteral("Meeting on Friday")};
    for (int i = 0; i < items; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.created = 1000 + i;
        item.x = rng.bounded(1300);
        item.y = rng.bounded(800);
        item.w = 160;
        item.h = 120;
        item.color = QStringLiteral("F5C84C");
        if (i < pictures) {
            item.kind = BoardItem::Kind::Image;
        } else {
            item.kind = BoardItem::Kind::Note;
            item.text = lines[i % lines.size()] + QLatin1Char('\n') + lines[(i + 1) % lines.size()];
        }
        board.items << item;
    }
    for (int s = 0; s < strokes; ++s) {
        Stroke stroke;
        stroke.id = QUuid::createUuid();
        stroke.color = QStringLiteral("F28B82");
        QPointF p(rng.bounded(1300), rng.bounded(800));
        for (int k = 0; k < 100; ++k) {
            p += QPointF(rng.bounded(7) - 3, rng.bounded(7) - 3);
            stroke.points << p;
        }
        board.strokes << stroke;
    }
    return board;
}

struct Window
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    std::unique_ptr<BoardView> view;

    explicit Window(int items, int boards = 0)
    {
        for (int b = 0; b < boards; ++b) {
            Board other = makeBoard(3, 0, 0);
            store.set(other, QStringLiteral("web:example.com/page%1").arg(b));
        }
        state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Trip"), QStringLiteral("example.com"),
                        QStringLiteral("example.com"), QStringLiteral("https://example.com/trip")});
        state.setBoard(makeBoard(items, items >= 200 ? 10 : 0, 50));
        view = std::make_unique<BoardView>(state, ui, ai, Updater::shared());
        view->compositing = [] { return true; };
        view->resize(540, 420);
        view->show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        view->repaint();
    }
};

// One sweep of growing sizes; each step is resized, laid out and rendered at once.
struct Sweep
{
    double worst = 0;
    double again = 0; // sweeps after the first
    double own = 0;   // steps without a page fault on this thread
    bool first = true;

    static long pageFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

    void run(QWidget &widget, QSize from, QSize to)
    {
        for (int step = 0; step <= 30; ++step) {
            const long faults = pageFaults();
            QElapsedTimer t;
            t.start();
            widget.resize(from + (to - from) * step / 30);
            QCoreApplication::processEvents();
            widget.repaint();
            const double ms = t.nsecsElapsed() / 1e6;
            worst = std::max(worst, ms);
            if (!first)
                again = std::max(again, ms);
            if (pageFaults() == faults)
                own = std::max(own, ms);
        }
        first = false;
    }

    // Every iteration sweeps up from the starting size, put back untimed in between.
    void runAll(benchmark::State &state, QWidget &widget, QSize from, QSize to)
    {
        for (auto _ : state) {
            run(widget, from, to);
            state.PauseTiming();
            widget.resize(from);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        report(state);
    }

    void report(benchmark::State &state) const
    {
        state.counters["maxFrameMs"] = worst;
        state.counters["againMaxFrameMs"] = again;
        state.counters["ownMaxFrameMs"] = own;
    }
};

void BM_ResizeSweep(benchmark::State &state)
{
    Window w(200);
    w.ui.setFit(state.range(0) == 1);
    // 2: the frame alone, the canvas hidden (its rows, banner and background).
    if (state.range(0) == 2)
        w.view->board().hide();
    Sweep sweep;
    double settled = 0;
    for (auto _ : state) {
        sweep.run(*w.view, QSize(540, 420), QSize(1400, 900));
        state.PauseTiming();
        // The exact frame once the size is still (fit mode: drawn after the scaled ones).
        QElapsedTimer t;
        t.start();
        w.view->board().settleZoom();
        w.view->repaint();
        settled = std::max(settled, t.nsecsElapsed() / 1e6);
        w.view->resize(540, 420);
        w.settle();
        state.ResumeTiming();
    }
    sweep.report(state);
    state.counters["settledMs"] = settled;
}

// The same sweep of the canvas alone, for comparison: what the frame adds is the difference.
void BM_ResizeCanvasOnly(benchmark::State &state)
{
    Window w(200);
    w.view->hide();
    canvas::BoardCanvas canvas(w.state, w.ui);
    canvas.resize(528, 300);
    canvas.show();
    QCoreApplication::processEvents();
    Sweep().runAll(state, canvas, QSize(528, 300), QSize(1388, 780));
}

// The floor: the same sweep of a plain window filled with one colour.
void BM_ResizeBareWindow(benchmark::State &state)
{
    QWidget bare;
    bare.setAutoFillBackground(true);
    QPalette palette = bare.palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xC8, 0x4C));
    bare.setPalette(palette);
    bare.resize(540, 420);
    bare.show();
    QCoreApplication::processEvents();
    Sweep().runAll(state, bare, QSize(540, 420), QSize(1400, 900));
}

void BM_Grow(benchmark::State &state)
{
    Window w(200);
    double worstFrame = 0, worstShot = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        w.ui.setShown(false); // the snapshot is taken here
        w.ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
        w.view->repaint();
        worstShot = std::max(worstShot, t.nsecsElapsed() / 1e6);
        while (w.view->animating()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            QElapsedTimer f;
            f.start();
            w.view->repaint();
            worstFrame = std::max(worstFrame, f.nsecsElapsed() / 1e6);
        }
        w.settle();
    }
    state.counters["snapshotMs"] = worstShot;
    state.counters["maxFrameMs"] = worstFrame;
}

void BM_FirstFrame(benchmark::State &state)
{
    Window w(1000);
    for (auto _ : state) {
        state.PauseTiming();
        w.ui.setShown(false);
        w.view->hide();
        w.settle();
        state.ResumeTiming();
        // As the shell shows the window: shown false at once, then the spring to true; the
        // first frame is the first step of the spring, rendered.
        w.view->show();
        w.ui.setShown(false);
        w.ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
        while (w.view->reveal() <= 0.001)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        w.view->repaint();
        state.PauseTiming();
        while (w.view->animating())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        state.ResumeTiming();
    }
}

void BM_Keystroke(benchmark::State &state)
{
    Window w(200, 1000);
    const QUuid id = w.state.board().items.at(20).id;
    int n = 0;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        w.state.updateBoard([&](Board &b) {
            for (BoardItem &i : b.items) {
                if (i.id == id) {
                    i.text += QLatin1Char('a' + (n++ % 26));
                    break;
                }
            }
        });
        QCoreApplication::processEvents();
        w.view->expandedBar()->repaint();
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
    }
    state.counters["maxMs"] = worst;
}

void BM_Idle(benchmark::State &state)
{
    for (auto _ : state) {
        Window w(200);
        w.ui.setShown(false);
        w.ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
        w.state.setVisitReminder(QStringLiteral("Water the plants"));
        // Let the grow, the banner and the quiet period of the board edit pass.
        QTimer::singleShot(1500, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        TimerCounter counter;
        qApp->installEventFilter(&counter);
        QTimer::singleShot(5000, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        qApp->removeEventFilter(&counter);
        state.counters["timerEvents"] = counter.count - 1; // the quit timer
    }
}

} // namespace

BENCHMARK(BM_ResizeSweep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeCanvasOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeBareWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Grow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // CORKLE_BENCH_DESKTOP=1: on a private Xvfb display with a window manager.
    test::TestDesktop desktop;
    if (qEnvironmentVariableIntValue("CORKLE_BENCH_DESKTOP") == 1) {
        if (!desktop.start(test::TestDesktop::All) || !desktop.startWindowManager()) {
            qCritical("%s", qPrintable(desktop.errorString()));
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
