#include "platform/linux/AtspiBus.h"

#include "platform/linux/AtspiTypes.h"

#include <QDBusMessage>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corkle::atspi {

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    const qint64 ms = deadline.remainingTime();
    return ms < 0 ? 0 : int(qMin<qint64>(ms, std::numeric_limits<int>::max()));
}

// Waits for the socket to be ready for `events` until the deadline.
bool ready(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        const int ms = remainingMs(deadline);
        if (ms <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, ms);
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Whether the server at the socket address answers the first line of the handshake in time.
bool answers(const sockaddr_un &address, socklen_t length, const QDeadlineTimer &deadline)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto done = [fd](bool result) {
        ::close(fd);
        return result;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR)
            return done(false);
        int error = 0;
        socklen_t size = sizeof error;
        if (!ready(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0
            || error != 0)
            return done(false);
    }
    // The credentials byte, then the first authentication line; any answer line will do.
    const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL "
                             + QByteArray::number(qulonglong(::getuid())).toHex() + "\r\n";
    if (!ready(fd, POLLOUT, deadline) || ::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL)
                                             != hello.size())
        return done(false);
    QByteArray answer;
    while (!answer.contains("\r\n") && answer.size() < 512) {
        if (!ready(fd, POLLIN, deadline))
            return done(false);
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return done(false);
        if (n > 0)
            answer.append(buffer, qsizetype(n));
    }
    return done(answer.contains("\r\n"));
}

// The socket address of a "unix:" entry with a path or an abstract name.
std::optional<std::pair<sockaddr_un, socklen_t>> unixAddress(const QString &entry)
{
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0 || entry.left(colon) != QLatin1String("unix"))
        return std::nullopt;
    QByteArray path;
    bool abstract = false;
    for (const QString &pair : entry.mid(colon + 1).split(QLatin1Char(','))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = pair.left(eq);
        if (key == QLatin1String("path") || key == QLatin1String("abstract")) {
            path = QByteArray::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
            abstract = key == QLatin1String("abstract");
        }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + path.size())
                                       + (abstract ? 0 : 1));
    return std::pair{address, length};
}

} // namespace

QString answeringAddress(const QString &address, const QDeadlineTimer &deadline)
{
    for (const QString &entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (deadline.hasExpired())
            return {};
        const auto socket = unixAddress(entry);
        if (!socket)
            return entry; // not a socket this can ask: taken as it is
        if (answers(socket->first, socket->second, deadline))
            return entry;
    }
    return {};
}

A11yBus::A11yBus(const QString &prefix, const void *owner)
    : m_name(QStringLiteral("%1-%2").arg(prefix).arg(quintptr(owner), 0, 16))
{
    registerTypes();
}

A11yBus::~A11yBus()
{
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_name);
}

bool A11yBus::ensure(const QDeadlineTimer &deadline)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_connecting) {
            // Another thread connects: its connection serves this one too, when it comes in time.
            if (!m_settled.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(),
                                      [this] { return !m_connecting; }))
                return false;
            continue;
        }
        if (!m_connected)
            break;
        lock.unlock();
        const bool up = QDBusConnection(m_name).isConnected();
        lock.lock();
        if (up)
            return true;
        if (m_connected && !m_connecting) {
            m_connected = false;
            m_pidOfService.clear();
            break;
        }
    }
    if (deadline.hasExpired())
        return false;
    m_connecting = true;
    lock.unlock();
    const bool connected = connectWithin(deadline);
    lock.lock();
    m_connecting = false;
    m_connected = connected;
    m_settled.notify_all();
    return connected;
}

bool A11yBus::connectWithin(const QDeadlineTimer &deadline)
{
    QDBusConnection::disconnectFromBus(m_name); // a connection that was lost, if any
    QDBusConnection session = QDBusConnection::sessionBus();
    const int ms = remainingMs(deadline);
    if (!session.isConnected() || ms <= 0)
        return false;
    const QDBusMessage msg = QDBusMessage::createMethodCall(
        QLatin1String(kBusService), QLatin1String(kBusPath), QLatin1String(kBusInterface),
        QStringLiteral("GetAddress"));
    const QDBusMessage reply = session.call(msg, QDBus::Block, ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Qt connects on its one D-Bus thread, with no deadline: a bus that never answers is not
    // handed to it.
    const QString address = answeringAddress(reply.arguments().constFirst().toString(), deadline);
    if (address.isEmpty())
        return false;
    if (!QDBusConnection::connectToBus(address, m_name).isConnected()) {
        QDBusConnection::disconnectFromBus(m_name);
        return false;
    }
    return true;
}

std::optional<qint64> A11yBus::pidOf(const QString &service) const
{
    const std::lock_guard lock(m_lock);
    const auto it = m_pidOfService.constFind(service);
    if (it == m_pidOfService.constEnd())
        return std::nullopt;
    return *it;
}

void A11yBus::notePid(const QString &service, qint64 pid)
{
    const std::lock_guard lock(m_lock);
    m_pidOfService.insert(service, pid);
}

bool Quarantine::holds(const QString &service)
{
    const std::lock_guard lock(m_lock);
    const auto it = m_until.constFind(service);
    if (it == m_until.constEnd())
        return false;
    if (!it->hasExpired())
        return true;
    m_until.erase(it);
    return false;
}

void Quarantine::add(const QString &service)
{
    const std::lock_guard lock(m_lock);
    m_until.insert(service, QDeadlineTimer(m_ms));
}

} // namespace corkle::atspi
