#pragma once
// Pixels put straight into a shown top-level window, past the toolkit's backing store.

class QImage;
class QPoint;
class QWindow;

namespace corkle {

// Puts `image` into the window at `devicePos` (device pixels from the window's top left corner).
// One request, no reply awaited: unlike a repaint through the backing store, which first waits
// for the display server to finish reading the store's shared memory. The window's own picture is
// not changed, so the next expose or flush shows the backing store again.
// False, with nothing done, outside an X11 session or when the window's visual is not one of the
// usual 24- or 32-bit true-colour ones (the caller repaints as usual then). The first call for a
// window asks the server about its visual once.
bool putWindowPixels(QWindow *window, const QImage &image, const QPoint &devicePos);

// Whether putWindowPixels() can draw into the window, asked as that asks. Call it before
// requests that must reach the server in one write with the pixels: the first question about a
// window waits for the server's answer, which sends everything queued before it.
bool canPutWindowPixels(QWindow *window);

// The window manager's frame around the window: its parent when that is not the root window
// and the window fills it exactly (a frame without decorations), else 0. Asks the server (one
// round trip).
unsigned frameAround(QWindow *window);
// Gives `frame` the window's present outline, as the window manager does when it hears that the
// outline changed: a moment later, and without a compositor the frame's own (black) pixels show
// where the window's outline has shrunk until then. Sent with the next write; no reply awaited.
void shapeFrameLikeWindow(QWindow *window, unsigned frame);

} // namespace corkle
