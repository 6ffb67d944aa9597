/*
 * Writes one property over D-Bus to switch accessibility on and reports the outcome from the event
 * loop.
 */
#include "platform/AccessibilitySwitch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace corkle {

void turnOnAccessibility(QObject *context, std::function<void(const QString &error)> done)
{
    // Without a context there is nothing to tie the callback's life to, so it is dropped; the
    // request is still sent.
    if (!context)
        done = nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (done) {
            // Deferred, so that `done` never runs before this function has returned.
            QTimer::singleShot(0, context, [done] { done(QStringLiteral("there is no session bus")); });
        }
        return;
    }
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(true));
    const QDBusPendingCall call = bus.asyncCall(set, 5000);
    if (!done)
        return;
    // As a child of `context`, the watcher goes with it.
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        // Deleted later, because the watcher is still emitting this signal.
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        done(reply.isError() ? reply.error().message() : QString());
    });
}

} // namespace corkle
