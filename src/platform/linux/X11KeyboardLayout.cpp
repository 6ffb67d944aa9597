#include "platform/KeyboardLayout.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace corkle {

std::optional<QChar> latinCharacterAt(quint32 nativeScanCode)
{
    if (nativeScanCode < 8 || nativeScanCode > 255 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    // The core keyboard map lists each layout group's two levels side by side. Read only when a
    // command key comes from another alphabet, so the table is fetched anew each time and follows
    // layout changes.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return std::nullopt;
    std::optional<QChar> found;
    for (int group = 0; group < 4 && !found; ++group) {
        const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(nativeScanCode), group * 2);
        // Latin keysyms of printable characters are their own ASCII codes.
        if (sym > 0x20 && sym < 0x7f)
            found = QChar(char16_t(sym)).toLower();
    }
    xcb_key_symbols_free(symbols);
    return found;
}

} // namespace corkle
