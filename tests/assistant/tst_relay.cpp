// The relay client against the loopback server: the status table, transport failures, the
// deadline, size cap, redirects, base address rules, headers and HTTPS trust.

#include "assistant/RelayClient.h"
#include "harness/LoopbackServer.h"
#include "harness/ServerThread.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <chrono>

using namespace corkle;
using namespace corkle::test;

Q_DECLARE_METATYPE(corkle::test::HttpReply)

namespace {

struct Result
{
    std::optional<RelayClient::Reply> reply;
};

QJsonObject sampleBody()
{
    return QJsonObject{{QStringLiteral("device"), QStringLiteral("D")},
                       {QStringLiteral("action"), QStringLiteral("summarize")},
                       {QStringLiteral("notes"), QJsonArray{QStringLiteral("milk")}}};
}

} // namespace

class TestRelay : public QObject
{
    Q_OBJECT

private:
    // Posts and waits for the answer, which the client gives by its own deadline at the latest
    // (a busy machine can take long over a large loopback reply).
    RelayClient::Reply post(RelayClient &client, int timeoutMs = -1)
    {
        if (timeoutMs < 0)
            timeoutMs = client.deadline() + 10000;
        auto result = std::make_shared<Result>();
        client.post(sampleBody(), [result](RelayClient::Reply r) { result->reply = r; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result->reply.has_value(), timeoutMs); }();
        return result->reply.value_or(RelayClient::Reply{QStringLiteral("<no answer>"), {}});
    }

    LoopbackServer server;
    RelayClient client;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    void init()
    {
        server.clearRequests();
        client.setBase(server.url());
        client.setDeadline(RelayClient::kDeadlineMs);
    }

    void statusTable_data()
    {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("error");
        const int none = -1;
        const int server = int(AIError::Server), busy = int(AIError::Busy),
                  limit = int(AIError::Limit), offline = int(AIError::Offline);

        QTest::newRow("200 text") << HttpReply::json(200, R"({"text":"Buy milk"})") << "Buy milk" << none;
        QTest::newRow("200 text, gzip") << HttpReply::json(200, R"({"text":"Buy milk"})").gzipped()
                                        << "Buy milk" << none;
        QTest::newRow("200 text, chunked") << [] {
            HttpReply r = HttpReply::json(200, R"({"text":"Buy milk"})");
            r.transfer = HttpReply::Transfer::Chunked;
            r.chunkBytes = 3;
            return r;
        }() << "Buy milk" << none;
        QTest::newRow("200 empty text") << HttpReply::json(200, R"({"text":""})") << QString() << server;
        QTest::newRow("200 text not a string") << HttpReply::json(200, R"({"text":5})") << QString() << server;
        QTest::newRow("200 not JSON") << HttpReply::text(200, "hello") << QString() << server;
        QTest::newRow("200 empty body") << HttpReply::text(200, "") << QString() << server;
        QTest::newRow("200 array") << HttpReply::json(200, R"(["text"])") << QString() << server;
        QTest::newRow("429 busy") << HttpReply::json(429, R"({"error":"busy"})") << QString() << busy;
        QTest::newRow("429 Busy") << HttpReply::json(429, R"({"error":"Busy"})") << QString() << limit;
        QTest::newRow("429 other") << HttpReply::json(429, R"({"error":"quota"})") << QString() << limit;
        QTest::newRow("429 {}") << HttpReply::json(429, "{}") << QString() << limit;
        QTest::newRow("429 empty") << HttpReply::text(429, "") << QString() << limit;
        QTest::newRow("500 with text") << HttpReply::json(500, R"({"text":"x"})") << QString() << server;
        QTest::newRow("404") << HttpReply::text(404, "no") << QString() << server;
        QTest::newRow("dropped") << HttpReply::drop() << QString() << offline;
        QTest::newRow("dropped mid-body") << [] {
            HttpReply r = HttpReply::json(200, R"({"text":"Buy milk and eggs"})");
            r.dropAfter = 5;
            return r;
        }() << QString() << offline;
        QTest::newRow("2 MB declared") << HttpReply::json(200, "{\"text\":\"" + QByteArray(2 << 20, 'a') + "\"}")
                                       << QString() << server;
        QTest::newRow("2 MB chunked") << [] {
            HttpReply r = HttpReply::json(200, "{\"text\":\"" + QByteArray(2 << 20, 'a') + "\"}");
            r.transfer = HttpReply::Transfer::Chunked;
            r.chunkBytes = 64 * 1024;
            return r;
        }() << QString() << server;
        QTest::newRow("endless stream") << [] {
            HttpReply r = HttpReply::json(200, "aaaaaaaa");
            r.transfer = HttpReply::Transfer::Stream;
            r.streamBytes = -1;
            return r;
        }() << QString() << server;
        QTest::newRow("1 MB exactly") << [] {
            const QByteArray head = "{\"text\":\"", tail = "\"}";
            return HttpReply::json(200, head + QByteArray(RelayClient::kMaxBodyBytes - head.size() - tail.size(), 'b') + tail);
        }() << QString(RelayClient::kMaxBodyBytes - 11, QLatin1Char('b')) << none;
    }

