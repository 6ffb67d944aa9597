#pragma once
// A plain X11 client for tests: makes top-level windows with a class, a title and a process
// id, changes their titles and names the active window on the root the way a window manager
// does. Connects to the display in DISPLAY (start a TestDesktop first).

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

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

    // --- Selections (served from a thread of the client's own) --------------------------
    struct Offer
    {
        QByteArray target; // "UTF8_STRING", "image/png", …
        QByteArray bytes;
    };
    // Owns the selection ("PRIMARY", "CLIPBOARD") from the window and answers TARGETS and the
    // offered targets; a hung owner receives every request and never answers.
    void ownSelection(uint32_t window, const QByteArray &selection, const QList<Offer> &offers,
                      bool hung = false);
    // Makes Control+C pressed in the window take CLIPBOARD with these offers, as an editor's
    // copy does. The window gets the keyboard focus.
    void copyOnControlC(uint32_t window, const QList<Offer> &offers);
    // Offers larger than this many bytes are handed over incrementally (INCR), in chunks of
    // this size; 0 (the default) hands everything over at once.
    void setIncrementalAbove(int bytes) { m_incrementalAbove = bytes; }
    // Incremental transfers completed.
    int incrementalTransfers() const { return m_incrementalDone.load(); }
    // Control+C presses the window has seen.
    int copyKeys() const { return m_copyKeys.load(); }
    // Gives the window the keyboard focus (without a window manager).
    void focus(uint32_t window);
    // Grabs Control+Alt and the key of the keysym on the root, as another program's hot key.
    bool grabHotKey(uint32_t keysym);

    // Presses the keys of the keysyms in order and releases them in reverse, by XTest.
    void pressChord(const QList<uint32_t> &keysyms);
    // Key codes pressed in order and released in reverse, by XTest.
    void pressCodes(const QList<uint8_t> &keycodes);
    // Gives a key code the keysym (lower and upper case the same); the server tells every
    // client that the keyboard mapping changed.
    void mapKey(uint8_t keycode, uint32_t keysym);
    // A key code without any keysym, 0 when there is none.
    uint8_t spareKeycode();
    // Presses or releases one key, by XTest.
    void key(uint32_t keysym, bool down);
    uint8_t keycode(uint32_t keysym);

    // --- The pointer, by XTest (root coordinates) -----------------------------------------
    void movePointer(int x, int y);
    // Button 1 down or up where the pointer is.
    void pointerButton(bool down);
    // Moves there, presses and releases button 1.
    void click(int x, int y);
    // Presses at `from`, moves in `steps` even steps to `to`, releases there.
    void drag(int fromX, int fromY, int toX, int toY, int steps = 8);

private:
    uint32_t atom(const char *name);
    void serve();
    void handle(void *event);
    xcb_connection_t *m_c = nullptr;
    uint32_t m_root = 0;

    struct Served;
    std::unique_ptr<Served> m_served;
    std::atomic<int> m_copyKeys{0};
    std::atomic<int> m_incrementalAbove{0};
    std::atomic<int> m_incrementalDone{0};
};

// Reads a selection's target over a connection of its own; nothing on refusal or time-out.
std::optional<QByteArray> readSelection(const QByteArray &selection, const QByteArray &target,
                                        int timeoutMs = 1000);
// The selection's owner window, 0 when none.
uint32_t selectionOwner(const QByteArray &selection);

} // namespace corkle::test
