/*
 * Ties one backend's pieces together under a name and hands them out as references. create()
 * settles the window, accessibility and clipboard pieces at once, while notifications, global keys
 * and selections stay null until their accessor is first called or a setter fills them. The name
 * is more than a label: the key and selection accessors compare it with "x11" to choose what to
 * build.
 */
#include "platform/Platform.h"

#include "platform/linux/AtspiReader.h"
#include "platform/linux/AtspiWebAreaReader.h"
#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/linux/X11GlobalKeys.h"
#include "platform/linux/X11Selections.h"
#include "platform/linux/X11FrontWindowSource.h"
#include "platform/null/NullBackend.h"

namespace corkle {

// windows, reader and status must not be null, since their accessors dereference them unchecked.
// Only the last two may be missing and are then replaced by null pieces, which keeps those
// accessors valid.
Platform::Platform(QString name, std::unique_ptr<FrontWindowSource> windows,
                   std::unique_ptr<AccessibleReader> reader,
                   std::unique_ptr<AccessibilityStatus> status,
                   std::unique_ptr<WebAreaReader> webArea,
                   std::unique_ptr<ClipboardTextReader> clipboard)
    : m_name(std::move(name)), m_windows(std::move(windows)), m_reader(std::move(reader)),
      m_status(std::move(status)),
      m_webArea(webArea ? std::move(webArea) : std::make_unique<NullWebAreaReader>()),
      m_clipboard(clipboard ? std::move(clipboard) : std::make_unique<NullClipboardTextReader>())
{
}

Platform::~Platform() = default;

NotificationService &Platform::notifications()
{
    // The notification service is a session-bus service, with or without a display.
    if (!m_notifications)
        m_notifications = std::make_unique<FreedesktopNotifications>();
    return *m_notifications;
}

GlobalKeySource &Platform::globalKeys()
{
    if (!m_keys) {
        if (m_name == QLatin1String("x11"))
            m_keys = std::make_unique<X11GlobalKeys>();
        else
            m_keys = std::make_unique<NullGlobalKeys>();
    }
    return *m_keys;
}

SelectionSource &Platform::selections()
{
    if (!m_selections) {
        if (m_name == QLatin1String("x11"))
            m_selections = std::make_unique<X11Selections>();
        else
            m_selections = std::make_unique<NullSelections>();
    }
    return *m_selections;
}

// Replacing a service destroys the earlier one, so references taken from notifications() before
// this call dangle; set it before first use. Passing null makes the next notifications() build the
// default.
void Platform::setNotifications(std::unique_ptr<NotificationService> service)
{
    m_notifications = std::move(service);
}

void Platform::setGlobalKeys(std::unique_ptr<GlobalKeySource> keys)
{
    m_keys = std::move(keys);
}

void Platform::setSelections(std::unique_ptr<SelectionSource> selections)
{
    m_selections = std::move(selections);
}

std::unique_ptr<Platform> Platform::create()
{
    // Opening the window source doubles as the test for a display: a null result selects the null
    // backend.
    if (auto windows = X11FrontWindowSource::open()) {
        return std::make_unique<Platform>(QStringLiteral("x11"), std::move(windows),
                                          std::make_unique<AtspiReader>(),
                                          std::make_unique<AtspiStatus>(),
                                          std::make_unique<AtspiWebAreaReader>(),
                                          std::make_unique<X11ClipboardReader>());
    }
    return createNull();
}

std::unique_ptr<Platform> Platform::createNull()
{
    return std::make_unique<Platform>(QStringLiteral("null"),
                                      std::make_unique<NullFrontWindowSource>(),
                                      std::make_unique<NullAccessibleReader>(),
                                      std::make_unique<NullAccessibilityStatus>());
}

} // namespace corkle