    void statusTable()
    {
        QFETCH(HttpReply, reply);
        QFETCH(QString, text);
        QFETCH(int, error);
        server.setRoute("/api/ai", reply);
        const RelayClient::Reply got = post(client);
        if (error < 0) {
            QCOMPARE(got.text.value_or(QStringLiteral("<none>")), text);
        } else {
            QVERIFY(!got.text);
            QCOMPARE(int(got.error), error);
        }
        QCOMPARE(server.requestCount(), 1);
    }

    // A gigabyte, chunked, made as it is sent, straight or behind a redirect (a 307 sends the
    // POST on, a 302 turns it into a GET): the answer is refused once it passes the cap, and
    // the client's memory grows by far less than the answer.
    void hugeAnswerRefusedAsItArrives_data()
    {
        QTest::addColumn<int>("redirect"); // 0: none
        QTest::newRow("straight") << 0;
        QTest::newRow("after a 307") << 307;
        QTest::newRow("after a 302") << 302;
    }

    void hugeAnswerRefusedAsItArrives()
    {
        QFETCH(int, redirect);
        if (!resetMemoryPeak() || memoryFigure("VmHWM") < 0)
            QSKIP("this system does not report or reset the memory peak");
        HttpReply huge = HttpReply::json(200, "{\"text\":\"" + QByteArray(64 * 1024 - 9, 'a'));
        huge.transfer = HttpReply::Transfer::Stream;
        huge.streamBytes = qint64(1) << 30;
        huge.streamChunked = true;
        ServerThread remote;
        QVERIFY(remote.listening());
        remote.setRoute("/api/ai", redirect ? HttpReply::redirect(redirect, "/api/huge") : huge);
        remote.setRoute("/api/huge", huge);

        RelayClient far;
        far.setBase(remote.url());
        for (int run = 1; run <= 3; ++run) {
            QVERIFY(resetMemoryPeak());
            const qint64 before = memoryFigure("VmRSS");
            const RelayClient::Reply got = post(far);
            const qint64 growth = memoryFigure("VmHWM") - before;
            qInfo("run %d: peak memory grew by %.1f MB", run, double(growth) / (1 << 20));
            QVERIFY(!got.text);
            QCOMPARE(got.error, AIError::Server);
            QVERIFY2(growth < 64 << 20, qPrintable(QStringLiteral("grew by %1 MB").arg(growth >> 20)));
        }
    }

    // A gzip body that inflates like a bomb (a gigabyte from a megabyte) is refused once it has
    // inflated a little past a megabyte; one that cannot be inflated at its first bytes. Both are the server's failure, told
    // at once rather than at the deadline.
    void compressedAnswersRefusedPromptly_data()
    {
        QTest::addColumn<HttpReply>("reply");
        QTest::newRow("gzip bomb") << HttpReply::gzipBomb("application/json");
        QTest::newRow("not gzip") << HttpReply::badGzip("application/json");
    }

    void compressedAnswersRefusedPromptly()
    {
        QFETCH(HttpReply, reply);
        server.setRoute("/api/ai", reply);
        QElapsedTimer clock;
        clock.start();
        const RelayClient::Reply got = post(client);
        QVERIFY(!got.text);
        QCOMPARE(got.error, AIError::Server);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // An answer whose connection closed before its end, by its length or its chunks (at the
    // end of a chunk, without the last one, or inside one), straight or behind a redirect: a
    // dropped connection every time, even when what came is a whole JSON answer. The server
    // sends from a thread of its own, as fast as the client takes it, 20 times each.
    void cutAnswerNeverPasses_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<HttpReply>("cut");
        // The cut falls after a whole JSON answer, before the padding the answer announces.
        const HttpReply whole = HttpReply::json(200, R"({"text":"Buy milk"})" + QByteArray(256 * 1024, ' '));
        for (const QByteArray &path : {QByteArray("/api/ai"), QByteArray("/api/moved")}) {
            const char *where = path == "/api/ai" ? "straight" : "after a redirect";
            for (const auto &[how, cut] : HttpReply::cutShort(whole))
                QTest::addRow("%s, %s", how, where) << path << cut;
        }
    }

