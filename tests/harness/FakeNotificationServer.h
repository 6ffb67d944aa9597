#pragma once
// A notification server on the test's private session bus, on its own connection: owns
// org.freedesktop.Notifications, records every Notify and answers with fresh ids. The test
// makes it click, close, or stop answering.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace corkle::test {

class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // capabilities: what GetCapabilities answers (e.g. {"body", "body-markup", "actions"}).
    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("body"),
                                                                QStringLiteral("actions")});
    ~FakeNotificationServer() override;

    // Connects (a new connection each time) and takes the service name. False on failure.
    bool start();
    // Gives up the name and disconnects.
    void stop();

    // When set, Notify calls are received but never answered.
    void setHung(bool hung) { m_hung = hung; }

    QList<Notification> notifications;
    int capabilityCalls = 0;
    uint nextId = 1;

    // Signals from this server, as a click or a close would send them.
    void invoke(uint id, const QString &action = QStringLiteral("default"));
    void close(uint id, uint reason = 2);
    QString uniqueName() const { return m_bus.baseService(); }

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expire_timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);

private:
    QStringList m_capabilities;
    QDBusConnection m_bus{QString()};
    QString m_name;
    bool m_hung = false;
    static int s_count;
};

// Sends the same signals as a notification server would, from a connection of its own that
// does not own the service name.
void forgeNotificationSignal(const QString &member, const QVariantList &args);

} // namespace corkle::test
