/*
 * Serves scripted HTTP answers on the loopback address, in plain or TLS form, and builds replies
 * that are compressed, cut short or malformed. accept() gives each socket a shared Connection,
 * readFrom() gathers bytes until a whole request is in, records it and picks the reply, and
 * answer() writes it. A streamed body is carried on by pump() as the socket drains, a trickled one
 * by a timer. m_open keeps connections alive while callbacks hold weak references, so work that
 * falls due after a connection has gone does nothing.
 */
#include "harness/LoopbackServer.h"
#include "harness/ProcessOutput.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <zlib.h>

namespace corkle::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Bounds both a request head that has not ended yet and the body length a client declares.
constexpr qint64 kMaxRequestBytes = 64 * 1024 * 1024;
constexpr qint64 kStreamPiece = 64 * 1024;
// pump() adds no more pieces once this much waits in the socket, so an endless stream does not
// pile up in memory when the client reads slowly.
constexpr qint64 kStreamBacklog = 256 * 1024;

} // namespace

// Only the argument is lowered, because readFrom() stores the names in lower case. An absent
// header and one with an empty value give the same empty result.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &[key, value] : headers) {
        if (key == lower)
            return value;
    }
    return {};
}

HttpReply HttpReply::text(int status, const QByteArray &body, const QByteArray &type)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.header("Content-Type", type);
    return reply;
}

HttpReply HttpReply::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json");
}

HttpReply HttpReply::redirect(int status, const QByteArray &location)
{
    HttpReply reply;
    reply.status = status;
    reply.header("Location", location);
    return reply;
}

HttpReply HttpReply::drop()
{
    HttpReply reply;
    reply.transfer = Transfer::Drop;
    return reply;
}

namespace {

// Compresses `in` into the gzip stream `stream`, flushed as `flush` asks.
QByteArray deflatePiece(z_stream &stream, const QByteArray &in, int flush)
{
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    char buffer[64 * 1024];
    // A full output buffer means zlib may hold more, so deflate is called again with the same
    // flush even when all the input has been taken.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, flush);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0 || stream.avail_in > 0);
    return out;
}

z_stream gzipStream()
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and an eight-byte trailer
    // instead of its own wrapper; gzipBomb() relies on that trailer size.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    return stream;
}

} // namespace

