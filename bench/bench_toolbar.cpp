// The toolbar on a board view, on the offscreen platform: a click on a menu button up to the
// painted popover (built, and the first opening of a fresh toolbar), one frame of the tool
// highlight's slide, and a tool change on a board of 1,000 items (the whole window, and the
// same window without the toolbar, so the toolbar's share shows as the difference).
#include "BenchSupport.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "board/Toolbar.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "ui/Popover.h"
#include "ui/Spring.h"
#include "ui/ToolButtonStyle.h"
#include "update/Updater.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

struct Fixture
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    std::unique_ptr<BoardView> view;
    Toolbar *bar = nullptr;

    explicit Fixture(int items, bool withToolbar = true)
    {
        state.updateBoard([&](Board &b) {
            for (int i = 0; i < items; ++i) {
                BoardItem item;
                item.id = QUuid::createUuid();
                item.kind = BoardItem::Kind::Note;
                item.x = (i % 40) * 170;
                item.y = (i / 40) * 140;
                item.w = 160;
                item.h = 130;
                item.text = QStringLiteral("Note %1").arg(i);
                item.color = QStringLiteral("F5C84C");
                b.items.append(item);
            }
        });
        view = std::make_unique<BoardView>(state, ui, ai, Updater::shared());
        if (withToolbar)
            bar = view->toolbar();
        else
            delete view->toolbar(); // the canvas alone follows the tool
        view->resize(540, 420);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
        QApplication::processEvents();
    }
};

// Button click to the popover painted (it was opened once before).
void BM_PopoverOpen(benchmark::State &s)
{
    Fixture f(0);
    f.ui.setShowDraw(true);
    f.ui.setShowDraw(false);
    ToolButton *button = f.bar->drawButton();
    for (auto _ : s) {
        QTest::mouseClick(button, Qt::LeftButton);
        f.bar->drawPopover()->repaint();
        s.PauseTiming();
        f.ui.setShowDraw(false);
        QApplication::processEvents();
        s.ResumeTiming();
    }
}

// The first opening of a freshly built toolbar's popover, painted.
void BM_PopoverFirstOpen(benchmark::State &s)
{
    Fixture f(0);
    for (auto _ : s) {
        s.PauseTiming();
        delete f.bar;
        f.bar = new Toolbar(f.view->frameLinks(), f.view->toolbarRow());
        f.view->toolbarLayout()->addWidget(f.bar, 1);
        f.bar->show();
        QApplication::processEvents();
        s.ResumeTiming();
        QTest::mouseClick(f.bar->moreGroup(), Qt::LeftButton);
        f.bar->morePopover()->repaint();
        s.PauseTiming();
        f.ui.setShowMore(false);
        QApplication::processEvents();
        s.ResumeTiming();
    }
}

// One 1/60 s step of the highlight's spring, and the toolbar repainted.
void BM_HighlightFrame(benchmark::State &s)
{
    Fixture f(0);
    SpringAnimator &spring = f.bar->highlightSpring();
    bool toText = true;
    for (auto _ : s) {
        s.PauseTiming();
        f.ui.setTool(toText ? Tool::Text : Tool::Select);
        toText = !toText;
        spring.advance(1.0 / 60);
        s.ResumeTiming();
        spring.advance(1.0 / 60);
        f.bar->repaint();
        s.PauseTiming();
        spring.finish();
        s.ResumeTiming();
    }
}

// A tool change through the toolbar on a board of N items; the second argument 0 leaves the
// toolbar out (the canvas alone reacts to the change).
void BM_ToolChange(benchmark::State &s)
{
    Fixture f(int(s.range(0)), s.range(1) != 0);
    bool note = true;
    for (auto _ : s) {
        if (f.bar)
            f.bar->tap(note ? Tool::Note : Tool::Text);
        else
            f.ui.setTool(note ? Tool::Note : Tool::Text);
        note = !note;
        s.PauseTiming();
        if (f.bar)
            f.bar->finishHighlight();
        QApplication::processEvents();
        s.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_PopoverOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopoverFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HighlightFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolChange)->Args({1000, 1})->Args({1000, 0})->Unit(benchmark::kMicrosecond);

CORKLE_BENCH_MAIN()
