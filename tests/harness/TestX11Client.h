#pragma once
// A plain X11 client for tests: makes top-level windows with a class, a title and a process
// id, changes their titles and names the active window on the root the way a window manager
// does. Connects to the display in DISPLAY (start a TestDesktop first).

#include <QByteArray>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace corkle::test {

class TestX11Client
{
public:
    TestX11Client();
    ~TestX11Client();
    TestX11Client(const TestX11Client &) = delete;
    TestX11Client &operator=(const TestX11Client &) = delete;

    bool isValid() const;

    // A mapped window; its class goes into WM_CLASS ("instance\0class\0", instance = class in
    // lower case), its title into _NET_WM_NAME and WM_NAME; pid 0 sets no _NET_WM_PID.
    uint32_t createWindow(const QString &appClass, const QString &title, int64_t pid);
    // flush false keeps the request queued with the next ones (one burst for the server).
    void setTitle(uint32_t window, const QString &title, bool flush = true);
    // Only the legacy WM_NAME (Latin-1), removing _NET_WM_NAME.
    void setLegacyTitle(uint32_t window, const QByteArray &latin1);
    // _NET_ACTIVE_WINDOW on the root; 0 for no active window. Only without a window manager.
    void setActive(uint32_t window);
    // Asks the window manager to activate the window (the EWMH client message).
    void requestActive(uint32_t window);
    void destroy(uint32_t window);
    // Waits until the server has handled every request sent so far.
    void sync();

private:
    uint32_t atom(const char *name);
    xcb_connection_t *m_c = nullptr;
    uint32_t m_root = 0;
};

} // namespace corkle::test
