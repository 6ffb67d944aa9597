/*
 * Decides by a lock file which copy is the first, and uses a local socket to pass a request from a
 * later start to it. claim() is the entry: the winner keeps the lock in m_lock and goes on to
 * listen(), a loser calls askRunningCopy() and reports Other. The line sent there arrives in the
 * readyRead handler here, which emits showRequested().
 */
#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

namespace corkle {

Q_LOGGING_CATEGORY(lcInstance, "corkle.instance")

namespace {
// The line break marks the end of the message, and the receiver compares it too, so "show" without
// it is not accepted.
constexpr auto kShow = "show\n";
constexpr int kMessageMax = 64;
} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
    // Neither the lock nor the socket can be created in a folder that does not exist.
    QDir().mkpath(m_folder);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/corkle.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/corkle.socket");
}

SingleInstance::Claim SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock is stale only when its process is gone, however old it is.
    m_lock->setStaleLockTime(0);
    // Zero means no waiting: a held lock is reported at once.
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::First;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock at all; nothing else could have taken it either.
        qCWarning(lcInstance) << "cannot lock" << lockPath() << "- running without the check";
        m_lock.reset();
        return Claim::First;
    }
    m_lock.reset();
    if (!askRunningCopy())
        qCWarning(lcInstance) << "Corkle is already running but did not answer";
    return Claim::Other;
}

// Called with the lock held, so the socket file removed here is not one a running copy listens on.
void SingleInstance::listen()
{
    // A socket file left by a copy that crashed would make listen() fail.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath())) {
        // The lock stays held, so this copy still counts as the first.
        qCWarning(lcInstance) << "cannot listen on" << socketPath() << m_server.errorString();
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    // An incomplete line waits for more data, but over 64 bytes without a line
                    // break end the connection.
                    if (socket->bytesAvailable() > kMessageMax)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(kMessageMax);
                socket->disconnectFromServer();
                if (line == kShow) {
                    qCDebug(lcInstance) << "show requested by another start";
                    emit showRequested();
                }
            });
        }
    });
}

bool SingleInstance::askRunningCopy()
{
    // The running copy may still be starting: its lock comes a moment before its socket.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(kShow);
            // True means the request was written, not that the board was shown; claim() returns
            // Other either way.
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            // The socket may have closed at once, and Qt does not allow waiting on an unconnected
            // one.
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            return sent;
        }
        // A missing socket fails immediately, so without this pause the loop would spin until the
        // deadline.
        QThread::msleep(100);
    }
    return false;
}

} // namespace corkle
