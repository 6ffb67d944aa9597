// The downloads' transport against servers on 127.0.0.1: how answers are framed and decoded,
// what each kind of failure and hostile answer reports, redirects by policy, the read buffer's
// bound, abort and deletion from every signal, each kind of request's limits, ending a request
// during a name lookup that never ends, and what the manager's requests share (connections, TLS
// sessions, the certificate store).

#include "harness/LibcHooks.h"
#include "harness/LoopbackServer.h"
#include "harness/ServerThread.h"
#include "harness/TestEnv.h"
#include "net/BodyReader.h"
#include "net/HttpManager.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <curl/curl.h>
#include <zlib.h>

using namespace corkle;
using namespace corkle::test;

Q_DECLARE_METATYPE(corkle::test::HttpReply)

namespace {

// Answers every request with the same bytes (or those set for its path), as they stand; keeps
// the connection open after them or closes it. With a drip, it then writes `drip` every
// `dripMs` milliseconds for as long as the connection lasts. With a dribble, what follows the
// answer's headers goes one byte per write, every `dribbleMs` milliseconds.
class RawServer : public QObject
{
public:
    QByteArray answer;
    QHash<QByteArray, QByteArray> answers; // by path, in place of `answer`
    bool keepOpen = false;
    QByteArray drip;
    int dripMs = 0;
    int dribbleMs = 0;
    QList<QByteArray> requests; // head and body as sent
    int connections = 0;
    int disconnects = 0;

