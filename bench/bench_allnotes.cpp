// All-notes view over 1,000 boards of 50 items, on the offscreen platform: reloading the model,
// one keystroke in the search (the results view laid out and drawn) for a letter that matches
// most notes, a rare word, a miss and the letter again with no card drawn before, the panel with 1,000 cards up to its first frame (the
// reload on showing included), and one 40-point scroll step of the grid.
#include "BenchSupport.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "notes/AllNotesModel.h"
#include "notes/AllNotesPanel.h"
#include "notes/CardGrid.h"
#include "notes/NotesPainting.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

const char *const kWords[] = {"call", "offer", "receipt", "meeting", "garden", "train", "budget", "review"};

struct Fixture
{
    test::TempHome home;
    std::unique_ptr<BoardStore> store;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AllNotesModel> model;

    Fixture()
    {
        BoardMap boards;
        for (int b = 0; b < 1000; ++b) {
            Board board;
            board.title = QStringLiteral("Page %1 about %2").arg(b).arg(QLatin1String(kWords[b % 8]));
            for (int i = 0; i < 50; ++i) {
                BoardItem item;
                item.id = QUuid::createUuid();
                item.kind = i % 10 == 9 ? BoardItem::Kind::Text : BoardItem::Kind::Note;
                item.x = (i % 8) * 160;
                item.y = (i / 8) * 130;
                item.w = 150;
                item.h = 120;
                item.text = QStringLiteral("Item %1 on board %2\n\u2610 %3 before the %4\n\u2022 keep the note")
                                .arg(i).arg(b).arg(QLatin1String(kWords[i % 8]), QLatin1String(kWords[(i + b) % 8]));
                if (b == 500 && i == 7)
                    item.text += QStringLiteral(" zanzibar");
                item.color = QStringLiteral("F5C84C");
                board.items.append(item);
            }
            const QString key = b % 3 == 0 ? QStringLiteral("web:site%1.org/page").arg(b)
                                : b % 3 == 1 ? QStringLiteral("file:/home/ann/doc%1.txt").arg(b)
                                             : QStringLiteral("app:org.app%1").arg(b);
            boards.insert(key, board);
        }
        const QString folder = home.dataDir() + QStringLiteral("/Corkle");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/boards.json"));
        file.open(QIODevice::WriteOnly);
        file.write(encodeBoards(boards));
        file.close();
        store = std::make_unique<BoardStore>(folder);
        state = std::make_unique<AppState>(*store);
        model = std::make_unique<AllNotesModel>(*store, *state);
        model->reload();
    }
};

std::unique_ptr<Fixture> &heldFixture()
{
    static std::unique_ptr<Fixture> f;
    return f;
}

// Made once, and gone with the application object, before the settings' thread ends: what the
// state writes as it goes reaches the home before it is removed.
Fixture &fixture()
{
    std::unique_ptr<Fixture> &f = heldFixture();
    if (!f) {
        f = std::make_unique<Fixture>();
        qAddPostRoutine([] { heldFixture().reset(); });
    }
    return *f;
}

void BM_Reload(benchmark::State &s)
{
    Fixture &f = fixture();
    for (auto _ : s)
        f.model->reload();
    s.counters["entries"] = double(f.model->entries().size());
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond);

// 0: one letter matching most notes, 1: a rare word, 2: a miss, 3: the letter of 0 drawing every
// card anew (as the first letter typed after the view opens does).
void BM_Keystroke(benchmark::State &s)
{
    Fixture &f = fixture();
    AllNotesPanel panel(*f.model);
    panel.resize(900, 640);
    panel.show();
    QCoreApplication::processEvents();
    const QString texts[] = {QStringLiteral("e"), QStringLiteral("zanzibar"), QStringLiteral("qqqx"), QStringLiteral("e")};
    const QString &text = texts[s.range(0)];
    const bool anew = s.range(0) == 3;
    for (auto _ : s) {
        if (anew) {
            panel.results()->dropKeptCells();
            NotesLook::dropWrappedTexts();
        }
        // The keystroke, then the results laid out and drawn as the event loop does it.
        f.model->setSearch(text);
        panel.results()->doItemsLayout();
        panel.repaint();
    }
    s.counters["matches"] = double(f.model->matches().size());
    f.model->setSearch(QString());
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_PanelFirstFrame(benchmark::State &s)
{
    Fixture &f = fixture();
    for (auto _ : s) {
        AllNotesPanel panel(*f.model);
        panel.resize(900, 640);
        panel.show(); // reloads the model, as showing the view does
        panel.grid()->doItemsLayout();
        // The window comes up and is drawn when the platform exposes it.
        QCoreApplication::processEvents();
    }
    s.counters["cards"] = double(f.model->visibleIndexes().size());
}
BENCHMARK(BM_PanelFirstFrame)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State &s)
{
    Fixture &f = fixture();
    AllNotesPanel panel(*f.model);
    panel.resize(900, 640);
    panel.show();
    panel.grid()->doItemsLayout();
    QCoreApplication::processEvents();
    QScrollBar *bar = panel.grid()->verticalScrollBar();
    int step = 40;
    for (auto _ : s) {
        // The viewport scrolls its pixels and draws the strip that comes into view.
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0)
            step = -step;
        bar->setValue(bar->value() + step);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

} // namespace

CORKLE_BENCH_MAIN()
