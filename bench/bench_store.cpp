// Boards file: load at start, and `set` of one changed board, compared with writing the same
// bytes through QSaveFile alone. Sizes: 0 = 100 boards x 20 items, 1 = 1,000 boards x 50 items,
// 2 = one board of 2,000 strokes x 200 points.
#include "model/BoardStore.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace corkle;

namespace {

BoardMap makeBoards(int size)
{
    BoardMap boards;
    const int boardCount = size == 0 ? 100 : size == 1 ? 1000 : 1;
    const int itemCount = size == 0 ? 20 : size == 1 ? 50 : 0;
    for (int b = 0; b < boardCount; ++b) {
        Board board;
        board.title = QStringLiteral("Some page title number %1 — example.com").arg(b);
        board.refW = 900;
        board.refH = 640;
        for (int i = 0; i < itemCount; ++i) {
            BoardItem item;
            item.id = QUuid::createUuid();
            item.kind = i % 10 == 9 ? BoardItem::Kind::Text : BoardItem::Kind::Note;
            item.x = 20.5 + (i % 8) * 160;
            item.y = 30.25 + (i / 8) * 130;
            item.w = 150;
            item.h = 120;
            item.text = QStringLiteral("**Item %1** on board %2\n☐ call back about the offer\n• keep the receipt").arg(i).arg(b);
            item.color = QStringLiteral("F5C84C");
            item.created = 787000000.123 + i;
            if (i % 3 == 0) {
                item.font = QStringLiteral("clean");
                item.fs = 16;
            }
            if (i % 7 == 0)
                item.remind = 790000000.5;
            board.items.append(item);
        }
        if (size == 2) {
            for (int s = 0; s < 2000; ++s) {
                Stroke stroke;
                stroke.id = QUuid::createUuid();
                stroke.color = QStringLiteral("1E2A27");
                stroke.created = 787000000.5 + s;
                for (int p = 0; p < 200; ++p)
                    stroke.points.append(QPointF(100.25 + p * 1.5, 200.75 + s * 0.5 + (p % 5)));
                board.strokes.append(stroke);
            }
        }
        boards.insert(QStringLiteral("web:example.com/articles/%1?page=2").arg(b), board);
    }
    return boards;
}

// A folder holding the boards file of the given size, made once per size.
struct Fixture
{
    QTemporaryDir dir;
    QString key;
    QByteArray bytes;
};

Fixture &fixture(int size)
{
    static std::unique_ptr<Fixture> fixtures[3];
    auto &f = fixtures[size];
    if (!f) {
        f = std::make_unique<Fixture>();
        const BoardMap boards = makeBoards(size);
        f->key = boards.cbegin().key();
        f->bytes = encodeBoards(boards);
        QFile file(f->dir.path() + "/boards.json");
        if (!file.open(QIODevice::WriteOnly) || file.write(f->bytes) != f->bytes.size())
            qFatal("cannot write the fixture");
    }
    return *f;
}

Board changed(const Board &board, int n)
{
    Board b = board;
    if (!b.items.isEmpty())
        b.items[0].x = 20 + n % 100;
    else
        b.strokes[0].points[0].setX(100 + n % 100);
    return b;
}

void saveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        qFatal("QSaveFile failed");
}

void label(benchmark::State &state)
{
    static const char *names[] = {"100 boards x 20 items", "1000 boards x 50 items", "1 board x 2000 strokes x 200 points"};
    state.SetLabel(names[state.range(0)]);
}

} // namespace

static void BM_Load(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        BoardStore store(f.dir.path());
        benchmark::DoNotOptimize(store.boards().size());
        if (store.boards().isEmpty())
            state.SkipWithError("file not read");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
    label(state);
}
BENCHMARK(BM_Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The first change after start also encodes every board once.
static void BM_FirstSetAfterStart(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<BoardStore>(f.dir.path());
        const Board board = changed(store->board(f.key), ++n);
        state.ResumeTiming();
        store->set(board, f.key);
    }
    label(state);
}
BENCHMARK(BM_FirstSetAfterStart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A change while running: copy the open board, change it, set it.
static void BM_SetChangedBoard(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    BoardStore store(f.dir.path());
    store.set(changed(store.board(f.key), 0), f.key);
    int n = 0;
    for (auto _ : state)
        store.set(changed(store.board(f.key), ++n), f.key);
    label(state);
}
BENCHMARK(BM_SetChangedBoard)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The floor: the same bytes through QSaveFile alone.
static void BM_SaveFileOnly(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    const QString path = f.dir.path() + "/plain.json";
    for (auto _ : state)
        saveFile(path, f.bytes);
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
    label(state);
}
BENCHMARK(BM_SaveFileOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Both in turn, in the same iterations, so that disk weather hits them alike; reports the ratio
// of `set` of one changed board to writing its file with QSaveFile alone.
static void BM_SetVersusSaveFile(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Fixture &f = fixture(int(state.range(0)));
    BoardStore store(f.dir.path());
    store.set(changed(store.board(f.key), 0), f.key);
    const QString path = f.dir.path() + "/plain.json";
    double setTime = 0, saveTime = 0;
    int n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        store.set(changed(store.board(f.key), ++n), f.key);
        const auto t1 = Clock::now();
        saveFile(path, f.bytes);
        const auto t2 = Clock::now();
        setTime += std::chrono::duration<double, std::milli>(t1 - t0).count();
        saveTime += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double iterations = double(state.iterations());
    state.counters["set_ms"] = setTime / iterations;
    state.counters["savefile_ms"] = saveTime / iterations;
    state.counters["ratio"] = saveTime > 0 ? setTime / saveTime : 0;
    label(state);
}
BENCHMARK(BM_SetVersusSaveFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
