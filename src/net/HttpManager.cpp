/*
 * Chooses, request by request, whether libcurl or Qt's own network access manager carries an
 * exchange, and maps HTTP statuses to Qt's error codes. createRequest settles the redirect policy
 * first, since the policy is part of that choice. For a request it keeps, it reads the body, picks
 * the deadline and hands both to a new CurlReply, with the one CurlMulti that this manager's
 * replies share.
 */
#include "net/HttpManager.h"

#include "net/CurlMulti.h"
#include "net/CurlReply.h"

#include <QNetworkRequest>

namespace corkle {

HttpManager::HttpManager(QObject *parent)
    : QNetworkAccessManager(parent)
    , m_idleSeconds(CurlReply::kIdleSeconds)
{
}

HttpManager::~HttpManager() = default;

QNetworkReply::NetworkError HttpManager::statusError(int status)
{
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        // Codes not listed fall back by range, the higher range first because 502 also passes the
        // 400 test: 502 gives UnknownServerError, 422 UnknownContentError, 302 NoError.
        if (status >= 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

bool HttpManager::neverResolves(const QUrl &url)
{
    QString host = url.host().toLower();
    // The root dot of a fully qualified name is dropped, so "a.invalid." matches as "a.invalid"
    // does; "notinvalid" does not, as the suffix compared starts with a dot.
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

QNetworkReply *HttpManager::createRequest(Operation operation, const QNetworkRequest &request,
                                          QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool known = operation == GetOperation || operation == PostOperation
        || operation == HeadOperation || operation == PutOperation;
    const QVariant asked = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    const auto policy = asked.isValid() ? QNetworkRequest::RedirectPolicy(asked.toInt()) : redirectPolicy();
    if (!web || !known || policy == QNetworkRequest::UserVerifiedRedirectPolicy)
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);

    // Request bodies are small: the whole body is taken now.
    QByteArray body;
    if (outgoingData && outgoingData->isReadable())
        body = outgoingData->readAll();
    // A request's own timeout wins when above 0, else the manager's counts; a negative result
    // becomes 0 below, which CurlReply takes as no deadline.
    const int given = request.transferTimeout() > 0 ? request.transferTimeout() : transferTimeout();
    if (!m_multi)
        m_multi = std::make_shared<CurlMulti>();
    return new CurlReply(m_multi, operation, request, body, policy, std::max(0, given),
                         m_idleSeconds, this);
}

} // namespace corkle
