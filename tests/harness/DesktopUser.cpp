/*
 * Watches and drives an X11 display through an xcb connection of its own. Input goes out as XTest
 * events and sync() then waits for the server, so the events are in order and taken before the
 * next step, though the program that receives them may still be behind. Questions about windows
 * wait for their replies, and a reply that does not come, as for a window just closed, turns into
 * an empty value, so a test can ask again. Pictures are read from the root window. HandledClicks
 * works from the other end, counting what Qt delivers inside the test's own process.
 */
#include "harness/DesktopUser.h"

#include "harness/ProcessOutput.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace corkle::test {

DesktopUser::DesktopUser() : m_c(xcb_connect(nullptr, nullptr))
{
    // xcb_connect gives an object even when it fails, so the error has to be asked for before the
    // setup is read. Without a connection m_root stays 0; otherwise it is the root of the first
    // screen.
    if (xcb_connection_has_error(m_c) == 0)
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

DesktopUser::~DesktopUser()
{
    xcb_disconnect(m_c);
}

QList<DesktopUser::Window> DesktopUser::corkleWindows(QSize size)
{
    QList<Window> found;
    walk(m_root, size, found);
    return found;
}

std::optional<DesktopUser::Window> DesktopUser::one(QSize size)
{
    const QList<Window> all = corkleWindows(size);
    // Two matches count as none, so that a test never clicks one of them by chance.
    return all.size() == 1 ? std::optional(all.first()) : std::nullopt;
}

std::optional<uint32_t> DesktopUser::desktop(uint32_t window)
{
    // The last number is a length in 32-bit units, so 1 asks for four bytes. A property that is
    // missing or of another type comes back with no value bytes, which the length check below
    // turns into nullopt.
    auto *reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

QStringList DesktopUser::states(uint32_t window)
{
    QStringList names;
    auto *reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    // The value length is in bytes and an atom takes four: 12 bytes are three states. Each name
    // costs a round trip of its own, and it has no closing zero, hence the explicit length.
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
        auto *name = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atoms[i]), nullptr);
        if (name) {
            names << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            free(name);
        }
    }
    free(reply);
    return names;
}

std::optional<QPoint> DesktopUser::origin(uint32_t window)
{
    // The window's own (0, 0) is translated to the root, which holds also when the window manager
    // has put the window inside a frame; its geometry would give a position relative to that
    // frame.
    auto *where = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr);
    if (!where)
        return std::nullopt;
    const QPoint at(where->dst_x, where->dst_y);
    free(where);
    return at;
}

QList<uint32_t> DesktopUser::stacking()
{
    QList<uint32_t> windows;
    auto *reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!reply)
        return windows;
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
        windows << ids[i];
    free(reply);
    return windows;
}

bool DesktopUser::placed(const QWindow *window)
{
    // A window the server does not know gives nullopt, which equals no point, so the answer is
    // false.
    return window && origin(uint32_t(window->winId())) == window->mapToGlobal(QPoint(0, 0));
}

bool DesktopUser::hasFocus(uint32_t window)
{
    auto *focus = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
    uint32_t at = focus ? focus->focus : uint32_t(XCB_NONE);
    free(focus);
    // Climbs from the focused window through its parents, since the focus may sit on a child of
    // the window asked about. None and PointerRoot are special values, not windows, and end the
    // climb, as does a failed query.
    while (at != XCB_NONE && at != m_root && at != XCB_INPUT_FOCUS_POINTER_ROOT) {
        if (at == window)
            return true;
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, at), nullptr);
        at = tree ? tree->parent : uint32_t(XCB_NONE);
        free(tree);
    }
    return false;
}

QList<DesktopUser::Client> DesktopUser::clients()
{
    QList<Client> found;
    auto *list = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!list)
        return found;
    const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / 4;
    // Reads a property as raw bytes, at most 256 units of four, that is 1024 bytes; empty when it
    // is missing or has another type.
    const auto text = [this](uint32_t window, xcb_atom_t property, xcb_atom_t type) {
        QByteArray bytes;
        if (auto *reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, type, 0, 256), nullptr)) {
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            free(reply);
        }
        return bytes;
    };
    for (int i = 0; i < count; ++i) {
        Client client;
        client.id = ids[i];
        QByteArray title = text(client.id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        if (title.isEmpty())
            title = text(client.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        client.title = QString::fromUtf8(title);
        const QByteArray wmClass = text(client.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // WM_CLASS holds two strings, each closed by a zero: from "a\0Bcd\0" the part after the
        // first zero is "Bcd\0", and the closing zero is cut off below. With no zero at all,
        // indexOf gives -1 and the whole value is kept.
        client.wmClass = wmClass.mid(wmClass.indexOf('\0') + 1);
        if (client.wmClass.endsWith('\0'))
            client.wmClass.chop(1);
        auto *geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, client.id), nullptr);
        auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, client.id), nullptr);
        auto *where = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, client.id, m_root, 0, 0), nullptr);
        // Only the size comes from the geometry, as its position is relative to the parent. A
        // window that closes while the list is read stays in the result with an empty frame and
        // not viewable.
        if (geometry && where)
            client.frame = QRect(where->dst_x, where->dst_y, geometry->width, geometry->height);
        client.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(geometry);
        free(attributes);
        free(where);
        found.append(client);
    }
    free(list);
    return found;
}

