#pragma once
// A small HTTP proxy on 127.0.0.1 for network tests: CONNECT tunnels (https through a proxy)
// and absolute-form requests (plain http through a proxy), to servers on 127.0.0.1 only.
// Every request line it was sent is recorded. Point a client at it with
// http_proxy / https_proxy = url().
//
//     LoopbackProxy proxy;
//     QVERIFY(proxy.listen());
//     qputenv("https_proxy", proxy.url().toEncoded());

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace corkle::test {

class LoopbackProxy : public QObject
{
public:
    explicit LoopbackProxy(QObject *parent = nullptr);

    bool listen();
    QUrl url() const;

    // Every request is answered "407 Proxy Authentication Required" and goes no further.
    void setDemandCredentials(bool demand) { m_demandCredentials = demand; }

    // The request lines clients sent ("CONNECT 127.0.0.1:443 HTTP/1.1",
    // "GET http://127.0.0.1:80/x HTTP/1.1"), in order.
    const QList<QByteArray> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void accept();

    QTcpServer m_server;
    QList<QByteArray> m_requests;
    bool m_demandCredentials = false;
};

} // namespace corkle::test
