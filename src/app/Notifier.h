#pragma once
// The one way Corkle posts a desktop notification. Every notification carries a key: the
// store key of a board, "corkle:update" for the update notice, or "" for notices that name no
// board. A click hands the key to onOpen.
//
// A notification that cannot be shown (no notification service, an error, no answer within
// 5 s) is logged under "corkle.notify" and handed to onUndelivered, so that a reminder is
// never lost silently.
//
// Main thread only.

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace corkle {

Q_DECLARE_LOGGING_CATEGORY(lcNotify)

class NotificationService;

class Notifier : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBodyLimit = 240; // characters as a user sees them

    // Made on first use; lives until the process ends.
    static Notifier &shared();

    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // The desktop's notification service (the launch hands in the platform's). Without one,
    // every notification counts as undelivered.
    void setService(NotificationService *service);
    NotificationService *service() const { return m_service; }

    // Notifications need no permission here: this only records that it was asked for.
    void askPermission() { m_asked = true; }
    bool asked() const { return m_asked; }

    // Posts at once: the title as it is, the body cut to its first 240 characters.
    void show(const QString &title, const QString &body, const QString &key);

    // Called on the main thread with the key of a clicked notification.
    std::function<void(const QString &key)> onOpen;
    // Called with a notification that could not be shown (body already cut).
    std::function<void(const QString &title, const QString &body, const QString &key)>
        onUndelivered;

    // Notifications posted and still open (tests).
    int openCount() const { return int(m_keys.size()); }

private:
    struct Posted
    {
        QString title;
        QString body;
        QString key;
        bool shown = false;
    };
    void onShown(quint64 token);
    void onFailed(quint64 token, const QString &reason);
    void onActivated(quint64 token);
    void onClosed(quint64 token);

    QPointer<NotificationService> m_service;
    QList<QMetaObject::Connection> m_connections;
    QHash<quint64, Posted> m_keys;
    bool m_asked = false;
};

} // namespace corkle
