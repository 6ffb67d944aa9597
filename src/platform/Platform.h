#pragma once
// The desktop layer: one narrow interface per capability, supplied by a backend.
//   Linux X11 backend (platform/linux): EWMH properties over xcb, AT-SPI over D-Bus.
//   Null backend (platform/null): no display; reports nothing, so the board stays as it is.
// Code outside this folder sees only the interfaces.

#include "platform/AccessibleReader.h"
#include "platform/ClipboardText.h"
#include "platform/FrontWindow.h"
#include "platform/WebAreaReader.h"
#include "platform/GlobalKeys.h"
#include "platform/Notifications.h"
#include "platform/ProcessInfo.h"
#include "platform/Selections.h"

#include <functional>
#include <memory>

namespace corkle {

class Platform
{
public:
    // Picks the backend: Linux when an X11 display can be opened, else the null backend.
    static std::unique_ptr<Platform> create();
    static std::unique_ptr<Platform> createNull();

    Platform(QString name, std::unique_ptr<FrontWindowSource> windows,
             std::unique_ptr<AccessibleReader> reader, std::unique_ptr<AccessibilityStatus> status,
             std::unique_ptr<WebAreaReader> webArea = {},
             std::unique_ptr<ClipboardTextReader> clipboard = {}); // none given: null pieces
    ~Platform();
    Platform(const Platform &) = delete;
    Platform &operator=(const Platform &) = delete;

    QString name() const { return m_name; } // "x11" or "null"

    FrontWindowSource &frontWindows() { return *m_windows; }
    AccessibleReader &accessibleReader() { return *m_reader; }
    AccessibilityStatus &accessibility() { return *m_status; }
    WebAreaReader &webAreaReader() { return *m_webArea; }
    ClipboardTextReader &clipboardText() { return *m_clipboard; }
    // Made on first use: the X11 pieces need the application object (its X connection), the
    // notifications the session bus. A backend given with the setters below is used instead.
    NotificationService &notifications();
    GlobalKeySource &globalKeys();
    SelectionSource &selections();
    void setNotifications(std::unique_ptr<NotificationService> service);
    void setGlobalKeys(std::unique_ptr<GlobalKeySource> keys);
    void setSelections(std::unique_ptr<SelectionSource> selections);

    // Tells the toolkit of a process (processToolkit unless another is set); called on a
    // worker thread, so it must be safe to call from any thread.
    using ToolkitProbe = std::function<Toolkit(qint64 pid)>;
    const ToolkitProbe &toolkitProbe() const { return m_toolkitProbe; }
    void setToolkitProbe(ToolkitProbe probe) { m_toolkitProbe = std::move(probe); }

private:
    QString m_name;
    std::unique_ptr<FrontWindowSource> m_windows;
    std::unique_ptr<AccessibleReader> m_reader;
    std::unique_ptr<AccessibilityStatus> m_status;
    std::unique_ptr<WebAreaReader> m_webArea;
    std::unique_ptr<ClipboardTextReader> m_clipboard;
    std::unique_ptr<NotificationService> m_notifications;
    std::unique_ptr<GlobalKeySource> m_keys;
    std::unique_ptr<SelectionSource> m_selections;
    ToolkitProbe m_toolkitProbe = processToolkit;
};

} // namespace corkle
