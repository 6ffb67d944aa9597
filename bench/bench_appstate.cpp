// The central state's hot paths: an edit of the open board (typing), the debounced commit and
// save after a burst of edits, and switching between two contexts in a large store.
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"

#include <QCoreApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

BoardItem makeNote(int i)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.x = 20 * (i % 40);
    item.y = 30 * (i / 40);
    item.w = 160;
    item.h = 130;
    item.text = QStringLiteral("☐ Note number %1 with a few words of text").arg(i);
    item.color = QStringLiteral("F5C84C");
    item.created = 800000000 + i;
    return item;
}

Board makeBoard(int items, const QString &title)
{
    Board b;
    b.title = title;
    for (int i = 0; i < items; ++i)
        b.items.append(makeNote(i));
    return b;
}

PinContext appContext(const QString &name)
{
    return PinContext{QStringLiteral("app:") + name, name, QString(), QString(), QString()};
}

// A store of `boards` boards of 20 items each in a fresh home, settings in it. The home goes
// last: what the state and the store write as they go reaches it before it is removed.
struct Fixture
{
    explicit Fixture(int boards)
    {
        store = std::make_unique<BoardStore>(home.dataDir() + QStringLiteral("/Corkle"));
        for (int i = 0; i < boards; ++i)
            store->set(makeBoard(20, QString::number(i)), QStringLiteral("web:example.org/%1").arg(i));
        state = std::make_unique<AppState>(*store);
    }

    void waitForSave()
    {
        while (state->savePending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    test::TempHome home;
    std::unique_ptr<BoardStore> store;
    std::unique_ptr<AppState> state;
};

// One keystroke into a note of a 500-item board: the edit itself and the restart of the quiet
// period, no save. This is what every keystroke costs the main thread.
void BM_TypingEdit(benchmark::State &st)
{
    Fixture f(int(st.range(0)));
    f.store->set(makeBoard(500, QStringLiteral("big")), QStringLiteral("app:big"));
    f.state->switchTo(appContext(QStringLiteral("big")));
    int n = 0;
    for (auto _ : st) {
        f.state->updateBoard([&](Board &b) {
            QString &text = b.items[250].text;
            if (text.size() > 2000)
                text.truncate(40);
            text.append(QChar(u'a' + n++ % 26));
        });
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TypingEdit)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same keystroke made by copying the board, changing the copy and assigning it: every
// assignment copies the item list once.
void BM_TypingAssign(benchmark::State &st)
{
    Fixture f(1);
    f.store->set(makeBoard(500, QStringLiteral("big")), QStringLiteral("app:big"));
    f.state->switchTo(appContext(QStringLiteral("big")));
    int n = 0;
    for (auto _ : st) {
        Board b = f.state->board();
        QString &text = b.items[250].text;
        if (text.size() > 2000)
            text.truncate(40);
        text.append(QChar(u'a' + n++ % 26));
        f.state->setBoard(std::move(b));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TypingAssign)->Unit(benchmark::kMicrosecond);

// A burst of 1,000 keystrokes on a 500-item board, then the debounced commit and save (the
// quiet period is shortened to 0 so that the wait itself is not measured).
void BM_BurstThenSave(benchmark::State &st)
{
    Fixture f(int(st.range(0)));
    f.store->set(makeBoard(500, QStringLiteral("big")), QStringLiteral("app:big"));
    f.state->switchTo(appContext(QStringLiteral("big")));
    f.state->setSaveDelay(0);
    f.waitForSave();
    for (auto _ : st) {
        for (int i = 0; i < 1000; ++i) {
            f.state->updateBoard([&](Board &b) {
                QString &text = b.items[i % 500].text;
                text.append(u'x');
            });
        }
        f.waitForSave();
    }
    st.counters["undo"] = f.state->undoCount();
}
BENCHMARK(BM_BurstThenSave)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

// The debounced commit and save alone after one edit of a 500-item board.
void BM_CommitAndSave(benchmark::State &st)
{
    Fixture f(int(st.range(0)));
    f.store->set(makeBoard(500, QStringLiteral("big")), QStringLiteral("app:big"));
    f.state->switchTo(appContext(QStringLiteral("big")));
    int n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        f.state->updateBoard([&](Board &b) { b.items[n++ % 500].text.append(u'x'); });
        st.ResumeTiming();
        f.state->commit();
        f.state->save();
    }
}
BENCHMARK(BM_CommitAndSave)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

// switchTo between two contexts of 50 items each in a 1,000-board store, with the settings
// written out (visits) as the event loop would.
void BM_SwitchTo(benchmark::State &st)
{
    Fixture f(1000);
    f.store->set(makeBoard(50, QStringLiteral("a")), QStringLiteral("app:a"));
    f.store->set(makeBoard(50, QStringLiteral("b")), QStringLiteral("app:b"));
    const PinContext a = appContext(QStringLiteral("a"));
    const PinContext b = appContext(QStringLiteral("b"));
    bool toA = true;
    for (auto _ : st) {
        f.state->switchTo(toA ? a : b);
        toA = !toA;
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SwitchTo)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
