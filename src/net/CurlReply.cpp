#include "net/CurlReply.h"

#include "net/CurlMulti.h"
#include "net/HttpManager.h"
#include "net/Inflater.h"

#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace corkle {

namespace {

// Inflated bytes made at a time when the reader's buffer has no bound.
constexpr qint64 kStepBytes = 64 * 1024;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
    return lowerName == "host" || lowerName == "content-length" || lowerName == "connection"
        || lowerName == "transfer-encoding" || lowerName == "keep-alive" || lowerName == "te"
        || lowerName == "upgrade" || lowerName == "proxy-connection" || lowerName == "cookie"
        || lowerName == "expect";
}

// Header fields that go on with a request to another origin; credentials and anything
// particular to the first server do not.
bool travelsAcrossOrigins(const QByteArray &lowerName)
{
    return lowerName == "user-agent" || lowerName == "accept" || lowerName == "accept-language"
        || lowerName == "content-type";
}

bool hasControl(const QByteArray &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7f;
    });
}

// One or more copies of the same decimal number, separated by commas.
bool validLength(const QByteArray &value)
{
    QByteArray first;
    for (const QByteArray &part : value.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 15
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (!first.isEmpty() && digits != first)
            return false;
        first = digits;
    }
    return true;
}

QNetworkReply::NetworkError errorOf(CURLcode code, const char *message)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return QNetworkReply::TimeoutError;
    case CURLE_COULDNT_RESOLVE_HOST: return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY: return QNetworkReply::ProxyNotFoundError;
    case CURLE_COULDNT_CONNECT: return QNetworkReply::ConnectionRefusedError;
    case CURLE_PROXY: return QNetworkReply::ProxyConnectionRefusedError;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return QNetworkReply::RemoteHostClosedError;
    case CURLE_RECV_ERROR:
        // Broken chunks are reported as a receive error too.
        return std::strstr(message, "chunk") ? QNetworkReply::ProtocolFailure
                                             : QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return QNetworkReply::SslHandshakeFailedError;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_OUT_OF_MEMORY: // a header line past curl's own limit
        return QNetworkReply::ProtocolFailure;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// Whether the environment names a proxy for the address's scheme, as curl reads it:
// <scheme>_proxy in lower case (in upper case too, save HTTP_PROXY), else all_proxy or
// ALL_PROXY; an empty one names none.
bool proxyNamed(const QUrl &url)
{
    const QByteArray name = url.scheme().toLower().toLatin1() + "_proxy";
    if (!qEnvironmentVariableIsEmpty(name.constData()))
        return true;
    if (name != "http_proxy" && !qEnvironmentVariableIsEmpty(name.toUpper().constData()))
        return true;
    return !qEnvironmentVariableIsEmpty("all_proxy") || !qEnvironmentVariableIsEmpty("ALL_PROXY");
}

