#include "platform/linux/FreedesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>

namespace corkle {

namespace {

constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kDefaultAction[] = "default";

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QObject *parent)
    : FreedesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : NotificationService(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // Connected by the service's name: QtDBus delivers only the signals that the current owner
    // of the name sends, never those of any other connection.
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint,QString)));
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                  QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint,uint)));
    m_watcher = new QDBusServiceWatcher(QLatin1String(kService), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &) { ownerChanged(); });

    const QString trayWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    m_trayWatcher = new QDBusServiceWatcher(trayWatcher, m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_trayWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                m_trayHost = !owner.isEmpty();
            });
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << trayWatcher;
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kReplyTimeoutMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<bool> reply = *w;
        if (!reply.isError())
            m_trayHost = reply.value();
    });
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

QString FreedesktopNotifications::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

quint64 FreedesktopNotifications::post(const QString &title, const QString &body)
{
    const quint64 token = m_nextToken++;
    Pending p{token, title, body};
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this, token] { emit failed(token, QStringLiteral("no session bus")); },
            Qt::QueuedConnection);
        return token;
    }
    if (m_capabilities) {
        send(p);
        return token;
    }
    m_waiting.append(p);
    askCapabilities();
    return token;
}

void FreedesktopNotifications::askCapabilities()
{
    if (m_asking)
        return;
    m_asking = true;
    const quint64 generation = m_generation;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface),
                                                       QStringLiteral("GetCapabilities"));
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                m_asking = false;
                QDBusPendingReply<QStringList> reply = *w;
                if (generation != m_generation) {
                    // The server changed meanwhile: ask the new one.
                    if (!m_waiting.isEmpty())
                        askCapabilities();
                    return;
                }
                if (reply.isError()) {
                    failAll(reply.error().name() + QLatin1String(": ") + reply.error().message());
                    return;
                }
                m_capabilities = reply.value();
                const QList<Pending> waiting = std::exchange(m_waiting, {});
                for (const Pending &p : waiting)
                    send(p);
            });
}

void FreedesktopNotifications::send(const Pending &p)
{
    const bool markup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("corkle"));
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface),
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Corkle") << uint(0) << QStringLiteral("corkle") << p.title
         << (markup ? escapeMarkup(p.body) : p.body)
         << QStringList{QLatin1String(kDefaultAction), QStringLiteral("Open")} << hints
         << int(-1);
    const quint64 generation = m_generation;
    const quint64 token = p.token;
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyTimeoutMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, generation, token](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    emit failed(token, reply.error().name() + QLatin1String(": ")
                                           + reply.error().message());
                    return;
                }
                // An id from a server that has gone names nothing any more.
                if (generation == m_generation)
                    m_live.insert(reply.value(), token);
                emit shown(token);
            });
}

void FreedesktopNotifications::failAll(const QString &reason)
{
    const QList<Pending> waiting = std::exchange(m_waiting, {});
    for (const Pending &p : waiting)
        emit failed(p.token, reason);
}

void FreedesktopNotifications::ownerChanged()
{
    ++m_generation;
    m_capabilities.reset();
    const QHash<uint, quint64> live = std::exchange(m_live, {});
    for (const quint64 token : live)
        emit closed(token);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String(kDefaultAction))
        return;
    const auto it = m_live.constFind(id);
    if (it == m_live.cend())
        return;
    emit activated(it.value());
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint)
{
    const auto it = m_live.find(id);
    if (it == m_live.end())
        return;
    const quint64 token = it.value();
    m_live.erase(it);
    emit closed(token);
}

} // namespace corkle
