/*
 * Carries one HTTP/1.1 exchange over its own TCP or TLS socket and presents it as a QNetworkReply.
 * startRequest() connects, sendRequest() writes the request, and pump() then repeats step() while
 * bytes move: socket to m_in, through the head or body parser, to m_out for the reader, by way of
 * m_coded and the Inflater when the body is compressed. m_phase decides which parser runs and is
 * shared by all of it; once it is Done, nothing moves again. A redirect goes back to
 * startRequest() with a new socket. Since slots may delete the reply, code that goes on after a
 * signal first checks a QPointer to itself.
 */
#include "update/WireReply.h"

#include "update/HttpManager.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace corkle {

namespace {

// Inflated bytes made at a time when the reader's buffer has no bound.
constexpr qint64 kStepBytes = 64 * 1024;
// A chunk's size line (with its extensions) at most.
constexpr qsizetype kMaxChunkLine = 4096;
// A compressed body is refused as a bomb once it has inflated to more than this, at more than
// kBombRatio times the compressed bytes it took: text, JSON and markup compress far less.
constexpr qint64 kBombFloor = 1024 * 1024;
constexpr qint64 kBombRatio = 100;

bool isRedirectStatus(int status)
{
    // Other 3xx codes, such as 304, are left out, so headComplete() treats them as ordinary
    // answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray verb(QNetworkAccessManager::Operation operation)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::PutOperation: return "PUT";
    // Any other operation goes out as GET, and sendsBody() agrees by giving it no body.
    default: return "GET";
    }
}

bool sendsBody(QNetworkAccessManager::Operation operation)
{
    return operation == QNetworkAccessManager::PostOperation
        || operation == QNetworkAccessManager::PutOperation;
}

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool isTls(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Header fields of the request that the exchange itself decides.
bool reservedField(const QByteArray &lowerName)
{
    // The comparison is exact, so the caller has to pass the name in lower case, as sendRequest()
    // does.
    return lowerName == "host" || lowerName == "content-length" || lowerName == "connection"
        || lowerName == "transfer-encoding" || lowerName == "keep-alive" || lowerName == "te"
        || lowerName == "upgrade" || lowerName == "proxy-connection" || lowerName == "cookie";
}

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// A non-negative decimal or hexadecimal number of at most 15 digits (anything longer is no
// length a reply could take); -1 when it is none.
qint64 parseNumber(const QByteArray &text, int base)
{
    if (text.isEmpty() || text.size() > 15)
        return -1;
    // Fifteen hexadecimal digits stay below 2^60, so the sum cannot overflow. "1a" in base 16 runs
    // 0 to 1, then 1 * 16 + 10 = 26. A sign, blank or any other character gives -1, so callers
    // trim first.
    qint64 value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * base + digit;
    }
    return value;
}

QNetworkReply::NetworkError socketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::TemporaryError: return QNetworkReply::TemporaryNetworkFailureError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

// A streaming gzip or deflate decoder that makes no more than it is given room for.
class Inflater
{
public:
    // Ok also covers a run that stopped for want of input or room; stepBody() tells these apart by
    // what moved and by whole().
    enum class Result { Ok, Error, Bomb };