    bool listen()
    {
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                auto received = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
                    *received += socket->readAll();
                    const qsizetype headEnd = received->indexOf("\r\n\r\n");
                    if (headEnd < 0 || received->isEmpty())
                        return;
                    qint64 length = 0;
                    for (const QByteArray &line : received->left(headEnd).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    if (received->size() < headEnd + 4 + length)
                        return;
                    requests.append(*received);
                    const QByteArray path = received->split(' ').value(1);
                    received->clear();
                    const QByteArray whole = answers.value(path, answer);
                    if (dribbleMs > 0) {
                        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        const qsizetype bodyAt = whole.indexOf("\r\n\r\n") + 4;
                        socket->write(whole.left(bodyAt));
                        auto *timer = new QTimer(socket);
                        auto next = std::make_shared<qsizetype>(bodyAt);
                        connect(timer, &QTimer::timeout, socket, [this, socket, timer, whole, next] {
                            if (*next < whole.size()) {
                                socket->write(whole.mid((*next)++, 1));
                            } else {
                                timer->stop();
                                if (!keepOpen)
                                    socket->disconnectFromHost();
                            }
                        });
                        timer->start(dribbleMs);
                        return;
                    }
                    socket->write(whole);
                    if (dripMs > 0) {
                        auto *timer = new QTimer(socket);
                        connect(timer, &QTimer::timeout, socket, [this, socket] { socket->write(drip); });
                        timer->start(dripMs);
                    } else if (!keepOpen) {
                        socket->disconnectFromHost();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++disconnects;
                    socket->deleteLater();
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    QTcpServer m_server;
};

QByteArray zlibWrapped(const QByteArray &data, bool bare)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, bare ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray withLength(const QByteArray &head, const QByteArray &body)
{
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// `body` in chunks of one byte each.
QByteArray byteChunks(const QByteArray &head, const QByteArray &body)
{
    QByteArray out = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (const char c : body)
        out += "1\r\n" + QByteArray(1, c) + "\r\n";
    return out + "0\r\n\r\n";
}

// A page as some sites send them: 1.4 MB of markup that gzip makes about 300 times smaller.
QByteArray repetitivePage()
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < 23500; ++i)
        page += "<div class=\"card\"><p>Same words again and again.</p></div>\n";
    return page + "</body></html>";
}

// Only the proxy named here, for one scheme or both, for the life of the object.
struct ProxyEnv
{
    ProxyEnv(const QByteArray &https, const QByteArray &http)
        : https("https_proxy", https), http("http_proxy", http), upperHttps("HTTPS_PROXY", QByteArray()),
          all("all_proxy", QByteArray()), upperAll("ALL_PROXY", QByteArray()), none("no_proxy", QByteArray()),
          upperNone("NO_PROXY", QByteArray())
    {
    }
    EnvVar https, http, upperHttps, all, upperAll, none, upperNone;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// What a reply did, from its signals.
struct Outcome
{
    QByteArray body;
    QList<QNetworkReply::NetworkError> errors;
    int finished = 0;
    QVariant status;
    bool readBeforeHead = false; // a readyRead came before any metaDataChanged
};

// Aborts or deletes the reply whose signal it is connected to.
class Breaker : public QObject
{
    Q_OBJECT

public:
    QNetworkReply *reply = nullptr;
    bool remove = false;
    int calls = 0;

public slots:
    void act()
    {
        ++calls;
        if (remove)
            delete reply;
        else
            reply->abort();
    }
};

} // namespace

class TestHttpManager : public QObject
{
    Q_OBJECT

private:
    // Waits for the reply to finish, reading its body as it comes.
    Outcome run(QNetworkReply *reply, int timeoutMs = 10000)
    {
        auto outcome = std::make_shared<Outcome>();
        auto head = std::make_shared<bool>(false);
        connect(reply, &QNetworkReply::metaDataChanged, reply, [head] { *head = true; });
        connect(reply, &QNetworkReply::readyRead, reply, [reply, outcome, head] {
            outcome->readBeforeHead = outcome->readBeforeHead || !*head;
            outcome->body += reply->readAll();
        });
        connect(reply, &QNetworkReply::errorOccurred, reply,
                [outcome](QNetworkReply::NetworkError error) { outcome->errors.append(error); });
        connect(reply, &QNetworkReply::finished, reply, [reply, outcome] {
            outcome->body += reply->readAll();
            outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            ++outcome->finished;
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome->finished > 0, timeoutMs); }();
        // Nothing more comes after the end.
        QCoreApplication::processEvents();
        delete reply;
        return *outcome;
    }

    HttpManager m_manager;

private slots:
    void answers_data();
    void answers();
    void redirects_data();
    void redirects();
    void badLocation_data();
    void badLocation();
    void escapedLocation_data();
    void escapedLocation();
    void dribbledBodies_data();
    void dribbledBodies();
    void unboundedReaderReadsAtTheEnd();
    void compressedBodiesByTheReadersCap_data();
    void compressedBodiesByTheReadersCap();
    void proxyFailures_data();
    void proxyFailures();
    void unreachableServerIsNoProxy_data();
    void unreachableServerIsNoProxy();
    void invalidHostsNeverSent_data();
    void invalidHostsNeverSent();
    void headerFloodThroughRedirects();
    void slowAnswersEndByTheDeadline_data();
    void slowAnswersEndByTheDeadline();
    void bufferBoundHeld_data();
    void bufferBoundHeld();
    void abortAndDelete();
    void transferTimeout();
    void tlsTrustNeverSetAside();
    void abortOrDeleteFromEverySignal_data();
    void abortOrDeleteFromEverySignal();
    void endingDuringALookup_data();
    void endingDuringALookup();
    void eachRequestsOwnBound_data();
    void eachRequestsOwnBound();
    void connectionsShared();
    void tlsSessionsResumed();
    void certificateStoreReadOnce();
};

// Answers as servers send them. Those kept open after their end show that the end is known
// from the framing alone.
void TestHttpManager::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("keepOpen");
    QTest::addColumn<bool>("head");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    const auto none = QNetworkReply::NoError;
    const auto framing = QNetworkReply::ProtocolFailure;
    const auto closed = QNetworkReply::RemoteHostClosedError;
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray text = "hello, hello, hello";

    QTest::newRow("100 Continue first") << "HTTP/1.1 100 Continue\r\n\r\n" + withLength(ok, "hello")
                                        << true << false << none << 200 << QByteArray("hello");
    QTest::newRow("204, no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true << false
                                  << none << 204 << QByteArray();
    QTest::newRow("HEAD with a length") << ok + "Content-Length: 10\r\n\r\n" << true << true << none
                                        << 200 << QByteArray();
    QTest::newRow("chunks, extensions, trailer")
        << chunked + "5;x=1\r\nhello\r\n1\r\n!\r\n0\r\nChecksum: abc\r\n\r\n" << true << false << none
        << 200 << QByteArray("hello!");
    QTest::newRow("chunks beside a length") << ok + "Transfer-Encoding: chunked\r\nContent-Length: 90\r\n\r\n"
                                                   "2\r\nok\r\n0\r\n\r\n"
                                            << true << false << none << 200 << QByteArray("ok");
    QTest::newRow("to the connection's end") << ok + "\r\nthe rest" << false << false << none << 200
                                             << QByteArray("the rest");
    QTest::newRow("folded header") << withLength(ok + "X-Note: one\r\n two\r\n", "ok") << true << false
                                   << none << 200 << QByteArray("ok");
    QTest::newRow("deflate") << withLength(ok + "Content-Encoding: deflate\r\n", zlibWrapped(text, false))
                             << true << false << none << 200 << text;
    QTest::newRow("bare deflate") << withLength(ok + "Content-Encoding: deflate\r\n", zlibWrapped(text, true))
                                  << true << false << none << 200 << text;
    QTest::newRow("gzip, chunked") << ok + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n" + gzip(text).left(7) + "\r\n"
                                          + QByteArray::number(gzip(text).size() - 7, 16) + "\r\n"
                                          + gzip(text).mid(7) + "\r\n0\r\n\r\n"
                                   << true << false << none << 200 << text;
    QTest::newRow("404 with its body") << withLength("HTTP/1.1 404 Not Found\r\n", "gone") << true << false
                                       << QNetworkReply::ContentNotFoundError << 404 << QByteArray("gone");
    QTest::newRow("503") << withLength("HTTP/1.1 503 Busy\r\n", "later") << false << false
                         << QNetworkReply::ServiceUnavailableError << 503 << QByteArray("later");
    QTest::newRow("bad chunk size") << chunked + "zz\r\nhello\r\n0\r\n\r\n" << true << false << framing
                                    << 200 << QByteArray();
    QTest::newRow("chunk longer than its size") << chunked + "3\r\nhello\r\n0\r\n\r\n" << true << false
                                                << framing << 200 << QByteArray("hel");
    QTest::newRow("headers past 64 KB") << ok + "X-Big: " + QByteArray(70000, 'a') + "\r\n\r\n" << true
                                        << false << framing << 0 << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << true << false << framing << 0
                              << QByteArray();
    QTest::newRow("two lengths") << ok + "Content-Length: 2, 3\r\n\r\nabc" << true << false << framing
                                 << 200 << QByteArray();
    QTest::newRow("brotli") << withLength(ok + "Content-Encoding: br\r\n", QByteArray("\x1b\x02\x00\xf8" "abc", 7)) << true
                            << false << framing << 200 << QByteArray();
    QTest::newRow("gzip twice in one field") << withLength(ok + "Content-Encoding: gzip, gzip\r\n", gzip(gzip(text)))
                                             << true << false << framing << 200 << QByteArray();
    QTest::newRow("gzip in two fields") << withLength(ok + "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\n",
                                                      gzip(gzip(text)))
                                        << true << false << framing << 200 << QByteArray();
    QTest::newRow("gzip cut short") << withLength(ok + "Content-Encoding: gzip\r\n", gzip(text).chopped(10))
                                    << true << false << framing << 200 << text;
    QTest::newRow("gzip transfer coding") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n"
                                                 + QByteArray::number(gzip(text).size(), 16) + "\r\n" + gzip(text)
                                                 + "\r\n0\r\n\r\n"
                                          << true << false << none << 200 << text;
    QTest::newRow("gzip transfer coding over gzip content")
        << ok + "Content-Encoding: gzip\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
               + QByteArray::number(gzip(gzip(text)).size(), 16) + "\r\n" + gzip(gzip(text)) + "\r\n0\r\n\r\n"
        << true << false << framing << 200 << QByteArray();
    QTest::newRow("xchunked beside a length") << ok + "Transfer-Encoding: xchunked\r\nContent-Length: 12\r\n\r\n"
                                                      "2\r\nok\r\n0\r\n\r\n"
                                              << false << false << framing << 200 << QByteArray();
    QTest::newRow("101, then bytes") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                   "Connection: Upgrade\r\n\r\nnine byte")
                                     << false << false << framing << 0 << QByteArray();
    QTest::newRow("closed inside the headers") << ok + "Content-Le" << false << false << closed << 0
                                               << QByteArray();
    QTest::newRow("closed before an answer") << QByteArray() << false << false << closed << 0
                                             << QByteArray();
    QTest::newRow("closed inside a chunk") << chunked + "5\r\nhel" << false << false << closed << 200
                                           << QByteArray("hel");
    QTest::newRow("closed before the length") << ok + "Content-Length: 5\r\n\r\nhel" << false << false
                                              << closed << 200 << QByteArray("hel");
}

void TestHttpManager::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, keepOpen);
    QFETCH(bool, head);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    RawServer server;
    QVERIFY(server.listen());
    server.answer = answer;
    server.keepOpen = keepOpen;
    QNetworkRequest request(server.url(QStringLiteral("/a?b=c")));
    const Outcome got = run(head ? m_manager.head(request) : m_manager.get(request));
    QCOMPARE(got.finished, 1);
    QVERIFY(!got.readBeforeHead);
    QCOMPARE(got.errors, error == QNetworkReply::NoError ? QList<QNetworkReply::NetworkError>()
                                                         : QList<QNetworkReply::NetworkError>{error});
    QCOMPARE(got.status.toInt(), status);
    // A body that cannot be told whole may have given some bytes; never more than were sent.
    if (error == QNetworkReply::NoError || status >= 400)
        QCOMPARE(got.body, body);
    else
        QVERIFY2(body.startsWith(got.body), got.body.constData());
    QCOMPARE(server.requests.size(), 1);
    const QByteArray sent = server.requests.first();
    QVERIFY2(sent.startsWith(QByteArray(head ? "HEAD" : "GET") + " /a?b=c HTTP/1.1\r\n"), sent.constData());
    QVERIFY(sent.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.url().port()) + "\r\n"));
    QVERIFY(sent.contains("\r\nAccept-Encoding: gzip, deflate\r\n"));
}

