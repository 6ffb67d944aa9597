#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for network tests. Each path answers as set with
// setRoute() or setHandler(); every request is recorded. Nothing leaves the machine.
//
//     LoopbackServer server;
//     QVERIFY(server.listen());
//     server.setRoute("/api/ai", HttpReply::json(200, R"({"text":"hi"})"));
//     client.get(server.url("/api/ai"));
//
// HTTPS: make a certificate for 127.0.0.1 with TestCertificate::make() (openssl), start with
// listenTls(), and trust it only in the client under test through
// TestCertificate::clientConfiguration().

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace corkle::test {

// One request as the server read it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // without the query
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case, in order
    QByteArray body;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
};

// How the server answers one request.
struct HttpReply
{
    enum class Transfer {
        Whole,   // headers with Content-Length, then the body at once
        Chunked, // Transfer-Encoding: chunked, chunkBytes per chunk
        Trickle, // Content-Length, then trickleBytes every trickleMs milliseconds
        Stream,  // `body` repeated up to streamBytes (-1: never ends), written as the client reads
        Drop,    // the connection is closed without an answer
    };

    int status = 200;
    QByteArray reason; // empty: the usual phrase of the status
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Transfer transfer = Transfer::Whole;
    int delayMs = 0;         // wait before answering
    int chunkBytes = 4096;   // Chunked
    int trickleBytes = 1;    // Trickle
    int trickleMs = 50;      // Trickle
    qint64 streamBytes = -1; // Stream: total body size; -1 never ends
    bool sendLength = true;  // Stream: declare Content-Length when the size is known
    bool streamChunked = false; // Stream: Transfer-Encoding: chunked, one chunk per piece
    // Close the connection after this many body bytes (-1: never). A Chunked answer is cut
    // inside the chunk the cut falls in (its size line announces the whole chunk), or at the
    // end of one when it is a multiple of chunkBytes; its last chunk is then never sent.
    qint64 dropAfter = -1;

    HttpReply &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    // The body compressed with gzip, with the header that says so.
    HttpReply &gzipped();

    static HttpReply text(int status, const QByteArray &body,
                          const QByteArray &type = "text/plain; charset=utf-8");
    static HttpReply json(int status, const QByteArray &body);
    // A redirect to an absolute address or a path on the same server.
    static HttpReply redirect(int status, const QByteArray &location);
    static HttpReply drop();
    // A 200 answer of that type whose gzip body, about a thousandth of `inflated`, inflates to
    // `inflated` zero bytes.
    static HttpReply gzipBomb(const QByteArray &type, qint64 inflated = qint64(1) << 30);
    // A 200 answer of that type that says it is gzip but cannot be inflated.
    static HttpReply badGzip(const QByteArray &type);
    // `whole` (a body over 160 KB) closed after 128 KB of its body, named three ways: by its
    // declared length, and sent in 32 KB chunks, cut at a chunk's end or inside a chunk.
    static QList<std::pair<const char *, HttpReply>> cutShort(const HttpReply &whole);
};

// `body` as one gzip stream.
QByteArray gzip(const QByteArray &body);

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl, valid two days.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    // None when openssl is missing or fails; `error` then says why.
    static std::optional<TestCertificate> make(QString *error = nullptr);

    // Client settings that trust this certificate and nothing else.
    QSslConfiguration clientConfiguration() const;
};

class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpReply(const RecordedRequest &)>;

    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    // Listens on 127.0.0.1 at a free port (or `port`).
    bool listen(quint16 port = 0);
    bool listenTls(const TestCertificate &certificate, quint16 port = 0);
    void close();

    quint16 port() const;
    bool tls() const { return m_tls; }
    // "http(s)://127.0.0.1:<port>" followed by the path.
    QUrl url(const QString &path = QString()) const;

    // The answer for a path (exact match, query ignored); later calls replace earlier ones.
    void setRoute(const QByteArray &path, const HttpReply &reply);
    void setHandler(const QByteArray &path, Handler handler);
    // The answer for every other path (404 "not found" unless set).
    void setFallback(const HttpReply &reply);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // Connections accepted so far (also those that never sent a whole request).
    int connectionCount() const { return m_connections; }

signals:
    void requestReceived(const corkle::test::RecordedRequest &request);

private:
    struct Connection;
    bool start(QTcpServer *server, quint16 port);
    void accept();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void answer(const std::shared_ptr<Connection> &connection, const HttpReply &reply);
    void pump(const std::shared_ptr<Connection> &connection);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QHash<QByteArray, Handler> m_handlers;
    HttpReply m_fallback;
    QList<RecordedRequest> m_requests;
    QList<std::shared_ptr<Connection>> m_open;
    int m_connections = 0;
};

} // namespace corkle::test
