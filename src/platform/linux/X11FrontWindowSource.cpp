#include "platform/linux/X11FrontWindowSource.h"
#include "platform/linux/X11Connect.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>

namespace corkle {

struct X11FrontWindowSource::Atoms
{
    xcb_ewmh_connection_t ewmh{};
    bool ewmhInit = false;
    ~Atoms()
    {
        if (ewmhInit)
            xcb_ewmh_connection_wipe(&ewmh);
    }
};

namespace {

constexpr uint8_t kBadWindow = 3;

bool isBadWindow(xcb_generic_error_t *error)
{
    const bool bad = error && error->error_code == kBadWindow;
    std::free(error);
    return bad;
}

} // namespace

std::unique_ptr<X11FrontWindowSource> X11FrontWindowSource::open()
{
    int screen = 0;
    xcb_connection_t *c = connectX11(&screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    auto atoms = std::make_unique<Atoms>();
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(c, &atoms->ewmh);
    if (!cookies || !xcb_ewmh_init_atoms_replies(&atoms->ewmh, cookies, nullptr)) {
        xcb_disconnect(c);
        return nullptr;
    }
    atoms->ewmhInit = true;
    return std::unique_ptr<X11FrontWindowSource>(
        new X11FrontWindowSource(c, std::move(atoms), screen));
}

X11FrontWindowSource::X11FrontWindowSource(xcb_connection_t *connection,
                                           std::unique_ptr<Atoms> atoms, int screen)
    : m_connection(connection), m_atoms(std::move(atoms)), m_screen(screen)
{
    m_root = m_atoms->ewmh.screens[m_screen]->root;
}

X11FrontWindowSource::~X11FrontWindowSource()
{
    delete m_notifier;
    m_atoms.reset(); // wipes the EWMH atoms before the connection goes
    xcb_disconnect(m_connection);
}

quint32 X11FrontWindowSource::activeWindow()
{
    xcb_window_t window = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(
            &m_atoms->ewmh, xcb_ewmh_get_active_window(&m_atoms->ewmh, m_screen), &window, nullptr))
        return XCB_NONE;
    return window;
}

std::optional<FrontWindow> X11FrontWindowSource::frontWindow()
{
    if (xcb_connection_has_error(m_connection))
        return std::nullopt;
    if (m_watching) {
        // Events already read, without a request or a system call: anything newer wakes the
        // event loop through the notifier, which reads it and, when it matters, emits changed()
        // (the tracker checks again within its short debounce). Without the notifier, the
        // socket is read here.
        readEvents(m_notifier && m_notifier->isEnabled());
        if (m_frontCurrent)
            return m_front;
    }
    // Events that arrive with the replies below (changes made while reading) ask again.
    m_frontCurrent = m_watching;
    m_front = readFrontWindow();
    readEvents(true);
    return m_front;
}

std::optional<FrontWindow> X11FrontWindowSource::readFrontWindow()
{
    ++m_serverReads;
    xcb_ewmh_connection_t *ewmh = &m_atoms->ewmh;
    const xcb_window_t window = activeWindow();
    // A window manager may briefly report no window while focus moves; that is "nothing".
    if (window == XCB_NONE || window == m_root)
        return std::nullopt;
    // The window's changes are selected before its properties are read: a change after the
    // read always comes as an event.
    if (m_watching && window != m_watched)
        watchWindow(window);

    // Send all requests first, then collect the replies: one round trip.
    const auto nameCookie = xcb_ewmh_get_wm_name(ewmh, window);
    const auto legacyNameCookie = xcb_icccm_get_wm_name(m_connection, window);
    const auto classCookie = xcb_icccm_get_wm_class(m_connection, window);
    const auto pidCookie = xcb_ewmh_get_wm_pid(ewmh, window);

    FrontWindow w;
    w.id = window;
    bool gone = false;
    xcb_generic_error_t *error = nullptr;

    xcb_ewmh_get_utf8_strings_reply_t name{};
    const bool hasName = xcb_ewmh_get_wm_name_reply(ewmh, nameCookie, &name, &error);
    gone |= isBadWindow(error);
    if (hasName) {
        w.title = QString::fromUtf8(name.strings, int(name.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }

    xcb_icccm_get_text_property_reply_t legacy{};
    error = nullptr;
    if (xcb_icccm_get_wm_name_reply(m_connection, legacyNameCookie, &legacy, &error)) {
        if (!hasName) {
            const QByteArray bytes(legacy.name, int(legacy.name_len));
            w.title = legacy.encoding == ewmh->UTF8_STRING ? QString::fromUtf8(bytes)
                                                           : QString::fromLatin1(bytes);
        }
        xcb_icccm_get_text_property_reply_wipe(&legacy);
    }
    gone |= isBadWindow(error);
    // Text properties may carry a terminating NUL; it is not part of the title.
    while (w.title.endsWith(QChar(0)))
        w.title.chop(1);

    xcb_icccm_get_wm_class_reply_t wmClass{};
    error = nullptr;
    if (xcb_icccm_get_wm_class_reply(m_connection, classCookie, &wmClass, &error)) {
        w.appClass = QString::fromLatin1(wmClass.class_name); // ICCCM: a STRING
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    }
    gone |= isBadWindow(error);

    uint32_t pid = 0;
    error = nullptr;
    if (xcb_ewmh_get_wm_pid_reply(ewmh, pidCookie, &pid, &error))
        w.pid = pid;
    gone |= isBadWindow(error);

    // The active window vanished between the two reads: report nothing this time.
    if (gone)
        return std::nullopt;
    w.appName = m_entries.nameForClass(w.appClass);
    return w;
}

std::optional<QString> X11FrontWindowSource::windowTitle(quint64 id)
{
    if (id == 0 || id > 0xffffffffu || xcb_connection_has_error(m_connection))
        return std::nullopt;
    xcb_ewmh_connection_t *ewmh = &m_atoms->ewmh;
    const auto window = xcb_window_t(id);
    const auto nameCookie = xcb_ewmh_get_wm_name(ewmh, window);
    const auto legacyNameCookie = xcb_icccm_get_wm_name(m_connection, window);
    QString title;
    bool gone = false;
    xcb_generic_error_t *error = nullptr;
    xcb_ewmh_get_utf8_strings_reply_t name{};
    const bool hasName = xcb_ewmh_get_wm_name_reply(ewmh, nameCookie, &name, &error);
    gone |= isBadWindow(error);
    if (hasName) {
        title = QString::fromUtf8(name.strings, int(name.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    xcb_icccm_get_text_property_reply_t legacy{};
    error = nullptr;
    if (xcb_icccm_get_wm_name_reply(m_connection, legacyNameCookie, &legacy, &error)) {
        if (!hasName) {
            const QByteArray bytes(legacy.name, int(legacy.name_len));
            title = legacy.encoding == ewmh->UTF8_STRING ? QString::fromUtf8(bytes)
                                                         : QString::fromLatin1(bytes);
        }
        xcb_icccm_get_text_property_reply_wipe(&legacy);
    }
    gone |= isBadWindow(error);
    readEvents(true);
    if (gone)
        return std::nullopt;
    while (title.endsWith(QChar(0)))
        title.chop(1);
    return title;
}

void X11FrontWindowSource::startWatching()
{
    if (m_watching || xcb_connection_has_error(m_connection))
        return;
    m_watching = true;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    watchWindow(activeWindow());
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(false); });
    xcb_flush(m_connection);
    readEvents(true);
}

void X11FrontWindowSource::watchWindow(quint32 window)
{
    if (window == m_watched)
        return;
    // Event masks are per connection: this never disturbs what other clients selected.
    if (m_watched != XCB_NONE && m_watched != m_root) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_connection, m_watched, XCB_CW_EVENT_MASK, &none);
    }
    m_watched = window;
    if (window != XCB_NONE && window != m_root) {
        // Its properties, and its end: a window that goes while it is still named active is
        // no front window any more.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(m_connection);
}

void X11FrontWindowSource::readEvents(bool queuedOnly)
{
    bool relevant = false;
    for (;;) {
        bool activeChanged = false;
        while (xcb_generic_event_t *event = queuedOnly ? xcb_poll_for_queued_event(m_connection)
                                                       : xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (p->window == m_root && p->atom == m_atoms->ewmh._NET_ACTIVE_WINDOW) {
                    activeChanged = true;
                    relevant = true;
                } else if (p->window == m_watched
                           && (p->atom == m_atoms->ewmh._NET_WM_NAME || p->atom == XCB_ATOM_WM_NAME
                               || p->atom == XCB_ATOM_WM_CLASS || p->atom == m_atoms->ewmh._NET_WM_PID)) {
                    relevant = true;
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto *d = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
                relevant |= d->window == m_watched;
            }
            // Errors (a watched window that went away) and other events need nothing.
            std::free(event);
        }
        if (!activeChanged || !m_watching)
            break;
        // Re-read on every change: a window manager may pass through brief values.
        watchWindow(activeWindow());
        queuedOnly = true;
    }
    if (xcb_connection_has_error(m_connection) && m_notifier)
        m_notifier->setEnabled(false);
    if (relevant) {
        m_frontCurrent = false;
        QMetaObject::invokeMethod(this, &FrontWindowSource::changed, Qt::QueuedConnection);
    }
}

} // namespace corkle
