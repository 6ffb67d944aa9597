/*
 * A small HTTP proxy for tests that reaches only servers on this machine. Each client's bytes are
 * collected until the head of its request is complete; then the request is recorded and either
 * refused or given a server connection of its own. CONNECT becomes a plain tunnel, other methods
 * are rewritten and sent on, and from then on pipe() moves the bytes both ways. Everything runs on
 * signals, so the thread of the proxy needs a running event loop.
 */
#include "harness/LoopbackProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace corkle::test {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// Ties two sockets together: what one reads the other writes, and either's end ends both.
void pipe(QTcpSocket *client, QTcpSocket *server)
{
    const auto forward = [](QTcpSocket *from, QTcpSocket *to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        // Passes on what was still unread before closing; disconnectFromHost() waits until pending
        // writes have gone out, so the end of a reply is not lost.
        QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
            to->write(from->readAll());
            to->disconnectFromHost();
        });
    };
    forward(client, server);
    forward(server, client);
}

bool loopback(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

} // namespace

LoopbackProxy::LoopbackProxy(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackProxy::accept);
}

bool LoopbackProxy::listen()
{
    // No port is given, so the system picks a free one; url() is therefore meaningful only after
    // this has succeeded.
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl LoopbackProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackProxy::accept()
{
    // Takes all waiting connections, as several may have arrived by the time the slot runs.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Buffer and flag belong to one connection. The lambda shares their ownership, so they
        // outlive this function and go when the client's connections do.
        auto head = std::make_shared<QByteArray>();
        auto started = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, head, started] {
            if (*started)
                return; // the tunnel forwards it
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            // The head may arrive in pieces, so wait for the blank line; a client that sends more
            // than 64 KiB without one is dropped.
            if (end < 0) {
                if (head->size() > kMaxHeadBytes)
                    client->abort();
                return;
            }
            *started = true;
            const QByteArray requestLine = head->left(head->indexOf("\r\n"));
            // Recorded before any check, so refused requests are listed too.
            m_requests.append(requestLine);
            const QList<QByteArray> parts = requestLine.split(' ');
            if (parts.size() != 3) {
                client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            if (m_demandCredentials) {
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n");
                return; // left open, as proxies that wait for the credentials do
            }
            const bool tunnel = parts[0] == "CONNECT";
            // CONNECT names only host:port. The leading "//" makes QUrl read that as an authority
            // and not as a scheme and path.
            const QUrl target = tunnel ? QUrl(QStringLiteral("//") + QString::fromLatin1(parts[1]))
                                       : QUrl::fromEncoded(parts[1]);
            // A tunnel has no default port and must name one; a plain request without a port goes
            // to 80.
            if (!loopback(target.host()) || (tunnel && target.port() <= 0)) {
                client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            // Owned by the client socket, so it is deleted together with it.
            auto *server = new QTcpSocket(client);
            QByteArray first;
            if (!tunnel) {
                // The request goes on in origin form, on a connection of its own.
                QByteArray path = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
                if (path.isEmpty())
                    path = "/";
                QByteArray rest = head->mid(requestLine.size() + 2);
                QList<QByteArray> lines;
                for (const QByteArray &line : rest.left(rest.indexOf("\r\n\r\n")).split('\n')) {
                    const QByteArray lower = line.trimmed().toLower();
                    // These headers concern only the hop to the proxy. "Connection: close"
                    // replaces them, so the server ends the connection after its reply and that
                    // end reaches the client through pipe().
                    if (!lower.startsWith("proxy-connection:") && !lower.startsWith("connection:") && !lower.isEmpty())
                        lines.append(line.trimmed());
                }
                first = parts[0] + ' ' + path + ' ' + parts[2] + "\r\n" + lines.join("\r\n")
                        + "\r\nConnection: close\r\n\r\n" + rest.mid(rest.indexOf("\r\n\r\n") + 4);
            } else {
                // Bytes sent right behind the CONNECT head already belong to the tunnel.
                first = head->mid(end + 4);
            }
            connect(server, &QTcpSocket::connected, client, [client, server, tunnel, first] {
                if (tunnel)
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                server->write(first);
                pipe(client, server);
                // What the client sent while the server was still connecting was left unread, and
                // no new readyRead announces it. It must follow `first` to keep the order of the
                // bytes.
                if (client->bytesAvailable() > 0)
                    server->write(client->readAll());
            });
            connect(server, &QTcpSocket::errorOccurred, client, [client, server] {
                // Covers a connection that never came about, such as a refused one; once
                // connected, pipe() handles the end.
                if (server->state() != QAbstractSocket::ConnectedState)
                    client->disconnectFromHost();
            });
            // Connects to the loopback address itself and not to the name in the request, so no
            // name lookup takes place.
            server->connectToHost(QHostAddress::LocalHost, quint16(target.port(80)));
        });
    }
}

} // namespace corkle::test
