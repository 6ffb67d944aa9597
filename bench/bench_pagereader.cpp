// Page reader: the accessibility walk of a large page, mark-up stripping of 3 MB (ordinary and
// hostile pages) and the download of large bodies, with the heap they need.
//
// Heap figures come from this program's own malloc, which counts the bytes in use and their
// peak (every library's allocations go through it).
#include "assistant/PageReader.h"
#include "harness/FakeAtspiPeer.h"
#include "harness/LoopbackServer.h"
#include "harness/TestDesktop.h"
#include "platform/linux/AtspiWebAreaReader.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <unistd.h>

// ---- heap accounting ----
extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void counted(void *p)
{
    if (!p)
        return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = g_inUse.fetch_add(size) + size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void uncounted(void *p)
{
    if (p)
        g_inUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

// Peak heap above what was in use when it was reset.
struct HeapPeak
{
    long long base = 0;
    void reset()
    {
        base = g_inUse.load();
        g_peak.store(base);
    }
    double megabytes() const { return double(g_peak.load() - base) / (1024.0 * 1024.0); }
};
} // namespace

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    counted(p);
    return p;
}
void free(void *p)
{
    uncounted(p);
    __libc_free(p);
}
void *calloc(size_t n, size_t m)
{
    void *p = __libc_calloc(n, m);
    counted(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    uncounted(old);
    void *p = __libc_realloc(old, n);
    if (p)
        counted(p);
    else if (old && n)
        counted(old); // unchanged
    return p;
}
void *memalign(size_t a, size_t n)
{
    void *p = __libc_memalign(a, n);
    counted(p);
    return p;
}
void *aligned_alloc(size_t a, size_t n)
{
    return memalign(a, n);
}
int posix_memalign(void **out, size_t a, size_t n)
{
    *out = memalign(a, n);
    return *out ? 0 : ENOMEM;
}
}

using namespace corkle;
using namespace corkle::test;

namespace {

constexpr qsizetype kThreeMB = 3'000'000;

QString article()
{
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><title>Notes on tea</title><style>body{font:14px serif}"
        "</style><script>window.dataLayer=[];function g(){dataLayer.push(arguments)}</script>"
        "</head><body><header><nav><a href=\"/\">Home</a> <a href=\"/a\">About</a></nav></header>"
        "<main><article>");
    int i = 0;
    while (page.size() < kThreeMB - 200) {
        page += QStringLiteral("<h2 id=\"s%1\">Section %1</h2><p class=\"lead\">Green tea is steeped "
                               "at 80&nbsp;&deg;C for <b>two</b> minutes &amp; served <i>plain</i>; "
                               "see <a href=\"/n%1\">note %1</a>.</p><!-- ad slot -->"
                               "<ul><li>Cups</li><li>Water &lt;90&gt;</li></ul>"
                               "<figure><img src=\"/i%1.png\" alt=\"\"><figcaption>Figure %1"
                               "</figcaption></figure>\n")
                    .arg(i++);
    }
    page += QStringLiteral("</article></main><footer>(c) us</footer></body></html>");
    return page;
}

QString repeated(const QString &unit, qsizetype count, const QString &tail = {})
{
    QString s;
    s.reserve(unit.size() * count + tail.size());
    for (qsizetype i = 0; i < count; ++i)
        s += unit;
    return s + tail;
}

QString filler(qsizetype size)
{
    return repeated(QStringLiteral("word "), size / 5);
}

