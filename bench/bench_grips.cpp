// Dragging grips and turning the wheel on a full board: 1,000 items over 4,000 × 3,000 points
// (70 % notes, 10 % text boxes, 10 % shapes, 5 % pictures, 5 % files) and 500 pen strokes of
// 200 points, a group of 200 of them multi-selected.
//   applyDrag:   one drag event's new items for the group (start frames and offset to one
//                change of the published board), without a view
//   cornerDrag:  the whole program's board window on a private Xvfb display: a mouse move on
//                the group box's corner until the canvas has painted the frame (the frame is a
//                full repaint of the canvas; counters move_: the move with the update it asks
//                for; exact_ms: the exact drawing of the group once the drag holds still)
//   wheelPan:    the wheel monitor's own work for one wheel turn over a note (the canvas's
//                reaction to the new pan left out), and the turn until its frame is painted
//                (`frame_` counters)
//   ctrlWheel:   the same for a Ctrl+wheel zoom step
// Per-event figures are the counters p50_ms and p99_ms.

#include "BenchSupport.h"
#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/Grips.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/SettingsWriter.h"
#include "model/AppState.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace corkle;

namespace {

// The first 200 items in the board's top-left quarter.
QList<BoardItem> groupOf(const Board &board)
{
    QList<BoardItem> group;
    for (const BoardItem &i : board.items) {
        if (i.x < 1800 && i.y < 1300 && group.size() < 200)
            group << i;
    }
    return group;
}

QRectF unionOf(const QList<BoardItem> &items)
{
    QRectF box;
    for (const BoardItem &i : items)
        box = box.isNull() ? QRectF(i.x, i.y, i.w, i.h) : box.united(QRectF(i.x, i.y, i.w, i.h));
    return box;
}

struct Percentiles
{
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(double(ns) / 1e6); }
    void report(benchmark::State &state, const char *prefix = "")
    {
        if (ms.empty())
            return;
        std::sort(ms.begin(), ms.end());
        const auto at = [this](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
        state.counters[std::string(prefix) + "p50_ms"] = at(0.5);
        state.counters[std::string(prefix) + "p99_ms"] = at(0.99);
    }
};

void BM_ApplyDrag(benchmark::State &state)
{
    test::TempHome home;
    BoardStore store;
    AppState app(store);
    app.setBoard(bench::mixedBoard(1000, 500));
    const QList<BoardItem> group = groupOf(app.board());
    const QRectF box = unionOf(group);
    const canvas::Drag drag = canvas::startDrag(canvas::Grip::BR, true, box.bottomRight(), box, group);
    Percentiles p;
    int step = 0;
    for (auto _ : state) {
        const double d = (step++ % 50) * 4.0;
        QElapsedTimer clock;
        clock.start();
        app.updateBoard([&](Board &b) { canvas::applyDrag(drag, d, d / 2, b.items); });
        p.add(clock.nsecsElapsed());
    }
    p.report(state);
}

// The program's board window with the board open, on the private display.
struct Window
{
    test::TempHome home;
    std::unique_ptr<AppDelegate> app;
    QList<BoardItem> group;
    Window()
    {
        // No accessibility question: it would hold every other window's input.
        writeSetting(QStringLiteral("axDontAsk"), true);
        // No tour over the board.
        writeSetting(TourState::kVersionKey, TourState::shared().version(), {QStringLiteral("Corkle"), QStringLiteral("Corkle")});
        auto platform = Platform::createNull();
        platform->setNotifications(std::make_unique<NullNotifications>());
        app = std::make_unique<AppDelegate>(std::move(platform));
        app->launch();
        app->boardUI().setLiquidMotion(false);
        app->showBoard();
        app->boardPanel()->resize(1000, 740);
        if (!QTest::qWaitForWindowExposed(app->boardPanel()))
            std::fprintf(stderr, "bench_grips: the board window did not show\n");
        app->state()->setBoard(bench::mixedBoard(1000, 500));
        group = groupOf(app->state()->board());
        QSet<QUuid> ids;
        for (const BoardItem &i : group)
            ids.insert(i.id);
        app->boardUI().setMulti(ids);
        settle();
    }
    QWindow *window() const { return app->boardPanel()->windowHandle(); }
    canvas::BoardCanvas &canvas() const { return static_cast<BoardView *>(app->boardPanel()->content())->board(); }
    QPoint at(QPointF board) const
    {
        const BoardUI &ui = app->boardUI();
        return (ui.boardFrame.topLeft() + ui.pan() + board * ui.boardScale).toPoint();
    }
    void frame()
    {
        QCoreApplication::processEvents();
        canvas().viewport()->repaint();
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(20);
            frame();
        }
    }
};

