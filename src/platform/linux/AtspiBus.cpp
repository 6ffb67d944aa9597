#include "platform/linux/AtspiBus.h"

#include "platform/linux/AtspiTypes.h"

#include <QDBusMessage>

namespace corkle::atspi {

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

bool A11yBus::ensure(int timeoutMs)
{
    if (m_connected) {
        if (QDBusConnection(m_name).isConnected())
            return true;
        QDBusConnection::disconnectFromBus(m_name);
        m_connected = false;
        pidOfService.clear();
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || timeoutMs <= 0)
        return false;
    const QDBusMessage msg = QDBusMessage::createMethodCall(
        QLatin1String(kBusService), QLatin1String(kBusPath), QLatin1String(kBusInterface),
        QStringLiteral("GetAddress"));
    const QDBusMessage reply = session.call(msg, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QString address = reply.arguments().constFirst().toString();
    if (address.isEmpty())
        return false;
    if (!QDBusConnection::connectToBus(address, m_name).isConnected()) {
        QDBusConnection::disconnectFromBus(m_name);
        return false;
    }
    m_connected = true;
    return true;
}

} // namespace corkle::atspi