QString hostile(int kind)
{
    switch (kind) {
    case 1: // 100,000 scripts never closed
        return repeated(QStringLiteral("<script>var x = 1;"), 100'000, filler(kThreeMB - 1'900'000));
    case 2: // '<' without '>'
        return repeated(QStringLiteral("< a"), kThreeMB / 3);
    case 3: // a comment that never ends
        return QStringLiteral("<p>start</p><!--") + filler(kThreeMB);
    case 4: // 100,000 nested tags
        return repeated(QStringLiteral("<div><nav>"), 50'000) + QStringLiteral("text")
            + repeated(QStringLiteral("</nav></div>"), 50'000) + filler(kThreeMB - 1'100'000);
    default:
        return article();
    }
}

void BM_PlainText(benchmark::State &state)
{
    const QString html = hostile(int(state.range(0)));
    HeapPeak heap;
    heap.reset();
    qsizetype out = 0;
    for (auto _ : state) {
        const QString text = PageReader::plainText(html);
        out = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["peak_heap_MB"] = heap.megabytes();
    state.counters["input_MB"] = double(html.size()) / 1e6;
    state.counters["output_chars"] = double(out);
}
BENCHMARK(BM_PlainText)
    ->ArgName("page")
    ->Arg(0) // ordinary article
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);

// ---- the walk of a 5,000-element page on a fake browser ----

// 250 sections, each a heading and 9 paragraphs with a link: 5,000 elements, shaped as Firefox
// shows a page.
int buildPage(FakeAtspiPeer &peer)
{
    const QString base = QStringLiteral("/org/a11y/atspi/accessible/");
    auto node = [](uint role, std::optional<QString> text, QStringList kids, QStringList links,
                   QList<uint> states = {}) {
        FakeAtspiPeer::Node n;
        n.role = role;
        n.text = std::move(text);
        n.children = std::move(kids);
        n.links = std::move(links);
        n.states = std::move(states);
        return n;
    };
    QStringList sections;
    int id = 0;
    for (int s = 0; s < 250; ++s) {
        QStringList blocks;
        const QString h = base + QStringLiteral("e%1").arg(id++);
        peer.setNode(h, node(atspi::RoleHeading, QStringLiteral("Section %1").arg(s), {}, {}));
        blocks.append(h);
        for (int p = 0; p < 9; ++p) {
            const QString a = base + QStringLiteral("e%1").arg(id++);
            peer.setNode(a, node(88, QStringLiteral("note %1").arg(p), {}, {}));
            const QString para = base + QStringLiteral("e%1").arg(id++);
            peer.setNode(para, node(atspi::RoleParagraph,
                                    QStringLiteral("Green tea is steeped for two minutes, see ")
                                        + QChar(0xFFFC) + QStringLiteral(" for more."),
                                    {a}, {a}));
            blocks.append(para);
        }
        const QString sec = base + QStringLiteral("e%1").arg(id++);
        peer.setNode(sec, node(atspi::RoleSection, std::nullopt, blocks, {}));
        sections.append(sec);
    }
    peer.setNode(base + "doc", node(atspi::RoleDocumentWeb, std::nullopt, sections, {},
                                    {atspi::StateShowing}));
    peer.setNode(base + "frame", node(atspi::RoleFrame, std::nullopt, {base + "doc"}, {},
                                      {atspi::StateActive, atspi::StateShowing}));
    peer.setNode(base + "root", node(75, std::nullopt, {base + "frame"}, {}));
    return id;
}

// The fake browser runs in a process of its own (this program, started again), as a real one
// would: its D-Bus work does not share this process's D-Bus thread.
struct FakeBrowser
{
    TestDesktop desktop;
    QProcess process;

    bool start()
    {
        if (!desktop.start(TestDesktop::Bus))
            return false;
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fake-browser")});
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < 20000)
            process.waitForReadyRead(1000);
        return process.readLine().trimmed() == "ready";
    }
};

int runFakeBrowser(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeAtspiPeer peer;
    if (!peer.start())
        return 1;
    buildPage(peer);
    std::printf("ready\n");
    std::fflush(stdout);
    // Ends with its parent: stdin closes.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[64];
        if (::read(0, buf, sizeof buf) <= 0)
            app.quit();
    });
    return app.exec();
}

// Made by the first walk and kept for the others; main() ends it.
std::unique_ptr<FakeBrowser> &heldFakeBrowser()
{
    static std::unique_ptr<FakeBrowser> browser;
    return browser;
}

