// Hostile answers against the downloads' transport, read as the downloads read them (a
// BodyReader with a cap): the longest the main thread went without turning its event loop, the
// main thread's CPU time and the growth of the peak resident memory. The server runs on a
// thread of its own, so it sends as fast as the client takes.
//
// flood: about 13,000 header lines per answer through 5 redirects; bomb: a gzip body that
// inflates to a gigabyte, read to a 3 MB cap; page: 1.4 MB of markup that gzip makes about 300
// times smaller, read whole; endless: chunks without end, read to a 3 MB cap; cut: 128 KB of a
// longer answer, then the connection closes.
//
// tls_system_store: new TLS connections checked against the system's certificate store (the
// test server's certificate is not in it, so each handshake fails after the store was used):
// the main thread's CPU time per connection after the manager's first, that first one's, and
// the longest gap between turns. https_posts: 100 small HTTPS POSTs one after another, through
// this transport and through QNetworkAccessManager, in the same run: wall time and main-thread
// CPU time.
#include "BenchSupport.h"
#include "harness/LoopbackServer.h"
#include "harness/ServerThread.h"
#include "net/BodyReader.h"
#include "net/HttpManager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <time.h>

using namespace corkle;
using namespace corkle::test;

namespace {

// Answers each request with the raw bytes set for its path, on a thread of its own.
class RawThreadServer
{
public:
    explicit RawThreadServer(QHash<QByteArray, QByteArray> answers)
        : m_answers(std::move(answers))
    {
        m_server = new QTcpServer;
        m_server->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(m_server, [this] {
            m_server->listen(QHostAddress::LocalHost);
            QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] {
                while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                    auto in = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, in] {
                        *in += socket->readAll();
                        if (!in->contains("\r\n\r\n"))
                            return;
                        socket->write(m_answers.value(in->split(' ').value(1)));
                        in->clear();
                    });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
        }, Qt::BlockingQueuedConnection);
    }
    ~RawThreadServer()
    {
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QUrl url(const QByteArray &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()) + QString::fromLatin1(path));
    }

private:
    QHash<QByteArray, QByteArray> m_answers;
    QThread m_thread;
    QTcpServer *m_server;
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures
{
    qint64 stallMs = 0;     // the longest gap between two turns of the event loop
    double stallCpuMs = 0;  // the main thread's CPU time in that gap at most (preemption aside)
    double cpuMs = 0;
    qint64 peakGrowth = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    qint64 received = 0;
};

// Fetches `url` through a BodyReader with `cap`, turning the event loop until the reader ends.
// A 1 ms timer tells the longest gap between two turns, and the main thread's CPU time in it
// (on a busy machine the gap also holds the time the thread waited for a core).
Figures fetch(HttpManager &manager, const QUrl &url, qint64 cap)
{
    Figures figures;
    resetMemoryPeak();
    const qint64 before = memoryFigure("VmHWM");
    const double cpu = threadCpuMs();
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = manager.get(request);
    BodyReader *reader = BodyReader::read(reply, cap, [](const QByteArray &) { return true; });
    bool ended = false;
    QObject::connect(reader, &BodyReader::ended, reader, [&] {
        ended = true;
        figures.error = reader->error();
        figures.received = reader->received();
    });
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    double lastCpu = threadCpuMs();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        figures.stallMs = std::max(figures.stallMs, gap.restart());
        const double now = threadCpuMs();
        figures.stallCpuMs = std::max(figures.stallCpuMs, now - lastCpu);
        lastCpu = now;
    });
    tick.start(1);
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    figures.cpuMs = threadCpuMs() - cpu;
    figures.peakGrowth = memoryFigure("VmHWM") - before;
    delete reply;
    return figures;
}

void report(benchmark::State &state, const Figures &worst)
{
    state.counters["stall_ms"] = double(worst.stallMs);
    state.counters["stall_cpu_ms"] = worst.stallCpuMs;
    state.counters["main_cpu_ms"] = worst.cpuMs;
    state.counters["peak_growth_MB"] = double(worst.peakGrowth) / (1024.0 * 1024.0);
    state.counters["error"] = double(worst.error);
    state.counters["received_KB"] = double(worst.received) / 1024.0;
}

void keepWorst(Figures &worst, const Figures &one)
{
    worst.stallMs = std::max(worst.stallMs, one.stallMs);
    worst.stallCpuMs = std::max(worst.stallCpuMs, one.stallCpuMs);
    worst.cpuMs = std::max(worst.cpuMs, one.cpuMs);
    worst.peakGrowth = std::max(worst.peakGrowth, one.peakGrowth);
    worst.error = one.error;
    worst.received = one.received;
}

