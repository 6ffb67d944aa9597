#include "platform/linux/X11Connect.h"

#include <xcb/xcb.h>

#include <mutex>

namespace corkle {

xcb_connection_t *connectX11(int *screen)
{
    static std::mutex connecting;
    const std::lock_guard<std::mutex> one(connecting);
    return xcb_connect(nullptr, screen);
}

} // namespace corkle
