#pragma once
// The palette of the board window and everything it opens (popovers, panels, dialogs): the
// window and its ink for the light or the dark look, with the dimmed and the link text made
// legible on that window (a contrast of 4.5:1 at least).

#include <QPalette>

namespace corkle {

QPalette windowPalette(bool light);

} // namespace corkle
