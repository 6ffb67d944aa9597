/*
 * Asks the X server who owns the compositing manager's selection; a failure at any step counts as
 * no compositor.
 */
#include "platform/Compositing.h"
#include "platform/linux/X11Connect.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace corkle {

bool compositingManagerRunning()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    int screen = 0;
    // The guard closes the connection on each return below, also when it came back in an error
    // state.
    xcb_connection_t *conn = connectX11(&screen);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> guard(conn, &xcb_disconnect);
    if (!conn || xcb_connection_has_error(conn))
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 asks for an existing atom only, so looking does not create the name. On screen 0 that
    // is "_NET_WM_CM_S0".
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever claimed it
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace corkle