QByteArray gzip(const QByteArray &body)
{
    z_stream stream = gzipStream();
    const QByteArray out = deflatePiece(stream, body, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// Works on the body in place, so the body must be set first. A second call would compress the
// compressed bytes and add a second header.
HttpReply &HttpReply::gzipped()
{
    body = gzip(body);
    return header("Content-Encoding", "gzip");
}

HttpReply HttpReply::gzipBomb(const QByteArray &type, qint64 inflated)
{
    // A megabyte of zeros compresses to the same bytes each time after a full flush, so the
    // stream is that piece repeated, closed by a trailer written here: compressing a gigabyte
    // would take seconds.
    constexpr qint64 piece = 1 << 20;
    // Whole megabytes only, and at least one: the default of 2^30 gives 1024 pieces, while a size
    // of 1.5 MB is rounded down to one.
    const qint64 pieces = std::max<qint64>(1, inflated / piece);
    const QByteArray zeros(piece, '\0');
    z_stream stream = gzipStream();
    QByteArray body = deflatePiece(stream, zeros, Z_FULL_FLUSH);
    // The first piece also carries the gzip header, so it cannot be the one repeated. A full flush
    // ends on a byte boundary and forgets earlier data, so this second piece can follow itself any
    // number of times.
    const QByteArray again = deflatePiece(stream, zeros, Z_FULL_FLUSH);
    body.reserve(body.size() + again.size() * (pieces - 1) + 64);
    for (qint64 i = 1; i < pieces; ++i)
        body += again;
    // Closes the deflate stream. The trailer zlib adds here covers just the two pieces it was
    // really fed, so it is replaced below.
    QByteArray end = deflatePiece(stream, {}, Z_FINISH);
    deflateEnd(&stream);
    const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(piece));
    // Joins the checksum of one piece to itself, piece by piece, without running over the full
    // inflated data.
    uLong crc = pieceCrc;
    for (qint64 i = 1; i < pieces; ++i)
        crc = crc32_combine(crc, pieceCrc, piece);
    // The trailer: the CRC and the length modulo 2^32 of what it inflates to.
    end.chop(8);
    char trailer[8];
    qToLittleEndian<quint32>(quint32(crc), trailer);
    // The length field wraps as gzip requires: 1024 pieces give 1073741824, and 4096 pieces (4 GB)
    // give 0.
    qToLittleEndian<quint32>(quint32(quint64(pieces * piece) & 0xffffffffu), trailer + 4);
    end.append(trailer, sizeof trailer);

    HttpReply reply = text(200, body + end, type);
    return reply.header("Content-Encoding", "gzip");
}

HttpReply HttpReply::badGzip(const QByteArray &type)
{
    // A gzip header followed by bytes that are no deflate stream (a block type that does not
    // exist).
    const QByteArray body = QByteArray::fromHex("1f8b0800000000000003") + QByteArray(64, '\xff');
    return text(200, body, type).header("Content-Encoding", "gzip");
}

QList<std::pair<const char *, HttpReply>> HttpReply::cutShort(const HttpReply &whole)
{
    HttpReply byLength = whole;
    byLength.dropAfter = 128 * 1024;
    HttpReply atChunkEnd = byLength;
    atChunkEnd.transfer = Transfer::Chunked;
    // The cut at 128 KB falls exactly after the fourth 32 KB chunk. The 1000 bytes more in the
    // next variant land in the fifth, whose size line still announces 32768 bytes.
    atChunkEnd.chunkBytes = 32 * 1024;
    HttpReply insideChunk = atChunkEnd;
    insideChunk.dropAfter = 128 * 1024 + 1000;
    return {{"by its length", byLength},
            {"chunks cut at a chunk's end", atChunkEnd},
            {"chunks cut inside a chunk", insideChunk}};
}

std::optional<TestCertificate> TestCertificate::make(QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<TestCertificate> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The folder and both files go when this function returns, so the certificate and key are read
    // into memory before that.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // With the channels merged, what openssl writes to stderr is part of the error text below.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    if (!openssl.waitForStarted(10000))
        return fail(QStringLiteral("openssl could not be started"));
    // An empty result, meaning openssl still runs after 30 seconds, also differs from 0 and so
    // counts as a failure.
    if (waitForExit(openssl, 30000) != 0)
        return fail(QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll()));

    TestCertificate made;
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath);
    QFile keyFile(keyPath);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("openssl wrote no certificate or key"));
    made.certificate = certs.first();
    // The algorithm has to match the "ec" key asked for above; -nodes leaves the key unencrypted,
    // so no passphrase is needed.
    made.key = QSslKey(keyFile.readAll(), QSsl::Ec);
    if (made.key.isNull())
        return fail(QStringLiteral("the key could not be read"));
    return made;
}

QSslConfiguration TestCertificate::clientConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the whole list of authorities in this copy; the application's default configuration
    // stays as it was.
    config.setCaCertificates({certificate});
    return config;
}

// The state of one accepted socket from its first byte to its close. The reply is kept here
// because pump() and the trickle timer read it long after answer() has returned.
struct LoopbackServer::Connection
{
    QTcpSocket *socket = nullptr;
    QByteArray in;
    bool answered = false;
    HttpReply reply;
    qint64 sent = 0;  // body bytes written
    qint64 total = 0; // body bytes to write; -1 never ends
    QTimer *timer = nullptr;
};

LoopbackServer::LoopbackServer(QObject *parent)
    : QObject(parent)
{
    m_fallback = HttpReply::text(404, "not found");
}

LoopbackServer::~LoopbackServer()
{
    close();
}

bool LoopbackServer::listen(quint16 port)
{
    m_tls = false;
    return start(new QTcpServer(this), port);
}

bool LoopbackServer::listenTls(const TestCertificate &certificate, quint16 port)
{
    auto *server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate.certificate);
    config.setPrivateKey(certificate.key);
    // The client is not asked for a certificate of its own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    m_tls = true;
    return start(server, port);
}

bool LoopbackServer::start(QTcpServer *server, quint16 port)
{
    // Closing first lets a server be started again. Routes, recorded requests and the connection
    // count are kept.
    close();
    m_server = server;
    // This signal comes once the socket is in the pending queue, where accept() looks for it;
    // newConnection does not promise that for a TLS server.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::accept);
    return m_server->listen(QHostAddress::LocalHost, port);
}

void LoopbackServer::close()
{
    // The copy keeps the connections alive through the loop while m_open is already empty.
    const auto open = m_open;
    m_open.clear();
    for (const auto &connection : open) {
        if (connection->timer)
            connection->timer->stop();
        // Must come before abort(), which would otherwise emit disconnected and run the handler
        // set in accept() for a socket being torn down here.
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater();
    }
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

quint16 LoopbackServer::port() const
{
    // Zero while there is no server, so url() gives a usable address only after a successful
    // start.
    return m_server ? m_server->serverPort() : 0;
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(path));
}

