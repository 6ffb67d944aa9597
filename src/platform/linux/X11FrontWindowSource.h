#pragma once
// Front window on X11: EWMH properties of the root window and of the active window, read over
// a connection of our own. Once watching, PropertyNotify events on the root's active window and
// on that window's name, class and process id keep the answer current: frontWindow() asks the
// server again only after one of them changed.

#include "platform/FrontWindow.h"
#include "platform/linux/DesktopEntries.h"

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace corkle {

class X11FrontWindowSource final : public FrontWindowSource
{
    Q_OBJECT
public:
    // Connects to the display named by DISPLAY; nothing when none can be opened.
    static std::unique_ptr<X11FrontWindowSource> open();
    ~X11FrontWindowSource() override;

    std::optional<FrontWindow> frontWindow() override;
    std::optional<QString> windowTitle(quint64 id) override;
    void startWatching() override;

    // Times frontWindow() has read the window's properties from the server (tests).
    int serverReads() const { return m_serverReads; }

private:
    struct Atoms;
    X11FrontWindowSource(xcb_connection_t *connection, std::unique_ptr<Atoms> atoms, int screen);
    quint32 activeWindow();
    std::optional<FrontWindow> readFrontWindow();
    void watchWindow(quint32 window);
    void readEvents(bool queuedOnly);

    xcb_connection_t *m_connection;
    std::unique_ptr<Atoms> m_atoms;
    int m_screen;
    quint32 m_root = 0;
    quint32 m_watched = 0;
    bool m_watching = false;
    // What frontWindow() answered last, and whether no event has told of a change since.
    std::optional<FrontWindow> m_front;
    bool m_frontCurrent = false;
    int m_serverReads = 0;
    QSocketNotifier *m_notifier = nullptr;
    DesktopEntries m_entries;
};

} // namespace corkle
