/*
 * Posts notifications through the service and keeps each one in a table under the token post()
 * returned, so that later signals can be matched to it. An entry is made in show(), marked in
 * onShown() and removed in onFailed() or onClosed(). Signals with a token that is not in the table
 * are ignored.
 */
#include "app/Notifier.h"

#include "model/TextCut.h"
#include "platform/Notifications.h"

namespace corkle {

Q_LOGGING_CATEGORY(lcNotify, "corkle.notify", QtInfoMsg)

Notifier &Notifier::shared()
{
    // Never deleted, so no destructor runs during static destruction, when Qt's own objects may be
    // gone.
    static Notifier *instance = new Notifier;
    return *instance;
}

Notifier::Notifier(QObject *parent) : QObject(parent) {}

Notifier::~Notifier() = default;

void Notifier::setService(NotificationService *service)
{
    // Connections and tokens go together: a token means something only to the service that gave it
    // out.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_keys.clear();
    m_service = service;
    if (!service)
        return;
    m_connections = {
        connect(service, &NotificationService::shown, this, &Notifier::onShown),
        connect(service, &NotificationService::failed, this, &Notifier::onFailed),
        connect(service, &NotificationService::activated, this, &Notifier::onActivated),
        connect(service, &NotificationService::closed, this, &Notifier::onClosed),
    };
}

void Notifier::show(const QString &title, const QString &body, const QString &key)
{
    const QString cut = leftGraphemes(body, kBodyLimit);
    if (!m_service) {
        qCWarning(lcNotify) << "no notification service; shown in Corkle instead:" << title;
        if (onUndelivered) {
            // Like a real post, the outcome comes after the caller's turn.
            QPointer<Notifier> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, title, cut, key] {
                    if (self && self->onUndelivered)
                        self->onUndelivered(title, cut, key);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    const quint64 token = m_service->post(title, cut);
    // The service has to report the outcome after post() has returned, because its token is not in
    // the table before this line.
    m_keys.insert(token, Posted{title, cut, key});
}

void Notifier::onShown(quint64 token)
{
    const auto it = m_keys.find(token);
    if (it == m_keys.end())
        return;
    it->shown = true;
    // Only the key is needed from now on.
    it->title.clear();
    it->body.clear();
}

void Notifier::onFailed(quint64 token, const QString &reason)
{
    if (!m_keys.contains(token))
        return;
    // Taken out before the callback, so onUndelivered may call show() and change the table.
    const Posted posted = m_keys.take(token);
    qCWarning(lcNotify).noquote() << "notification not shown (" + reason + "); shown in Corkle instead:"
                                  << posted.title;
    if (onUndelivered)
        onUndelivered(posted.title, posted.body, posted.key);
}

void Notifier::onActivated(quint64 token)
{
    const auto it = m_keys.constFind(token);
    if (it == m_keys.cend() || !it->shown)
        return;
    const QString key = it->key;
    // The key is copied because the entry may be closed and removed before the queued call runs.
    QPointer<Notifier> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, key] {
            if (self && self->onOpen)
                self->onOpen(key);
        },
        Qt::QueuedConnection);
}

void Notifier::onClosed(quint64 token)
{
    m_keys.remove(token);
}

} // namespace corkle
