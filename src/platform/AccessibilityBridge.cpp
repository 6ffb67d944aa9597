#include "platform/AccessibilityBridge.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QtGlobal>

#include <array>

namespace corkle {

namespace {

constexpr char kAddressVariable[] = "AT_SPI_BUS_ADDRESS";

bool ranOut(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

} // namespace

bool keepAccessibilityBridgeFromWaiting(int waitMs)
{
    // With an accessibility bus named in the environment the bridge goes straight to it and
    // asks no launcher; without a session bus it asks nobody.
    if (!qEnvironmentVariableIsEmpty(kAddressVariable))
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;

    // The bridge's two questions, sent together. Only a launcher that already runs is asked, as
    // the bridge asks only then: none is started for this.
    std::array<QDBusPendingCall, 2> calls{QDBusPendingCall::fromCompletedCall({}),
                                          QDBusPendingCall::fromCompletedCall({})};
    const std::array<const char *, 2> properties{"ScreenReaderEnabled", "IsEnabled"};
    for (size_t i = 0; i < calls.size(); ++i) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QString::fromLatin1(properties[i]);
        get.setAutoStartService(false);
        calls[i] = bus.asyncCall(get, waitMs);
    }
    // Each call ends by its own time-out at the latest; both started together.
    bool answered = true;
    for (QDBusPendingCall &call : calls) {
        call.waitForFinished();
        answered = answered && !ranOut(call.reply());
    }
    if (answered)
        return true;

    // The bridge is made now, told of a bus that cannot be reached: it asks no launcher and
    // stays off. The variable goes at once, so that programs started from Corkle never see it.
    qWarning("the accessibility bus launcher did not answer within %d ms: screen readers will "
             "not see Corkle until its next start",
             waitMs);
    qputenv(kAddressVariable, "corkle-unreachable:");
    QAccessible::isActive();
    qunsetenv(kAddressVariable);
    return false;
}

} // namespace corkle