    explicit Inflater(bool gzip) : m_gzip(gzip) {}
    ~Inflater()
    {
        // inflateEnd() may only be given a stream that inflateInit2() set up, and a reply can end
        // before its first compressed byte came.
        if (m_initialised)
            inflateEnd(&m_stream);
    }
    // The stream points to memory that zlib allocated; with a copy, both destructors would free
    // it.
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates `in` from `pos` on, appending at most `room` bytes to `out`; `pos` moves past
    // what was used. With nothing left to use, it gives what it still holds. `last`: no more
    // input follows.
    Result run(const QByteArray &in, qsizetype &pos, QByteArray &out, qint64 room, bool last)
    {
        while (room > 0) {
            if (m_ended) {
                if (pos >= in.size())
                    break;
                // Another gzip member may follow; what trails a deflate stream is ignored.
                if (!m_gzip) {
                    pos = in.size();
                    break;
                }
                // The reset keeps the window settings and readies the stream for the next member's
                // header. The byte counts are not reset, so the bomb test covers all members
                // together.
                inflateReset(&m_stream);
                m_ended = false;
            }
            if (!m_initialised) {
                if (pos >= in.size())
                    break;
                // In zlib's terms 15 is the largest window, 32 KiB, and the added 16 asks for a
                // gzip header and trailer.
                int windowBits = 15 + 16;
                if (!m_gzip) {
                    // "deflate" is meant to be zlib-wrapped; some servers send it bare.
                    if (in.size() - pos < 2 && !last)
                        break;
                    const auto b0 = quint8(in[pos]);
                    const auto b1 = in.size() - pos >= 2 ? quint8(in[pos + 1]) : quint8(0);
                    // A zlib header has method 8 in its low four bits and, read as one 16-bit
                    // number, is a multiple of 31: 0x78 0x9c is 30876 = 31 * 996. Negative window
                    // bits tell zlib that there is no header at all.
                    const bool wrapped = (b0 & 0x0f) == 8 && ((b0 << 8) | b1) % 31 == 0;
                    windowBits = wrapped ? 15 : -15;
                }
                if (inflateInit2(&m_stream, windowBits) != Z_OK)
                    return Result::Error;
                m_initialised = true;
            }
            const qsizetype start = out.size();
            // Working in steps of at most kStepBytes lets the bomb test below run after each one,
            // not just after a large room has been filled.
            const qint64 take = std::min<qint64>(room, kStepBytes);
            out.resize(start + take);
            // zlib counts input in 32 bits; a longer input would be used up over several passes.
            const qint64 available = std::min<qint64>(in.size() - pos, UINT_MAX);
            m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData() + pos));
            m_stream.avail_in = uInt(available);
            // The pointers are set anew on each pass, because the resize above may have moved the
            // buffer.
            m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + start);
            m_stream.avail_out = uInt(take);
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            const qint64 used = available - m_stream.avail_in;
            const qint64 made = take - m_stream.avail_out;
            out.resize(start + made);
            pos += used;
            room -= made;
            m_takenIn += used;
            m_madeOut += made;
            // Worked through: 2 MiB made from 15000 bytes is a bomb, as 100 * 15000 is less than
            // 2097152, while the same from 30000 bytes passes. Below the floor the ratio is not
            // looked at, so short, very repetitive bodies get through.
            if (m_madeOut > kBombFloor && m_madeOut > kBombRatio * m_takenIn)
                return Result::Bomb;
            if (rc == Z_STREAM_END) {
                m_ended = true;
                continue;
            }
            // Z_BUF_ERROR says only that zlib could do nothing with what it was given; the stream
            // stays usable and goes on with more input or room.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return Result::Error;
            // Neither taking nor making a byte means that only new input can help; without this
            // test the loop would spin. A pass without input is still worth a try, since zlib may
            // hold output that did not fit before.
            if (used == 0 && made == 0)
                break;
        }
        return Result::Ok;
    }

    // Whether the input so far is a whole stream (or none at all).
    bool whole() const { return m_ended || !m_initialised; }

private:
    z_stream m_stream{};
    // Both totals serve the bomb test and grow over the whole body.
    qint64 m_takenIn = 0;
    qint64 m_madeOut = 0;
    bool m_gzip;
    bool m_initialised = false;
    // Set when a stream or gzip member is complete, and cleared when further bytes follow a gzip
    // member.
    bool m_ended = false;
};

WireReply::WireReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                     QByteArray body, QNetworkRequest::RedirectPolicy policy, int transferTimeoutMs,
                     QObject *parent)
    : QNetworkReply(parent)
    , m_request(request)
    , m_operation(operation)
    , m_body(sendsBody(operation) ? std::move(body) : QByteArray())
    , m_policy(policy)
    , m_redirectsLeft(request.maximumRedirectsAllowed())
{
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, where bytes would no
    // longer count in room().
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_idle.setSingleShot(true);
    // A negative timeout becomes 0, which moving() takes as no timeout.
    m_idle.setInterval(std::max(0, transferTimeoutMs));
    connect(&m_idle, &QTimer::timeout, this, [this] {
        fail(QNetworkReply::TimeoutError, tr("Socket operation timed out"));
    });
    // Like Qt's replies, it starts on the next turn: whoever made it connects first.
    QMetaObject::invokeMethod(this, &WireReply::startRequest, Qt::QueuedConnection);
}

WireReply::~WireReply()
{
    // closeSocket() cuts the signals before it aborts, so no slot runs in a reply that is being
    // destroyed.
    closeSocket();
}

// --- The connection -----------------------------------------------------------------------------

