// Markdown: one board of 2,000 items rendered, and saving all of 1,000 boards x 50 items with
// 500 pictures of about 200 KB into a folder: total time, the longest piece of main-thread work,
// the longest the main thread's event loop went without turning, and how much the peak
// resident memory grew.
#include "BenchSupport.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "notes/MarkdownExport.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

// Builds the same content for the same numbers, apart from the id: nine notes to one text box, at
// positions that wrap inside 1200 × 900. Item 40 lands at x = 1480 % 1200 = 280 and y = 2120 % 900
// = 320.
BoardItem makeItem(int i, int b)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = i % 10 == 9 ? BoardItem::Kind::Text : BoardItem::Kind::Note;
    item.x = (i * 37) % 1200;
    item.y = (i * 53) % 900;
    item.w = 150;
    item.h = 120;
    item.text = QStringLiteral("Item %1 on board %2\n\u2610 call back about the offer\n\u2611 book\n  \u2022 keep the receipt").arg(i).arg(b);
    item.color = QStringLiteral("F5C84C");
    // Items 0, 7, 14 and so on get a reminder, which makes 8 on a board of 50.
    if (i % 7 == 0)
        item.remind = 800000000 + i;
    return item;
}

void BM_Markdown2000(benchmark::State &s)
{
    Board board;
    board.title = QStringLiteral("Big board");
    for (int i = 0; i < 2000; ++i) {
        BoardItem item = makeItem(i, 0);
        // Overrides the kind from makeItem for 80 files and 80 pictures among the 2,000 items;
        // their text stays.
        if (i % 25 == 0) {
            item.kind = BoardItem::Kind::File;
            item.file = QStringLiteral("/home/ann/Documents/report %1.pdf").arg(i);
        } else if (i % 25 == 1) {
            item.kind = BoardItem::Kind::Image;
            item.image = QStringLiteral("picture-%1.jpg").arg(i);
        }
        board.items.append(item);
    }
    for (auto _ : s)
        benchmark::DoNotOptimize(MarkdownExport::markdown(QStringLiteral("web:example.com/plan"), board, QStringLiteral("images")));
}
BENCHMARK(BM_Markdown2000)->Unit(benchmark::kMillisecond);

// Takes the first number after the field name, so "VmRSS:   1234 kB" gives 1234. The name must
// include its colon. A missing file or field gives 0.
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Takes the place of the shared workspace, so that the end of an export opens no file manager on
// the machine.
class QuietWorkspace : public Workspace
{
public:
    bool openUrl(const QUrl &) override { return true; }
    void openFile(const QString &) override {}
    void reveal(const QString &, const QString &) override { ++reveals; }
    bool openWith(const QString &, const QString &) override { return true; }
    int reveals = 0;
};

void BM_SaveAll(benchmark::State &s)
{
    test::TempHome home;
    const QString folder = home.dataDir() + QStringLiteral("/Corkle");
    QDir().mkpath(folder + QStringLiteral("/images"));
    QByteArray bytes(200 * 1024, Qt::Uninitialized);
    for (int p = 0; p < 500; ++p) {
        // Overwrites the uninitialized buffer with new random bytes for each picture; 500 of them
        // make about 98 MB.
        for (char &c : bytes)
            c = char(QRandomGenerator::global()->generate());
        QFile f(folder + QStringLiteral("/images/p%1.jpg").arg(p));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    BoardMap boards;
    for (int b = 0; b < 1000; ++b) {
        Board board;
        board.title = QStringLiteral("Board %1").arg(b);
        for (int i = 0; i < 50; ++i) {
            BoardItem item = makeItem(i, b);
            // Boards 0 to 499 each start with their own picture, so each file is referenced once.
            if (i == 0 && b < 500) {
                item.kind = BoardItem::Kind::Image;
                item.image = QStringLiteral("p%1.jpg").arg(b);
            }
            board.items.append(item);
        }
        boards.insert(QStringLiteral("web:site%1.org/").arg(b), board);
    }
    {
        // The block closes the file, and so flushes it, before the store is opened on the same
        // folder.
        QFile file(folder + QStringLiteral("/boards.json"));
        file.open(QIODevice::WriteOnly);
        file.write(encodeBoards(boards));
    }
    // Drops the setup's copy of the boards before memory is measured.
    boards.clear();
    BoardStore store(folder);
    AppState state(store);
    QuietWorkspace workspace;
    Workspace::setShared(&workspace);

    double maxStallMs = 0, maxGapMs = 0, growthMb = 0;
    for (auto _ : s) {
        QTemporaryDir out;
        // Reset the peak so that VmHWM shows this run's peak.
        if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
            clear.write("5");
        // The baseline for this run's growth, read before the export allocates anything.
        const long before = statusKb("VmRSS:");
        bool finished = false;
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(1);
        // Each tick records the time since the one before. An event loop blocked for 40 ms shows
        // up as a gap of about 40, an idle one as about 1.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxGapMs = std::max(maxGapMs, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        gap.start();
        ticker.start();
        // Main-thread work: the call (storing the open board, taking the snapshot, handing
        // over) and the report at the end (reveal, alert).
        QElapsedTimer work;
        work.start();
        // The callback writes to locals by reference, so this iteration must not end before it has
        // run; the loop below waits for that. `finished` is set even when files failed, so the
        // wait still ends.
        MarkdownExport::exportInto(state, out.path(), [&](const MarkdownExport::ExportResult &r) {
            finished = true;
            if (r.failed != 0)
                s.SkipWithError("files failed");
        });
        maxStallMs = std::max(maxStallMs, work.nsecsElapsed() / 1e6);
        // Waiting for events sleeps until one arrives; the running ticker makes sure that one
        // does.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        // With 150,000 kB before and a peak of 201,200 kB the growth is 50 MB. The largest of the
        // runs is kept.
        growthMb = std::max(growthMb, (statusKb("VmHWM:") - before) / 1024.0);
    }
    // The workspace is a local object, so the shared pointer must be cleared before it goes out of
    // scope.
    Workspace::setShared(nullptr);
    s.counters["max_main_work_ms"] = maxStallMs;
    // The longest the main thread's 1 ms timer waited: includes scheduling on a loaded machine.
    s.counters["max_event_gap_ms"] = maxGapMs;
    s.counters["peak_growth_MB"] = growthMb;
}
// With a fixed count the library does not call the function again to find one, which would repeat
// the costly setup.
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

CORKLE_BENCH_MAIN()
