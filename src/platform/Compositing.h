#pragma once
// Whether the desktop composites translucent windows.

namespace corkle {

// True when a compositing manager owns the _NET_WM_CM_S<n> selection of the default screen of
// the X display. False without an X display (Wayland-only, headless, tests).
bool compositingManagerRunning();

} // namespace corkle