void WireReply::startRequest()
{
    // The call was queued, so the reply may have been aborted in the meantime.
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Connecting;
    // This runs for the first request and again for each redirect, so what the earlier answer left
    // must go. A kept m_status, for one, would make stepHead() take the new status line for a
    // header field.
    m_sent = false;
    m_ended = false;
    m_sslErrors.clear();
    m_in.clear();
    m_inPos = 0;
    m_headBytes = 0;
    m_status = 0;
    m_reason.clear();
    m_fields.clear();
    m_framing = Framing::None;
    m_chunkPart = ChunkPart::Size;
    m_remaining = 0;
    m_framed = false;
    m_inflater.reset();
    m_coded.clear();
    m_codedPos = 0;

    const QUrl url = m_request.url();
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty()) {
        fail(QNetworkReply::HostNotFoundError, tr("No host name given"));
        return;
    }
    const quint16 port = quint16(url.port(defaultPort(url)));
    if (isTls(url)) {
        if (!QSslSocket::supportsSsl()) {
            fail(QNetworkReply::ProtocolUnknownError, tr("TLS is not available"));
            return;
        }
        auto *tls = new QSslSocket(this);
        QSslConfiguration configuration = m_request.sslConfiguration();
        // Certificate errors are never ignored, whatever the request's settings say.
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // HTTP/2 is not offered in the handshake, because stepHead() accepts nothing but an
        // "HTTP/1." status line.
        configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        tls->setSslConfiguration(configuration);
        // The errors are just kept for the message in socketFailed(). As nobody tells the socket
        // to ignore them, Qt ends the handshake with an error.
        connect(tls, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
        // The request waits for this signal, so nothing of it leaves before the certificate was
        // checked. A slot of encrypted() may delete the reply, which the pointer catches, or abort
        // it, which sendRequest() catches by the phase.
        connect(tls, &QSslSocket::encrypted, this, [this] {
            moving();
            setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, true);
            QPointer<WireReply> self(this);
            emit encrypted();
            if (self)
                sendRequest();
        });
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            moving();
            sendRequest();
        });
    }
    // This bounds what Qt reads ahead. When the reader is slow, the socket's buffer fills and TCP
    // holds the server back, so memory does not grow with the body.
    m_socket->setReadBufferSize(kSocketBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &WireReply::pump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &WireReply::written);
    // This signal and the next can report the same close; connectionEnded() acts on the first and
    // ignores the other by m_ended.
    connect(m_socket, &QTcpSocket::readChannelFinished, this, &WireReply::connectionEnded);
    connect(m_socket, &QTcpSocket::disconnected, this, &WireReply::connectionEnded);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &WireReply::socketFailed);
    // Starting the timeout before connecting makes it cover the name lookup, the connection and
    // the handshake too.
    moving();
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
        tls->connectToHostEncrypted(host, port, host);
    else
        m_socket->connectToHost(host, port);
}

// Something moved: the transfer timeout starts again.
void WireReply::moving()
{
    // A timer started with an interval of 0 would fire at once and end a transfer that is meant to
    // have no timeout.
    if (m_idle.interval() > 0)
        m_idle.start();
}

void WireReply::sendRequest()
{
    if (m_phase != Phase::Connecting || !m_socket)
        return;
    const QUrl url = m_request.url();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets, but the Host field needs them to keep the
    // address apart from the port: "::1" with port 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(defaultPort(url)) != defaultPort(url))
        host += ':' + QByteArray::number(url.port());

    QByteArray head = verb(m_operation) + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : m_request.rawHeaderList()) {
        const QByteArray value = m_request.rawHeader(name);
        // A line break in a name or value would end the field early and start another, so such a
        // field is left out whole, not shortened.
        if (reservedField(name.toLower()) || hasLineBreak(name) || hasLineBreak(value))
            continue;
        head += name + ": " + value + "\r\n";
    }
    // Asked for, and inflated, unless the caller asks for encodings itself.
    if (!m_request.hasRawHeader("Accept-Encoding"))
        head += "Accept-Encoding: gzip, deflate\r\n";
    // One connection serves one request. That is why the socket can be dropped after an answer or
    // a redirect, and why a body without a length can end with the connection.
    head += "Connection: close\r\n";
    if (sendsBody(m_operation))
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    head += "\r\n";
    // The phase changes before the write, because pump() parses only in Head and Body and an
    // answer may come before the body has been sent.
    m_phase = Phase::Head;
    m_socket->write(head + m_body);
    pump();
}

void WireReply::written()
{
    if (m_phase == Phase::Done || !m_socket)
        return;
    moving();
    // bytesWritten comes for each piece that goes out. The request counts as sent when nothing is
    // left to write, and m_sent then holds the signals below to one round for each connection.
    if (m_sent || m_socket->bytesToWrite() > 0)
        return;
    m_sent = true;
    QPointer<WireReply> self(this);
    if (!m_body.isEmpty())
        emit uploadProgress(m_body.size(), m_body.size());
    if (self)
        emit requestSent();
}

void WireReply::socketFailed()
{
    if (m_phase == Phase::Done || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // The server's end of the connection: the end of a body that runs to it, early otherwise.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        connectionEnded();
        return;
    }
    QString message = m_socket->errorString();
    // The socket's own text may name just the first certificate error; the ones gathered during
    // the handshake are added to it.
    for (const QSslError &sslError : std::as_const(m_sslErrors))
        message += QLatin1String("; ") + sslError.errorString();
    fail(socketError(error), message);
}

void WireReply::connectionEnded()
{
    if (m_phase == Phase::Done || m_ended)
        return;
    // The flag alone does not end the answer, since bytes may still wait in the socket. pump()
    // takes those first, and atEnd() then lets stepHead() or stepBody() judge whether the end came
    // too early. While still connecting, no answer can have begun, so that is a failure at once.
    m_ended = true;
    if (m_phase == Phase::Connecting) {
        fail(QNetworkReply::RemoteHostClosedError, tr("Connection closed"));
        return;
    }
    pump();
}