void LoopbackServer::setRoute(const QByteArray &path, const HttpReply &reply)
{
    // A fixed reply is stored as a handler that returns a copy of it, so readFrom() has a single
    // table to search.
    m_handlers.insert(path, [reply](const RecordedRequest &) { return reply; });
}

void LoopbackServer::setHandler(const QByteArray &path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void LoopbackServer::setFallback(const HttpReply &reply)
{
    m_fallback = reply;
}

void LoopbackServer::accept()
{
    // One signal may stand for several waiting sockets, so the queue is emptied each time.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        ++m_connections;
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_open.append(connection);
        // The callbacks hold weak references so that leaving m_open ends the connection. A strong
        // one would let them run on with a socket that has been deleted.
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (auto c = weak.lock())
                readFrom(c);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, weak] {
            if (auto c = weak.lock())
                pump(c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
            if (auto c = weak.lock()) {
                if (c->timer)
                    c->timer->stop();
                m_open.removeAll(c);
                // Deleted later, because this runs inside a signal of that same socket.
                c->socket->deleteLater();
            }
        });
        // Bytes that came before readyRead was connected raise no new signal, so a request already
        // here is read now.
        if (socket->bytesAvailable() > 0)
            readFrom(connection);
    }
}

void LoopbackServer::readFrom(const std::shared_ptr<Connection> &connection)
{
    QTcpSocket *socket = connection->socket;
    if (connection->answered) {
        socket->readAll(); // one request per connection; the rest is ignored
        return;
    }
    connection->in += socket->readAll();
    const qsizetype headEnd = connection->in.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (connection->in.size() > kMaxRequestBytes)
            socket->abort();
        return;
    }

    RecordedRequest request;
    // Splitting at the newline leaves a carriage return on each line, which trimmed() removes.
    // "GET /a?b=1 HTTP/1.1" gives the method "GET", the target "/a?b=1" and the path "/a".
    const QList<QByteArray> lines = connection->in.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    const qsizetype query = request.target.indexOf('?');
    request.path = query < 0 ? request.target : request.target.left(query);
    // Stays 0 without a Content-Length header, so such a request is complete as soon as its head
    // is. If the header is repeated, the last one counts.
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            length = value.toLongLong();
    }
    // Checked before the length is used in the sum below or to wait for a body.
    if (length < 0 || length > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // Nothing has been recorded yet and the input is kept, so the next readyRead parses the head
    // again from the start.
    if (connection->in.size() < headEnd + 4 + length)
        return; // the body is still on its way
    request.body = connection->in.mid(headEnd + 4, length);
    // Set before the signal and the handler run: if either spins an event loop, more input would
    // otherwise parse and record the same request again.
    connection->answered = true;
    connection->in.clear();

    m_requests.append(request);
    emit requestReceived(request);
    // Looked up after the signal, so a directly connected slot can still set the route for this
    // very request. The handler is a copy, so it may replace its own route while it runs.
    const Handler handler = m_handlers.value(request.path);
    const HttpReply reply = handler ? handler(request) : m_fallback;
    if (reply.delayMs > 0) {
        std::weak_ptr<Connection> weak = connection;
        // The reply is copied into the timer's callback, and nothing is sent if the client has
        // left during the delay.
        QTimer::singleShot(reply.delayMs, this, [this, weak, reply] {
            if (auto c = weak.lock())
                answer(c, reply);
        });
    } else {
        answer(connection, reply);
    }
}