// curl says which host it could not reach ("Failed to connect to <host> port <port> after
// ..."): the proxy's when one was used, else the server's, named as curl was given it (a
// name in its ASCII form). With a proxy named for the address, a failure that names another
// host or port than the server's was the proxy's; without one, never (no_proxy may also have
// sent the request straight to the server).
bool proxyUnreachable(const char *message, const QUrl &url)
{
    static constexpr QByteArrayView prefix = "Failed to connect to ";
    const QByteArrayView text(message);
    if (!text.startsWith(prefix) || !proxyNamed(url))
        return false;
    const QByteArrayView rest = text.sliced(prefix.size());
    const qsizetype portAt = rest.indexOf(" port ");
    if (portAt <= 0)
        return false;
    const QByteArrayView host = rest.first(portAt);
    QByteArrayView port = rest.sliced(portAt + 6);
    port = port.first(std::max<qsizetype>(0, port.indexOf(' ')));
    return host.compare(url.host(QUrl::EncodeUnicode).toUtf8(), Qt::CaseInsensitive) != 0
        || port.toInt() != url.port(defaultPort(url));
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes that may not stand raw in an address, outside escapes.
bool unsafeInAddress(char c)
{
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`'
        || c == '{' || c == '|' || c == '}';
}

// Whether a redirect's Location leads on. An empty one names no address, and one that is only
// a fragment names the one just asked: neither is followed, the redirect is the answer. One
// with a control byte goes on to be refused, whatever it holds.
bool leadsOn(const QByteArray &location)
{
    if (location.isEmpty())
        return false;
    return !location.startsWith('#') || hasControl(location) || location.contains('\t');
}

// A path or query of a redirect's address as it is sent: its bytes as they came, as curl sends
// them. Every escape stays as it is (QUrl would make "%41" an "A"), and so does a "%" that
// starts no escape, never joined with what follows it; each byte outside ASCII is escaped on
// its own, whether or not it is part of UTF-8, and so are the bytes that may not stand raw
// (curl sends all of those but the space raw). With `lonePercent` a "%" that starts no escape
// is written "%25", as QUrl holds it.
QByteArray addressBytes(QByteArrayView part, QByteArrayView lonePercent = "%")
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(part.size() + 16);
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%' && !(i + 2 < part.size() && isHexDigit(part[i + 1]) && isHexDigit(part[i + 2]))) {
            out += lonePercent;
        } else if (unsafeInAddress(c) || uchar(c) >= 0x80) {
            out += '%';
            out += hex[uchar(c) >> 4];
            out += hex[uchar(c) & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// An address, or a reference to one, taken apart on its bytes as RFC 3986 does (appendix B,
// with a scheme's own letters); its fragment is left out. Nothing in it is decoded.
struct AddressParts
{
    QByteArray scheme;
    QByteArray authority;
    QByteArray path;
    QByteArray query;
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
};

AddressParts partsOf(QByteArrayView text)
{
    AddressParts parts;
    if (const qsizetype hash = text.indexOf('#'); hash >= 0)
        text = text.first(hash);
    if (const qsizetype mark = text.indexOf('?'); mark >= 0) {
        parts.hasQuery = true;
        parts.query = text.sliced(mark + 1).toByteArray();
        text = text.first(mark);
    }
    // A scheme: a letter, then letters, digits, "+", "-" or ".", up to a ":".
    qsizetype end = 0;
    while (end < text.size()
           && (isAsciiLetter(text[end]) || (end > 0 && ((text[end] >= '0' && text[end] <= '9')
                                                        || text[end] == '+' || text[end] == '-' || text[end] == '.'))))
        ++end;
    if (end > 0 && end < text.size() && text[end] == ':') {
        parts.hasScheme = true;
        parts.scheme = text.first(end).toByteArray();
        text = text.sliced(end + 1);
    }
    if (text.startsWith("//")) {
        text = text.sliced(2);
        const qsizetype slash = text.indexOf('/');
        const qsizetype length = slash < 0 ? text.size() : slash;
        parts.hasAuthority = true;
        parts.authority = text.first(length).toByteArray();
        text = text.sliced(length);
    }
    parts.path = text.toByteArray();
    return parts;
}

// A path with its "." and ".." segments taken out (RFC 3986, 5.2.4).
QByteArray withoutDotSegments(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    const auto dropLastSegment = [&out] { out.truncate(std::max<qsizetype>(0, out.lastIndexOf('/'))); };
    while (!in.isEmpty()) {
        if (in.startsWith("../")) {
            in = in.sliced(3);
        } else if (in.startsWith("./") || in.startsWith("/./")) {
            in = in.sliced(2);
        } else if (in == QByteArrayView("/.")) {
            in = "/";
        } else if (in.startsWith("/../")) {
            in = in.sliced(3);
            dropLastSegment();
        } else if (in == QByteArrayView("/..")) {
            in = "/";
            dropLastSegment();
        } else if (in == QByteArrayView(".") || in == QByteArrayView("..")) {
            in = {};
        } else {
            const qsizetype next = in.indexOf('/', 1);
            const qsizetype length = next < 0 ? in.size() : next;
            out += in.first(length);
            in = in.sliced(length);
        }
    }
    return out;
}

// `reference` resolved against the absolute address `base` (RFC 3986, 5.2.2), on their bytes.
AddressParts resolvedAgainst(const AddressParts &base, const AddressParts &reference)
{
    AddressParts target = reference;
    if (reference.hasScheme || reference.hasAuthority) {
        if (!reference.hasScheme) {
            target.hasScheme = base.hasScheme;
            target.scheme = base.scheme;
        }
        target.path = withoutDotSegments(reference.path);
        return target;
    }
    target.hasScheme = base.hasScheme;
    target.scheme = base.scheme;
    target.hasAuthority = base.hasAuthority;
    target.authority = base.authority;
    if (reference.path.isEmpty()) {
        target.path = base.path;
        if (!reference.hasQuery) {
            target.hasQuery = base.hasQuery;
            target.query = base.query;
        }
    } else if (reference.path.startsWith('/')) {
        target.path = withoutDotSegments(reference.path);
    } else if (base.hasAuthority && base.path.isEmpty()) {
        target.path = withoutDotSegments("/" + reference.path);
    } else {
        target.path = withoutDotSegments(base.path.first(base.path.lastIndexOf('/') + 1) + reference.path);
    }
    return target;
}

} // namespace

CurlReply::CurlReply(std::shared_ptr<CurlMulti> multi, QNetworkAccessManager::Operation operation,
                     const QNetworkRequest &request, QByteArray body,
                     QNetworkRequest::RedirectPolicy policy, int deadlineMs, int idleSeconds,
                     QObject *parent)
    : QNetworkReply(parent)
    , m_multi(std::move(multi))
    , m_request(request)
    , m_address(request.url().toEncoded(QUrl::RemoveFragment))
    , m_operation(operation)
    , m_body(sendsBody(operation) ? std::move(body) : QByteArray())
    , m_policy(policy)
    , m_redirectsLeft(request.maximumRedirectsAllowed())
    , m_deadline(deadlineMs > 0 ? QDeadlineTimer(deadlineMs) : QDeadlineTimer(QDeadlineTimer::Forever))
    , m_idleSeconds(std::max(1, idleSeconds))
    , m_decode(!request.hasRawHeader("Accept-Encoding"))
{
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Like Qt's replies, it starts on the next turn: whoever made it connects first.
    QMetaObject::invokeMethod(this, &CurlReply::start, Qt::QueuedConnection);
}

CurlReply::~CurlReply()
{
    release();
}

// --- The transfer ------------------------------------------------------------------------------

void CurlReply::start()
{
    if (m_done)
        return;
    const qint64 left = m_deadline.remainingTime();
    if (left == 0) {
        fail(TimeoutError, tr("Operation timed out"));
        return;
    }
    if (HttpManager::neverResolves(m_request.url())) {
        fail(HostNotFoundError, tr("Host %1 not found").arg(m_request.url().host()));
        return;
    }
    m_headBytes = 0;
    m_status = 0;
    m_reason.clear();
    m_http2 = false;
    m_head.clear();
    m_merged.clear();
    m_answered = false;
    m_headReady = false;
    m_followRedirect = false;
    m_encoded = false;
    m_inflater.reset();
    m_coded.clear();
    m_codedPos = 0;
    m_ending = false;
    m_toldSent = false;
    m_toldHead = false;
    m_paused = false;
    m_errorText[0] = '\0';

    m_easy = curl_easy_init();
    if (!m_easy) {
        fail(UnknownNetworkError, tr("Out of memory"));
        return;
    }
    CURL *easy = m_easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A few KB per read: one turn of the event loop takes little of a flood of header lines.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 4096L);
    curl_easy_setopt(easy, CURLOPT_URL, m_address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, by the request's policy.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlReply::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlReply::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // A proxy's own answer to CONNECT is not the server's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Peers are always verified, whatever the request's configuration says. Certificate
    // authorities it names are the only ones trusted; without any, the system's are.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (isTls(m_request.url()) && !m_authoritiesKnown) {
        m_authoritiesKnown = true;
        for (const QSslCertificate &certificate : m_request.sslConfiguration().caCertificates())
            m_caPem += certificate.toPem();
    }
    if (!m_caPem.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_blob blob{m_caPem.data(), size_t(m_caPem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    } else if (curl_version_info(CURLVERSION_NOW)->cainfo) {
        // The system's authorities from its bundle alone: curl reads it once and keeps it for
        // every later connection of this manager (a folder of them would be searched again for
        // each one).
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (m_deadline.isForever()) {
        // No total: a link that goes quiet (under a byte a second for the idle limit, or no
        // connection by then) ends the transfer. A transfer paused for its reader is not quiet.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(m_idleSeconds));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(m_idleSeconds));
    } else {
        // The whole exchange, redirects included, has one deadline, and it is the only bound.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(left));
    }
    if (m_decode) {
        // Asked for here, inflated by the reply itself.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }

    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    for (const QByteArray &name : m_request.rawHeaderList()) {
        const QByteArray value = m_request.rawHeader(name);
        if (reservedField(name.toLower()) || hasControl(name) || hasControl(value) || name.contains(':'))
            continue;
        // "Name;" sends a field with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        m_headers = curl_slist_append(m_headers, line.constData());
    }
    // The body goes with the request, not after an interim answer.
    m_headers = curl_slist_append(m_headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);

    switch (m_operation) {
    case QNetworkAccessManager::HeadOperation:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case QNetworkAccessManager::PostOperation:
    case QNetworkAccessManager::PutOperation:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.constData());
        if (m_operation == QNetworkAccessManager::PutOperation)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        // Sent once, on a connection of its own. On a reused one curl sends a request again
        // when no byte of an answer came before the connection ended, however long the server
        // took: a server that took the request and then failed would get it twice.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        break;
    default:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    }
    if (!m_multi->add(easy)) {
        curl_easy_cleanup(easy);
        m_easy = nullptr;
        fail(UnknownNetworkError, tr("The transfer could not start"));
    }
}

void CurlReply::release()
{
    if (m_easy) {
        CURL *easy = std::exchange(m_easy, nullptr);
        m_multi->remove(easy);
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    m_paused = false;
}

// --- Inside curl's calls: gather, never emit ---------------------------------------------------

size_t CurlReply::onHeader(char *data, size_t size, size_t count, void *self)
{
    return static_cast<CurlReply *>(self)->headerLine(data, size * count);
}

size_t CurlReply::onBody(char *data, size_t size, size_t count, void *self)
{
    return static_cast<CurlReply *>(self)->body(data, size * count);
}

void CurlReply::refuse(NetworkError error, const QString &message)
{
    if (m_refusal == NoError) {
        m_refusal = error;
        m_refusalMessage = message;
    }
}

size_t CurlReply::headerLine(const char *data, size_t size)
{
    if (m_done || m_refusal != NoError)
        return 0;
    if (!m_answered) {
        m_answered = true;
        m_multi->touched(this);
    }
    m_headBytes += qint64(size);
    m_headBytesInAll += qint64(size);
    if (m_headBytes > kMaxHeadBytes || m_headBytesInAll > kMaxHeadBytesInAll) {
        refuse(ProtocolFailure, tr("The answer's headers are too large"));
        return 0;
    }
    // A chunked body's trailer: read and left aside.
    if (m_headReady)
        return size;
    // Lines are kept as they came and taken apart once the block has ended: a flood of short
    // lines costs one append each.
    if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // "HTTP/1.1 200 OK", "HTTP/2 200"
        const QByteArrayView line = QByteArrayView(data, qsizetype(size)).trimmed();
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        const int status = space < 0 ? 0 : line.sliced(space + 1).first(std::min<qsizetype>(3, line.size() - space - 1)).toInt(&ok);
        if (!ok || status < 100 || status > 999) {
            refuse(ProtocolFailure, tr("The answer is not HTTP"));
            return 0;
        }
        m_status = status;
        m_reason = space + 4 < line.size() ? line.sliced(space + 4).trimmed().toByteArray() : QByteArray();
        m_http2 = line.startsWith("HTTP/2");
        m_head.clear();
        return size;
    }
    if (m_status == 0) {
        refuse(ProtocolFailure, tr("The answer is not HTTP"));
        return 0;
    }
    if (data[0] == '\n' || (size == 2 && data[0] == '\r' && data[1] == '\n')) {
        // An interim answer (100 Continue, 102 and the like): the real one follows, and its
        // headers count with the interim ones.
        if (m_status < 200) {
            // Nothing asks for another protocol: what follows a switch is never the body.
            if (m_status == 101) {
                refuse(ProtocolFailure, tr("The server switched protocols unasked"));
                return 0;
            }
            m_status = 0;
            m_head.clear();
            return size;
        }
        return headComplete() ? size : 0;
    }
    m_head.append(data, qsizetype(size));
    return size;
}

// The final answer's headers are all there: they are taken apart, fields that come more than
// once are joined as Qt joins them, and the answer is checked before its body is read.
bool CurlReply::headComplete()
{
    QHash<QByteArray, qsizetype> at;
    QByteArray lower;
    qsizetype last = -1;
    const char *p = m_head.constData();
    const char *const end = p + m_head.size();
    while (p < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const QByteArrayView line = QByteArrayView(p, lineEnd - p).trimmed();
        const bool folded = *p == ' ' || *p == '\t';
        p = lineEnd + 1;
        if (line.isEmpty())
            continue;
        if (folded) {
            // An old-style continuation of the field before.
            if (last < 0) {
                refuse(ProtocolFailure, tr("The answer's headers are malformed"));
                return false;
            }
            m_merged[last].second.append(' ').append(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = colon > 0 ? line.first(colon) : QByteArrayView();
        if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
            refuse(ProtocolFailure, tr("The answer's headers are malformed"));
            return false;
        }
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        lower.resize(name.size());
        for (qsizetype i = 0; i < name.size(); ++i)
            lower[i] = char(std::tolower(uchar(name[i])));
        const auto known = at.constFind(lower);
        if (known == at.constEnd()) {
            last = m_merged.size();
            at.insert(lower, last);
            m_merged.append({name.toByteArray(), value.toByteArray()});
            if (m_merged.size() > kMaxHeaderFields) {
                refuse(ProtocolFailure, tr("The answer has too many header fields"));
                return false;
            }
        } else {
            last = *known;
            m_merged[last].second.append(lower == "set-cookie" ? "\n" : ", ").append(value);
        }
    }
    m_head.clear();
    m_headBytes = 0; // the trailer has a limit of its own
    m_headReady = true;
    m_multi->touched(this);
    if (isRedirectStatus(m_status) && leadsOn(field("location"))
        && m_policy != QNetworkRequest::ManualRedirectPolicy) {
        // Followed (or refused) once curl has returned. Its body is read and dropped, so that
        // the connection stays open for the next request; a longer one than
        // kMaxRedirectBodyBytes ends the transfer there.
        m_followRedirect = true;
        m_redirectBodyBytes = 0;
        return true;
    }
    const QByteArray length = field("content-length");
    if (!length.isNull() && field("transfer-encoding").isNull() && !validLength(length)) {
        refuse(ProtocolFailure, tr("The answer's Content-Length is not valid"));
        return false;
    }
    // The codings to undo: the transfer codings besides chunked (curl takes chunks apart),
    // which are never the caller's, and the content codings when this reply decodes them.
    // One gzip or deflate layer is inflated; anything else fails, never passes raw.
    QList<QByteArray> codings;
    const auto gather = [&codings](const QByteArray &list, bool transfer) {
        for (const QByteArray &part : list.toLower().split(',')) {
            const QByteArray name = part.trimmed();
            if (!name.isEmpty() && name != "identity" && !(transfer && name == "chunked"))
                codings.append(name);
        }
    };
    gather(field("transfer-encoding"), true);
    if (m_decode)
        gather(field("content-encoding"), false);
    if (codings.size() > 1
        || (codings.size() == 1 && codings[0] != "gzip" && codings[0] != "x-gzip" && codings[0] != "deflate")) {
        refuse(ProtocolFailure, tr("The answer's encoding is not supported"));
        return false;
    }
    m_encoded = !codings.isEmpty();
    if (m_encoded)
        m_inflater = std::make_unique<Inflater>(codings[0] != "deflate", m_request.decompressedSafetyCheckThreshold());
    return true;
}

QByteArray CurlReply::field(const char *lowerName) const
{
    for (const auto &[name, value] : m_merged) {
        if (name.compare(lowerName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

size_t CurlReply::body(const char *data, size_t size)
{
    if (m_done || m_refusal != NoError)
        return 0;
    // No body byte is passed on before the final answer's headers.
    if (!m_headReady) {
        refuse(ProtocolFailure, tr("The answer's body came before its headers"));
        return 0;
    }
    if (m_followRedirect) {
        m_redirectBodyBytes += qint64(size);
        return m_redirectBodyBytes <= kMaxRedirectBodyBytes ? size : 0;
    }
    if (m_inflater) {
        // The last piece is still being inflated, or the reader's buffer is full: curl holds
        // this piece until resume().
        if (m_codedPos < m_coded.size() || room() <= 0) {
            m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        m_coded.append(data, qsizetype(size));
        return inflateSome() ? size : 0;
    }
    const qint64 bound = readBufferSize();
    if (bound > 0 && pending() > 0 && pending() + qint64(size) > bound) {
        m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    compactOut();
    m_out.append(data, qsizetype(size));
    m_delivered += qint64(size);
    m_multi->touched(this);
    return size;
}

qint64 CurlReply::room() const
{
    const qint64 bound = readBufferSize();
    if (bound > 0)
        return std::max<qint64>(0, bound - pending());
    // No bound: the reader may take the body only at its end, so what it has not read stays;
    // one turn of the event loop inflates kStepBytes at most, and the next goes on.
    return std::max<qint64>(0, kStepBytes - (m_delivered - m_told));
}

void CurlReply::compactOut()
{
    if (m_outPos > 0 && m_outPos >= m_out.size() / 2) {
        m_out.remove(0, m_outPos);
        m_outPos = 0;
    }
}

bool CurlReply::inflateSome()
{
    compactOut();
    const qint64 before = m_out.size();
    const Inflater::Result result = m_inflater->run(m_coded, m_codedPos, m_out, room(), m_ending);
    if (m_codedPos >= m_coded.size()) {
        m_coded.clear();
        m_codedPos = 0;
    }
    if (const qint64 made = m_out.size() - before; made > 0) {
        m_delivered += made;
        m_multi->touched(this);
    }
    if (result == Inflater::Result::Bomb)
        refuse(ProtocolFailure, tr("The answer inflates like a bomb"));
    else if (result == Inflater::Result::Error)
        refuse(ProtocolFailure, tr("The answer cannot be inflated"));
    return result == Inflater::Result::Ok;
}

// --- Outside curl's calls: tell --------------------------------------------------------------

// Room was made: what waits is inflated, and a paused transfer goes on once a piece fits.
void CurlReply::resume()
{
    if (m_done)
        return;
    if (m_inflater && m_codedPos < m_coded.size()) {
        if (room() <= 0)
            return;
        if (!inflateSome()) {
            QPointer<CurlReply> self(this);
            tell();
            if (self && !m_done)
                fail(m_refusal, m_refusalMessage);
            return;
        }
        if (m_codedPos < m_coded.size())
            return;
        if (m_ending) {
            QPointer<CurlReply> self(this);
            tell();
            if (self && !m_done)
                finishWhole();
            return;
        }
    }
    const qint64 bound = readBufferSize();
    const bool fits = m_inflater ? room() > 0
                                 : pending() == 0 || bound <= 0 || pending() + CURL_MAX_WRITE_SIZE <= bound;
    if (m_paused && m_easy && fits) {
        m_paused = false;
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
}

void CurlReply::tell()
{
    if (m_done)
        return;
    QPointer<CurlReply> self(this);
    if (m_answered && !m_toldSent) {
        m_toldSent = true;
        if (isTls(m_request.url())) {
            setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, true);
            emit encrypted();
            if (!self || m_done)
                return;
        }
        if (!m_body.isEmpty()) {
            emit uploadProgress(m_body.size(), m_body.size());
            if (!self || m_done)
                return;
        }
        emit requestSent();
        if (!self || m_done)
            return;
    }
    if (m_headReady && !m_toldHead && !m_followRedirect && m_refusal == NoError) {
        m_toldHead = true;
        applyHead();
        emit metaDataChanged();
        if (!self || m_done)
            return;
    }
    if (m_delivered > m_told) {
        m_told = m_delivered;
        emit readyRead();
        if (!self || m_done)
            return;
        emit downloadProgress(m_delivered, m_total);
        if (!self || m_done)
            return;
    }
    // Inflating goes on by itself while there is room, whether or not the reader reads now.
    if (m_inflater && (m_paused || m_codedPos < m_coded.size()) && room() > 0)
        m_multi->resumeSoon(this);
}

void CurlReply::applyHead()
{
    // This answer's headers replace those of an earlier one (a redirect's).
    for (const QByteArray &name : rawHeaderList())
        setRawHeader(name, QByteArray());
    for (const auto &[name, value] : std::as_const(m_merged))
        setRawHeader(name, value);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, m_http2);
    const QByteArray location = field("location");
    if (isRedirectStatus(m_status) && !location.isNull())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location, QUrl::TolerantMode));
    else
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QVariant());
    bool known = false;
    const qint64 length = field("content-length").toLongLong(&known);
    m_total = known && field("transfer-encoding").isNull() ? length : -1;
    if (m_encoded) {
        // The reader gets the inflated body, whose length is unknown until its end.
        if (m_total >= 0)
            setAttribute(QNetworkRequest::OriginalContentLengthAttribute, m_total);
        m_total = -1;
        setRawHeader("Content-Length", QByteArray());
        setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    }
}

void CurlReply::transferDone(CURLcode code)
{
    if (m_done)
        return;
    const QString message = QString::fromUtf8(m_errorText[0] ? m_errorText : curl_easy_strerror(code));
    // A proxy that refused the tunnel to the server.
    long tunnelStatus = 0;
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
    release();
    if (m_followRedirect) {
        redirect();
        return;
    }
    if (m_refusal != NoError) {
        if (m_headReady && !m_toldHead)
            applyHead();
        fail(m_refusal, m_refusalMessage);
        return;
    }
    if (code != CURLE_OK) {
        if (m_headReady && !m_toldHead)
            applyHead();
        NetworkError error = errorOf(code, m_errorText);
        if (tunnelStatus == 407)
            error = ProxyAuthenticationRequiredError;
        else if (tunnelStatus >= 300)
            error = ProxyConnectionRefusedError;
        else if (code == CURLE_COULDNT_CONNECT && proxyUnreachable(m_errorText, m_request.url()))
            error = ProxyConnectionRefusedError;
        fail(error, message);
        return;
    }
    if (!m_headReady) {
        fail(RemoteHostClosedError, tr("Connection closed before the answer's headers ended"));
        return;
    }
    if (!m_toldHead) {
        // A head-only answer: told now.
        QPointer<CurlReply> self(this);
        m_toldHead = true;
        applyHead();
        emit metaDataChanged();
        if (!self || m_done)
            return;
    }
    // What came last is inflated as the reader makes room.
    if (m_inflater && m_codedPos < m_coded.size()) {
        m_ending = true;
        m_multi->resumeSoon(this);
        return;
    }
    finishWhole();
}

void CurlReply::finishWhole()
{
    if (m_inflater && !m_inflater->whole()) {
        fail(ProtocolFailure, tr("The answer's compressed body ends early"));
        return;
    }
    complete();
}

void CurlReply::redirect()
{
    QPointer<CurlReply> self(this);
    applyHead();
    emit metaDataChanged();
    if (!self || m_done)
        return;
    const QUrl current = m_request.url();
    const QByteArray location = field("location");
    if (hasControl(location) || location.contains('\t')) {
        fail(ProtocolUnknownError, tr("The redirect's address is not valid"));
        return;
    }
    // Resolved against the address sent now, on the bytes of both. The scheme and authority
    // are taken as QUrl reads them (a host name in Unicode is sent in its ASCII form); the path
    // and query go as they came. The reply shows the target as QUrl can hold it, a lone
    // percent sign as "%25".
    const AddressParts to = resolvedAgainst(partsOf(m_address), partsOf(location));
    QByteArray rest = to.path;
    if (to.hasQuery)
        rest += '?' + to.query;
    const QByteArray origin = to.scheme + ':' + (to.hasAuthority ? "//" + to.authority : QByteArray());
    const QUrl target = QUrl::fromEncoded(origin + addressBytes(rest, "%25"), QUrl::StrictMode);
    if (!target.isValid()) {
        fail(ProtocolUnknownError, tr("The redirect's address is not valid"));
        return;
    }
    if (m_redirectsLeft <= 0) {
        fail(TooManyRedirectsError, tr("Too many redirects"));
        return;
    }
    const QString scheme = target.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty()) {
        fail(ProtocolUnknownError, tr("The redirect leads to an unsupported address"));
        return;
    }
    const bool lessSafe = isTls(current) && !isTls(target);
    const bool sameOrigin = current.scheme().compare(scheme, Qt::CaseInsensitive) == 0
        && current.host().compare(target.host(), Qt::CaseInsensitive) == 0
        && current.port(defaultPort(current)) == target.port(defaultPort(target));
    if ((m_policy == QNetworkRequest::NoLessSafeRedirectPolicy && lessSafe)
        || (m_policy == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin)) {
        fail(InsecureRedirectError, tr("Insecure redirect"));
        return;
    }
    --m_redirectsLeft;
    // 301, 302 and 303 send the request on as a GET without its body; 307 and 308 as it was.
    if (m_status != 307 && m_status != 308 && m_operation != QNetworkAccessManager::HeadOperation
        && m_operation != QNetworkAccessManager::GetOperation) {
        m_operation = QNetworkAccessManager::GetOperation;
        m_body.clear();
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        m_request.setRawHeader("Content-Type", QByteArray());
        setOperation(m_operation);
    }
    if (!sameOrigin) {
        for (const QByteArray &name : m_request.rawHeaderList()) {
            if (!travelsAcrossOrigins(name.toLower()))
                m_request.setRawHeader(name, QByteArray());
        }
    }
    m_request.setUrl(target);
    m_address = target.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + addressBytes(rest);
    setUrl(target);
    emit redirected(target);
    if (!self || m_done)
        return;
    start();
}

// --- The end -----------------------------------------------------------------------------------

void CurlReply::complete()
{
    m_done = true;
    QPointer<CurlReply> self(this);
    // A 4xx or 5xx answer is an error once its whole body has come, as with Qt's replies.
    if (const NetworkError error = HttpManager::statusError(m_status); error != NoError) {
        setError(error, tr("Error transferring %1 - server replied: %2")
                            .arg(url().toString(), QString::fromLatin1(m_reason)));
        emit errorOccurred(error);
        if (!self)
            return;
    }
    setFinished(true);
    emit downloadProgress(m_delivered, m_delivered);
    if (!self)
        return;
    emit readChannelFinished();
    if (self)
        emit finished();
}

void CurlReply::fail(NetworkError error, const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    release();
    setError(error, message);
    QPointer<CurlReply> self(this);
    emit errorOccurred(error);
    if (!self)
        return;
    setFinished(true);
    emit readChannelFinished();
    if (self)
        emit finished();
}

void CurlReply::abort()
{
    if (m_done)
        return;
    // What was not read is dropped with the transfer.
    m_out.clear();
    m_outPos = 0;
    fail(OperationCanceledError, tr("Operation canceled"));
}

void CurlReply::close()
{
    abort();
    QNetworkReply::close();
}

// --- Reading ------------------------------------------------------------------------------------

qint64 CurlReply::bytesAvailable() const
{
    return pending() + QNetworkReply::bytesAvailable();
}

qint64 CurlReply::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min(pending(), maxSize);
    if (n <= 0)
        return m_done ? -1 : 0;
    std::memcpy(data, m_out.constData() + m_outPos, size_t(n));
    m_outPos += n;
    if (m_outPos == m_out.size()) {
        m_out.truncate(0);
        m_outPos = 0;
    }
    if (m_paused || m_codedPos < m_coded.size())
        m_multi->resumeSoon(this);
    return n;
}

void CurlReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (m_paused || m_codedPos < m_coded.size())
        m_multi->resumeSoon(this);
}

void CurlReply::sslConfigurationImplementation(QSslConfiguration &configuration) const
{
    configuration = m_request.sslConfiguration();
}

} // namespace corkle
