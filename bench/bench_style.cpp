// The style bar on a board of 1,000 items (70 % notes, 10 % text boxes, 10 % shapes, 5 %
// pictures, 5 % files) with the real canvas attached, offscreen, 1000 × 700 points.
//   multi/*:      one action on a multi-selection of 50 items (notes, text boxes and shapes),
//                 with the canvas frame that follows; counters: board publishes per action
//   wheelDrag:    100 wheel-drag writes on a selected note with the wheel open; counters: the
//                 mean and worst write (with its frame) in ms
//   keystroke:    the bar's share of a keystroke in a selected note (its reaction to the board
//                 change), in µs
//   open/*:       a popover from its flag set to its first paint done
//   settingsWheel: 100 window colours written as a drag on the settings panel's wheel writes
//                 them (each is stored in the settings); counters: the mean and worst write on
//                 the main thread in ms
#include "BenchSupport.h"
#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "style/ColorWheelPicker.h"
#include "style/FontControls.h"
#include "style/ReminderMenu.h"
#include "style/SettingsView.h"
#include "style/StyleActions.h"
#include "style/StyleBar.h"
#include "style/WheelButton.h"
#include "ui/Popover.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

// Builds the same layout on each run, because the generator starts from a fixed seed; only the ids
// differ. The order of the items matters to selectFifty, firstNote and BM_KeystrokeBarShare, which
// walk the list from its start.
Board makeBoard(int items)
{
    QRandomGenerator rng(7);
    Board board;
    for (int i = 0; i < items; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.created = 1000 + i;
        item.x = rng.bounded(3800);
        item.y = rng.bounded(2850);
        item.color = QStringLiteral("F5C84C");
        // The kind repeats every 20 items: 0 to 13 are notes, 14 and 15 text boxes, 16 and 17
        // shapes, 18 a picture and 19 a file. A board of 1,000 therefore gets 700, 100, 100, 50
        // and 50.
        const int kind = i % 20;
        if (kind < 14) {
            item.kind = BoardItem::Kind::Note;
            item.w = 170;
            item.h = 120;
            item.text = QStringLiteral("Draft the budget for March\nCall the plumber\nShip on Friday");
        } else if (kind < 16) {
            item.kind = BoardItem::Kind::Text;
            item.w = 220;
            item.h = 48;
            item.text = QStringLiteral("Meeting notes");
        } else if (kind < 18) {
            item.kind = BoardItem::Kind::Shape;
            item.w = 120;
            item.h = 80;
            item.shape = QStringLiteral("rect");
        } else if (kind < 19) {
            item.kind = BoardItem::Kind::Image;
            item.w = 160;
            item.h = 120;
        } else {
            item.kind = BoardItem::Kind::File;
            item.w = 220;
            item.h = 64;
            item.text = QStringLiteral("Report %1.pdf").arg(i);
            item.file = QStringLiteral("/nonexistent/Report %1.pdf").arg(i);
        }
        board.items << item;
    }
    return board;
}

// The order of the members matters. The bar and the canvas refer to state and ui and are children
// of window, which is declared after both. Members are destroyed in reverse, so the widgets go
// first.
struct Window
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    QWidget window;
    StyleBar *bar = nullptr;
    canvas::BoardCanvas *canvas = nullptr;
    // Counts boardChanged signals. runMulti sets it back to 0 before its loop, so the selection
    // does not count.
    int publishes = 0;

    Window()
    {
        window.resize(1000, 740);
        auto *v = new QVBoxLayout(&window);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        bar = new StyleBar(state, ui, &window);
        canvas = new canvas::BoardCanvas(state, ui, &window);
        v->addWidget(bar);
        v->addWidget(canvas, 1);
        state.setBoard(makeBoard(1000));
        window.show();
        frame();
        // Put the first items in view: the selection is what the canvas redraws.
        ui.setPan(QPointF(0, 0));
        // Connected only after setBoard, so that filling the board is not counted as a publish.
        QObject::connect(&state, &AppState::boardChanged, [this] { ++publishes; });
        frame();
    }
    // Handles the pending events first, so that their changes are in the picture, then paints the
    // viewport at once. repaint() does not wait for the event loop, so a timer around this call
    // includes the painting.
    void frame()
    {
        QCoreApplication::processEvents();
        canvas->viewport()->repaint();
    }
    // Takes the first 40 notes, 5 text boxes and 5 shapes in board order. With the pattern of
    // makeBoard, the 40th note is item 51, the fifth text box item 54 and the fifth shape item 56,
    // so the selection lies within the first 57 items.
    void selectFifty()
    {
        QSet<QUuid> ids;
        int notes = 0, texts = 0, shapes = 0;
        for (const BoardItem &i : state.board().items) {
            if (i.kind == BoardItem::Kind::Note && notes < 40)
                ++notes, ids.insert(i.id);
            else if (i.kind == BoardItem::Kind::Text && texts < 5)
                ++texts, ids.insert(i.id);
            else if (i.kind == BoardItem::Kind::Shape && shapes < 5)
                ++shapes, ids.insert(i.id);
        }
        ui.setMulti(ids);
        frame();
    }
    // Returns a null id if the board has no note. On the board built here, item 0 is one.
    QUuid firstNote() const
    {
        for (const BoardItem &i : state.board().items)
            if (i.kind == BoardItem::Kind::Note)
                return i.id;
        return {};
    }
};