void WireReply::closeSocket()
{
    if (!m_socket)
        return;
    // The order matters: abort() can emit disconnected, so the member is cleared and the
    // connections are cut before it. The socket is deleted later because this often runs inside
    // one of its own signals.
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// --- Reading ------------------------------------------------------------------------------------

qint64 WireReply::room() const
{
    // A bound of 0 is Qt's "no limit", for which a step gets kStepBytes. With a bound of 1000 and
    // 300 bytes unread the room is 700, and it stays at 0 when the bound was lowered below what is
    // already waiting.
    const qint64 bound = readBufferSize();
    if (bound <= 0)
        return kStepBytes;
    return std::max<qint64>(0, bound - outPending());
}

qint64 WireReply::bytesAvailable() const
{
    return outPending() + QNetworkReply::bytesAvailable();
}

qint64 WireReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min(outPending(), maxSize);
    // Once the reply is done, -1 tells the reader that the end is reached; before that, 0 tells it
    // that more may come.
    if (n <= 0)
        return m_phase == Phase::Done ? -1 : 0;
    std::memcpy(data, m_out.constData() + m_outPos, size_t(n));
    m_outPos += n;
    // A partial read just moves m_outPos, so many small reads do not shift the rest of the buffer
    // each time; it is emptied when the last byte is taken.
    if (m_outPos == m_out.size()) {
        m_out.truncate(0);
        m_outPos = 0;
    }
    // Room was made: more may be taken off the socket.
    if (m_phase != Phase::Done)
        pumpSoon();
    return n;
}

void WireReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    // A larger bound can make room while the socket has nothing new to report, so no other signal
    // would set things moving again.
    pumpSoon();
}

void WireReply::sslConfigurationImplementation(QSslConfiguration &configuration) const
{
    // While it exists, the socket holds the session's details, such as the peer's certificate;
    // without one, only the request's settings are left to give.
    if (const auto *tls = qobject_cast<const QSslSocket *>(m_socket))
        configuration = tls->sslConfiguration();
    else
        configuration = m_request.sslConfiguration();
}

void WireReply::pumpSoon()
{
    // During pump() the running loop is asked for one more round. Otherwise a single call is
    // queued, however many small reads ask for it, so a read never sends signals from within
    // itself.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_pumpQueued = false;
        pump();
    }, Qt::QueuedConnection);
}

// Moves the answer along as far as the socket and the reader's room allow. Signals go out
// between steps; a slot may abort or even delete the reply.
void WireReply::pump()
{
    // Slots and the socket can call back in here. A nested run would change the buffers under the
    // step in progress, so it only leaves a note for the outer loop.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    QPointer<WireReply> self(this);
    m_pumping = true;
    while (m_phase != Phase::Done) {
        // Cleared before the step, so a wish for another round made during the step or by the
        // slots below is not lost.
        m_pumpAgain = false;
        const qint64 delivered = m_delivered;
        const bool moved = step();
        if (!self)
            return;
        // When the step delivered bytes but then failed, finished() has already gone out, and
        // readyRead() must not follow it.
        if (m_delivered > delivered && m_phase != Phase::Done) {
            emit readyRead();
            if (!self)
                return;
            emit downloadProgress(m_delivered, m_total);
            if (!self)
                return;
        }
        // The loop rests when nothing moved and no room was made; the next socket signal or
        // pumpSoon() starts it again.
        if (!moved && !m_pumpAgain)
            break;
    }
    m_pumping = false;
}

// True means that another step may get further, or that the reply has ended, which pump() sees by
// the phase; false makes pump() wait for more bytes or room.
bool WireReply::step()
{
    switch (m_phase) {
    case Phase::Head: return stepHead();
    case Phase::Body: return stepBody();
    case Phase::Connecting:
    case Phase::Done: return false;
    }
    return false;
}

bool WireReply::fill()
{
    if (!m_socket || inPending() >= kSocketBytes || m_socket->bytesAvailable() <= 0)
        return false;
    // Parsed bytes are dropped before new ones are added, so m_in holds no more than kSocketBytes
    // after the read.
    if (m_inPos > 0) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    const QByteArray got = m_socket->read(kSocketBytes - inPending());
    if (got.isEmpty())
        return false;
    m_in += got;
    moving();
    return true;
}

// The server closed the connection and everything it sent has been taken.
bool WireReply::atEnd() const
{
    return m_ended && (!m_socket || m_socket->bytesAvailable() <= 0);
}

// --- The status line and headers ----------------------------------------------------------------

WireReply::HeadLine WireReply::takeHeadLine(QByteArray &line)
{
    const qsizetype lineEnd = m_in.indexOf('\n', m_inPos);
    // An unfinished line counts against the limit as well; otherwise a line that never ends would
    // be waited for without bound.
    if (lineEnd < 0)
        return m_headBytes + inPending() > kMaxHeadBytes ? HeadLine::TooLarge : HeadLine::NeedMore;
    // The count includes the line feed and adds up over the lines of one block. It starts at 0
    // again for a new request, after an interim answer and before a chunked body's trailer.
    m_headBytes += lineEnd + 1 - m_inPos;
    if (m_headBytes > kMaxHeadBytes)
        return HeadLine::TooLarge;
    line = m_in.mid(m_inPos, lineEnd - m_inPos);
    m_inPos = lineEnd + 1;
    // A line may end in a bare line feed as well as in both characters.
    if (line.endsWith('\r'))
        line.chop(1);
    return HeadLine::Taken;
}