// A POST sent on by each redirect status, by policy: 301, 302 and 303 send a GET without the
// body, 307 and 308 the POST as it was; refused redirects are errors with the redirect's own
// status, and a manual policy makes the redirect the answer. Credentials and custom headers
// go on only to the same server.
void TestHttpManager::redirects_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariant>("policy"); // invalid: the default
    QTest::addColumn<bool>("elsewhere");  // to another server (another port)
    QTest::addColumn<QByteArray>("method"); // of the second request; empty: none
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    const QVariant byDefault;
    const QVariant sameOrigin = QNetworkRequest::SameOriginRedirectPolicy;
    const QVariant manual = QNetworkRequest::ManualRedirectPolicy;
    const auto none = QNetworkReply::NoError;
    QTest::newRow("301") << 301 << byDefault << false << QByteArray("GET") << none;
    QTest::newRow("302") << 302 << byDefault << false << QByteArray("GET") << none;
    QTest::newRow("303") << 303 << byDefault << false << QByteArray("GET") << none;
    QTest::newRow("307") << 307 << byDefault << false << QByteArray("POST") << none;
    QTest::newRow("308") << 308 << byDefault << false << QByteArray("POST") << none;
    QTest::newRow("elsewhere, by default") << 307 << byDefault << true << QByteArray("POST") << none;
    QTest::newRow("same origin only, same server") << 302 << sameOrigin << false << QByteArray("GET") << none;
    QTest::newRow("same origin only, elsewhere") << 302 << sameOrigin << true << QByteArray()
                                                 << QNetworkReply::InsecureRedirectError;
    QTest::newRow("manual") << 302 << manual << false << QByteArray() << none;
}

void TestHttpManager::redirects()
{
    QFETCH(int, code);
    QFETCH(QVariant, policy);
    QFETCH(bool, elsewhere);
    QFETCH(QByteArray, method);
    QFETCH(QNetworkReply::NetworkError, error);
    LoopbackServer first, second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    LoopbackServer &target = elsewhere ? second : first;
    const QUrl to = target.url(QStringLiteral("/to?x=1"));
    first.setRoute("/from", HttpReply::redirect(code, elsewhere ? to.toEncoded() : "/to?x=1"));
    target.setRoute("/to", HttpReply::text(200, "arrived"));

    QNetworkRequest request(first.url(QStringLiteral("/from")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Authorization", "Bearer secret");
    request.setRawHeader("X-Device", "d1");
    if (policy.isValid())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    QNetworkReply *reply = m_manager.post(request, QByteArray(R"({"a":1})"));
    QSignalSpy redirected(reply, &QNetworkReply::redirected);
    QUrl finalUrl;
    connect(reply, &QNetworkReply::finished, this, [&] { finalUrl = reply->url(); });
    const Outcome got = run(reply);
    QCOMPARE(got.errors, error == QNetworkReply::NoError ? QList<QNetworkReply::NetworkError>()
                                                         : QList<QNetworkReply::NetworkError>{error});
    if (method.isEmpty()) {
        // Not followed: the redirect is what came.
        QCOMPARE(got.status.toInt(), code);
        QCOMPARE(redirected.size(), 0);
        QCOMPARE(finalUrl, first.url(QStringLiteral("/from")));
        QCOMPARE(first.requestCount() + second.requestCount(), 1);
        return;
    }
    QCOMPARE(got.status.toInt(), 200);
    QCOMPARE(got.body, QByteArray("arrived"));
    QCOMPARE(redirected.size(), 1);
    QCOMPARE(redirected.first().first().toUrl(), to);
    QCOMPARE(finalUrl, to);
    QCOMPARE(target.requests().last().method, method);
    QCOMPARE(target.requests().last().target, QByteArray("/to?x=1"));
    const bool keepsBody = method == "POST";
    QCOMPARE(target.requests().last().body, keepsBody ? QByteArray(R"({"a":1})") : QByteArray());
    QCOMPARE(target.requests().last().header("content-type"),
             keepsBody ? QByteArray("application/json") : QByteArray());
    QCOMPARE(first.requests().first().header("authorization"), QByteArray("Bearer secret"));
    QCOMPARE(target.requests().last().header("authorization"), elsewhere ? QByteArray() : QByteArray("Bearer secret"));
    QCOMPARE(target.requests().last().header("x-device"), elsewhere ? QByteArray() : QByteArray("d1"));
}

// A redirect whose address holds a NUL (or another control byte) is not followed, neither cut
// at the NUL nor whole.
void TestHttpManager::badLocation_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("NUL") << QByteArray("/to\0.evil/x", 11);
    QTest::newRow("NUL in the host") << QByteArray("http://127.0.0.1\0.evil/to", 26);
    QTest::newRow("line feed") << QByteArray("/to\n.evil");
}

void TestHttpManager::badLocation()
{
    QFETCH(QByteArray, location);
    RawServer server;
    QVERIFY(server.listen());
    server.answer = "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
    server.answers.insert("/to", withLength("HTTP/1.1 200 OK\r\n", "followed"));
    QNetworkReply *reply = m_manager.get(QNetworkRequest(server.url(QStringLiteral("/from"))));
    QSignalSpy redirected(reply, &QNetworkReply::redirected);
    const Outcome got = run(reply);
    QCOMPARE(got.errors.size(), 1);
    QCOMPARE(got.finished, 1);
    QCOMPARE(redirected.size(), 0);
    QVERIFY(got.body.isEmpty());
    QCOMPARE(server.requests.size(), 1);
}

// The request line a redirect's Location leads to. Its escapes, a "%" that starts no escape and
// the bytes of a relative one resolved against the address asked reach the server as they came,
// as curl sends them, and a byte outside ASCII as its own escape. The bytes that may not stand
// raw in an address are sent percent-encoded (curl sends them raw but the space). A lone "%" in
// the address followed so far stays too when the next redirect is resolved against it. An empty
// Location, or one that is only a fragment, asks nothing more: the redirect is the answer.
void TestHttpManager::escapedLocation_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("then"); // a second redirect from there; empty: none
    QTest::addColumn<QByteArray>("sent"); // "/from": the redirect is not followed
    QTest::newRow("space in the query") << QByteArray("/echo?a b") << QByteArray() << QByteArray("/echo?a%20b");
    QTest::newRow("space in the path") << QByteArray("/a b/c") << QByteArray() << QByteArray("/a%20b/c");
    QTest::newRow("bar") << QByteArray("/a|b") << QByteArray() << QByteArray("/a%7Cb");
    QTest::newRow("caret") << QByteArray("/a^b") << QByteArray() << QByteArray("/a%5Eb");
    QTest::newRow("braces") << QByteArray("/a{b}") << QByteArray() << QByteArray("/a%7Bb%7D");
    QTest::newRow("quote") << QByteArray("/a\"b") << QByteArray() << QByteArray("/a%22b");
    QTest::newRow("backslash") << QByteArray("/a\\b") << QByteArray() << QByteArray("/a%5Cb");
    QTest::newRow("all in the query") << QByteArray("/q?x=|^{}\"\\") << QByteArray()
                                      << QByteArray("/q?x=%7C%5E%7B%7D%22%5C");
    QTest::newRow("bad escape") << QByteArray("/a%zz") << QByteArray() << QByteArray("/a%zz");
    QTest::newRow("bad escapes in the query") << QByteArray("/q?x=%zz&y=%2&z=%") << QByteArray()
                                              << QByteArray("/q?x=%zz&y=%2&z=%");
    QTest::newRow("bad escape beside an escaped %") << QByteArray("/a%25%zz%2525") << QByteArray()
                                                    << QByteArray("/a%25%zz%2525");
    QTest::newRow("bad escape, then a query of its own") << QByteArray("/a%zz/b") << QByteArray("?c|d")
                                                         << QByteArray("/a%zz/b?c%7Cd");
    QTest::newRow("bad escape, then a sibling") << QByteArray("/a%zz/b") << QByteArray("c%zz")
                                                << QByteArray("/a%zz/c%zz");
    QTest::newRow("lone % before an escape") << QByteArray("/a%4%41") << QByteArray() << QByteArray("/a%4%41");
    QTest::newRow("lone % before an escaped digit") << QByteArray("/a%2%35") << QByteArray() << QByteArray("/a%2%35");
    QTest::newRow("relative, bad escape before an escape") << QByteArray("%zz%41") << QByteArray()
                                                           << QByteArray("/%zz%41");
    QTest::newRow("relative, dot segments, escapes") << QByteArray("a/../b/./%7e%41?%41") << QByteArray()
                                                     << QByteArray("/b/%7e%41?%41");
    QTest::newRow("Latin-1 byte") << QByteArray("/caf\xe9?q=\xe9") << QByteArray() << QByteArray("/caf%E9?q=%E9");
    QTest::newRow("0xFF") << QByteArray("/a\xff") << QByteArray() << QByteArray("/a%FF");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("/from");
    QTest::newRow("fragment only") << QByteArray("#frag") << QByteArray() << QByteArray("/from");
}

