#pragma once
// A private connection to the accessibility bus, shared by the readers that walk other programs'
// accessible trees, and what the readers remember of the peers on it. Blocking: used on worker
// threads only, from several at once. No lock is held across a call into another program.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace corkle::atspi {

class A11yBus
{
public:
    // prefix names the connection ("corkle-a11y"); each owner gets its own.
    A11yBus(const QString &prefix, const void *owner);
    ~A11yBus();
    A11yBus(const A11yBus &) = delete;
    A11yBus &operator=(const A11yBus &) = delete;

    // Makes sure the connection is up, by the deadline: asks the bus launcher on the session
    // bus for the address, checks that a bus answers there, then connects. A thread that finds
    // another one connecting waits for it, at most until its own deadline. A connection that
    // was lost is dropped and made again (which forgets the processes of services).
    bool ensure(const QDeadlineTimer &deadline);
    QDBusConnection connection() const { return QDBusConnection(m_name); }

    // Process of an application's unique bus name; unique names never come back, so no expiry.
    std::optional<qint64> pidOf(const QString &service) const;
    void notePid(const QString &service, qint64 pid);

private:
    bool connectWithin(const QDeadlineTimer &deadline);

    QString m_name;
    mutable std::mutex m_lock; // guards the fields below
    std::condition_variable m_settled;
    bool m_connected = false;
    bool m_connecting = false; // one thread is in connectWithin()
    QHash<QString, qint64> m_pidOfService;
};

// Peers that let a call run out, each left alone for a while. Any thread.
class Quarantine
{
public:
    explicit Quarantine(int ms) : m_ms(ms) {}
    // Whether the service is still left alone.
    bool holds(const QString &service);
    void add(const QString &service);

private:
    int m_ms;
    std::mutex m_lock;
    QHash<QString, QDeadlineTimer> m_until;
};

// The first entry of a D-Bus address whose server answers the first line of the handshake by
// the deadline, or "". Servers on Unix sockets (a path or an abstract name) are asked; an entry
// of another kind is taken as it is. Connecting to a bus that accepts the socket but never answers would otherwise hold
// up every D-Bus connection of the program for libdbus's 25 s.
QString answeringAddress(const QString &address, const QDeadlineTimer &deadline);

} // namespace corkle::atspi