bool WireReply::stepHead()
{
    for (;;) {
        QByteArray line;
        const HeadLine got = takeHeadLine(line);
        if (got == HeadLine::TooLarge) {
            fail(QNetworkReply::ProtocolFailure, tr("The answer's headers are too large"));
            return true;
        }
        if (got == HeadLine::NeedMore) {
            // The socket is asked before the end is tested, so the last bytes that came before a
            // close are still parsed.
            if (fill())
                continue;
            if (atEnd()) {
                fail(QNetworkReply::RemoteHostClosedError,
                     tr("Connection closed before the answer's headers ended"));
                return true;
            }
            return false;
        }

        if (m_status == 0) {
            if (line.isEmpty())
                continue; // a stray line break before the status line
            // "HTTP/1.1 200 OK"
            const qsizetype space = line.indexOf(' ');
            const QByteArray version = line.left(space);
            // For "HTTP/1.1 200 OK" the code is "200" and the rest " OK", while "HTTP/1.1 2000"
            // fails because its rest, "0", does not start with a space. The reason may be missing.
            // The lower limit of 100 also keeps m_status from being 0, which means that no status
            // line was read yet.
            const QByteArray code = space < 0 ? QByteArray() : line.mid(space + 1, 3);
            const qint64 status = code.size() == 3 ? parseNumber(code, 10) : -1;
            const QByteArray after = space < 0 ? QByteArray() : line.mid(space + 4);
            if (!version.startsWith("HTTP/1.") || status < 100 || status > 999
                || (!after.isEmpty() && !after.startsWith(' '))) {
                fail(QNetworkReply::ProtocolFailure, tr("The answer is not HTTP"));
                return true;
            }
            m_status = int(status);
            m_reason = after.trimmed();
            continue;
        }
        if (line.isEmpty())
            return headComplete();
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // An old-style continuation of the field before.
            if (m_fields.isEmpty()) {
                fail(QNetworkReply::ProtocolFailure, tr("The answer's headers are malformed"));
                return true;
            }
            // The continuation joins the value with one space, whatever indentation it had.
            m_fields.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        // A missing colon and a colon at the very start both give an empty name. Blanks are
        // refused too, so "Content-Length : 5" fails the reply and is not taken as a length.
        if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
            fail(QNetworkReply::ProtocolFailure, tr("The answer's headers are malformed"));
            return true;
        }
        m_fields.append({name, line.mid(colon + 1).trimmed()});
    }
}

bool WireReply::headComplete()
{
    // An interim answer (100 Continue and the like): the real one follows.
    if (m_status < 200) {
        // With the status at 0 again, the next line is read as a status line, and the header limit
        // starts afresh for it.
        m_status = 0;
        m_reason.clear();
        m_fields.clear();
        m_headBytes = 0;
        return true;
    }
    // This answer's headers replace those of an earlier one (a redirect's); fields that come
    // more than once are joined as Qt joins them.
    for (const QByteArray &name : rawHeaderList())
        setRawHeader(name, QByteArray());
    QList<QByteArray> names;
    QList<QByteArray> values;
    for (const auto &[name, value] : std::as_const(m_fields)) {
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                    return i;
            }
            return qsizetype(-1);
        }();
        if (at < 0) {
            names.append(name);
            values.append(value);
        } else {
            // Two Content-Length fields of 5 become "5, 5", which chooseFraming() takes apart and
            // compares. Cookies are joined by line breaks because their dates contain commas.
            values[at] += (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
        }
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        setRawHeader(names[i], values[i]);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);

    const QByteArray location = rawHeader("Location");
    if (isRedirectStatus(m_status) && !location.isEmpty()) {
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));
        // Under the manual policy the answer goes on to the reader like any other, with the target
        // in the attribute.
        if (m_policy != QNetworkRequest::ManualRedirectPolicy)
            return redirect(location);
    } else {
        // An earlier redirect may have left its target here.
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QVariant());
    }
    // False means that the reply has already failed; returning true then just ends the step.
    if (!chooseFraming())
        return true;
    m_phase = Phase::Body;
    // The phase is set before the signal, and no member is touched after it, as a slot may delete
    // the reply; pump() finds out by its pointer.
    emit metaDataChanged();
    return true;
}

