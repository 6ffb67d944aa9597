#include "net/CurlMulti.h"

#include "net/CurlReply.h"

#include <QSocketNotifier>

#include <utility>

namespace corkle {

namespace {

void initialiseOnce()
{
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(done);
}

CurlReply *replyOf(CURL *easy)
{
    char *data = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &data);
    return reinterpret_cast<CurlReply *>(data);
}

} // namespace

CurlMulti::CurlMulti()
{
    initialiseOnce();
    m_multi = curl_multi_init();
    m_share = curl_share_init();
    // All on this thread: the share needs no locks.
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kIdleConnections);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    // Every reply holds this, so none is left; idle connections close here.
    ++m_inCurl;
    curl_multi_cleanup(m_multi);
    curl_share_cleanup(m_share);
    --m_inCurl;
    // The notifiers go with this object; one of them may be the sender being served.
    for (const Watch &watch : std::as_const(m_watches)) {
        if (watch.read)
            watch.read->setEnabled(false);
        if (watch.write)
            watch.write->setEnabled(false);
    }
}

bool CurlMulti::add(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    // Neither removing it nor cleaning it up waits for a name lookup still running: the lookup's
    // thread is left to end by itself.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    ++m_inCurl;
    const CURLMcode code = curl_multi_add_handle(m_multi, easy);
    --m_inCurl;
    return code == CURLM_OK;
}

void CurlMulti::remove(CURL *easy)
{
    Q_ASSERT(m_inCurl == 0); // never from inside curl's callbacks
    ++m_inCurl;
    curl_multi_remove_handle(m_multi, easy);
    --m_inCurl;
}

void CurlMulti::touched(CurlReply *reply)
{
    if (m_touched.isEmpty() || m_touched.last() != reply)
        m_touched.append(reply);
}

void CurlMulti::resumeSoon(CurlReply *reply)
{
    if (!m_toResume.contains(reply))
        m_toResume.append(reply);
    if (m_resumeQueued)
        return;
    m_resumeQueued = true;
    QMetaObject::invokeMethod(this, &CurlMulti::resume, Qt::QueuedConnection);
}

void CurlMulti::resume()
{
    const std::shared_ptr<CurlMulti> keep = shared_from_this();
    m_resumeQueued = false;
    const QList<QPointer<CurlReply>> replies = std::exchange(m_toResume, {});
    for (const QPointer<CurlReply> &reply : replies) {
        if (reply)
            reply->resume();
    }
    tell();
}

int CurlMulti::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    static_cast<CurlMulti *>(self)->watch(socket, what);
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    Watch &watch = m_watches[socket];
    const auto want = [this, socket](QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on) {
        if (on && !notifier) {
            notifier = new QSocketNotifier(qintptr(socket), type, this);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, events] { act(socket, events); });
        } else if (!on && notifier) {
            // It may be the one whose signal is being handled.
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
            notifier = nullptr;
        }
    };
    const bool remove = what == CURL_POLL_REMOVE;
    want(watch.read, QSocketNotifier::Read, !remove && (what == CURL_POLL_IN || what == CURL_POLL_INOUT));
    want(watch.write, QSocketNotifier::Write, !remove && (what == CURL_POLL_OUT || what == CURL_POLL_INOUT));
    if (remove)
        m_watches.remove(socket);
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    const std::shared_ptr<CurlMulti> keep = shared_from_this();
    int running = 0;
    ++m_inCurl;
    curl_multi_socket_action(m_multi, socket, events, &running);
    --m_inCurl;
    tell();
}

// Tells the replies what came, then which transfers ended. Any slot may delete a reply, so
// each is held by a QPointer, and the ended ones are found before anything is told.
void CurlMulti::tell()
{
    QList<std::pair<QPointer<CurlReply>, CURLcode>> ended;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            if (CurlReply *reply = replyOf(message->easy_handle))
                ended.append({reply, message->data.result});
        }
    }
    while (!m_touched.isEmpty()) {
        const QList<QPointer<CurlReply>> touched = std::exchange(m_touched, {});
        for (const QPointer<CurlReply> &reply : touched) {
            if (reply)
                reply->tell();
        }
    }
    for (const auto &[reply, code] : std::as_const(ended)) {
        if (reply)
            reply->transferDone(code);
    }
}

} // namespace corkle