// Calls the action with a flip that goes 0, 1, 0, 1, so that an action can write a different value
// each time instead of repeating the last one.
template <typename Action>
void runMulti(benchmark::State &s, Action action)
{
    Window w;
    w.selectFifty();
    StyleActions &a = w.bar->actions();
    int flip = 0;
    w.publishes = 0;
    double frames = 0;
    for (auto _ : s) {
        action(a, flip);
        // The frame is kept out of the benchmark's own time and measured with a separate clock; it
        // is reported as canvasFrameMs. Publishes that arrive while it handles events still count
        // towards publishesPerAction.
        s.PauseTiming();
        QElapsedTimer t;
        t.start();
        w.frame();
        frames += double(t.nsecsElapsed()) / 1e6;
        flip ^= 1;
        s.ResumeTiming();
    }
    s.counters["publishesPerAction"] = double(w.publishes) / double(s.iterations());
    s.counters["canvasFrameMs"] = frames / double(s.iterations());
}

void BM_MultiPickColor(benchmark::State &s)
{
    // Neither colour is the F5C84C that makeBoard gives the items, so the first write is a change
    // too.
    runMulti(s, [](StyleActions &a, int flip) { a.pickColor(flip ? QStringLiteral("9CD3F5") : QStringLiteral("A7E3B5")); });
}

void BM_MultiBigger(benchmark::State &s)
{
    // One step up, then one down, so that the steps do not add up over the 200 iterations.
    runMulti(s, [](StyleActions &a, int flip) { a.stepSize(a.fontTargets(), flip ? -1 : 1); });
}

void BM_MultiSetBlock(benchmark::State &s)
{
    runMulti(s, [](StyleActions &a, int flip) { a.setBlock(a.fontTargets(), flip ? BlockKind::Plain : BlockKind::Callout); });
}

void BM_MultiBold(benchmark::State &s)
{
    // The flip is not used: the same call runs each time on the text that the call before it left.
    runMulti(s, [](StyleActions &a, int) { a.format(QStringLiteral("**")); });
}

void BM_MultiAlign(benchmark::State &s)
{
    runMulti(s, [](StyleActions &a, int) {
        // Fetched anew for each action, so that cycleAlign gets the item as the last action left
        // it. first() needs a list that is not empty.
        const QList<BoardItem> items = a.multiTextItems();
        a.cycleAlign(items.first());
    });
}

