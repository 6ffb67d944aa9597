#include "assistant/RelayClient.h"

#include "net/BodyReader.h"
#include "net/HttpManager.h"
#include "update/ServiceAddress.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace corkle {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Errors that mean the request never got a usable HTTP answer: the connection's (1-99) and the
// proxy's (101-199: one that cannot be reached or found, or that asks for credentials; a 407
// is a proxy's answer, never the relay's). Redirect refusals are not among them: the server
// did answer, with a redirect we do not follow.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    if (code > 100 && code < 200)
        return true;
    if (code <= 0 || code >= 100)
        return false;
    return error != QNetworkReply::TooManyRedirectsError
           && error != QNetworkReply::InsecureRedirectError;
}

} // namespace

RelayClient::RelayClient(QObject *parent)
    : QObject(parent)
    , m_base(serviceBase())
{
}

RelayClient::~RelayClient() = default;

QNetworkAccessManager &RelayClient::network()
{
    if (!m_net) {
        m_net = std::make_unique<HttpManager>();
        // Credentials and cookies have no place in relay requests.
        m_net->setCookieJar(nullptr);
    }
    return *m_net;
}

void RelayClient::stop()
{
    // The replies are the manager's children: they go with it, closing their connections, and
    // a reply that goes emits no finished().
    m_net.reset();
}

bool RelayClient::allowedBase(const QUrl &base)
{
    if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(base.host());
}

QUrl RelayClient::endpoint(const QUrl &base)
{
    return serviceUrl(base, QStringLiteral("/api/ai"));
}

QByteArray RelayClient::userAgent(const QString &version)
{
    return "Corkle/" + (version.isEmpty() ? QByteArray("0") : version.toUtf8());
}

RelayClient::Reply RelayClient::interpret(int status, const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject();
    if (status == 200) {
        const QJsonValue text = object.value(QLatin1String("text"));
        if (text.isString() && !text.toString().isEmpty())
            return {text.toString(), AIError::Server};
        return {std::nullopt, AIError::Server};
    }
    if (status == 429) {
        const QJsonValue error = object.value(QLatin1String("error"));
        const bool busy = error.isString() && error.toString() == QLatin1String("busy");
        return {std::nullopt, busy ? AIError::Busy : AIError::Limit};
    }
    return {std::nullopt, AIError::Server};
}

void RelayClient::post(const QJsonObject &body, Callback done)
{
    const QUrl url = endpoint(m_base);
    if (!allowedBase(m_base) || !url.isValid()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done({std::nullopt, AIError::Server}); },
            Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
#ifdef CORKLE_VERSION
    request.setRawHeader("User-Agent", userAgent(QStringLiteral(CORKLE_VERSION)));
#else
    request.setRawHeader("User-Agent", userAgent(QString()));
#endif
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    // The deadline is the request's only bound: a server may think until just before it.
    request.setTransferTimeout(m_deadlineMs);

    auto timedOut = std::make_shared<bool>(false);

    QNetworkReply *reply = network().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The answer is counted as it arrives and refused beyond the cap.
    BodyReader *answer = BodyReader::read(reply, kMaxBodyBytes);

    // A coarse timer may fire up to 5% early: the deadline is never cut short.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    deadline->start(m_deadlineMs);

    // The reader tells once how the answer ended: whole, over the cap, or failed.
    connect(answer, &BodyReader::ended, this, [reply, answer, timedOut, done = std::move(done)] {
        reply->deleteLater();
        if (*timedOut) {
            done({std::nullopt, AIError::Offline});
            return;
        }
        if (answer->overLimit()) {
            done({std::nullopt, AIError::Server});
            return;
        }
        // A connection that failed or closed before the end of the answer is a transport
        // failure. The reply reports 4xx and 5xx answers as errors too: the status decides when
        // there is one.
        if (isTransportError(answer->error())) {
            done({std::nullopt, AIError::Offline});
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No partial answer is used: one that could not be decoded is the server's failure.
        if (!status.isValid() || !answer->whole()) {
            done({std::nullopt, AIError::Server});
            return;
        }
        done(interpret(status.toInt(), answer->takeBody()));
    });
}

} // namespace corkle
