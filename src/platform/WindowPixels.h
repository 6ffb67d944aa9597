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

} // namespace corkle
