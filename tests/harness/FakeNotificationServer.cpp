/*
 * Plays the desktop's notification service for a client under test. start() exports the object's
 * slots and then takes the service name; from there Qt calls the slots, which record what arrives
 * in public members the test reads. Clicks and closes go the other way, as signals built by hand
 * and sent on the same connection, so they come from the owner of the name. stop() undoes start()
 * and also cleans up after one that failed halfway.
 */
#include "harness/FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace corkle::test {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
} // namespace

int FakeNotificationServer::s_count = 0;

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
}

bool FakeNotificationServer::start()
{
    // A fresh name for each start, across all instances, since Qt would hand back an existing
    // connection for a name already in use. It is set before anything can fail, so stop() knows
    // there is something to undo.
    m_name = QStringLiteral("fake-notifications-%1").arg(++s_count);
    m_bus = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_name);
    if (!m_bus.isConnected())
        return false;
    if (!m_bus.registerObject(QLatin1String(kPath), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    // Taken last, so a client that sees the name appear finds the object already there.
    return m_bus.registerService(QLatin1String(kService));
}

void FakeNotificationServer::stop()
{
    if (m_name.isEmpty())
        return;
    m_bus.unregisterService(QLatin1String(kService));
    m_bus.unregisterObject(QLatin1String(kPath));
    QDBusConnection::disconnectFromBus(m_name);
    // Drops this object's own reference; Qt keeps the connection open as long as one is left.
    m_bus = QDBusConnection(QString());
    m_name.clear();
}

QStringList FakeNotificationServer::GetCapabilities()
{
    ++capabilityCalls;
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString &app_name, uint, const QString &,
                                    const QString &summary, const QString &body,
                                    const QStringList &actions, const QVariantMap &hints, int)
{
    // The id to replace is ignored: an update gets a new id and a second entry. The call is
    // recorded and its id used up even when no answer follows.
    const uint id = nextId++;
    notifications.append(Notification{id, app_name, summary, body, actions, hints});
    if (m_hung) {
        // Taking the reply over and never sending it leaves the caller waiting.
        setDelayedReply(true);
        return 0;
    }
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Reason 3 is the specification's value for a close requested through this method. The record
    // stays in the list, and an unknown id is signalled just the same.
    close(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &spec_version)
{
    // Qt sends the return value first and then the reference parameters in order, so the caller
    // gets name, vendor, version, specification version.
    vendor = QStringLiteral("Corkle tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationServer::invoke(uint id, const QString &action)
{
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

void FakeNotificationServer::close(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface),
                                                     QStringLiteral("NotificationClosed"));
    signal << id << reason;
    m_bus.send(signal);
}

void forgeNotificationSignal(const QString &member, const QVariantList &args)
{
    static int count = 0;
    const QString name = QStringLiteral("forger-%1").arg(++count);
    // Its unique name differs from the service owner's, so a client that compares senders can tell
    // these signals apart, though path and interface are the same.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), name);
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface),
                                                     member);
    signal.setArguments(args);
    // The connection stays open: closing it at once could drop the signal unsent.
    bus.send(signal);
}

} // namespace corkle::test