void LoopbackServer::answer(const std::shared_ptr<Connection> &connection, const HttpReply &reply)
{
    QTcpSocket *socket = connection->socket;
    connection->reply = reply;
    if (reply.transfer == HttpReply::Transfer::Drop) {
        socket->disconnectFromHost();
        return;
    }

    qint64 length = reply.body.size();
    // May be -1 for a stream without end, in which case no Content-Length is written.
    if (reply.transfer == HttpReply::Transfer::Stream)
        length = reply.body.isEmpty() ? 0 : reply.streamBytes;
    connection->total = length;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    const bool stream = reply.transfer == HttpReply::Transfer::Stream;
    // Chunked framing rules out a declared length. A stream with neither leaves the client to read
    // until the connection closes.
    if (reply.transfer == HttpReply::Transfer::Chunked || (stream && reply.streamChunked))
        head += "Transfer-Encoding: chunked\r\n";
    else if (length >= 0 && (!stream || reply.sendLength))
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "\r\n";
    socket->write(head);

    // The cut does not change the headers: Content-Length still gives the full size, which is how
    // the client can tell that the body is short.
    const qint64 limit = reply.dropAfter >= 0 ? reply.dropAfter : std::numeric_limits<qint64>::max();
    switch (reply.transfer) {
    case HttpReply::Transfer::Whole:
        socket->write(reply.body.left(limit));
        // The socket closes only after its pending bytes are written, so the reply just queued is
        // not lost.
        socket->disconnectFromHost();
        break;
    case HttpReply::Transfer::Chunked: {
        const QByteArray &body = reply.body;
        // A step of zero would keep the loop below at the same place for ever.
        const qsizetype step = std::max(1, reply.chunkBytes);
        for (qsizetype at = 0; at < body.size() && at < limit; at += step) {
            const QByteArray chunk = body.mid(at, step);
            // With a body of 10 bytes, chunkBytes 4 and dropAfter 6, the first chunk goes out
            // whole; the second announces 4 bytes but carries 2 and no line end.
            const QByteArray sent = chunk.left(limit - at);
            socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + sent
                          + (sent.size() == chunk.size() ? "\r\n" : ""));
        }
        // The zero-size chunk marks a complete body, so it is left out when the cut comes earlier.
        if (limit >= body.size())
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        break;
    }
    case HttpReply::Transfer::Trickle: {
        // Owned by the socket and deleted with it.
        connection->timer = new QTimer(socket);
        std::weak_ptr<Connection> weak = connection;
        connect(connection->timer, &QTimer::timeout, this, [weak, limit] {
            auto c = weak.lock();
            if (!c)
                return;
            const qint64 end = std::min<qint64>(c->reply.body.size(), limit);
            // Ten bytes at 4 per tick go out as 4, 4 and 2. An empty body leaves nothing to write
            // and closes at the first tick.
            const qint64 n = std::min<qint64>(std::max(1, c->reply.trickleBytes), end - c->sent);
            if (n > 0) {
                c->socket->write(c->reply.body.mid(c->sent, n));
                c->sent += n;
            }
            if (c->sent >= end) {
                c->timer->stop();
                c->socket->disconnectFromHost();
            }
        });
        connection->timer->start(std::max(1, reply.trickleMs));
        break;
    }
    case HttpReply::Transfer::Stream:
        pump(connection);
        break;
    case HttpReply::Transfer::Drop:
        break;
    }
}

void LoopbackServer::pump(const std::shared_ptr<Connection> &connection)
{
    const HttpReply &reply = connection->reply;
    // Runs after writes on every connection, whatever its reply. While an answer is delayed the
    // stored reply is still the default Whole one, so nothing is sent early.
    if (!connection->answered || reply.transfer != HttpReply::Transfer::Stream || reply.body.isEmpty())
        return;
    QTcpSocket *socket = connection->socket;
    // After disconnectFromHost() the remaining bytes still raise bytesWritten; this check keeps
    // the stream from being ended twice.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    qint64 end = connection->total < 0 ? std::numeric_limits<qint64>::max() : connection->total;
    if (reply.dropAfter >= 0)
        end = std::min(end, reply.dropAfter);
    // Tops up the socket and returns; the next bytesWritten signal calls again for more.
    while (connection->sent < end && socket->bytesToWrite() < kStreamBacklog) {
        QByteArray piece;
        const qint64 want = std::min(kStreamPiece, end - connection->sent);
        piece.reserve(want);
        // Picks up the pattern where the last piece stopped: after 65536 bytes of a 10-byte body,
        // the next piece starts at offset 6.
        qint64 at = connection->sent % reply.body.size();
        while (piece.size() < want) {
            const qint64 n = std::min<qint64>(want - piece.size(), reply.body.size() - at);
            piece.append(reply.body.constData() + at, n);
            at = 0;
        }
        // Counted before the chunk framing is added, since sent, total and dropAfter measure body
        // bytes only.
        connection->sent += piece.size();
        if (reply.streamChunked)
            piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        socket->write(piece);
    }
    if (connection->sent >= end) {
        // A stream cut by dropAfter before its total gets no closing chunk, so the client sees it
        // as incomplete.
        if (reply.streamChunked && connection->sent == connection->total)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
    }
}

} // namespace corkle::test