std::optional<DesktopUser::Client> DesktopUser::shown(const QString &title, QSize atLeast)
{
    // clients() runs from bottom to top, so each later match replaces the earlier one and the
    // topmost remains.
    std::optional<Client> found;
    for (const Client &c : clients()) {
        if (c.viewable && c.title == title && c.frame.width() >= atLeast.width()
            && c.frame.height() >= atLeast.height())
            found = c;
    }
    return found;
}

uint32_t DesktopUser::focus()
{
    uint32_t window = 0;
    if (auto *reply = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)) {
        // This is the server's raw answer: it can be a child of a top-level window, or the special
        // values 0 (none) and 1 (pointer root).
        window = reply->focus;
        free(reply);
    }
    return window;
}

void DesktopUser::move(QPoint at)
{
    // For a motion event the detail 0 means absolute coordinates, counted from the root window
    // given here.
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()), int16_t(at.y()), 0);
    sync();
}

void DesktopUser::button(bool down, uint8_t which)
{
    xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, which, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void DesktopUser::wheel(int notches)
{
    // X has no wheel event: each notch is a press and release of button 4 (up) or 5 (down). So
    // wheel(-2) clicks button 4 twice.
    const uint8_t turn = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, turn, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, turn, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    sync();
}

void DesktopUser::click(QPoint at, int times)
{
    move(at);
    for (int i = 0; i < times; ++i) {
        // A hand's pace between the clicks of a double click (well within its interval).
        if (i > 0)
            QTest::qWait(60);
        button(true);
        button(false);
    }
}

void DesktopUser::middleClick(QPoint at)
{
    move(at);
    button(true, 2);
    button(false, 2);
}

void DesktopUser::rightClick(QPoint at)
{
    move(at);
    button(true, 3);
    button(false, 3);
}

bool DesktopUser::clickAndWait(QPoint at, int times, int ms)
{
    // The counter must exist before the click, or its first releases would go uncounted. The goal
    // builds on what was counted earlier: with 3 releases so far and a double click, it is 5.
    // qWaitFor runs the event loop in which they arrive.
    HandledClicks &counted = handled();
    const int goal = counted.releases() + times;
    click(at, times);
    return QTest::qWaitFor([&] { return counted.releases() >= goal; }, ms);
}

HandledClicks &DesktopUser::handled()
{
    // Made on first use, because HandledClicks needs the application object, while a DesktopUser
    // can exist without one.
    if (!m_handled)
        m_handled = std::make_unique<HandledClicks>();
    return *m_handled;
}

void DesktopUser::moveAlong(QPoint from, QPoint to, int steps, int pauseMs)
{
    // Starts at 1, as the pointer is taken to be at `from` already, and the last step lands
    // exactly on `to`. Multiplying before dividing keeps rounding errors from adding up: 0 to 100
    // in 8 steps gives 13, 25, 38 and so on to 100.
    for (int i = 1; i <= steps; ++i) {
        move(from + (to - from) * i / steps);
        QTest::qWait(pauseMs);
    }
}

void DesktopUser::drag(QPoint from, QPoint to, int steps)
{
    move(from);
    button(true);
    moveAlong(from, to, steps);
    button(false);
}

void DesktopUser::key(uint32_t keysym, const QList<uint32_t> &modifiers)
{
    for (uint32_t m : modifiers)
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycodeOf(m), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const uint8_t k = keycodeOf(keysym);
    xcb_test_fake_input(m_c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_c, XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Released in the reverse order of pressing, after the key itself, as a hand lets go of a
    // shortcut.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycodeOf(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    // Lets the test's own event loop run, so windows living in the test can take the key before
    // the next one.
    QTest::qWait(15);
}

void DesktopUser::type(const QString &text)
{
    for (const QChar c : text)
        key(c.unicode());
}

void DesktopUser::saveShot(const char *name)
{
    if (const QByteArray dir = qgetenv("CORKLE_SCREENSHOT_DIR"); !dir.isEmpty())
        grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name));
}

