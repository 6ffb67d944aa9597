#pragma once
// Desktop notifications: posting one, and hearing back when the user clicks it or it goes.

#include <QObject>
#include <QString>

namespace corkle {

class NotificationService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NotificationService() override = default;

    // Posts a notification with a plain-text title and body and one default action (a click).
    // Never waits: the outcome comes later as shown() or failed(). Returns the number that
    // names this notification in the signals below; never 0.
    virtual quint64 post(const QString &title, const QString &body) = 0;

    // A status-notifier tray host is on the bus: Qt's tray icon then lives there, and its
    // messages go through this same notification service.
    virtual bool hasStatusNotifierHost() const { return false; }

signals:
    // The notification server took the notification.
    void shown(quint64 token);
    // No server, an error, or no answer in time: the notification does not appear.
    void failed(quint64 token, const QString &reason);
    // The user clicked the notification.
    void activated(quint64 token);
    // The notification is gone (closed, or forgotten because the server changed); later
    // clicks on it are not reported.
    void closed(quint64 token);
};

} // namespace corkle