void TestHttpManager::escapedLocation()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, then);
    QFETCH(QByteArray, sent);
    RawServer server;
    QVERIFY(server.listen());
    const auto redirectTo = [](const QByteArray &to) {
        return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 5\r\n\r\nmoved";
    };
    const bool followed = sent != "/from";
    server.answers.insert("/from", redirectTo(location));
    if (followed)
        server.answers.insert(sent, withLength("HTTP/1.1 200 OK\r\n", "followed"));
    // Any other path: the second redirect, if there is one.
    server.answer = then.isEmpty() ? withLength("HTTP/1.1 404 Not Found\r\n", "elsewhere") : redirectTo(then);
    QNetworkReply *reply = m_manager.get(QNetworkRequest(server.url(QStringLiteral("/from"))));
    QSignalSpy redirected(reply, &QNetworkReply::redirected);
    const Outcome got = run(reply);
    QList<QByteArray> paths;
    for (const QByteArray &request : std::as_const(server.requests))
        paths.append(request.left(request.indexOf("\r\n")));
    const QByteArray seen = paths.join('\n');
    const int hops = !followed ? 0 : then.isEmpty() ? 1 : 2;
    QVERIFY2(server.requests.size() == hops + 1, seen.constData());
    QVERIFY2(server.requests.last().startsWith("GET " + sent + " HTTP/1.1\r\n"), seen.constData());
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>());
    QCOMPARE(got.status.toInt(), followed ? 200 : 302);
    QCOMPARE(got.body, QByteArray(followed ? "followed" : "moved"));
    QCOMPARE(redirected.size(), hops);
}

// A server that cannot be reached is told as the server's failure, not a proxy's: with no
// proxy, and when no_proxy sends the request past the one named, by its address or a name
// that QUrl shows in Unicode (curl names it in its ASCII form).
void TestHttpManager::unreachableServerIsNoProxy_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("proxy"); // named for http; empty: none
    QTest::addColumn<QByteArray>("noProxy");
    const QString idn = QString::fromUtf8(loopbackIdnHost());
    const QByteArray named = "http://127.0.0.1:" + QByteArray::number(closedPort());
    QTest::newRow("address, no proxy") << QStringLiteral("127.0.0.1") << QByteArray() << QByteArray();
    QTest::newRow("Unicode name, no proxy") << idn << QByteArray() << QByteArray();
    QTest::newRow("Unicode name, past the proxy") << idn << named << QByteArray("xn--bcher-kva.de");
}

void TestHttpManager::unreachableServerIsNoProxy()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, proxy);
    QFETCH(QByteArray, noProxy);
    ProxyEnv env(QByteArray(), proxy);
    const EnvVar none("no_proxy", noProxy);
    QUrl url(QStringLiteral("http://%1:%2/x").arg(host).arg(closedPort()));
    QCOMPARE(url.host(), host);
    const Outcome got = run(m_manager.get(QNetworkRequest(url)));
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::ConnectionRefusedError});
    QCOMPARE(got.finished, 1);
}

