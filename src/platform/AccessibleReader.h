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

// What a question about the document of a window came to: a document, an answer that there is
// none (the program exposes none, or is not on the accessibility bus), or no answer at all.
struct DocumentAnswer
{
    std::optional<FrontDocument> document;
    // The question failed: the accessibility bus or the program could not be reached, or did
    // not answer in time. Nothing is known about the window; it is worth asking again.
    bool failed = false;
};

class AccessibleReader
{
public:
    virtual ~AccessibleReader() = default;

    // The document shown in the given window, or nothing when its application exposes none,
    // does not answer in time, or cannot be reached. Bounded in time: a peer that hangs costs
    // at most one short time-out, after which it is left alone for a while.
    virtual std::optional<FrontDocument> frontDocument(const FrontWindow &window) = 0;

    // A program that let a question run out of time is left alone for a while: later questions
    // to it fail at once. AskAnyway asks it all the same (still bounded in time), for a program
    // that is known to be slow only for a moment, such as a browser that is still starting.
    enum class LeftAlone { Skip, AskAnyway };

    // frontDocument(), telling an answer that there is no document from a question that failed.
    virtual DocumentAnswer askFrontDocument(const FrontWindow &window, LeftAlone)
    {
        return {frontDocument(window), false};
    }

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

    // True when the accessibility bus is reachable and accessibility is switched on; false also
    // when the question could not be answered (it is asked again next time).
    virtual bool isEnabled() = 0;

    // Counts the changes of the switch heard so far (switched on or off, its service come or
    // gone): an answer given while it was off is worth asking again once this moves. Never
    // waits; any thread.
    virtual quint64 changes() const { return 0; }
};

} // namespace corkle
