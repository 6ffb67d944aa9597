#include "platform/linux/X11GlobalKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSet>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>

namespace corkle {

Q_LOGGING_CATEGORY(lcKeys, "corkle.keys", QtInfoMsg)

namespace {

constexpr quint32 kNumLock = 0xff7f;
constexpr quint32 kScrollLock = 0xff14;
constexpr quint16 kControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr quint8 kBadAccess = 10;
constexpr quint8 kXkbMapNotify = 1;
constexpr quint8 kXkbNewKeyboardNotify = 0;

xcb_connection_t *applicationConnection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

X11GlobalKeys::X11GlobalKeys()
{
    m_connection = applicationConnection();
    if (!m_connection)
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const char name[] = "XKEYBOARD";
    if (xcb_query_extension_reply_t *ext = xcb_query_extension_reply(
            m_connection, xcb_query_extension(m_connection, uint16_t(std::strlen(name)), name),
            nullptr)) {
        if (ext->present)
            m_xkbEvent = ext->first_event;
        std::free(ext);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalKeys::~X11GlobalKeys()
{
    if (!m_connection)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    ungrabAll();
}

QList<quint16> X11GlobalKeys::lockCombinations()
{
    QList<quint16> locks{XCB_MOD_MASK_LOCK};
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    QSet<quint8> num, scroll;
    for (auto [sym, set] : {std::pair{kNumLock, &num}, std::pair{kScrollLock, &scroll}}) {
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym)) {
            for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k)
                set->insert(*k);
            std::free(codes);
        }
    }
    xcb_key_symbols_free(symbols);
    if (xcb_get_modifier_mapping_reply_t *map = xcb_get_modifier_mapping_reply(
            m_connection, xcb_get_modifier_mapping(m_connection), nullptr)) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
        const int per = map->keycodes_per_modifier;
        quint16 numMask = 0, scrollMask = 0;
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t code = codes[mod * per + i];
                if (code == 0)
                    continue;
                if (num.contains(code))
                    numMask |= quint16(1u << mod);
                if (scroll.contains(code))
                    scrollMask |= quint16(1u << mod);
            }
        }
        std::free(map);
        // Only real lock bits count: never the Control or Alt bits themselves.
        for (quint16 mask : {numMask, scrollMask}) {
            mask &= quint16(~(kControlAlt | XCB_MOD_MASK_SHIFT));
            if (mask && !locks.contains(mask))
                locks.append(mask);
        }
    }
    // Every subset of the lock bits, the empty one first.
    QList<quint16> combinations{0};
    for (const quint16 lock : std::as_const(locks)) {
        const qsizetype n = combinations.size();
        for (qsizetype i = 0; i < n; ++i)
            combinations.append(combinations.at(i) | lock);
    }
    return combinations;
}

QList<GlobalKeySource::Key> X11GlobalKeys::grab(const QList<Key> &keys)
{
    if (!m_connection)
        return keys;
    const QList<quint16> locks = lockCombinations();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    QList<Key> taken;
    for (const Key &key : keys) {
        // A key registered again replaces its earlier grab.
        for (qsizetype i = 0; i < m_grabs.size(); ++i) {
            if (m_grabs.at(i).key.id == key.id) {
                ungrab(m_grabs.at(i));
                m_grabs.removeAt(i);
                break;
            }
        }
        m_wanted.removeIf([&key](const Key &k) { return k.id == key.id; });
        m_wanted.append(key);
        if (!grabOne(key, locks, symbols))
            taken.append(key);
    }
    xcb_key_symbols_free(symbols);
    xcb_flush(m_connection);
    return taken;
}

void X11GlobalKeys::grabAll()
{
    ungrabAll();
    const QList<quint16> locks = lockCombinations();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    for (const Key &key : std::as_const(m_wanted))
        grabOne(key, locks, symbols);
    xcb_key_symbols_free(symbols);
    xcb_flush(m_connection);
}

bool X11GlobalKeys::grabOne(const Key &key, const QList<quint16> &locks, xcb_key_symbols_t *symbols)
{
    Grab g{key, {}, {}};
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, key.keysym)) {
        for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k) {
            if (!g.keycodes.contains(*k))
                g.keycodes.append(*k);
        }
        std::free(codes);
    }
    if (g.keycodes.isEmpty()) {
        qCWarning(lcKeys) << key.label << "has no key on this keyboard";
        return true; // nobody else has it either
    }
    for (const quint16 lock : locks)
        g.modifiers.append(kControlAlt | lock);
    // Every grab is checked: another program holding any combination makes the whole key
    // its own, and ours is released.
    QList<xcb_void_cookie_t> cookies;
    for (const quint8 code : std::as_const(g.keycodes)) {
        for (const quint16 mods : std::as_const(g.modifiers))
            cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, mods, code,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            if (error->error_code == kBadAccess)
                refused = true;
            else
                qCWarning(lcKeys) << key.label << "grab failed with X error" << error->error_code;
            std::free(error);
        }
    }
    if (refused) {
        // Ungrabbing a combination that another program holds leaves its grab alone.
        ungrab(g);
        qCWarning(lcKeys) << key.label << "is used by another program";
        return false;
    }
    m_grabs.append(g);
    return true;
}

void X11GlobalKeys::ungrab(const Grab &g)
{
    for (const quint8 code : g.keycodes) {
        for (const quint16 mods : g.modifiers)
            xcb_ungrab_key(m_connection, code, m_root, mods);
    }
}

void X11GlobalKeys::ungrabAll()
{
    for (const Grab &g : std::as_const(m_grabs))
        ungrab(g);
    m_grabs.clear();
    xcb_flush(m_connection);
}

bool X11GlobalKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        // The grab on the root window reports the press there while another program has the
        // keyboard. While one of Corkle's own windows has it, the press comes to that window
        // instead (the grab hands its owner's own events on as they are, and a popup's grab of
        // the keyboard keeps the root's grab from starting): it is the same key all the same.
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        if ((press->state & kControlAlt) != kControlAlt)
            return false;
        const auto modifiers = quint16(press->state & 0xff);
        for (const Grab &g : std::as_const(m_grabs)) {
            if (g.keycodes.contains(press->detail) && (press->event == m_root || g.modifiers.contains(modifiers))) {
                const quint32 id = g.key.id;
                // The press goes on to the application's own handling (it records its time).
                QMetaObject::invokeMethod(this, [this, id] { emit pressed(id); },
                                          Qt::QueuedConnection);
                break;
            }
        }
        return false;
    }
    const bool mapping = type == XCB_MAPPING_NOTIFY
                         || (m_xkbEvent && type == m_xkbEvent
                             && (event->pad0 == kXkbMapNotify || event->pad0 == kXkbNewKeyboardNotify));
    if (mapping && !m_wanted.isEmpty() && !m_regrabQueued) {
        // Key codes and lock bits may have moved: grab again once the burst is over.
        m_regrabQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_regrabQueued = false;
                grabAll();
                qCDebug(lcKeys) << "hot keys grabbed again after a keyboard change";
            },
            Qt::QueuedConnection);
    }
    return false;
}

} // namespace corkle