// A compressed body whose bytes come one per write (its length declared, or in one-byte
// chunks) decodes as one that comes whole, in each form, with and without a read buffer bound.
void TestHttpManager::dribbledBodies_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("bound");
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray text = "hello, hello, hello";
    const QList<std::pair<const char *, QByteArray>> forms = {
        {"gzip", "Content-Encoding: gzip\r\n"},
        {"deflate", "Content-Encoding: deflate\r\n"},
        {"bare deflate", "Content-Encoding: deflate\r\n"},
    };
    for (const auto &[name, field] : forms) {
        const QByteArray coded = QByteArrayView(name) == "gzip" ? gzip(text)
                                                                : zlibWrapped(text, QByteArrayView(name) == "bare deflate");
        for (const qint64 bound : {qint64(0), qint64(64 * 1024)}) {
            QTest::addRow("%s, length, bound %lld", name, bound) << withLength(ok + field, coded) << bound;
            QTest::addRow("%s, chunks, bound %lld", name, bound) << byteChunks(ok + field, coded) << bound;
        }
    }
}

void TestHttpManager::dribbledBodies()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, bound);
    RawServer server;
    QVERIFY(server.listen());
    server.answer = answer;
    server.keepOpen = true;
    server.dribbleMs = 2;
    QNetworkRequest request(server.url());
    request.setTransferTimeout(5000);
    QNetworkReply *reply = m_manager.get(request);
    reply->setReadBufferSize(bound);
    const Outcome got = run(reply);
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>());
    QCOMPARE(got.body, QByteArray("hello, hello, hello"));
}

// With no read buffer bound, a reader that takes the body only once the reply has finished
// gets all of a gzip body much larger than what is inflated at a time.
void TestHttpManager::unboundedReaderReadsAtTheEnd()
{
    // A few hundred bytes on the wire: one read of them inflates past 128 KB.
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += QByteArray("the same line of the body\n").repeated(20) + QByteArray::number(i % 7) + '\n';
    QVERIFY(text.size() > 128 * 1024);
    LoopbackServer server;
    QVERIFY(server.listen());
    server.setRoute("/big", HttpReply::text(200, text).gzipped());
    QNetworkRequest request(server.url(QStringLiteral("/big")));
    request.setTransferTimeout(5000);
    QNetworkReply *reply = m_manager.get(request);
    reply->setReadBufferSize(0);
    QByteArray body;
    connect(reply, &QNetworkReply::finished, this, [&] { body = reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(body.size(), text.size());
    QVERIFY(body == text);
    delete reply;
}

// What a reader takes is bounded by its own cap (the page fetch's 3,000,000 bytes): a page of
// 1.4 MB that compresses about 300 times is read whole; a bomb ends before the cap is passed.
void TestHttpManager::compressedBodiesByTheReadersCap_data()
{
    QTest::addColumn<HttpReply>("answer");
    QTest::addColumn<bool>("whole");
    HttpReply page = HttpReply::text(200, repetitivePage(), "text/html");
    const qint64 size = page.body.size();
    page.gzipped();
    QVERIFY(size > 100 * page.body.size());
    QTest::newRow("page at 300 to 1") << page << true;
    QTest::newRow("gzip bomb") << HttpReply::gzipBomb("text/html") << false;
}

void TestHttpManager::compressedBodiesByTheReadersCap()
{
    QFETCH(HttpReply, answer);
    QFETCH(bool, whole);
    constexpr qint64 cap = 3'000'000;
    ServerThread remote;
    QVERIFY(remote.listening());
    remote.setRoute("/page", answer);
    QNetworkReply *reply = m_manager.get(QNetworkRequest(remote.url(QStringLiteral("/page"))));
    qint64 most = 0;
    connect(reply, &QNetworkReply::readyRead, this, [&] { most = std::max(most, reply->bytesAvailable()); });
    BodyReader *reader = BodyReader::read(reply, cap);
    QSignalSpy ended(reader, &BodyReader::ended);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(reader->whole(), whole);
    QVERIFY2(most <= BodyReader::kBufferBytes, qPrintable(QString::number(most)));
    const QByteArray body = reader->takeBody();
    if (whole)
        QVERIFY(body == repetitivePage());
    else
        QVERIFY(body.size() <= cap);
    delete reply;
}

// A proxy that cannot be reached, or that asks for credentials, is told apart from the server:
// for a tunnel (https) and for a request in absolute form (http).
void TestHttpManager::proxyFailures_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("listening"); // the proxy answers 407; otherwise its port is closed
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::newRow("https, 407") << true << true << QNetworkReply::ProxyAuthenticationRequiredError;
    QTest::newRow("http, 407") << false << true << QNetworkReply::ProxyAuthenticationRequiredError;
    QTest::newRow("https, port closed") << true << false << QNetworkReply::ProxyConnectionRefusedError;
    QTest::newRow("http, port closed") << false << false << QNetworkReply::ProxyConnectionRefusedError;
}

void TestHttpManager::proxyFailures()
{
    QFETCH(bool, tls);
    QFETCH(bool, listening);
    QFETCH(QNetworkReply::NetworkError, error);
    RawServer proxy;
    QVERIFY(proxy.listen());
    proxy.answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                   "Content-Length: 0\r\n\r\n";
    proxy.keepOpen = true;
    const QByteArray address = listening ? proxy.url().toEncoded()
                                         : "http://127.0.0.1:" + QByteArray::number(closedPort());
    const ProxyEnv env(address, address);
    RawServer server;
    QVERIFY(server.listen());
    server.answer = withLength("HTTP/1.1 200 OK\r\n", "not through the proxy");
    QUrl url = server.url(QStringLiteral("/x"));
    if (tls)
        url.setScheme(QStringLiteral("https"));
    const Outcome got = run(m_manager.get(QNetworkRequest(url)));
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{error});
    QCOMPARE(got.finished, 1);
    QVERIFY(got.body.isEmpty());
    QCOMPARE(server.requests.size(), 0);
    QCOMPARE(proxy.requests.size(), listening ? 1 : 0);
}

// An address under the reserved ".invalid" domain (a build's unset service address) fails at
// once, straight or as a redirect's target, and neither a proxy nor a resolver is asked.
void TestHttpManager::invalidHostsNeverSent_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("redirected");
    QTest::newRow("service, https") << QByteArray("https://service.corkle.invalid/api/ai") << false;
    QTest::newRow("service, http") << QByteArray("http://service.corkle.invalid/version.json") << false;
    QTest::newRow("upper case, final dot") << QByteArray("https://Service.Corkle.INVALID./x") << false;
    QTest::newRow("the domain itself") << QByteArray("https://invalid/x") << false;
    QTest::newRow("redirect to it") << QByteArray("https://service.corkle.invalid/api/ping") << true;
}

