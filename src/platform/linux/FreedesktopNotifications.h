#pragma once
// Notifications through the org.freedesktop.Notifications service on the session bus.
//
// Every call is asynchronous with a deadline. The server's capabilities are asked once per
// owner of the service name. Clicks and closes are taken only from the current owner of the
// name and only for notifications that this object posted to that owner: the ids it returned
// are forgotten when they close and when the name changes hands.

#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace corkle {

class FreedesktopNotifications final : public NotificationService
{
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 5000;
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";

    // On the session bus unless another connection is given.
    explicit FreedesktopNotifications(QObject *parent = nullptr);
    explicit FreedesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);
    ~FreedesktopNotifications() override;

    quint64 post(const QString &title, const QString &body) override;
    bool hasStatusNotifierHost() const override { return m_trayHost; }

    // Escapes the characters that the notification body markup gives a meaning.
    static QString escapeMarkup(const QString &text);

    // Notifications posted and not yet closed (tests).
    int liveCount() const { return int(m_live.size()); }

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Pending
    {
        quint64 token = 0;
        QString title;
        QString body;
    };
    void ownerChanged();
    void askCapabilities();
    void send(const Pending &p);
    void failAll(const QString &reason);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    QDBusServiceWatcher *m_trayWatcher = nullptr;
    bool m_trayHost = false;
    quint64 m_nextToken = 1;
    quint64 m_generation = 0; // counts owner changes; answers from an older owner are dropped
    std::optional<QStringList> m_capabilities;
    bool m_asking = false;
    QList<Pending> m_waiting; // posts that wait for the capabilities
    QHash<uint, quint64> m_live; // server id -> token, of the current owner
};

} // namespace corkle