bool WireReply::redirect(const QByteArray &location)
{
    QPointer<WireReply> self(this);
    emit metaDataChanged();
    if (!self || m_phase == Phase::Done)
        return true;
    const QUrl current = m_request.url();
    const QUrl given = QUrl::fromEncoded(location);
    if (!given.isValid()) {
        fail(QNetworkReply::ProtocolUnknownError, tr("The redirect's address is not valid"));
        return true;
    }
    // With one redirect allowed, the first brings the count from 1 to 0 and the second fails here.
    if (m_redirectsLeft <= 0) {
        fail(QNetworkReply::TooManyRedirectsError, tr("Too many redirects"));
        return true;
    }
    const QUrl target = current.resolved(given);
    const QString scheme = target.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty()) {
        fail(QNetworkReply::ProtocolUnknownError, tr("The redirect leads to an unsupported address"));
        return true;
    }
    const bool lessSafe = isTls(current) && !isTls(target);
    const bool sameOrigin = current.scheme().compare(scheme, Qt::CaseInsensitive) == 0
        && current.host().compare(target.host(), Qt::CaseInsensitive) == 0
        && current.port(defaultPort(current)) == target.port(defaultPort(target));
    if ((m_policy == QNetworkRequest::NoLessSafeRedirectPolicy && lessSafe)
        || (m_policy == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin)) {
        fail(QNetworkReply::InsecureRedirectError, tr("Insecure redirect"));
        return true;
    }
    --m_redirectsLeft;
    // 301, 302 and 303 send the request on as a GET without its body; 307 and 308 as it was.
    if (m_status != 307 && m_status != 308 && m_operation != QNetworkAccessManager::HeadOperation
        && m_operation != QNetworkAccessManager::GetOperation) {
        // The content type goes with the body it described. m_operation is what later steps look
        // at, and setOperation() keeps the public value equal to it.
        m_operation = QNetworkAccessManager::GetOperation;
        m_body.clear();
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        m_request.setRawHeader("Content-Type", QByteArray());
        setOperation(m_operation);
    }
    closeSocket();
    // In this phase pump() does nothing, so the rest of the old answer is not parsed. The new
    // address is set before the signal, so slots already see it, and one of them may abort the
    // reply.
    m_phase = Phase::Connecting;
    m_request.setUrl(target);
    setUrl(target);
    emit redirected(target);
    if (!self || m_phase == Phase::Done)
        return true;
    // Queued, because this runs inside pump() and startRequest() clears the very buffers in use
    // there. False lets that loop come to rest.
    QMetaObject::invokeMethod(this, &WireReply::startRequest, Qt::QueuedConnection);
    return false;
}

// Decides how the body is delimited, and whether it is inflated on its way to the reader.
bool WireReply::chooseFraming()
{
    m_total = -1;
    // These answers have no body, whatever length they state. A HEAD answer with "Content-Length:
    // 500" would otherwise wait for 500 bytes that never come.
    const bool noBody = m_operation == QNetworkAccessManager::HeadOperation || m_status == 204
        || m_status == 304;
    const QByteArray transfer = rawHeader("Transfer-Encoding").toLower();
    const QByteArray length = rawHeader("Content-Length");
    if (noBody) {
        m_framing = Framing::None;
    } else if (!transfer.isEmpty()) {
        QList<QByteArray> codings;
        // "identity" means no coding and is passed over, which leaves the body to run to the end
        // of the connection. A list such as "gzip, chunked" is refused below, since only "chunked"
        // alone is understood.
        for (const QByteArray &coding : transfer.split(',')) {
            if (const QByteArray c = coding.trimmed(); !c.isEmpty() && c != "identity")
                codings.append(c);
        }
        if (codings.isEmpty()) {
            m_framing = Framing::Close;
        } else if (codings == QList<QByteArray>{"chunked"}) {
            m_framing = Framing::Chunked;
            // The chunks decide the length, not a length sent beside them.
            setRawHeader("Content-Length", QByteArray());
            setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        } else {
            fail(QNetworkReply::ProtocolFailure, tr("The answer's transfer coding is not supported"));
            return false;
        }
    } else if (!length.isNull()) {
        qint64 value = -1;
        // Repeated lengths were joined by headComplete(): "5, 5" gives 5, while "5, 6" or an empty
        // part fails, because the end of the body would be in doubt.
        for (const QByteArray &part : length.split(',')) {
            const qint64 one = parseNumber(part.trimmed(), 10);
            if (one < 0 || (value >= 0 && one != value)) {
                fail(QNetworkReply::ProtocolFailure, tr("The answer's Content-Length is not valid"));
                return false;
            }
            value = one;
        }
        m_framing = Framing::Length;
        m_remaining = value;
        m_total = value;
    } else {
        m_framing = Framing::Close;
    }

    const QByteArray encoding = rawHeader("Content-Encoding").trimmed().toLower();
    const bool gzip = encoding == "gzip" || encoding == "x-gzip";
    // A caller that set Accept-Encoding itself gets the body as it came, still compressed, with
    // its Content-Length in place.
    if (m_framing != Framing::None && !m_request.hasRawHeader("Accept-Encoding")
        && (gzip || encoding == "deflate")) {
        m_inflater = std::make_unique<Inflater>(gzip);
        // The reader gets the inflated body, whose length is unknown until its end.
        if (m_total >= 0)
            setAttribute(QNetworkRequest::OriginalContentLengthAttribute, m_total);
        setRawHeader("Content-Length", QByteArray());
        setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        m_total = -1;
    }
    return true;
}

