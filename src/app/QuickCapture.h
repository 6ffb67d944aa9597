#pragma once
// Taking the text selected in the front window, for a note:
//   1. PRIMARY (the X selection: whatever is highlighted), when its owner is the front window's
//      program; another program's older selection would land on the wrong board;
//   2. the focused accessible object's selected text, when accessibility is on;
//   3. a synthetic Control+C, only to a window whose toolkit is known to take it as copy (see
//      mayCopy), with the clipboard taken apart before and put back afterwards.
// Nothing here reads another program's selection on the main thread.

#include "platform/FrontWindow.h"
#include "platform/ProcessInfo.h"
#include "platform/Selections.h"

#include <QString>

#include <functional>
#include <optional>

namespace corkle {

class Platform;

namespace QuickCapture {

// How long the copy may take to reach the clipboard.
constexpr int kCopyWaitMs = 250;

// Classes of terminals and editors where Control+C means something else (interrupt, a prefix).
bool isTerminalClass(const QString &appClass);

// What is known of the front window's program beyond its class.
struct WindowKind
{
    Toolkit toolkit = Toolkit::Unknown;
    bool answersAccessibility = false; // on the accessibility bus
};

// Whether a synthetic Control+C may be sent to the window: only where it is known to mean copy
// (browsers, GTK and Qt programs, programs on the accessibility bus), never to terminals,
// Emacs, Xaw or Motif programs, nor to a window nothing is known of.
bool mayCopy(const FrontWindow &front, bool frontOwnsPrimary, const WindowKind &kind);

// Something remains after trimming white space and line breaks.
bool hasText(const std::optional<QString> &text);

// Delivers the selected text of the front window, or nothing; `done` runs on the main thread,
// always after grabSelection has returned.
void grabSelection(Platform &platform, const std::optional<FrontWindow> &front,
                   std::function<void(std::optional<QString>)> done);

// Waits for the reads of other programs under way, each within its own time bounds; called
// before the platform they use goes.
void waitForReads();

} // namespace QuickCapture

} // namespace corkle
