#pragma once
// Other programs' selections (PRIMARY, CLIPBOARD) and a synthetic copy keystroke, for taking
// the text selected in the front window. Everything that talks to another program runs off the
// main thread with a deadline; results come back on the main thread. A read that fails or
// runs late counts as nothing.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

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
};

} // namespace corkle