Window *g_window = nullptr;

void BM_CornerDrag(benchmark::State &state)
{
    Window &w = *g_window;
    w.app->boardUI().setZoom(0.25, QPointF(0, 0));
    w.app->boardUI().setPan(QPointF(0, 0));
    w.settle();
    const QRectF box = unionOf(w.group);
    const QPoint corner = w.at(box.bottomRight() + QPointF(6, 6));
    QTest::mousePress(w.window(), Qt::LeftButton, {}, corner);
    if (!w.app->drag()) {
        state.SkipWithError("the press did not start a drag");
        return;
    }
    Percentiles p, handled;
    int step = 0;
    for (auto _ : state) {
        const int d = (step++ % 40) * 3;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseMove(w.window(), corner + QPoint(d, d / 2));
        handled.add(clock.nsecsElapsed());
        w.frame();
        p.add(clock.nsecsElapsed());
    }
    // The drag holds still: the group is drawn exactly again.
    QElapsedTimer clock;
    clock.start();
    w.canvas().boardScene().settleScaled();
    w.frame();
    state.counters["exact_ms"] = double(clock.nsecsElapsed()) / 1e6;
    QTest::mouseRelease(w.window(), Qt::LeftButton, {}, corner);
    p.report(state);
    handled.report(state, "move_");
    // Back to where it was, for the next run.
    w.app->state()->undo();
}

void wheelBench(benchmark::State &state, Qt::KeyboardModifiers mods)
{
    Window &w = *g_window;
    BoardUI &ui = w.app->boardUI();
    ui.setZoom(1, QPointF(0, 0));
    ui.setPan(ui.clamped(QPointF(-800, -600)));
    w.settle();
    // Over a note, so the monitor asks whether its text scrolls.
    QPointF over(1200, 900);
    for (const BoardItem &i : w.app->state()->board().items) {
        if (i.kind == BoardItem::Kind::Note && i.x > 900 && i.x < 1400 && i.y > 700 && i.y < 1000) {
            over = QPointF(i.x + 20, i.y + 60);
            break;
        }
    }
    const QPoint pointer = w.at(over);
    Percentiles own, framed;
    int step = 0;
    for (auto _ : state) {
        // Back and forth, so the pan never reaches a limit and the zoom stays between 1 and 1.21.
        const int sign = (step++ / 2) % 2 ? 1 : -1;
        QWheelEvent e(pointer, w.window()->mapToGlobal(pointer), QPoint(), QPoint(0, 120 * sign),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QElapsedTimer clock;
        clock.start();
        // The monitor's own work, without the canvas following the new zoom and pan at once.
        ui.blockSignals(true);
        benchmark::DoNotOptimize(w.app->handleZoom(w.window(), &e));
        ui.blockSignals(false);
        own.add(clock.nsecsElapsed());
        ui.setZoomDirect(ui.zoom());
        ui.setPan(ui.pan());
        w.frame();
        framed.add(clock.nsecsElapsed());
    }
    own.report(state);
    framed.report(state, "frame_");
}

void BM_WheelPan(benchmark::State &state)
{
    wheelBench(state, Qt::NoModifier);
}

void BM_CtrlWheel(benchmark::State &state)
{
    wheelBench(state, Qt::ControlModifier);
}

} // namespace

BENCHMARK(BM_ApplyDrag)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CornerDrag)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_WheelPan)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_CtrlWheel)->Unit(benchmark::kMillisecond)->Iterations(400);

int main(int argc, char **argv)
{
    test::TestDesktop desktop;
    if (!desktop.start(test::TestDesktop::All)) {
        std::fprintf(stderr, "bench_grips: %s\n", qPrintable(desktop.errorString()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Window window;
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window = nullptr;
    return 0;
}
