#pragma once
// Window manager hints for the floating panels that Qt's window flags do not cover.

class QWindow;

namespace corkle {

// Asks the window manager to show the top-level window on every workspace and to keep it out of
// the task bar and the pager. Call it before the window is shown (every time: a window manager
// drops these hints when a window is hidden). Does nothing outside an X11 session.
void keepOnAllWorkspaces(QWindow *window);

// Tells the window manager that the shown top-level `window` belongs to `owner`
// (WM_TRANSIENT_FOR), so that it keeps the window above its owner. The toolkit says so only
// when the window is shown, and a window manager forgets it while the owner is hidden: say it
// again once the owner shows. Does nothing outside an X11 session.
void setTransientFor(QWindow *window, QWindow *owner);

// Sends what the application has drawn and asked so far to the display server now, rather than
// when the event loop next waits: for a first picture that must not sit behind a long task.
// Does nothing outside an X11 session.
void sendToDisplay();

// Whether the display server has the primary (left) mouse button down at this moment: a press
// the application handles now may have been released long since (both can arrive together).
// True outside an X11 session, where this cannot be told.
bool primaryButtonHeld();

} // namespace corkle
