/*
 * Gives the platform interfaces empty or negative answers, so that the program can run without a
 * display. Direct reads return no value from the call itself. Requests that answer later post
 * their answer to the event loop as a queued call on the object, so it arrives after the request
 * has returned, and not at all if the object is destroyed first.
 */
#pragma once
// Backend for sessions without an X11 display: nothing is ever in front.

#include "platform/AccessibleReader.h"
#include "platform/ClipboardText.h"
#include "platform/FrontWindow.h"
#include "platform/WebAreaReader.h"
#include "platform/GlobalKeys.h"
#include "platform/Notifications.h"
#include "platform/Selections.h"

namespace corkle {

class NullFrontWindowSource final : public FrontWindowSource
{
    Q_OBJECT
public:
    using FrontWindowSource::FrontWindowSource;
    std::optional<FrontWindow> frontWindow() override { return std::nullopt; }
    void startWatching() override {}
};

class NullAccessibleReader final : public AccessibleReader
{
public:
    std::optional<FrontDocument> frontDocument(const FrontWindow &) override { return std::nullopt; }
};

class NullAccessibilityStatus final : public AccessibilityStatus
{
public:
    bool isEnabled() override { return false; }
};

class NullWebAreaReader final : public WebAreaReader
{
public:
    // The arguments go unused, the clock included, so the answer comes without waiting.
    std::optional<QString> read(qint64, const FrontWindow &, int, const Clock &) override
    {
        return std::nullopt;
    }
};

class NullClipboardTextReader final : public ClipboardTextReader
{
public:
    std::optional<QString> read(int) override { return std::nullopt; }
};

// No notification service: every notification fails, on the next turn.
class NullNotifications final : public NotificationService
{
    Q_OBJECT
public:
    using NotificationService::NotificationService;
    quint64 post(const QString &, const QString &) override
    {
        const quint64 token = m_next++;
        // Queued even on the same thread, so the caller has the token from post() before failed()
        // names it.
        QMetaObject::invokeMethod(
            this, [this, token] { emit failed(token, QStringLiteral("no notification service")); },
            Qt::QueuedConnection);
        return token;
    }

private:
    // Tokens count up from 1 and are not reused: three posts give 1, 2 and 3.
    quint64 m_next = 1;
};

class NullGlobalKeys final : public GlobalKeySource
{
    Q_OBJECT
public:
    using GlobalKeySource::GlobalKeySource;
    bool isAvailable() const override { return false; }
    QList<Key> grab(const QList<Key> &) override { return {}; }
};

// No display: no selection to read; every request answers nothing on the next turn.
class NullSelections final : public SelectionSource
{
    Q_OBJECT
public:
    using SelectionSource::SelectionSource;
    bool isAvailable() const override { return false; }
    void readPrimary(quint64, std::function<void(PrimaryText)> done) override
    {
        // The caller gets an empty PrimaryText rather than silence, so whatever waits for `done`
        // can go on.
        QMetaObject::invokeMethod(this, [done] { done({}); }, Qt::QueuedConnection);
    }
    void copyWithSnapshot(std::function<void(std::optional<ClipboardSnapshot>)> done) override
    {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
    void readClipboardText(std::function<void(std::optional<QString>)> done) override
    {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
};

} // namespace corkle
