#pragma once
// Turns on the desktop's accessibility support (the AT-SPI bus), which lets Corkle see the page
// or document shown in the window in front.

namespace corkle {

// Asks the accessibility bus on the session bus to switch accessibility on
// (org.a11y.Status.IsEnabled = true). Returns at once; applications started from then on
// expose their accessibility tree, running ones may need a restart. Nothing happens without
// a session bus.
void turnOnAccessibility();

} // namespace corkle
