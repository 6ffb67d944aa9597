#pragma once
// The network access manager every Corkle download goes through.
//
// For http and https GET, POST, HEAD and PUT it runs libcurl (CurlReply) on the calling
// thread's event loop; the manager's transfers share their connections. It never passes an
// answer that ended early as a whole one (a chunked answer without its last chunk, a body
// shorter than its Content-Length), and the read buffer size bounds what it holds ahead of the
// reader through every redirect. Redirects follow the request's (or this manager's) redirect
// policy and maximumRedirectsAllowed(); gzip and deflate bodies are inflated as they come, and
// one that inflates like a bomb fails (see CurlReply for the rule); what a reader takes is
// bounded by its own cap. Addresses under ".invalid" fail here, never sent. TLS peers are always verified. Proxies come from the environment
// (http_proxy, https_proxy, all_proxy, no_proxy), as curl reads them; this manager's
// QNetworkProxy settings play no part. No cookies are sent or kept. Anything else (other
// schemes and operations, the user-verified redirect policy) is left to QNetworkAccessManager.
//
// Limits: a request with a transfer timeout (its own, else this manager's) is bounded by that
// total alone, from the lookup to the body's last byte: a server may stay quiet until just
// before it. A request without one (a large download) has no total; it ends when the link goes
// quiet for idleLimit() seconds (see CurlReply). Aborting or deleting a reply, or the manager,
// returns at once, even while a name lookup is under way.
//
// Its callers: the relay (POST, 90 s total), the page fetch (GET, 15 s total), the version
// feed, the update signature and the usage ping (GET, GET, POST, 20 s total each), and the
// update archive (GET, no total, the idle limit).

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <memory>

namespace corkle {

class CurlMulti;

class HttpManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit HttpManager(QObject *parent = nullptr);
    ~HttpManager() override;

    // The error a reply reports for an answer of that HTTP status (400 and above; the same
    // codes as Qt's own replies), NoError for any other status.
    static QNetworkReply::NetworkError statusError(int status);
    // Whether the address's host is under the reserved ".invalid" domain, where no name is
    // ever found (RFC 6761): such a request fails with HostNotFoundError before any resolver
    // or proxy is asked.
    static bool neverResolves(const QUrl &url);

    // How long a request without a total may go quiet (seconds, at least 1).
    int idleLimit() const { return m_idleSeconds; }
    void setIdleLimit(int seconds) { m_idleSeconds = std::max(1, seconds); }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    // Shared with the replies, which may outlive the manager.
    std::shared_ptr<CurlMulti> m_multi;
    int m_idleSeconds;
};

} // namespace corkle
