// The 30 s reminder check over 1,000 boards x 50 items: with nothing due (nothing may be
// written), and with 100 reminders due on 100 boards (the boards file is written once). The
// counter file_writes is the number of times the boards file was replaced per check: the store's
// writer thread is waited for, outside the timing, before and after each check.
#include "app/AppDelegate.h"
#include "app/NoticeLine.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "platform/null/NullBackend.h"

#include <QApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

constexpr int kBoards = 1000;
constexpr int kItems = 50;

QString keyOf(int b)
{
    return QStringLiteral("web:example.com/articles/%1").arg(b);
}

Board makeBoard(int b)
{
    Board board;
    board.title = QStringLiteral("Article %1").arg(b);
    for (int i = 0; i < kItems; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.x = 20 + (i % 8) * 160;
        item.y = 30 + (i / 8) * 130;
        item.w = 150;
        item.h = 120;
        item.text = QStringLiteral("Item %1 on board %2\n☐ call back").arg(i).arg(b);
        item.color = QStringLiteral("F5C84C");
        item.created = 787000000 + i;
        // Reminders far in the future: looked at, never due.
        if (i % 7 == 0)
            item.remind = nowDate() + 86400 * 30;
        board.items.append(item);
    }
    return board;
}

struct World
{
    test::TempHome home;
    std::unique_ptr<AppDelegate> app;

    World()
    {
        {
            BoardStore store;
            QList<std::pair<QString, Board>> boards;
            for (int b = 0; b < kBoards; ++b)
                boards.append({keyOf(b), makeBoard(b)});
            store.setMany(boards);
        }
        auto platform = Platform::createNull();
        platform->setNotifications(std::make_unique<NullNotifications>());
        app = std::make_unique<AppDelegate>(std::move(platform));
        app->launch();
        QCoreApplication::processEvents();
    }

    // One reminder due on each of the first `count` boards (not the open one).
    void makeDue(int count)
    {
        QList<std::pair<QString, Board>> boards;
        for (int b = 0; b < count; ++b) {
            Board board = app->store().board(keyOf(b));
            board.items[1].remind = nowDate() - 10;
            boards.append({keyOf(b), board});
        }
        app->store().setMany(boards);
    }
};

std::unique_ptr<World> &heldWorld()
{
    static std::unique_ptr<World> w;
    return w;
}

World &world()
{
    std::unique_ptr<World> &w = heldWorld();
    if (!w)
        w = std::make_unique<World>();
    return *w;
}

void run(benchmark::State &state, int due)
{
    World &w = world();
    BoardStore &store = w.app->store();
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (due)
            w.makeDue(due);
        // The file is written on the store's own thread: what was handed over is on disk first.
        if (!store.flush())
            state.SkipWithError("the boards file could not be written");
        const int before = store.writeCount();
        state.ResumeTiming();
        w.app->checkReminders();
        state.PauseTiming();
        store.flush();
        writes += store.writeCount() - before;
        // The undelivered notices pile up in the board's line; drop them between rounds.
        QCoreApplication::processEvents();
        while (w.app->noticeLine()->count())
            w.app->noticeLine()->dismiss();
        state.ResumeTiming();
    }
    state.counters["file_writes"] = benchmark::Counter(writes, benchmark::Counter::kAvgIterations);
    state.SetLabel(QStringLiteral("%1 boards x %2 items, %3 due").arg(kBoards).arg(kItems).arg(due).toStdString());
}

} // namespace

static void BM_CheckRemindersNothingDue(benchmark::State &state)
{
    run(state, 0);
}
BENCHMARK(BM_CheckRemindersNothingDue)->Unit(benchmark::kMillisecond);

static void BM_CheckRemindersHundredDue(benchmark::State &state)
{
    run(state, 100);
}
BENCHMARK(BM_CheckRemindersHundredDue)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every due reminder logs that no notification service showed it.
    QLoggingCategory::setFilterRules(QStringLiteral("corkle.notify.warning=false"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The world ends as the program does, before the application object: it saves, the delegate
    // goes, and then the home, once what they wrote has reached it.
    if (heldWorld()) {
        heldWorld()->app->applicationWillTerminate();
        heldWorld().reset();
    }
    return 0;
}
