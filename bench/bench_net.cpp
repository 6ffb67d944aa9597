// Hostile answers against the downloads' transport, read as the downloads read them (a
// BodyReader with a cap): the longest the main thread went without turning its event loop, the
// main thread's CPU time and the growth of the peak resident memory. The server runs on a
// thread of its own, so it sends as fast as the client takes.
//
// flood: about 13,000 header lines per answer through 5 redirects; bomb: a gzip body that
// inflates to a gigabyte, read to a 3 MB cap; page: 1.4 MB of markup that gzip makes about 300
// times smaller, read whole; endless: chunks without end, read to a 3 MB cap; cut: 128 KB of a
// longer answer, then the connection closes.
#include "BenchSupport.h"
#include "harness/LoopbackServer.h"
#include "harness/ServerThread.h"
#include "net/BodyReader.h"
#include "net/HttpManager.h"

#include <QCoreApplication>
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

} // namespace

CORKLE_BENCH_MAIN()
