#pragma once
// One http or https request, and the redirects it is sent on, as a libcurl transfer (made by
// HttpManager; see there for what it does and does not do).
//
// Signals come as from Qt's own replies: requestSent once the server started to answer,
// metaDataChanged for each answer's headers (a redirect's too), redirected() before the next
// request goes out, readyRead and downloadProgress as the body comes, and at the end either
// errorOccurred (a failure, or the error of a 4xx/5xx status once its whole body has come)
// followed by finished(), or finished() alone. They are emitted after curl has returned, never
// from inside it, so a slot may abort or delete the reply (or any other).
//
// The transfer pauses while the decoded body held for the reader reaches readBufferSize(), so
// memory stays bounded whatever the server sends. With no bound (0) everything stays until it
// is read, and a reader may read only once finished() came. Either way a compressed body is
// inflated as it comes, whether or not the reader reads: at most the room left under the bound,
// or 64 KB per turn of the event loop without one. What bounds a body's size is the reader's
// own cap (BodyReader); a compressed body that inflates past the request's
// decompressedSafetyCheckThreshold() (10 MB unless set; -1: never) at more than a hundred times
// the bytes that came for it fails as a bomb, so a page that compresses well is read whole. A
// caller whose cap treats a body cut at the cap as enough sets the threshold to its cap: the
// bomb then fails before the reader gets a byte past it.
//
// A body that ends before its declared end is RemoteHostClosedError. ProtocolFailure: broken
// framing, an answer's headers over kMaxHeadBytes (its interim 1xx answers counted in) or all
// answers' over kMaxHeadBytesInAll, a switch to another protocol (101, never asked for) or body
// bytes before the final answer's headers, an encoding that cannot be undone, a body that cannot
// be inflated, and a bomb. Transfer codings are undone as curl undoes them: chunks by curl, one
// gzip or deflate layer here, always; content codings (gzip or deflate) only when the request
// named no Accept-Encoding of its own. More than one layer to undo, or one of another kind
// (xchunked, br), fails rather than passing on as it came.
//
// A redirect's Location is followed with its bytes as curl sends them: every escape as it came,
// a "%" that starts no escape as it came (url() and redirected() show it as "%25", as QUrl
// holds it), each byte outside ASCII escaped on its own (UTF-8 or not); the bytes that may not
// stand raw in an address (space, " < > \ ^ ` { | }) are sent escaped (curl sends all but the
// space raw). A relative one is resolved against the address asked on its bytes (RFC 3986). An
// empty Location, or one that is only a fragment, is not followed: the redirect is the answer.
// One with a control byte, or that is not an address, fails. An address under the reserved
// ".invalid" domain fails with HostNotFoundError before any resolver or proxy is asked. A proxy that
// cannot be reached gives ProxyConnectionRefusedError (ProxyNotFoundError when its name is not
// found), and one that answers a tunnel request with 407 ProxyAuthenticationRequiredError
// (another refusal ProxyConnectionRefusedError); a server that cannot be reached gives
// ConnectionRefusedError, also when a proxy is named but no_proxy sent the request past it.
//
// Its limits, each ending it with TimeoutError:
// - with a deadline (the request's transfer timeout, else the manager's): the whole exchange,
//   lookup, redirects and body included, ends at that deadline, and nothing else bounds it, however
//   long the server stays quiet before it answers;
// - without one: no total. The link may not go quiet: under a byte a second for the idle limit
//   (kIdleSeconds unless the manager says otherwise), or no connection within it, ends the
//   exchange. Time paused while the reader's buffer is full does not count.
// A redirect's own body is read and dropped (up to kMaxRedirectBodyBytes, else the transfer is
// cut) so that the next request can reuse the connection.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace corkle {

class CurlMulti;
class Inflater;

class CurlReply : public QNetworkReply
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    static constexpr qint64 kMaxHeadBytesInAll = 256 * 1024;
    // Distinct header names in one answer, at most.
    static constexpr int kMaxHeaderFields = 1000;
    static constexpr int kIdleSeconds = 60;
    static constexpr qint64 kMaxRedirectBodyBytes = 64 * 1024;

    // `deadlineMs` 0: no deadline, `idleSeconds` bounds a quiet link instead.
    CurlReply(std::shared_ptr<CurlMulti> multi, QNetworkAccessManager::Operation operation,
              const QNetworkRequest &request, QByteArray body, QNetworkRequest::RedirectPolicy policy,
              int deadlineMs, int idleSeconds, QObject *parent);
    ~CurlReply() override;

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;
    bool isSequential() const override { return true; }

    // For CurlMulti, outside curl's calls: tells what came; the transfer ended; room was made.
    void tell();
    void transferDone(CURLcode code);
    void resume();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    size_t headerLine(const char *data, size_t size);
    bool headComplete();
    // The final answer's field of that name, null when it has none.
    QByteArray field(const char *lowerName) const;
    size_t body(const char *data, size_t size);
    qint64 room() const;
    void compactOut();
    bool inflateSome();
    void finishWhole();
    void refuse(NetworkError error, const QString &message);

    void start();
    void release();
    void applyHead();
    void redirect();
    void complete();
    void fail(NetworkError error, const QString &message);
    qint64 pending() const { return m_out.size() - m_outPos; }

    std::shared_ptr<CurlMulti> m_multi;
    QNetworkRequest m_request; // the one sent now (the redirects' target, method and body)
    QByteArray m_address; // its address as curl is given it: a redirect's lone "%" kept
    QNetworkAccessManager::Operation m_operation;
    QByteArray m_body;
    QNetworkRequest::RedirectPolicy m_policy;
    int m_redirectsLeft;
    QDeadlineTimer m_deadline; // forever: none
    int m_idleSeconds;
    bool m_decode;
    bool m_authoritiesKnown = false;
    qint64 m_headBytesInAll = 0;

    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    QByteArray m_caPem;
    char m_errorText[CURL_ERROR_SIZE] = {};
    bool m_done = false;   // finished, failed or aborted
    bool m_paused = false;

    // Gathered inside curl's callbacks for the current answer.
    qint64 m_headBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    bool m_http2 = false;
    QByteArray m_head; // the current answer's header lines, as they came
    QList<std::pair<QByteArray, QByteArray>> m_merged; // the final answer's, joined by name
    bool m_encoded = false; // its body is inflated
    bool m_answered = false;     // a first byte of an answer came
    bool m_headReady = false;    // the final answer's headers came
    bool m_followRedirect = false;
    qint64 m_redirectBodyBytes = 0;
    NetworkError m_refusal = NoError;
    QString m_refusalMessage;
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_coded; // compressed body still to inflate, from m_codedPos
    qsizetype m_codedPos = 0;
    bool m_ending = false; // the transfer ended; m_coded is still being inflated

    // What the signals told so far.
    bool m_toldSent = false;
    bool m_toldHead = false;
    qint64 m_told = 0;
    qint64 m_total = -1;

    QByteArray m_out; // decoded body for the reader, from m_outPos
    qsizetype m_outPos = 0;
    qint64 m_delivered = 0;
};

} // namespace corkle