void TestHttpManager::invalidHostsNeverSent()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, redirected);
    RawServer proxy;
    QVERIFY(proxy.listen());
    proxy.answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    // The redirecting server is reached straight; the rest would go to the proxy.
    const ProxyEnv env(proxy.url().toEncoded(), redirected ? QByteArray() : proxy.url().toEncoded());
    RawServer server;
    QVERIFY(server.listen());
    server.answer = "HTTP/1.1 302 Found\r\nLocation: " + address + "\r\nContent-Length: 0\r\n\r\n";
    const QUrl url = redirected ? server.url(QStringLiteral("/from")) : QUrl::fromEncoded(address);
    QElapsedTimer clock;
    clock.start();
    const Outcome got = run(m_manager.get(QNetworkRequest(url)));
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::HostNotFoundError});
    QCOMPARE(got.finished, 1);
    QVERIFY2(proxy.requests.isEmpty(), proxy.requests.join('\n').constData());
    QCOMPARE(server.requests.size(), redirected ? 1 : 0);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

// About 13,000 header lines in each answer, each answer under the headers' limit, through
// redirect after redirect: the headers of all answers together are refused before the last
// answer is asked for.
void TestHttpManager::headerFloodThroughRedirects()
{
    RawServer server;
    QVERIFY(server.listen());
    QByteArray flood;
    for (int i = 0; i < 13000; ++i)
        flood += "a:1\r\n";
    for (int i = 0; i < 5; ++i) {
        server.answers.insert("/r" + QByteArray::number(i), "HTTP/1.1 302 Found\r\nLocation: /r" + QByteArray::number(i + 1)
                                                              + "\r\nContent-Length: 0\r\n" + flood + "\r\n");
    }
    server.answers.insert("/r5", withLength("HTTP/1.1 200 OK\r\n" + flood, "arrived"));
    server.keepOpen = true;
    const Outcome got = run(m_manager.get(QNetworkRequest(server.url(QStringLiteral("/r0")))));
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::ProtocolFailure});
    QVERIFY(got.body.isEmpty());
    QVERIFY2(server.requests.size() <= 5, qPrintable(QString::number(server.requests.size())));
}

// A server that sends its headers a byte at a time, or interim answers without end, is given
// up by the request's deadline.
void TestHttpManager::slowAnswersEndByTheDeadline_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("drip");
    QTest::addColumn<int>("dripMs");
    QTest::newRow("a header byte every half second") << QByteArray("HTTP/1.1 200 OK\r\nX-Slow: ") << QByteArray("a") << 500;
    QTest::newRow("a 102 every 10 ms") << QByteArray() << QByteArray("HTTP/1.1 102 Processing\r\n\r\n") << 10;
}

void TestHttpManager::slowAnswersEndByTheDeadline()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, drip);
    QFETCH(int, dripMs);
    RawServer server;
    QVERIFY(server.listen());
    server.answer = answer;
    server.drip = drip;
    server.dripMs = dripMs;
    constexpr int limitMs = 2000;
    QNetworkRequest request(server.url());
    request.setTransferTimeout(limitMs);
    QElapsedTimer clock;
    clock.start();
    const Outcome got = run(m_manager.get(request), 20000);
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::TimeoutError});
    // Ended by the limit (with room for a busy machine), not by the server.
    QVERIFY2(clock.elapsed() < limitMs + 3000, qPrintable(QString::number(clock.elapsed())));
}

// A reader that leaves half of what is there unread each time: the reply never holds more than
// its read buffer's size, straight, behind a redirect that turns a POST into a GET, and while
// inflating a bomb (a gigabyte from a megabyte), which fails once it has inflated a little
// past the request's decompressed-size safety threshold (10 MB unless set).
void TestHttpManager::bufferBoundHeld_data()
{
    QTest::addColumn<HttpReply>("answer");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<bool>("bomb");
    HttpReply endless = HttpReply::text(200, QByteArray(64 * 1024, 'x'));
    endless.transfer = HttpReply::Transfer::Stream;
    endless.streamChunked = true;
    QTest::newRow("endless chunks") << endless << false << false;
    QTest::newRow("endless chunks after a 302") << endless << true << false;
    QTest::newRow("gzip bomb") << HttpReply::gzipBomb("text/plain") << false << true;
}

void TestHttpManager::bufferBoundHeld()
{
    QFETCH(HttpReply, answer);
    QFETCH(bool, redirected);
    QFETCH(bool, bomb);
    constexpr qint64 bound = 64 * 1024;
    constexpr qint64 enough = 16 * 1024 * 1024;
    ServerThread remote;
    QVERIFY(remote.listening());
    remote.setRoute("/start", redirected ? HttpReply::redirect(302, "/answer") : answer);
    remote.setRoute("/answer", answer);
    QNetworkReply *reply = m_manager.post(QNetworkRequest(remote.url(QStringLiteral("/start"))), "x");
    reply->setReadBufferSize(bound);
    qint64 taken = 0;
    qint64 most = 0;
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        most = std::max(most, reply->bytesAvailable());
        taken += reply->read(std::max<qint64>(1, reply->bytesAvailable() / 2)).size();
    });
    QTRY_VERIFY_WITH_TIMEOUT(taken >= enough || reply->isFinished(), 60000);
    QVERIFY2(most <= bound, qPrintable(QString::number(most)));
    if (bomb) {
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::ProtocolFailure);
        const qint64 threshold = QNetworkRequest().decompressedSafetyCheckThreshold();
        QVERIFY2(taken <= threshold + bound, qPrintable(QString::number(taken)));
    } else {
        QVERIFY2(!reply->isFinished(), qPrintable(reply->errorString()));
    }
    delete reply;
}

// abort() ends a transfer once, with OperationCanceledError; a second abort, or one after the
// end, changes nothing. Deleting a reply closes its connection.
void TestHttpManager::abortAndDelete()
{
    RawServer server;
    QVERIFY(server.listen());
    server.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome";
    server.keepOpen = true;
    QNetworkReply *reply = m_manager.get(QNetworkRequest(server.url()));
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QTRY_VERIFY(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    reply->abort();
    reply->abort();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<QNetworkReply::NetworkError>(), QNetworkReply::OperationCanceledError);
    QCOMPARE(finished.size(), 1);
    QVERIFY(reply->isFinished());
    QTRY_COMPARE(server.disconnects, 1);
    delete reply;

    QNetworkReply *second = m_manager.get(QNetworkRequest(server.url()));
    QTRY_VERIFY(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    delete second;
    QTRY_COMPARE(server.disconnects, 2);
}

// A transfer during which nothing moves for the request's transfer timeout ends with
// TimeoutError.
void TestHttpManager::transferTimeout()
{
    RawServer server;
    QVERIFY(server.listen());
    server.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome";
    server.keepOpen = true;
    QNetworkRequest request(server.url());
    request.setTransferTimeout(300);
    QElapsedTimer clock;
    clock.start();
    const Outcome got = run(m_manager.get(request));
    QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::TimeoutError});
    QCOMPARE(got.body, QByteArray("some"));
    QVERIFY(clock.elapsed() >= 290);
}

