#pragma once
// Reads the document that the front window shows, through the desktop's accessibility tree.

#include "platform/FrontWindow.h"

#include <QString>

#include <optional>

namespace corkle {

// The document shown in a window: its address and its title as the application reports them.
struct FrontDocument
{
    QString address; // for a web page its address, for a file a "file:" address
    QString title;   // may be empty
};

class AccessibleReader
{
public:
    virtual ~AccessibleReader() = default;

    // The document shown in the given window, or nothing when its application exposes none,
    // does not answer in time, or cannot be reached. Bounded in time: a peer that hangs costs
    // at most one short time-out, after which it is left alone for a while.
    virtual std::optional<FrontDocument> frontDocument(const FrontWindow &window) = 0;

    // The text selected in the window's focused object, untrimmed, or nothing. Bounded in
    // time like frontDocument().
    virtual std::optional<QString> selectedText(const FrontWindow &) { return std::nullopt; }

    // Whether the window's application is on the accessibility bus (it answers there).
    // Bounded in time like frontDocument().
    virtual bool answers(const FrontWindow &) { return false; }
};

// Whether the desktop's accessibility layer can be used at all.
class AccessibilityStatus
{
public:
    virtual ~AccessibilityStatus() = default;

    // True when the accessibility bus is reachable and accessibility is switched on.
    virtual bool isEnabled() = 0;
};

} // namespace corkle