void BM_WalkFakePage(benchmark::State &state)
{
    std::unique_ptr<FakeBrowser> &held = heldFakeBrowser();
    if (!held)
        held = std::make_unique<FakeBrowser>();
    FakeBrowser &browser = *held;
    static const bool ready = browser.start();
    if (!ready) {
        state.SkipWithError("the fake browser did not start");
        return;
    }
    const qint64 pid = browser.process.processId();
    AtspiWebAreaReader::Limits limits;
    limits.inFlight = int(state.range(0));
    // A reader of its own per walk: a walk cut by a slow machine leaves the next one alone.
    std::unique_ptr<AtspiWebAreaReader> reader;
    const FrontWindow window{1, QStringLiteral("firefox"), {}, QStringLiteral("Tea"), pid};
    // For comparison: the longest gap of the same timer over one idle second (the machine's own
    // scheduling, nothing of the walk).
    qint64 idleGapMs = 0;
    {
        QEventLoop idle;
        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] { idleGapMs = qMax(idleGapMs, tick.restart()); });
        timer.start(1);
        QTimer::singleShot(1000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    qint64 longestBusyMs = 0;
    qsizetype chars = 0;
    double readerCpuMs = 0;
    qint64 lastMs = 0;
    for (auto _ : state) {
        reader = std::make_unique<AtspiWebAreaReader>(limits);
        QElapsedTimer walk;
        walk.start();
        // The walk runs on a worker; the main thread goes on with its events, and the longest
        // gap between two ticks of a 1 ms timer shows how long it was ever kept busy.
        auto future = QtConcurrent::run([&] {
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            auto text = reader->read(pid, window, 1'000'000);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            readerCpuMs = double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
            return text;
        });
        QEventLoop loop;
        QFutureWatcher<std::optional<QString>> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longestBusyMs = qMax(longestBusyMs, tick.restart());
        });
        timer.start(1);
        if (!future.isFinished())
            loop.exec();
        chars = future.result().value_or(QString()).size();
        lastMs = tick.isValid() ? walk.elapsed() : 0;
    }
    const auto stats = reader->lastStats();
    state.counters["us_per_call"] = stats.calls ? 1000.0 * double(lastMs) / stats.calls : 0;
    state.counters["elements"] = stats.elements;
    state.counters["calls_per_element"] = stats.elements ? double(stats.calls) / stats.elements : 0;
    state.counters["text_chars"] = double(chars);
    state.counters["main_thread_longest_gap_ms"] = double(longestBusyMs);
    state.counters["idle_longest_gap_ms"] = double(idleGapMs);
    state.counters["reader_cpu_ms"] = readerCpuMs;
}
// Reads kept in flight: 1 is one call after another.
BENCHMARK(BM_WalkFakePage)->ArgName("in_flight")->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the download of large bodies ----

void BM_FetchBody(benchmark::State &state)
{
    static LoopbackServer &server = *new LoopbackServer;
    static const bool listening = server.listen();
    if (!listening) {
        state.SkipWithError("no server");
        return;
    }
    const qint64 size = state.range(0) * 1'000'000;
    HttpReply reply = HttpReply::text(200, QByteArray(64 * 1024, 'a'), "text/html");
    reply.transfer = HttpReply::Transfer::Stream;
    reply.streamBytes = size;
    server.setRoute("/body", reply);
    HeapPeak heap;
    double peak = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        heap.reset();
        auto f = PageReader::fetchBody(server.url(QStringLiteral("/body")).toString());
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        bytes = f.result().value_or(QByteArray()).size();
        peak = qMax(peak, heap.megabytes());
    }
    state.counters["body_MB"] = double(size) / 1e6;
    state.counters["bytes_read"] = double(bytes);
    state.counters["peak_heap_MB"] = peak;
}
BENCHMARK(BM_FetchBody)->ArgName("MB")->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--fake-browser") == 0)
        return runFakeBrowser(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fake browser ends, then its desktop, and its runtime folder goes.
    heldFakeBrowser().reset();
    return 0;
}