// --- The body -----------------------------------------------------------------------------------

bool WireReply::stepBody()
{
    bool moved = false;
    // Inflating goes on after the last compressed byte was used, as long as the stream is not
    // whole, because zlib may still hold output that had no room.
    if (m_inflater && room() > 0
        && (m_codedPos < m_coded.size() || (m_framed && !m_inflater->whole()))) {
        if (m_outPos > 0) {
            m_out.remove(0, m_outPos);
            m_outPos = 0;
        }
        const qsizetype before = m_out.size();
        const qsizetype codedBefore = m_codedPos;
        const Inflater::Result result = m_inflater->run(m_coded, m_codedPos, m_out, room(), m_framed);
        if (result == Inflater::Result::Error) {
            fail(QNetworkReply::ProtocolFailure, tr("Decompression failed: the data is not valid"));
            return true;
        }
        if (result == Inflater::Result::Bomb) {
            fail(QNetworkReply::ProtocolFailure,
                 tr("Decompression failed: the data inflates far beyond its size"));
            return true;
        }
        // With compression, the count grows by inflated bytes, which is what makes pump() announce
        // them.
        m_delivered += m_out.size() - before;
        moved = m_out.size() > before || m_codedPos > codedBefore;
        if (m_codedPos == m_coded.size()) {
            m_coded.truncate(0);
            m_codedPos = 0;
        }
        if (!moved && m_framed && m_coded.isEmpty()) {
            fail(QNetworkReply::ProtocolFailure, tr("Decompression failed: the data ends early"));
            return true;
        }
    }
    if (m_framed) {
        if (moved)
            return true; // the reader hears of the last piece before the end
        if (m_codedPos < m_coded.size() || (m_inflater && !m_inflater->whole()))
            return false; // waiting for the reader to make room
        complete();
        return true;
    }
    // With an inflater the budget bounds the compressed bytes waiting in m_coded, at most
    // kSocketBytes, and not the reader's room. Without one the bytes go straight to m_out, so the
    // room is the limit.
    const qint64 budget = m_inflater ? kSocketBytes - (m_coded.size() - m_codedPos) : room();
    if (budget <= 0)
        return moved;
    // Input already in hand is used before more is taken from the socket. A failure may come back
    // as false, hence the look at the phase right after.
    if (deframe(budget))
        return true;
    if (m_phase == Phase::Done)
        return true;
    if (fill())
        return true;
    // Nothing more can come: only a body that runs to the end of the connection ends here.
    if (atEnd()) {
        // A body framed by the close is complete here, and the next step finishes it. With a
        // stated length or chunks the same close is an error, for instance after 60 of 100 bytes.
        if (m_framing == Framing::Close && inPending() == 0) {
            m_framed = true;
            return true;
        }
        fail(QNetworkReply::RemoteHostClosedError,
             tr("The connection closed before the end of the answer"));
        return true;
    }
    return moved;
}

void WireReply::deliver(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    // Compressed bytes are not yet counted as delivered; stepBody() counts what comes out of them.
    if (m_inflater) {
        if (m_codedPos > 0) {
            m_coded.remove(0, m_codedPos);
            m_codedPos = 0;
        }
        m_coded.append(data, size);
        return;
    }
    if (m_outPos > 0) {
        m_out.remove(0, m_outPos);
        m_outPos = 0;
    }
    m_out.append(data, size);
    m_delivered += size;
}

// Takes up to `budget` body bytes out of the raw input; true when anything moved.
bool WireReply::deframe(qint64 budget)
{
    switch (m_framing) {
    case Framing::None:
        m_framed = true;
        return true;
    case Framing::Length: {
        // With 500 bytes in hand, 300 of the body left and a budget of 200, it takes 200 and
        // leaves m_remaining at 100. Bytes past the stated length stay in m_in and never reach the
        // reader.
        const qint64 n = std::min({inPending(), m_remaining, budget});
        deliver(m_in.constData() + m_inPos, n);
        m_inPos += n;
        m_remaining -= n;
        // A stated length of 0 ends the body here without any input.
        if (m_remaining == 0)
            m_framed = true;
        return n > 0 || m_framed;
    }
    case Framing::Close: {
        const qint64 n = std::min(inPending(), budget);
        deliver(m_in.constData() + m_inPos, n);
        m_inPos += n;
        // This framing never sets m_framed itself; stepBody() does so once the connection has
        // ended and m_in is used up.
        return n > 0;
    }
    case Framing::Chunked:
        return deframeChunked(budget);
    }
    return false;
}