// HTTPS is trusted by the request's configuration alone; a certificate it does not trust fails
// the handshake even when the configuration asks not to verify the peer.
void TestHttpManager::tlsTrustNeverSetAside()
{
    QString why;
    const std::optional<TestCertificate> certificate = TestCertificate::make(&why);
    QVERIFY2(certificate, qPrintable(why));
    LoopbackServer server;
    QVERIFY(server.listenTls(*certificate));
    server.setRoute("/secret", HttpReply::text(200, "secret"));

    QNetworkRequest trusting(server.url(QStringLiteral("/secret")));
    trusting.setSslConfiguration(certificate->clientConfiguration());
    const Outcome trusted = run(m_manager.get(trusting));
    QCOMPARE(trusted.errors, QList<QNetworkReply::NetworkError>());
    QCOMPARE(trusted.body, QByteArray("secret"));

    QSslConfiguration careless = QSslConfiguration::defaultConfiguration();
    careless.setPeerVerifyMode(QSslSocket::VerifyNone);
    for (const QSslConfiguration &configuration : {QSslConfiguration::defaultConfiguration(), careless}) {
        QNetworkRequest request(server.url(QStringLiteral("/secret")));
        request.setSslConfiguration(configuration);
        const Outcome refused = run(m_manager.get(request));
        QCOMPARE(refused.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::SslHandshakeFailedError});
        QCOMPARE(refused.finished, 1);
        QVERIFY(refused.body.isEmpty());
    }
    QCOMPARE(server.requestCount(), 1);
}

// Over HTTPS, a POST that is redirected once and then answered with an error status and a
// body gives every signal a reply has; aborting or deleting the reply from any of them ends it
// cleanly (the sanitizer build tells), and the manager goes on serving.
void TestHttpManager::abortOrDeleteFromEverySignal_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<bool>("remove");
    for (const char *signal : {"encrypted()", "requestSent()", "uploadProgress(qint64,qint64)", "metaDataChanged()",
                               "redirected(QUrl)", "readyRead()", "downloadProgress(qint64,qint64)",
                               "errorOccurred(QNetworkReply::NetworkError)", "finished()"}) {
        QTest::addRow("abort from %s", signal) << QByteArray(signal) << false;
        QTest::addRow("delete from %s", signal) << QByteArray(signal) << true;
    }
}

void TestHttpManager::abortOrDeleteFromEverySignal()
{
    QFETCH(QByteArray, signal);
    QFETCH(bool, remove);
    static const std::optional<TestCertificate> certificate = TestCertificate::make();
    QVERIFY(certificate);
    LoopbackServer server;
    QVERIFY(server.listenTls(*certificate));
    server.setRoute("/from", HttpReply::redirect(307, "/to"));
    HttpReply gone = HttpReply::text(404, QByteArray(100 * 1024, 'g'));
    gone.transfer = HttpReply::Transfer::Chunked;
    server.setRoute("/to", gone);
    server.setRoute("/after", HttpReply::text(200, "still serving"));

    QNetworkRequest request(server.url(QStringLiteral("/from")));
    request.setSslConfiguration(certificate->clientConfiguration());
    QPointer<QNetworkReply> reply = m_manager.post(request, QByteArray(10000, 'p'));
    Breaker breaker;
    breaker.reply = reply;
    breaker.remove = remove;
    const int index = reply->metaObject()->indexOfSignal(signal.constData());
    QVERIFY2(index >= 0, signal.constData());
    QVERIFY(connect(reply, reply->metaObject()->method(index), &breaker,
                    breaker.metaObject()->method(breaker.metaObject()->indexOfSlot("act()"))));
    QTRY_VERIFY_WITH_TIMEOUT(breaker.calls > 0 && (!reply || reply->isFinished()), 10000);
    if (reply) {
        QVERIFY(reply->error() != QNetworkReply::NoError);
        delete reply;
    }

    QNetworkRequest after(server.url(QStringLiteral("/after")));
    after.setSslConfiguration(certificate->clientConfiguration());
    const Outcome next = run(m_manager.get(after));
    QCOMPARE(next.errors, QList<QNetworkReply::NetworkError>());
    QCOMPARE(next.body, QByteArray("still serving"));
}

// A name lookup that never ends (a DNS server that does not answer) holds nothing: aborting or
// deleting the reply, deleting its manager, and the request's own deadline all end it at once.
void TestHttpManager::endingDuringALookup_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("abort") << QByteArray("abort");
    QTest::newRow("delete the reply") << QByteArray("delete reply");
    QTest::newRow("delete the manager") << QByteArray("delete manager");
    QTest::newRow("the transfer timeout") << QByteArray("timeout");
}

void TestHttpManager::endingDuringALookup()
{
    QFETCH(QByteArray, ending);
    constexpr int timeoutMs = 500;
    auto *manager = new HttpManager;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/").arg(QLatin1String(hangingHost()))));
    if (ending == "timeout")
        request.setTransferTimeout(timeoutMs);
    const int before = hangingLookups();
    QElapsedTimer clock;
    clock.start();
    QPointer<QNetworkReply> reply = manager->get(request);
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    QTRY_VERIFY(hangingLookups() > before);
    // The longest turn of the event loop, from here to the end.
    qint64 longest = 0;
    QElapsedTimer turn;
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, this, [&] {
        longest = std::max(longest, turn.restart());
    });
    turn.start();
    ticks.start(5);
    QElapsedTimer call;
    call.start();
    if (ending == "abort")
        reply->abort();
    else if (ending == "delete reply")
        delete reply.data();
    else if (ending == "delete manager")
        delete manager;
    const qint64 callMs = call.elapsed();
    QVERIFY2(callMs < 200, qPrintable(QStringLiteral("%1 took %2 ms").arg(QLatin1String(ending)).arg(callMs)));
    if (ending == "timeout") {
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 5000);
        QCOMPARE(reply->error(), QNetworkReply::TimeoutError);
        QVERIFY2(clock.elapsed() < timeoutMs + 200, qPrintable(QString::number(clock.elapsed())));
    }
    QTest::qWait(50);
    QVERIFY2(longest < 200, qPrintable(QStringLiteral("a turn of %1 ms").arg(longest)));
    if (ending != "delete manager")
        delete manager;
}

