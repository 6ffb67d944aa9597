#pragma once
// What the desktop reports about the window in front, and the capability that reports it.

#include <QObject>
#include <QString>

#include <optional>

namespace corkle {

// The active top-level window and the application that owns it.
struct FrontWindow
{
    quint64 id = 0;    // the windowing system's id of the window; never 0 for a real window
    QString appClass;  // stands for the application (X11: class part of WM_CLASS); empty when unknown
    QString appName;   // the application's display name; empty when unknown
    QString title;     // the window title as the window reports it; may be empty
    qint64 pid = 0;    // owning process; 0 when unknown

    bool operator==(const FrontWindow &) const = default;
};

// Tells which window is in front and when that may have changed.
class FrontWindowSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrontWindowSource() override = default;

    // The window in front now, or nothing when no window is active. Cheap enough for a
    // periodic check.
    virtual std::optional<FrontWindow> frontWindow() = 0;

    // The current title of a window that may no longer be in front; nothing when the window
    // has gone or the backend cannot tell.
    virtual std::optional<QString> windowTitle(quint64 id)
    {
        Q_UNUSED(id);
        return std::nullopt;
    }

    // Starts reporting changes through `changed`; calling it again does nothing.
    virtual void startWatching() = 0;

signals:
    // The active window or its title may have changed. Comes in bursts; listeners debounce.
    void changed();
};

} // namespace corkle
