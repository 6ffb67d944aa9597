#pragma once
// The display as a user sees and drives it: Corkle's top-level windows, the pointer and the
// keyboard by XTest, and pictures of the screen. Connects to the display in DISPLAY (start a
// TestDesktop first). Coordinates are the root window's.
//
//     DesktopUser user;
//     QTRY_VERIFY((icon = user.one(QSize(90, 90))).has_value());
//     user.click(icon->frame.center());
//     user.key('q', {DesktopUser::kControl});

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;
class QProcess;
class QWindow;

namespace corkle::test {

// The button presses and releases this program's own windows have handled, for tests whose
// windows live in the test itself: a click made through XTest has arrived whole once its release
// is counted (its press alone may already have closed a popup, and what the release does comes
// later).
class HandledClicks : public QObject
{
public:
    HandledClicks();
    int presses() const { return m_presses; }
    int releases() const { return m_releases; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_presses = 0;
    int m_releases = 0;
};

class DesktopUser
{
public:
    static constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kLeft = 0xff51, kEnd = 0xff57,
                              kShift = 0xffe1, kControl = 0xffe3;

    DesktopUser();
    ~DesktopUser();
    DesktopUser(const DesktopUser &) = delete;
    DesktopUser &operator=(const DesktopUser &) = delete;

    struct Window
    {
        uint32_t id = 0;
        QRect frame;
    };
    // Corkle's viewable top-level windows of exactly this size (of any size when it is invalid:
    // menus and other popups included).
    QList<Window> corkleWindows(QSize size = {});
    // The one such window, or nothing when there is none or more than one.
    std::optional<Window> one(QSize size);
    // The window's workspace as the window manager keeps it; 0xFFFFFFFF is every workspace.
    std::optional<uint32_t> desktop(uint32_t window);
    // The names of the window's _NET_WM_STATE atoms.
    QStringList states(uint32_t window);
    // Where the window's top-left corner is on the screen, as the X server has it (a toolkit
    // can hear of a window manager's move late).
    std::optional<QPoint> origin(uint32_t window);
    // The client windows from bottom to top, as the window manager stacks them.
    QList<uint32_t> stacking();
    // Whether the X server has this program's own window where the toolkit thinks it is: only
    // then does a click aimed by the toolkit's coordinates land where it is meant to.
    bool placed(const QWindow *window);
    // Whether the keyboard goes to the window (its focus is the window or inside it): a key
    // sent before the window manager has given it the focus goes elsewhere.
    bool hasFocus(uint32_t window);

    // A managed top-level window of any program, as the window manager lists it.
    struct Client
    {
        uint32_t id = 0;
        QRect frame;       // the client area on the screen
        QString title;     // _NET_WM_NAME, else WM_NAME
        QByteArray wmClass; // the class part of WM_CLASS
        bool viewable = false;
    };
    // Every managed window in the window manager's stacking order, bottom first
    // (_NET_CLIENT_LIST_STACKING).
    QList<Client> clients();
    // The topmost viewable managed window with this title and at least this size, or nothing.
    std::optional<Client> shown(const QString &title, QSize atLeast = {1, 1});
    // The window that has the keyboard focus.
    uint32_t focus();

    void move(QPoint at);
    // A button (1 left, 2 middle, 3 right) down or up where the pointer is.
    void button(bool down, uint8_t which = 1);
    // Turns the wheel where the pointer is: `notches` towards the user (down) or, when negative,
    // away from the user (up).
    void wheel(int notches);
    // Moves there and clicks button 1 `times` times.
    void click(QPoint at, int times = 1);
    // Moves there and clicks the middle button, or the right one.
    void middleClick(QPoint at);
    void rightClick(QPoint at);
    // For tests whose windows live in the test itself: clicks there and waits until those
    // windows have handled every release. False when one has not come within `ms`.
    bool clickAndWait(QPoint at, int times = 1, int ms = 5000);
    // The presses and releases this program's windows have handled since the first call.
    HandledClicks &handled();
    // Moves in `steps` even steps from `from` to `to` with the pointer as it is (button held or
    // not), pausing between steps as a hand does.
    void moveAlong(QPoint from, QPoint to, int steps = 8, int pauseMs = 15);
    // A whole left-button drag: press at `from`, move along, release at `to`.
    void drag(QPoint from, QPoint to, int steps = 10);

    // The key of the keysym, with the modifiers' keys held around it.
    void key(uint32_t keysym, const QList<uint32_t> &modifiers = {});
    // Types text whose characters are their own keysyms (lower-case letters, digits, space, "-").
    void type(const QString &text);

    // The screen, or the part of it in `area`.
    QImage grab(QRect area = {});
    // Keeps a picture of the screen as `name` in the folder CORKLE_SCREENSHOT_DIR names, when set.
    void saveShot(const char *name);
    // Waits until the screen (or `area` of it) shows the same picture for `quietMs` in a row:
    // an animation or a late repaint has come to rest. Gives that picture, or a null image when
    // it still changes after `timeoutMs`.
    QImage still(QRect area = {}, int quietMs = 250, int timeoutMs = 15000);
    // The bounding rectangle of the pixels of exactly this colour (alpha ignored).
    static QRect areaOf(const QImage &shot, uint32_t rgb);
    // Whether two colours differ by at most `tolerance` in each channel (alpha ignored).
    static bool near(uint32_t a, uint32_t b, int tolerance);

private:
    void sync();
    uint8_t keycodeOf(uint32_t keysym);
    uint32_t atom(const char *name);
    bool isCorkle(uint32_t window);
    void walk(uint32_t window, QSize size, QList<Window> &found);

    xcb_connection_t *m_c;
    uint32_t m_root = 0;
    std::unique_ptr<HandledClicks> m_handled;
};

// Double-clicks `at` until Corkle says its note editor has the keyboard (its "corkle.edit.debug"
// log), up to `tries` times, each waiting `ms` for that line; what it wrote is added to `log`.
// On a starved display server the two clicks can land further apart than the double-click
// interval (the first one only selects the note); a user would double-click again.
bool doubleClickToEdit(DesktopUser &user, QProcess &corkle, QByteArray &log, QPoint at, int tries, int ms);

} // namespace corkle::test
