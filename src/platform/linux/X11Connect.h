#pragma once
// Connections of Corkle's own threads to the X server. xcb_connect reads the authority file
// through libXau, whose XauFileName keeps its answer in one static buffer: two connections made
// at once on two threads race on it. Every connection of Corkle's is made here, one at a time.

struct xcb_connection_t;

namespace corkle {

// Connects to the display named by DISPLAY; `screen` (may be null) gets its default screen.
// Never null; check the connection with xcb_connection_has_error().
xcb_connection_t *connectX11(int *screen = nullptr);

} // namespace corkle
