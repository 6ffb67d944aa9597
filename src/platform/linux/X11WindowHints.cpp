/*
 * Sets window manager hints on a Qt window and asks the X server about the pointer, over the
 * connection that Qt itself uses. The public functions first ask x11Connection() for it; when Qt
 * runs on another platform they change nothing or give a fixed answer. Property changes and
 * messages are queued and then flushed, while reads wait for the server's reply.
 */
#include "platform/WindowHints.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corkle {

namespace {

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The 0 lets the server create the atom when no client has named it yet, so XCB_ATOM_NONE comes
// back only when the request failed. Each call waits for one round trip.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

} // namespace

void keepOnAllWorkspaces(QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window)
        return;
    // winId() creates the native window when there is none yet, so the properties can be set
    // before the window is first shown.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t netWmState = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t netWmDesktop = internAtom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t wanted[] = {internAtom(c, "_NET_WM_STATE_STICKY"),
                                 internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (netWmState == XCB_ATOM_NONE)
        return;

    // Keep the states that Qt or the window manager put there (for example "above").
    std::vector<xcb_atom_t> states;
    const auto cookie = xcb_get_property(c, 0, id, netWmState, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes: two atoms report 8, which gives 2. A missing property has
            // format 0 and leaves the list empty.
            states.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    for (xcb_atom_t atom : wanted) {
        // A state that is already listed is not added again, so repeated calls do not grow the
        // property.
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end())
            states.push_back(atom);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());

    // "All desktops" for window managers that read the desktop number rather than the state.
    const uint32_t allDesktops = 0xFFFFFFFF;
    if (netWmDesktop != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);

    // A window that is already mapped is changed through the root window, as EWMH asks.
    if (window->isVisible()) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        for (xcb_atom_t atom : wanted) {
            // The braces zero the unused fields, among them data32[2], which could carry a second
            // state. The event is exactly the 32 bytes that xcb_send_event reads.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = netWmState;
            event.data.data32[0] = 1; // _NET_WM_STATE_ADD
            event.data.data32[1] = atom;
            event.data.data32[3] = 1; // source: an application
            // The window manager listens on the root window with these masks; that is how the
            // message reaches it.
            xcb_send_event(c, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&event));
        }
        xcb_client_message_event_t desktop{};
        desktop.response_type = XCB_CLIENT_MESSAGE;
        desktop.format = 32;
        desktop.window = id;
        desktop.type = netWmDesktop;
        desktop.data.data32[0] = allDesktops;
        desktop.data.data32[1] = 1;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&desktop));
    }
    // xcb only buffers requests; without this the changes would wait until something else flushes.
    xcb_flush(c);
}

void setTransientFor(QWindow *window, QWindow *owner)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window || !owner)
        return;
    const auto id = xcb_window_t(window->winId());
    const auto ownerId = xcb_window_t(owner->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &ownerId);
    xcb_flush(c);
}

void sendToDisplay()
{
    if (xcb_connection_t *c = x11Connection())
        xcb_flush(c);
}

// Answers true when the state cannot be learned, either for lack of an X11 connection or because
// no reply came. So false means that the server really reported the button as up.
bool primaryButtonHeld()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return true;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!reply)
        return true;
    const bool held = reply->mask & XCB_BUTTON_MASK_1;
    free(reply);
    return held;
}

} // namespace corkle
