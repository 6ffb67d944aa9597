// Loading a page again by its address: PageReader::text.

#include "assistant/PageReader.h"

#include "net/BodyReader.h"
#include "net/HttpManager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <memory>

namespace corkle {

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// One for the whole program, living on the main thread (where loads start), until stopLoads().
QPointer<QNetworkAccessManager> g_network;

QNetworkAccessManager &network()
{
    if (!g_network) {
        g_network = new HttpManager(QCoreApplication::instance());
        // A program that never calls stopLoads() still ends them while the application
        // object exists.
        static const bool atExit = (qAddPostRoutine(PageReader::stopLoads), true);
        Q_UNUSED(atExit);
    }
    return *g_network;
}

using Promise = std::shared_ptr<QPromise<std::optional<QByteArray>>>;

class PageLoad;
// The loads in flight (main thread only).
QSet<PageLoad *> g_loads;

// One load: headers checked as they come, the body read as it arrives up to the cap, and one
// deadline for the whole load, redirects included.
class PageLoad : public QObject
{
public:
    PageLoad(QNetworkReply *reply, Promise promise, int deadlineMs)
        : m_reply(reply), m_promise(std::move(promise))
    {
        g_loads.insert(this);
        m_reply->setParent(this);
        // The first bytes up to the cap are kept; the rest of a longer page is never
        // downloaded, whatever length it declares.
        m_body = BodyReader::read(m_reply, PageReader::kBodyCapBytes, {},
                                  BodyReader::DeclaredLength::Ignored);
        connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &to) {
            if (!isWebScheme(to))
                fail();
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (!headersAcceptable(false))
                fail();
        });
        // The reader tells once how the body ended: whole, at the cap, or failed.
        connect(m_body, &BodyReader::ended, this, &PageLoad::finished);
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5% early
        connect(&m_deadline, &QTimer::timeout, this, &PageLoad::fail);
        m_deadline.start(deadlineMs);
    }

    ~PageLoad() override { g_loads.remove(this); }

    // Ends the load at once: its future is cancelled, no continuation runs, and the reply goes.
    void cancel()
    {
        if (!m_done) {
            m_done = true;
            m_promise->future().cancel();
            m_promise->finish();
        }
        delete this;
    }

private:
    // Status 399 or below and a web page or text (no declared type counts as a page). While a
    // redirect is still to be followed (`final` false) its status is passed over.
    bool headersAcceptable(bool final) const
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return !final;
        const int code = status.toInt();
        if (!final && code >= 300 && code <= 399)
            return true;
        if (code < 100 || code > 399)
            return false;
        if (final && code >= 300)
            return false; // a redirect that was not followed
        const QByteArray type = m_reply->rawHeader("Content-Type");
        const QByteArray mime = type.left(type.indexOf(';') < 0 ? type.size() : type.indexOf(';'))
                                    .trimmed()
                                    .toLower();
        return mime.isEmpty() || mime == "text/html" || mime == "application/xhtml+xml"
            || mime == "text/plain";
    }

    void finished()
    {
        if (m_done)
            return;
        // Enough: the body reached the cap and the rest was not downloaded.
        if (m_body->overLimit()) {
            succeed();
            return;
        }
        if (!m_body->whole() || !isWebScheme(m_reply->url()) || !headersAcceptable(true)) {
            fail();
            return;
        }
        succeed();
    }

    void succeed()
    {
        if (!headersAcceptable(true)) {
            fail();
            return;
        }
        stop();
        m_promise->addResult(std::optional<QByteArray>(m_body->takeBody()));
        m_promise->finish();
    }

    void fail()
    {
        if (m_done)
            return;
        stop();
        m_promise->addResult(std::nullopt);
        m_promise->finish();
    }

    void stop()
    {
        m_done = true;
        m_deadline.stop();
        m_reply->disconnect(this);
        // The rest is never downloaded (a reply that already ended stays as it is).
        m_reply->abort();
        deleteLater();
    }

    QNetworkReply *m_reply;
    BodyReader *m_body;
    Promise m_promise;
    QTimer m_deadline;
    bool m_done = false;
};

} // namespace

void PageReader::stopLoads()
{
    for (PageLoad *load : QSet<PageLoad *>(g_loads))
        load->cancel();
    // Any reply left goes with it, closing its connection.
    delete g_network.data();
}

QFuture<std::optional<QByteArray>> PageReader::fetchBody(const QString &address)
{
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> future = promise->future();
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid() || !isWebScheme(url) || url.host().isEmpty()) {
        promise->addResult(std::nullopt);
        promise->finish();
        return future;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    // Redirects: never from https to http, at most five, and only to web addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // A page is read to the cap and used as far as it came; a body that inflates like a bomb
    // before the cap fails, so it is never taken for a page.
    request.setDecompressedSafetyCheckThreshold(PageReader::kBodyCapBytes);
    // The load's deadline bounds the transfer too.
    const int deadlineMs = timing().fetchDeadlineMs;
    request.setTransferTimeout(deadlineMs);
    QNetworkReply *reply = network().get(request);
    new PageLoad(reply, std::move(promise), deadlineMs);
    return future;
}

QFuture<std::optional<QString>> PageReader::text(const QString &address)
{
    // Decoding and stripping up to 3 MB of text happen on the thread pool. Invalid bytes, and
    // a character cut at the cap, become U+FFFD.
    return fetchBody(address).then(QtFuture::Launch::Async,
                                   [](const std::optional<QByteArray> &body) -> std::optional<QString> {
                                       if (!body)
                                           return std::nullopt;
                                       return plainText(QString::fromUtf8(*body));
                                   });
}
} // namespace corkle
