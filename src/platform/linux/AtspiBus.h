#pragma once
// A private connection to the accessibility bus, shared by the readers that walk other programs'
// accessible trees. Blocking: used on worker threads only.

#include <QDBusConnection>
#include <QHash>
#include <QString>

namespace corkle::atspi {

class A11yBus
{
public:
    // prefix names the connection ("corkle-a11y"); each owner gets its own.
    A11yBus(const QString &prefix, const void *owner);
    ~A11yBus();
    A11yBus(const A11yBus &) = delete;
    A11yBus &operator=(const A11yBus &) = delete;

    // Makes sure the connection is up, asking the session bus for the bus address within timeoutMs.
    // A connection that was lost is dropped and made again (which forgets pidOfService).
    bool ensure(int timeoutMs);
    QDBusConnection connection() const { return QDBusConnection(m_name); }

    // Process of each application's unique bus name; unique names never come back, so no expiry.
    QHash<QString, qint64> pidOfService;

private:
    QString m_name;
    bool m_connected = false;
};

} // namespace corkle::atspi