    void cutAnswerNeverPasses()
    {
        QFETCH(QByteArray, path);
        QFETCH(HttpReply, cut);
        ServerThread remote;
        QVERIFY(remote.listening());
        remote.setRoute("/api/ai", path == "/api/ai" ? cut : HttpReply::redirect(307, path));
        remote.setRoute(path, cut);
        RelayClient far;
        far.setBase(remote.url());
        for (int run = 1; run <= 20; ++run) {
            const RelayClient::Reply got = post(far);
            QVERIFY2(!got.text, qPrintable(QStringLiteral("run %1 passed").arg(run)));
            QCOMPARE(got.error, AIError::Offline);
        }
    }

    void requestHeadersAndBody()
    {
        server.setRoute("/api/ai", HttpReply::json(200, R"({"text":"ok"})"));
        QCOMPARE(post(client).text, QStringLiteral("ok"));
        QCOMPARE(server.requestCount(), 1);
        const RecordedRequest &request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/ai"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Corkle/" CORKLE_VERSION));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), sampleBody());
    }

    void userAgentWithoutVersion() { QCOMPARE(RelayClient::userAgent(QString()), QByteArray("Corkle/0")); }

    void endpointUnderBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("host") << "https://relay.example.invalid" << "https://relay.example.invalid/api/ai";
        QTest::newRow("slash") << "https://relay.example.invalid/" << "https://relay.example.invalid/api/ai";
        QTest::newRow("path") << "https://h.invalid/v2/" << "https://h.invalid/v2/api/ai";
    }

    void endpointUnderBase()
    {
        QFETCH(QString, base);
        QFETCH(QString, endpoint);
        QCOMPARE(RelayClient::endpoint(QUrl(base)).toString(), endpoint);
    }

    void baseRules_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://relay.example.invalid" << true;
        QTest::newRow("HTTPS upper case") << "HTTPS://relay.example.invalid" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http 127.8.9.10") << "http://127.8.9.10" << true;
        QTest::newRow("http ::1") << "http://[::1]:8080" << true;
        QTest::newRow("http localhost") << "http://LocalHost:1" << true;
        QTest::newRow("http elsewhere") << "http://relay.example.invalid" << false;
        QTest::newRow("http 10.0.0.1") << "http://10.0.0.1" << false;
        QTest::newRow("http localhost.evil") << "http://localhost.example.invalid" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("file") << "file:///tmp/x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("user info") << "https://user:secret@relay.example.invalid" << false;
    }

    void baseRules()
    {
        QFETCH(QString, base);
        QFETCH(bool, allowed);
        QCOMPARE(RelayClient::allowedBase(QUrl(base)), allowed);
    }

    void refusedBaseSendsNothing()
    {
        server.setRoute("/api/ai", HttpReply::json(200, R"({"text":"ok"})"));
        RelayClient elsewhere;
        // Plain http to a host that is not this machine: refused before any connection.
        elsewhere.setBase(QUrl(QStringLiteral("http://192.0.2.1:%1").arg(server.port())));
        const RelayClient::Reply got = post(elsewhere, 2000);
        QVERIFY(!got.text);
        QCOMPARE(got.error, AIError::Server);
    }

    void defaultBaseIsHttpsUnderInvalid()
    {
        const QUrl base = RelayClient().base();
        QCOMPARE(base.scheme(), QStringLiteral("https"));
        QVERIFY(base.host().endsWith(QLatin1String(".invalid")));
    }

    void trickleHitsDeadline()
    {
        HttpReply slow = HttpReply::json(200, R"({"text":"a slow answer that never quite arrives"})");
        slow.transfer = HttpReply::Transfer::Trickle;
        slow.trickleMs = 100;
        server.setRoute("/api/ai", slow);
        client.setDeadline(400);
        QElapsedTimer clock;
        clock.start();
        const RelayClient::Reply got = post(client, 5000);
        QVERIFY(!got.text);
        QCOMPARE(got.error, AIError::Offline);
        QVERIFY(clock.elapsed() >= 400);
    }

    // The deadline never ends a request before its time. Each post starts so that the deadline
    // falls just past a whole second of the monotonic clock: a timer allowed to fire up to 5%
    // early is drawn back to that second there.
    void deadlineNeverEarly_data()
    {
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("0.6 s") << 600;
        QTest::newRow("1.5 s") << 1500;
        QTest::newRow("3 s") << 3000;
    }

    void deadlineNeverEarly()
    {
        QFETCH(int, deadlineMs);
        HttpReply silent = HttpReply::json(200, R"({"text":"late"})");
        silent.delayMs = deadlineMs + 5000;
        server.setRoute("/api/ai", silent);
        client.setDeadline(deadlineMs);

        // 2.5% of the deadline past the second (a busy machine may miss the moment: then the
        // post starts anyway).
        const qint64 pastSecond = deadlineMs / 40;
        const auto monotonicMs = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
        const QDeadlineTimer aligning(3000);
        while ((monotonicMs() + deadlineMs - pastSecond) % 1000 > 4 && !aligning.hasExpired())
            QThread::usleep(200);

        QElapsedTimer clock;
        clock.start();
        auto elapsedNs = std::make_shared<qint64>(-1);
        auto result = std::make_shared<Result>();
        client.post(sampleBody(), [result, elapsedNs, clock](RelayClient::Reply r) {
            *elapsedNs = clock.nsecsElapsed();
            result->reply = r;
        });
        QTRY_VERIFY_WITH_TIMEOUT(result->reply.has_value(), deadlineMs + 10000);
        QCOMPARE(result->reply->error, AIError::Offline);
        QVERIFY2(*elapsedNs >= qint64(deadlineMs) * 1000000,
                 qPrintable(QStringLiteral("ended after %1 ms").arg(double(*elapsedNs) / 1e6)));
    }

    // The deadline is the only bound: an answer that comes late in it, after a long silence, is
    // taken.
    void lateAnswerWithinDeadlineTaken()
    {
        HttpReply late = HttpReply::json(200, R"({"text":"thought long"})");
        late.delayMs = 3300;
        server.setRoute("/api/ai", late);
        client.setDeadline(3900);
        const RelayClient::Reply got = post(client);
        QCOMPARE(got.text, std::optional<QString>(QStringLiteral("thought long")));
    }

    void silentServerHitsDeadline()
    {
        HttpReply silent = HttpReply::json(200, R"({"text":"late"})");
        silent.delayMs = 3000;
        server.setRoute("/api/ai", silent);
        client.setDeadline(200);
        const RelayClient::Reply got = post(client, 5000);
        QCOMPARE(got.error, AIError::Offline);
        QVERIFY(!got.text);
    }

    void sameOriginRedirectFollowed()
    {
        server.setRoute("/api/ai", HttpReply::redirect(307, "/api/ai-2"));
        server.setRoute("/api/ai-2", HttpReply::json(200, R"({"text":"moved"})"));
        QCOMPARE(post(client).text, QStringLiteral("moved"));
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests().at(1).method, QByteArray("POST"));
        QCOMPARE(QJsonDocument::fromJson(server.requests().at(1).body).object(), sampleBody());
    }

    void crossOriginRedirectRefused()
    {
        LoopbackServer other;
        QVERIFY(other.listen());
        other.setRoute("/api/ai", HttpReply::json(200, R"({"text":"elsewhere"})"));
        server.setRoute("/api/ai", HttpReply::redirect(307, other.url(QStringLiteral("/api/ai")).toEncoded()));
        const RelayClient::Reply got = post(client);
        QVERIFY(!got.text);
        QCOMPARE(got.error, AIError::Server);
        QCOMPARE(other.requestCount(), 0);
    }

    void redirectHops_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("answered");
        QTest::newRow("5 hops") << 5 << true;
        QTest::newRow("6 hops") << 6 << false;
    }

    void redirectHops()
    {
        QFETCH(int, hops);
        QFETCH(bool, answered);
        server.setHandler("/api/ai", [hops](const RecordedRequest &request) {
            const int step = request.target.contains('?') ? request.target.split('=').last().toInt() : 0;
            if (step < hops)
                return HttpReply::redirect(307, "/api/ai?step=" + QByteArray::number(step + 1));
            return HttpReply::json(200, R"({"text":"arrived"})");
        });
        const RelayClient::Reply got = post(client);
        QCOMPARE(got.text.has_value(), answered);
        if (!answered)
            QCOMPARE(got.error, AIError::Server);
    }

    void httpsTrustedOnlyByConfiguration()
    {
        QString why;
        const std::optional<TestCertificate> cert = TestCertificate::make(&why);
        QVERIFY2(cert, qPrintable(why));
        LoopbackServer secure;
        QVERIFY(secure.listenTls(*cert));
        secure.setRoute("/api/ai", HttpReply::json(200, R"({"text":"secret"})"));

        RelayClient trusting;
        trusting.setBase(secure.url());
        trusting.setSslConfiguration(cert->clientConfiguration());
        QCOMPARE(post(trusting).text, QStringLiteral("secret"));
        QCOMPARE(secure.requestCount(), 1);

        RelayClient plain; // the system's trust store does not know the test's certificate
        plain.setBase(secure.url());
        const RelayClient::Reply refused = post(plain);
        QVERIFY(!refused.text);
        QCOMPARE(refused.error, AIError::Offline);
        QCOMPARE(secure.requestCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRelay)
#include "tst_relay.moc"
