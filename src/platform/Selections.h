#pragma once
// Other programs' selections (PRIMARY, CLIPBOARD) and a synthetic copy keystroke, for taking
// the text selected in the front window. Everything that talks to another program runs off the
// main thread with a deadline; results come back on the main thread. A read that fails or
// runs late counts as nothing.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <QDeadlineTimer>

#include <functional>
#include <optional>

class QMimeData;

namespace corkle {

// Every format the clipboard's owner offered, with its bytes, as targets name them.
struct ClipboardSnapshot
{
    struct Entry
    {
        QByteArray target; // e.g. "UTF8_STRING", "image/png", "text/uri-list"
        QByteArray bytes;
    };
    QList<Entry> entries;
    bool hadOwner = false; // false: the clipboard was empty
};

// The snapshot as the toolkit's clipboard would present it: text under "text/plain" (from
// UTF8_STRING, else STRING), every other target under its own name. The caller owns the result.
QMimeData *mimeDataFor(const ClipboardSnapshot &snapshot);

class SelectionSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SelectionSource() override = default;

    struct PrimaryText
    {
        std::optional<QString> text; // only when the front window's client owns PRIMARY
        bool frontOwnsPrimary = false;
    };

    static constexpr qsizetype kMaxTextBytes = 256 * 1024;
    static constexpr int kPrimaryTimeoutMs = 300;
    static constexpr int kSnapshotTimeoutMs = 500;
    static constexpr qint64 kSnapshotMaxBytes = 64 * 1024 * 1024;
    static constexpr int kModifierWaitMs = 1000;
    static constexpr int kModifierPollMs = 20;
    // A paste's read ends when the owner says nothing for this long: before its first answer,
    // between its answers, between the pieces of a transfer in pieces (INCR).
    static constexpr int kPasteTimeoutMs = 1000;
    // Larger content is not read for a paste.
    static constexpr qint64 kPasteMaxBytes = 128 * 1024 * 1024;

    enum class Selection { Clipboard, Primary };
    // Chooses, in order, which of the targets the owner offers to fetch.
    using Pick = std::function<QList<QByteArray>(const QList<QByteArray> &offered)>;

    // False when there is no X11 display.
    virtual bool isAvailable() const = 0;

    // The text of PRIMARY when its owner belongs to the same client as the given window
    // (UTF8_STRING, else STRING; at most 256 KiB).
    virtual void readPrimary(quint64 frontWindow, std::function<void(PrimaryText)> done) = 0;

    // Waits (at most 1 s) until the user's modifier keys are up, takes a complete snapshot of
    // the clipboard, then sends Control+C to the focused window. Gives the snapshot when the
    // keystroke was sent, nothing when the keys stayed down or the snapshot was incomplete
    // (then nothing was sent).
    virtual void copyWithSnapshot(std::function<void(std::optional<ClipboardSnapshot>)> done) = 0;

    // The clipboard's text (UTF8_STRING, else STRING; at most 256 KiB).
    virtual void readClipboardText(std::function<void(std::optional<QString>)> done) = 0;

    // The content of the selection for a paste: the targets `pick` chooses from those its owner
    // offers, together at most kPasteMaxBytes. The read is bounded by silence, not by its
    // length: it ends, with nothing, when the owner leaves `silenceMs` without a word (from the
    // call until its first answer, then between answers and between the pieces of a long
    // transfer), so a large picture that keeps arriving is read to its end. An empty snapshot
    // when no program owns the selection. `pick` runs on the worker. Without a display:
    // nothing, on the next turn.
    virtual void readContent(Selection selection, Pick pick, int silenceMs,
                             std::function<void(std::optional<ClipboardSnapshot>)> done);
};

} // namespace corkle