bool WireReply::deframeChunked(qint64 budget)
{
    bool moved = false;
    // m_chunkPart and m_remaining keep the place between calls, so a chunk may be split at any
    // byte. "5;x", "hello", "0" and an empty line, each with its line end, pass through Size,
    // Data, DataEnd, Size and Trailer, and deliver the five bytes.
    while (m_phase != Phase::Done && !m_framed) {
        switch (m_chunkPart) {
        case ChunkPart::Size: {
            const qsizetype lineEnd = m_in.indexOf('\n', m_inPos);
            if (lineEnd < 0) {
                if (inPending() > kMaxChunkLine)
                    fail(QNetworkReply::ProtocolFailure, tr("A chunk's size line is too long"));
                return moved;
            }
            QByteArray line = m_in.mid(m_inPos, lineEnd - m_inPos);
            m_inPos = lineEnd + 1;
            moved = true;
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line.truncate(semicolon); // chunk extensions are not used
            const qint64 size = parseNumber(line.trimmed(), 16);
            if (size < 0) {
                fail(QNetworkReply::ProtocolFailure, tr("A chunk's size is not valid"));
                return true;
            }
            m_remaining = size;
            // A chunk of size 0 is the last one and has no data, so the trailer follows directly.
            m_chunkPart = size == 0 ? ChunkPart::Trailer : ChunkPart::Data;
            m_headBytes = 0;
            break;
        }
        case ChunkPart::Data: {
            const qint64 n = std::min({inPending(), m_remaining, budget});
            // m_remaining is above 0 in this state, so getting nothing means that the input or the
            // budget is used up.
            if (n <= 0)
                return moved;
            deliver(m_in.constData() + m_inPos, n);
            m_inPos += n;
            m_remaining -= n;
            budget -= n;
            moved = true;
            if (m_remaining == 0)
                m_chunkPart = ChunkPart::DataEnd;
            break;
        }
        case ChunkPart::DataEnd: {
            if (inPending() < 1)
                return moved;
            const char first = m_in[m_inPos];
            if (first == '\r') {
                // Neither character is taken until both are there, so the next call starts from
                // the same place.
                if (inPending() < 2)
                    return moved;
                if (m_in[m_inPos + 1] != '\n') {
                    fail(QNetworkReply::ProtocolFailure, tr("A chunk does not end where its size says"));
                    return true;
                }
                m_inPos += 2;
            } else if (first == '\n') {
                m_inPos += 1;
            } else {
                fail(QNetworkReply::ProtocolFailure, tr("A chunk does not end where its size says"));
                return true;
            }
            m_chunkPart = ChunkPart::Size;
            moved = true;
            break;
        }
        case ChunkPart::Trailer: {
            // Trailer fields, then an empty line; they are read and left aside.
            QByteArray line;
            const HeadLine got = takeHeadLine(line);
            if (got == HeadLine::TooLarge) {
                fail(QNetworkReply::ProtocolFailure, tr("The answer's trailer is too large"));
                return true;
            }
            if (got == HeadLine::NeedMore)
                return moved;
            moved = true;
            if (line.isEmpty())
                m_framed = true;
            break;
        }
        }
    }
    return moved;
}

// --- The end ------------------------------------------------------------------------------------

void WireReply::complete()
{
    // Done comes before any signal, so a slot that calls abort() changes nothing. What is left in
    // m_out stays readable after finished().
    m_phase = Phase::Done;
    m_idle.stop();
    closeSocket();
    QPointer<WireReply> self(this);
    // A 4xx or 5xx answer is an error once its whole body has come, as with Qt's replies.
    if (const NetworkError error = HttpManager::statusError(m_status); error != NoError) {
        setError(error, tr("Error transferring %1 - server replied: %2")
                            .arg(url().toString(), QString::fromLatin1(m_reason)));
        emit errorOccurred(error);
        if (!self)
            return;
    }
    setFinished(true);
    // The total is known by now, even for a body that came without a length, so both numbers are
    // the same.
    emit downloadProgress(m_delivered, m_delivered);
    if (!self)
        return;
    emit readChannelFinished();
    if (self)
        emit finished();
}

void WireReply::fail(QNetworkReply::NetworkError error, const QString &message)
{
    // The first outcome stands: a second failure, or one after complete(), changes nothing and
    // sends no signals.
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_idle.stop();
    // The socket is dropped before the signals, so slots meet a reply that is already at rest.
    // Bytes delivered earlier stay readable here; abort() is the one that clears them.
    closeSocket();
    setError(error, message);
    QPointer<WireReply> self(this);
    emit errorOccurred(error);
    if (!self)
        return;
    setFinished(true);
    emit readChannelFinished();
    if (self)
        emit finished();
}

void WireReply::abort()
{
    if (m_phase == Phase::Done)
        return;
    // What was not read is dropped with the transfer.
    m_out.clear();
    m_outPos = 0;
    // The buffer is emptied before this call, so slots run by its signals find nothing left to
    // read.
    fail(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
}

void WireReply::close()
{
    // A transfer still running ends as canceled, with its signals; for a finished one this does
    // nothing, and just the device is closed.
    abort();
    QNetworkReply::close();
}

} // namespace corkle
