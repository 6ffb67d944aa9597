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

#include <QNetworkAccessManager>
#include <QNetworkReply>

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

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    // Shared with the replies, which may outlive the manager.
    std::shared_ptr<CurlMulti> m_multi;
};

} // namespace corkle
