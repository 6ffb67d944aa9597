// Boards file: load at start; what `set` of one changed board costs the main thread; the time
// from `set` until the file is committed by the store's writer, compared with writing the same
// bytes through QSaveFile alone; batches; resident memory; pictures.
// Sizes: 0 = 100 boards x 20 items, 1 = 1,000 boards x 50 items, 2 = one board of 2,000 strokes
// x 200 points.
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QImageReader>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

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

// The first change after start: the main thread's part (the writer encodes every board once).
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

// A change while running, as the main thread sees it: copy the open board, change it, set it.
// The writes run meanwhile on the writer thread and coalesce.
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
// of `set` of one changed board until its file is committed (the folder synced too) to writing
// the file with QSaveFile alone.
static void BM_SetVersusSaveFile(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Fixture &f = fixture(int(state.range(0)));
    BoardStore store(f.dir.path());
    store.set(changed(store.board(f.key), 0), f.key);
    store.flush(); // the first write encodes every board: a cost of the start, not of a change
    const QString path = f.dir.path() + "/plain.json";
    double setTime = 0, saveTime = 0;
    int n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        store.set(changed(store.board(f.key), ++n), f.key);
        store.flush();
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

// --- Resident memory after a write: 10,000 boards of one note ----------------------------

namespace {

// Runs in a process of its own (the benchmark's own program, started again), so that nothing
// else the benchmarks made counts: opens the store, changes one board, waits for the write and
// prints its resident set in kilobytes.
int memoryChild(const QString &folder)
{
    BoardStore store(folder);
    const QString key = store.boards().cbegin().key();
    store.set(changed(store.board(key), 1), key);
    if (!store.flush())
        return 1;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    const long pages = fields.value(1).toLong();
    std::printf("%ld\n", pages * (::sysconf(_SC_PAGESIZE) / 1024));
    return 0;
}

} // namespace

static void BM_ResidentAfterWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    BoardMap boards;
    for (int b = 0; b < 10000; ++b) {
        Board board;
        BoardItem item;
        item.id = QUuid::createUuid();
        item.x = 20;
        item.y = 30;
        item.w = 160;
        item.h = 130;
        item.text = QStringLiteral("note %1").arg(b);
        item.color = QStringLiteral("F5C84C");
        board.items.append(item);
        boards.insert(QStringLiteral("app:Program%1").arg(b), board);
    }
    const QByteArray bytes = encodeBoards(boards);
    {
        QFile file(dir.path() + "/boards.json");
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture");
    }
    double kb = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), dir.path()});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("child failed");
            return;
        }
        kb = child.readAllStandardOutput().trimmed().toDouble();
    }
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.counters["resident_MB"] = kb / 1024;
    state.SetLabel("10000 boards x 1 note");
}
BENCHMARK(BM_ResidentAfterWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Pictures ------------------------------------------------------------------------------

namespace {

QImage photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(30, 120, 200));
    g.setColorAt(1, QColor(240, 200, 90));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 400; ++i)
        p.fillRect(QRect((i * 97) % 3900, (i * 61) % 2900, 100, 100), QColor::fromHsv((i * 37) % 360, 200, 220));
    return image;
}

} // namespace

// Storing a 4000 x 3000 photo (scale, encode, write, sync): the work the central state hands
// to a worker for a paste.
static void BM_PastePhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    BoardStore store(dir.path());
    const QImage image = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.saveImage(image));
    state.SetLabel("4000 x 3000");
}
BENCHMARK(BM_PastePhoto)->Unit(benchmark::kMillisecond);

// A dropped 4000 x 3000 JPEG file: reading it and storing it (the worker's part of a drop).
static void BM_DropPhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    BoardStore store(dir.path());
    const QString path = dir.path() + "/photo.jpg";
    QImageWriter(path, "jpeg").write(photo());
    for (auto _ : state) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        benchmark::DoNotOptimize(store.saveImage(reader.read()));
    }
    state.SetLabel("4000 x 3000 JPEG");
}
BENCHMARK(BM_DropPhoto)->Unit(benchmark::kMillisecond);

// A dropped 4000 x 3000 JPEG file as the main thread sees it: add() returns at once; the item
// comes when the worker has stored the picture (waited for outside the timing).
static void BM_DropPhotoMainThread(benchmark::State &state)
{
    // The settings in the home: what the state writes as it goes reaches it before it is removed.
    test::TempHome dir;
    BoardStore store(dir.path() + "/Corkle");
    AppState appState(store);
    const QString path = dir.path() + "/photo.jpg";
    QImageWriter(path, "jpeg").write(photo());
    for (auto _ : state) {
        benchmark::DoNotOptimize(appState.add({QUrl::fromLocalFile(path)}, QPointF(300, 300)));
        state.PauseTiming();
        while (appState.picturesPending() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
    }
    state.SetLabel("4000 x 3000 JPEG");
}
BENCHMARK(BM_DropPhotoMainThread)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- Many boards at once ---------------------------------------------------------------------

// Operations over many boards, counted in writes of the boards file: a merge of 10 pages into
// the whole-site board, and a reminder scan that finds due reminders on 100 boards.
static void BM_WritesOfManyBoardOperations(benchmark::State &state)
{
    // The settings in the home: what the state writes as it goes reaches it before it is removed.
    test::TempHome dir;
    const bool merge = state.range(0) == 0;
    double writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(dir.path() + "/Corkle").removeRecursively();
        auto store = std::make_unique<BoardStore>(dir.path() + "/Corkle");
        {
            BoardStore::Batch batch(*store);
            for (int i = 0; i < (merge ? 10 : 100); ++i) {
                Board board;
                BoardItem item;
                item.id = QUuid::createUuid();
                item.w = 160;
                item.h = 130;
                item.text = QStringLiteral("note %1").arg(i);
                item.remind = 1000;
                board.items.append(item);
                store->set(board, merge ? QStringLiteral("web:example.org/p%1").arg(i) : QStringLiteral("app:P%1").arg(i));
            }
        }
        auto appState = std::make_unique<AppState>(*store);
        PinContext page{QStringLiteral("web:example.org/p0"), QStringLiteral("p0"), QString(), QStringLiteral("example.org"), QString()};
        if (merge)
            appState->switchTo(page);
        store->flush();
        const int before = store->writeCount();
        state.ResumeTiming();
        if (merge)
            appState->mergeSiteBoards();
        else
            benchmark::DoNotOptimize(appState->takeDueReminders(2000));
        store->flush();
        state.PauseTiming();
        writes = store->writeCount() - before;
        appState.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["file_writes"] = writes;
    state.SetLabel(merge ? "merge of 10 pages" : "reminder scan, 100 due boards");
}
BENCHMARK(BM_WritesOfManyBoardOperations)->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