void BM_WheelDrag(benchmark::State &s)
{
    Window w;
    w.ui.setSelected(w.firstNote());
    w.ui.setShowWheel(true);
    w.frame();
    ColorWheelPicker *picker = w.bar->wheel();
    double worst = 0, total = 0, worstFrame = 0, totalFrame = 0;
    int writes = 0;
    for (auto _ : s) {
        for (int i = 0; i < 100; ++i) {
            // 100 steps of 0.0628 rad make about one full turn of radius 60 around (75, 75). Step
            // 0 is at (135, 75), and step 25, at 1.57 rad, is close to (75, 135).
            const double a = i * 0.0628;
            const QPointF at(75 + std::cos(a) * 60, 75 + std::sin(a) * 60);
            QElapsedTimer t;
            t.start();
            // The write with everything that reacts to it at once (state, canvas scene, bar).
            w.bar->actions().pickColor(wheelPick(at, picker->wheelSize(), 1));
            const double ms = double(t.nsecsElapsed()) / 1e6;
            picker->repaint();
            w.frame();
            // The clock is not restarted after the write, so this time contains ms as well as the
            // repaint of the wheel and the canvas frame.
            const double withFrame = double(t.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            worstFrame = std::max(worstFrame, withFrame);
            totalFrame += withFrame;
            ++writes;
        }
    }
    s.counters["meanMs"] = total / writes;
    s.counters["worstMs"] = worst;
    s.counters["meanWithFrameMs"] = totalFrame / writes;
    s.counters["worstWithFrameMs"] = worstFrame;
}

void BM_SettingsWheel(benchmark::State &s)
{
    test::TempHome home;
    BoardUI ui;
    double worst = 0, total = 0;
    int writes = 0;
    for (auto _ : s) {
        for (int i = 0; i < 100; ++i) {
            // Only the first pair of digits moves: 40 and 60 are decimal and print as 28 and 3c,
            // so the colours run from 00283C to 63283C. Each write differs from the one before,
            // also where the next iteration starts again at 00.
            const QString hex = QStringLiteral("%1%2%3").arg(i, 2, 16, QLatin1Char('0')).arg(40, 2, 16).arg(60, 2, 16);
            QElapsedTimer t;
            t.start();
            ui.setWindowColor(hex.toUpper());
            const double ms = double(t.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++writes;
        }
    }
    s.counters["meanMs"] = total / writes;
    s.counters["worstMs"] = worst;
}

void BM_KeystrokeBarShare(benchmark::State &s)
{
    Window w;
    // The last note of the board: the bar looks it up on every change.
    QUuid last;
    // There is no break, so the last match stays: item 993, as items 994 to 999 are of other
    // kinds.
    for (const BoardItem &i : w.state.board().items)
        if (i.kind == BoardItem::Kind::Note)
            last = i.id;
    w.ui.setSelected(last);
    w.frame();
    // No text is edited here. Calling refresh directly keeps the work of the state and the canvas
    // out of the time.
    for (auto _ : s)
        w.bar->refresh();
}

// The filter sees the event before the widget does, and returning false lets the widget still
// paint. By the time processEvents returns to the waiting loop, the paint has been handled.
class PaintSeen : public QObject
{
public:
    bool seen = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

// Times from set(true) to the content's first paint; closing again is not timed. The content must
// get a paint event after each set(true), as nothing else ends the wait.
void openUntilPainted(Window &w, Popover *popover, QWidget *content, const std::function<void(bool)> &set,
                      benchmark::State &s)
{
    PaintSeen paint;
    content->installEventFilter(&paint);
    for (auto _ : s) {
        paint.seen = false;
        set(true);
        while (!paint.seen)
            QCoreApplication::processEvents();
        s.PauseTiming();
        set(false);
        // Lets the closing take effect before the clock runs again, so that the next iteration
        // does not pay for it.
        w.frame();
        s.ResumeTiming();
    }
    content->removeEventFilter(&paint);
    Q_UNUSED(popover);
}

void BM_OpenFont(benchmark::State &s)
{
    Window w;
    w.ui.setSelected(w.firstNote());
    // Draws the frame for the new selection now, so that it is not part of the first opening.
    w.frame();
    openUntilPainted(w, w.bar->fontPopover(), w.bar->fontControls(), [&](bool on) { w.ui.setShowFont(on); }, s);
}

void BM_OpenReminder(benchmark::State &s)
{
    Window w;
    w.ui.setSelected(w.firstNote());
    w.frame();
    openUntilPainted(w, w.bar->remindPopover(), w.bar->reminderMenu(),
                     [&](bool on) { w.ui.setShowRemind(on); }, s);
}

void BM_OpenWheel(benchmark::State &s)
{
    Window w;
    w.ui.setSelected(w.firstNote());
    w.frame();
    openUntilPainted(w, w.bar->wheelPopover(), w.bar->wheel(), [&](bool on) { w.ui.setShowWheel(on); }, s);
}

void BM_OpenSettings(benchmark::State &s)
{
    Window w;
    auto *popover = new Popover(w.bar);
    popover->setAnchor(w.bar->wheelButton());
    SettingsView::Actions actions;
    auto *settings = new SettingsView(w.ui, actions);
    popover->addWidget(settings);
    // Ties the popover to the showSettings flag, so that setting the flag in the lambda below
    // opens and closes it, as with the bar's own popovers.
    popover->bind(&w.ui, &BoardUI::showSettings, &BoardUI::setShowSettings, &BoardUI::showSettingsChanged);
    w.ui.setSettingsWheel(QStringLiteral("board"));
    openUntilPainted(w, popover, settings, [&](bool on) { w.ui.setShowSettings(on); }, s);
}

} // namespace

BENCHMARK(BM_MultiPickColor)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiBigger)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiSetBlock)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiBold)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiAlign)->Iterations(200)->Unit(benchmark::kMillisecond);
// 3 iterations of 100 writes put 300 samples behind the mean and the worst value.
BENCHMARK(BM_WheelDrag)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsWheel)->Iterations(3)->Unit(benchmark::kMillisecond);
// Without a fixed count, the library may call the function several times to find one, and each
// call builds a new Window outside the timed loop.
BENCHMARK(BM_KeystrokeBarShare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReminder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWheel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSettings)->Unit(benchmark::kMillisecond);

CORKLE_BENCH_MAIN()