QImage DesktopUser::grab(QRect area)
{
    // The default rectangle is empty and stands for the whole first screen.
    if (area.isEmpty()) {
        const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        area = QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
    }
    // The server refuses an area that reaches beyond the screen; then there is no reply and the
    // result is a null image.
    auto *reply = xcb_get_image_reply(m_c,
                                      xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()),
                                                    int16_t(area.y()), uint16_t(area.width()),
                                                    uint16_t(area.height()), ~0u),
                                      nullptr);
    if (!reply)
        return {};
    // The inner QImage only borrows the reply's memory, so copy() must take the pixels before the
    // reply is freed. Format_RGB32 reads four bytes for each pixel.
    QImage copy = QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
    free(reply);
    return copy;
}

QImage DesktopUser::still(QRect area, int quietMs, int timeoutMs)
{
    QElapsedTimer total, quiet;
    total.start();
    QImage last = grab(area);
    quiet.start();
    while (total.elapsed() < timeoutMs) {
        QTest::qWait(30);
        QImage now = grab(area);
        // Any change makes the new picture the reference and starts the quiet time again. With
        // quietMs 250 and a last change seen at 300 ms, the picture is returned at about 550 ms or
        // a little later.
        if (now != last) {
            last = std::move(now);
            quiet.restart();
        } else if (quiet.elapsed() >= quietMs) {
            return last;
        }
    }
    return {};
}

bool DesktopUser::near(uint32_t a, uint32_t b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRect DesktopUser::areaOf(const QImage &shot, uint32_t rgb)
{
    QRect area;
    for (int y = 0; y < shot.height(); ++y) {
        // Reads four bytes for each pixel, so the picture must be a 32-bit one, as grab() makes
        // it. Without a match the area stays null; a single match gives a 1 × 1 rectangle.
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (rgb & 0xFFFFFF))
                area |= QRect(x, y, 1, 1);
    }
    return area;
}

void DesktopUser::sync()
{
    // The focus itself is not wanted. The server handles one connection's requests in order, so
    // any request with a reply both sends what is buffered and proves that the events before it
    // were processed.
    free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

uint8_t DesktopUser::keycodeOf(uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto *reply = xcb_get_keyboard_mapping_reply(
        m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(count)), nullptr);
    uint8_t found = 0;
    if (reply) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        // The table has one row of keysyms for each keycode, so dividing the index by the row
        // length gives the row: with min_keycode 8 and 7 keysyms a row, index 212 is row 30,
        // keycode 38. Shifted columns are searched too, but holding Shift is up to the caller. 0
        // means that no key has the keysym.
        for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i)
            if (syms[i] == keysym)
                found = uint8_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        free(reply);
    }
    return found;
}

uint32_t DesktopUser::atom(const char *name)
{
    auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

bool DesktopUser::isCorkle(uint32_t window)
{
    auto *reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    bool yes = false;
    if (reply) {
        // The value begins with the instance name, so it is this part, in lower case, that is
        // compared.
        yes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))
                  .startsWith("corkle");
        free(reply);
    }
    return yes;
}

void DesktopUser::walk(uint32_t window, QSize size, QList<Window> &found)
{
    auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0, n = xcb_query_tree_children_length(tree); i < n; ++i) {
        const uint32_t child = children[i];
        // Window manager frames and other foreign windows are searched for Corkle windows inside
        // them. A Corkle window is not searched further, so its own child windows are not listed.
        if (!isCorkle(child)) {
            walk(child, size, found);
            continue;
        }
        auto *geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, child), nullptr);
        auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, child), nullptr);
        auto *where = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, child, m_root, 0, 0), nullptr);
        if (geometry && attributes && where
            && (!size.isValid() || (geometry->width == size.width() && geometry->height == size.height()))
            && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found.append({child, QRect(where->dst_x, where->dst_y, geometry->width, geometry->height)});
        free(geometry);
        free(attributes);
        free(where);
    }
    free(tree);
}

HandledClicks::HandledClicks()
{
    // A filter on the application sees the events of all objects in its thread, before the objects
    // themselves do.
    QCoreApplication::instance()->installEventFilter(this);
}

bool HandledClicks::eventFilter(QObject *watched, QEvent *event)
{
    // Counted where the window system delivers it, not again where a window hands it on.
    if (watched->isWindowType()) {
        if (event->type() == QEvent::MouseButtonPress)
            ++m_presses;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++m_releases;
    }
    // The event is only counted and goes on to its receiver.
    return false;
}

bool doubleClickToEdit(DesktopUser &user, QProcess &corkle, QByteArray &log, QPoint at, int tries, int ms)
{
    for (int i = 0; i < tries; ++i) {
        if (i > 0)
            qWarning("the double click opened no editor; once more");
        user.click(at, 2);
        // The log is shared by all tries; a try that sees no line within `ms` leads to the next
        // double click, so the whole can take about tries × ms.
        if (waitForLine(corkle, "note editor has the keyboard", log, ms))
            return true;
    }
    return false;
}

} // namespace corkle::test