void BM_HeaderFloodThroughRedirects(benchmark::State &state)
{
    QByteArray flood;
    for (int i = 0; i < 13000; ++i)
        flood += "a:1\r\n";
    QHash<QByteArray, QByteArray> answers;
    for (int i = 0; i < 5; ++i) {
        answers.insert("/r" + QByteArray::number(i), "HTTP/1.1 302 Found\r\nLocation: /r" + QByteArray::number(i + 1)
                                                          + "\r\nContent-Length: 0\r\n" + flood + "\r\n");
    }
    answers.insert("/r5", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + flood + "\r\nok");
    answers.insert("/warm", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    RawThreadServer server(answers);
    HttpManager manager;
    // The first download of a run starts curl and TLS once; that is not the answer's cost.
    fetch(manager, server.url("/warm"), 1024);
    Figures worst;
    for (auto _ : state)
        keepWorst(worst, fetch(manager, server.url("/r0"), 1024 * 1024));
    report(state, worst);
}
BENCHMARK(BM_HeaderFloodThroughRedirects)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Answer(benchmark::State &state, const HttpReply &answer, qint64 cap)
{
    ServerThread server;
    server.setRoute("/a", answer);
    HttpManager manager;
    Figures worst;
    for (auto _ : state)
        keepWorst(worst, fetch(manager, server.url(QStringLiteral("/a")), cap));
    report(state, worst);
}

HttpReply endless()
{
    HttpReply reply = HttpReply::text(200, QByteArray(64 * 1024, 'x'));
    reply.transfer = HttpReply::Transfer::Stream;
    reply.streamChunked = true;
    return reply;
}

HttpReply compressedPage()
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < 23500; ++i)
        page += "<div class=\"card\"><p>Same words again and again.</p></div>\n";
    return HttpReply::text(200, page + "</body></html>", "text/html").gzipped();
}

HttpReply cutShort()
{
    return HttpReply::cutShort(HttpReply::text(200, QByteArray(200 * 1024, 'c'))).value(0).second;
}

BENCHMARK_CAPTURE(BM_Answer, gzip_bomb, HttpReply::gzipBomb("text/html"), 3'000'000)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, gzip_page_1_4MB, compressedPage(), 3'000'000)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, endless_chunks_to_3MB, endless(), 3'000'000)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, cut_short_by_length, cutShort(), 3'000'000)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs `requests` one after another, each when the one before has finished, turning the event
// loop meanwhile; the longest gap between turns goes to `stallMs`.
void oneAfterAnother(const std::function<QNetworkReply *()> &send, int requests, qint64 &stallMs)
{
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { stallMs = std::max(stallMs, gap.restart()); });
    tick.start(1);
    for (int i = 0; i < requests; ++i) {
        QNetworkReply *reply = send();
        bool ended = false;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&] { ended = true; });
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        delete reply;
    }
    tick.stop();
}

void BM_NewTlsConnection(benchmark::State &state)
{
    static const std::optional<TestCertificate> certificate = TestCertificate::make();
    if (!certificate) {
        state.SkipWithError("no test certificate");
        return;
    }
    ServerThread server(&*certificate);
    constexpr int connections = 20;
    double firstCpu = 0;
    double eachCpu = 0;
    qint64 stallMs = 0;
    for (auto _ : state) {
        HttpManager manager;
        const auto send = [&] { return manager.get(QNetworkRequest(server.url(QStringLiteral("/a")))); };
        double cpu = threadCpuMs();
        qint64 unused = 0;
        oneAfterAnother(send, 1, unused);
        firstCpu = std::max(firstCpu, threadCpuMs() - cpu);
        cpu = threadCpuMs();
        oneAfterAnother(send, connections, stallMs);
        eachCpu = std::max(eachCpu, (threadCpuMs() - cpu) / connections);
    }
    state.counters["first_cpu_ms"] = firstCpu;
    state.counters["each_cpu_ms"] = eachCpu;
    state.counters["stall_ms"] = double(stallMs);
}
BENCHMARK(BM_NewTlsConnection)->Name("BM_NewTlsConnection/tls_system_store")->Unit(benchmark::kMillisecond)->Iterations(3);

// 0: this transport; 1: QNetworkAccessManager.
void BM_HttpsPosts(benchmark::State &state)
{
    static const std::optional<TestCertificate> certificate = TestCertificate::make();
    if (!certificate) {
        state.SkipWithError("no test certificate");
        return;
    }
    ServerThread server(&*certificate);
    server.setRoute("/post", HttpReply::json(200, R"({"ok":true})"));
    constexpr int posts = 100;
    double cpuMs = 0;
    qint64 stallMs = 0;
    for (auto _ : state) {
        std::unique_ptr<QNetworkAccessManager> manager = state.range(0) == 0
            ? std::make_unique<HttpManager>()
            : std::make_unique<QNetworkAccessManager>();
        const auto send = [&] {
            QNetworkRequest request(server.url(QStringLiteral("/post")));
            request.setSslConfiguration(certificate->clientConfiguration());
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            return manager->post(request, QByteArray(R"({"action":"summarize","notes":["milk"]})"));
        };
        const double cpu = threadCpuMs();
        oneAfterAnother(send, posts, stallMs);
        cpuMs = std::max(cpuMs, threadCpuMs() - cpu);
    }
    state.counters["main_cpu_ms"] = cpuMs;
    state.counters["stall_ms"] = double(stallMs);
}
BENCHMARK(BM_HttpsPosts)->ArgName("qt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

CORKLE_BENCH_MAIN()