// A request with a total is bounded by it alone, however long the server keeps quiet before
// answering. One without a total keeps going on a slow, steady answer and ends when the link
// goes quiet.
void TestHttpManager::eachRequestsOwnBound_data()
{
    QTest::addColumn<HttpReply>("answer");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("withinMs");
    HttpReply late = HttpReply::text(200, "late but in time");
    late.delayMs = 3300;
    QTest::newRow("answer just before the total") << late << 3900 << true << 3900;
    HttpReply steady = HttpReply::text(200, QByteArray(50, 's'));
    steady.transfer = HttpReply::Transfer::Trickle;
    steady.trickleBytes = 2;
    steady.trickleMs = 150;
    QTest::newRow("slow and steady, no total") << steady << 0 << true << 10000;
    HttpReply quiet = HttpReply::text(200, QByteArray(100, 'q'));
    quiet.transfer = HttpReply::Transfer::Trickle;
    quiet.trickleBytes = 4;
    quiet.trickleMs = 60 * 60 * 1000;
    QTest::newRow("quiet, no total") << quiet << 0 << false << 10000;
}

void TestHttpManager::eachRequestsOwnBound()
{
    QFETCH(HttpReply, answer);
    QFETCH(int, totalMs);
    QFETCH(bool, whole);
    QFETCH(int, withinMs);
    LoopbackServer server;
    QVERIFY(server.listen());
    server.setRoute("/answer", answer);
    HttpManager manager;
    manager.setIdleLimit(1);
    QNetworkRequest request(server.url(QStringLiteral("/answer")));
    if (totalMs > 0)
        request.setTransferTimeout(totalMs);
    QElapsedTimer clock;
    clock.start();
    const Outcome got = run(manager.get(request), withinMs + 5000);
    if (whole) {
        QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>());
        QCOMPARE(got.body, answer.body);
    } else {
        QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::TimeoutError});
    }
    QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
}

// Two hundred requests at once to one host go over at most six connections, and a redirect on
// the same server goes on the connection it came on.
void TestHttpManager::connectionsShared()
{
    RawServer server;
    QVERIFY(server.listen());
    server.keepOpen = true;
    server.answers.insert("/small", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nsmall");
    server.answers.insert("/from", "HTTP/1.1 302 Found\r\nLocation: /small\r\nContent-Length: 5\r\n\r\nmoved");
    HttpManager manager;
    QList<QNetworkReply *> replies;
    int ok = 0;
    for (int i = 0; i < 200; ++i) {
        QNetworkReply *reply = manager.get(QNetworkRequest(server.url(QStringLiteral("/small"))));
        connect(reply, &QNetworkReply::finished, this, [reply, &ok] {
            ok += reply->error() == QNetworkReply::NoError && reply->readAll() == "small";
        });
        replies.append(reply);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.begin(), replies.end(),
                                         [](QNetworkReply *reply) { return reply->isFinished(); }),
                             60000);
    QCOMPARE(ok, 200);
    QVERIFY2(server.connections <= 6, qPrintable(QString::number(server.connections)));
    qDeleteAll(replies);

    RawServer fresh;
    QVERIFY(fresh.listen());
    fresh.keepOpen = true;
    fresh.answers = server.answers;
    HttpManager another;
    const Outcome redirected = run(another.get(QNetworkRequest(fresh.url(QStringLiteral("/from")))));
    QCOMPARE(redirected.body, QByteArray("small"));
    QCOMPARE(fresh.requests.size(), 2);
    QCOMPARE(fresh.connections, 1);
}

// A new connection to a server it has spoken to resumes the TLS session. The server (OpenSSL's
// own) closes each connection after its answer and names the session "New" or "Reused" in it.
void TestHttpManager::tlsSessionsResumed()
{
    QString why;
    const std::optional<TestCertificate> certificate = TestCertificate::make(&why);
    QVERIFY2(certificate, qPrintable(why));
    QTemporaryDir folder;
    QFile pem(folder.filePath(QStringLiteral("server.pem")));
    QVERIFY(pem.open(QIODevice::WriteOnly));
    pem.write(certificate->certificate.toPem() + certificate->key.toPem());
    pem.close();
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-www"), QStringLiteral("-accept"),
                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), pem.fileName()});
    if (!server.waitForStarted())
        QSKIP("no openssl program");
    const auto stop = qScopeGuard([&] {
        server.kill();
        server.waitForFinished();
    });
    const auto accepting = [port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(1000);
    };
    QTRY_VERIFY_WITH_TIMEOUT(accepting() || server.state() != QProcess::Running, 10000);
    QVERIFY2(server.state() == QProcess::Running, server.readAll().constData());

    HttpManager manager;
    QStringList sessions;
    for (int i = 0; i < 3; ++i) {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port)));
        request.setSslConfiguration(certificate->clientConfiguration());
        const Outcome got = run(manager.get(request));
        QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>());
        sessions.append(got.body.contains("Reused,") ? QStringLiteral("Reused")
                        : got.body.contains("New,")  ? QStringLiteral("New")
                                                     : QString::fromLatin1(got.body.left(200)));
    }
    QCOMPARE(sessions, (QStringList{QStringLiteral("New"), QStringLiteral("Reused"), QStringLiteral("Reused")}));
}

// The system's certificate store is read for the manager's first connection only.
void TestHttpManager::certificateStoreReadOnce()
{
    const char *bundle = curl_version_info(CURLVERSION_NOW)->cainfo;
    if (!bundle)
        QSKIP("curl names no certificate bundle of its own");
    static const std::optional<TestCertificate> certificate = TestCertificate::make();
    QVERIFY(certificate);
    LoopbackServer server;
    QVERIFY(server.listenTls(*certificate));
    server.setRoute("/", HttpReply::text(200, "never"));
    HttpManager manager;
    const int before = fileOpens(bundle);
    for (int i = 0; i < 4; ++i) {
        // Not trusted by the system: each attempt makes a connection and fails its handshake.
        const Outcome got = run(manager.get(QNetworkRequest(server.url(QStringLiteral("/")))));
        QCOMPARE(got.errors, QList<QNetworkReply::NetworkError>{QNetworkReply::SslHandshakeFailedError});
    }
    QCOMPARE(fileOpens(bundle) - before, 1);
}

QTEST_GUILESS_MAIN(TestHttpManager)
#include "tst_httpmanager.moc"
