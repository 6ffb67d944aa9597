#pragma once
// libcurl's multi interface on the thread that made it: curl's sockets are watched with
// QSocketNotifier and its timeout is one single-shot QTimer, so nothing ever waits.
//
// What one manager's transfers share, as curl advises for a long-lived program:
// - connections: the multi's pool, at most kMaxHostConnections to one host (more transfers wait
//   their turn) and at most kIdleConnections kept open; a transfer reuses one that is idle,
//   except a POST or PUT, which goes on a fresh connection (see CurlReply);
// - name lookups and TLS sessions: one share, so a new connection to a known host resumes its
//   TLS session;
// - the system's certificate store: read once and kept (curl's CA cache, for a day), never read
//   again for each connection.
// Name lookups run on curl's threads and a transfer is removed without waiting for its lookup
// (CURLOPT_QUICK_EXIT): ending a transfer, or all of them, never waits on the network.
//
// curl's callbacks only collect what came; the replies tell it (emit their signals) after curl
// has returned, so a slot may abort or delete any reply. A reply's handle is removed outside
// curl's callbacks. The manager and its replies share it: it goes with the last of them, never
// while it is telling.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

#include <memory>

class QSocketNotifier;

namespace corkle {

class CurlReply;

class CurlMulti : public QObject, public std::enable_shared_from_this<CurlMulti>
{
    Q_OBJECT

public:
    CurlMulti();
    ~CurlMulti() override;
    CurlMulti(const CurlMulti &) = delete;
    static constexpr long kMaxHostConnections = 6;
    static constexpr long kIdleConnections = 8;

    CurlMulti &operator=(const CurlMulti &) = delete;

    // Starts `easy` for `reply` (whose pointer is the handle's CURLOPT_PRIVATE), with this
    // manager's share.
    bool add(CURL *easy);
    // Stops `easy`; it may be cleaned up afterwards.
    void remove(CURL *easy);
    // The reply has something new to tell once curl returns.
    void touched(CurlReply *reply);
    // Resumes a transfer paused while its reader's buffer was full (on the next turn).
    void resumeSoon(CurlReply *reply);

private:
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void tell();
    void resume();

    CURLM *m_multi;
    CURLSH *m_share;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QList<QPointer<CurlReply>> m_touched;
    QList<QPointer<CurlReply>> m_toResume;
    bool m_resumeQueued = false;
    int m_inCurl = 0;
};

} // namespace corkle
