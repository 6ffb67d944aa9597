/*
 * Fetches the front window's selected text in stages, each tried only when the one before gave no
 * text. grabSelection() asks for PRIMARY, then a worker asks accessibility and looks up the
 * toolkit, and back on the main thread copyStep() may send a synthetic copy. The worker only reads
 * and returns a Found; the clipboard and the callbacks stay on the main thread. The platform's
 * reader objects are used by reference in the worker, so waitForReads() has to run before they are
 * destroyed.
 */
#include "app/QuickCapture.h"

#include "assistant/PageReader.h"
#include "platform/Platform.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace corkle::QuickCapture {

namespace {

using Done = std::function<void(std::optional<QString>)>;

// What the worker learnt: the accessible selection, else what is known of the window.
struct Found
{
    std::optional<QString> selected;
    // Stays at its defaults when text was found, since nobody looks at it then.
    WindowKind kind;
};

// The reads use the platform's pieces; waitForReads() lets them end before those go.
QThreadPool &readPool()
{
    // A pool of its own, so that waiting for it waits for these reads and not for unrelated work
    // in the global pool.
    static QThreadPool *pool = new QThreadPool;
    return *pool;
}

// Queues the answer even when it is already known, so that the caller never gets its callback from
// inside its own call.
void later(const Done &done, std::optional<QString> text)
{
    QMetaObject::invokeMethod(qApp, [done, text] { done(text); }, Qt::QueuedConnection);
}

// One synthetic copy: the snapshot, the clipboard's changes since the keystroke, the result.
struct Copy
{
    ClipboardSnapshot snapshot;
    int changes = 0;
    // Set by the first clipboard change that counts, so that a second change cannot start another
    // read.
    bool reading = false;
    bool finished = false;
    QMetaObject::Connection watch;
    QTimer timer;
    Done done;

    // The single way out: a timeout, a failed snapshot and a completed read can all arrive here,
    // but only the first one calls done. Disconnecting the watch also drops the references its
    // lambda holds to this capture.
    void finish(std::optional<QString> text)
    {
        if (finished)
            return;
        finished = true;
        timer.stop();
        QObject::disconnect(watch);
        done(text);
    }
};

// Runs one copy: watch the clipboard, ask for the snapshot and the keystroke, read the text on the
// first change, then put the old contents back. If no change comes within kCopyWaitMs, the result
// is nothing.
void copyStep(SelectionSource &selections, Done done)
{
    auto copy = std::make_shared<Copy>();
    copy->done = std::move(done);
    copy->timer.setSingleShot(true);
    copy->timer.setTimerType(Qt::PreciseTimer); // the copy's deadline, never early
    copy->timer.setInterval(kCopyWaitMs);
    QPointer<SelectionSource> source(&selections);

    auto read = [copy, source] {
        if (copy->reading || copy->finished)
            return;
        copy->reading = true;
        // The deadline covers only the wait for the clipboard to change; reading its text is not
        // timed here.
        copy->timer.stop();
        if (!source) {
            copy->finish(std::nullopt);
            return;
        }
        source->readClipboardText([copy](std::optional<QString> text) {
            // Put back what the user had, unless something else has been copied since.
            if (copy->changes == 1 && copy->snapshot.hadOwner) {
                // Exactly one change means that only the synthetic copy touched the clipboard;
                // with two or more, the newer contents stay. The watch goes first so that our own
                // write is not counted as a change.
                QObject::disconnect(copy->watch);
                QGuiApplication::clipboard()->setMimeData(mimeDataFor(copy->snapshot));
            }
            copy->finish(text);
        });
    };

    // Connected before the copy is requested, so that a quick change is not missed. The lambda
    // holds the capture strongly and keeps it alive until finish() disconnects it.
    copy->watch = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, qApp,
                                   [copy, read](QClipboard::Mode mode) {
                                       if (mode != QClipboard::Clipboard)
                                           return;
                                       ++copy->changes;
                                       // The timer runs only from the snapshot's arrival to the
                                       // first change after it, so earlier changes are counted but
                                       // start no read.
                                       if (copy->timer.isActive())
                                           read();
                                   });
    // The timer belongs to the capture: holding it weakly lets the capture go once it has finished.
    QObject::connect(&copy->timer, &QTimer::timeout, qApp,
                     [weak = std::weak_ptr<Copy>(copy)] {
                         if (const auto c = weak.lock())
                             c->finish(std::nullopt);
                     });

    selections.copyWithSnapshot([copy, read](std::optional<ClipboardSnapshot> snapshot) {
        if (!snapshot) {
            copy->finish(std::nullopt);
            return;
        }
        copy->snapshot = std::move(*snapshot);
        // Changes before the keystroke are someone else's.
        copy->changes = 0;
        // Starting the timer is also what arms the watch above.
        copy->timer.start();
    });
}

} // namespace

bool isTerminalClass(const QString &appClass)
{
    static const QSet<QString> classes{
        QStringLiteral("xterm"),          QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),          QStringLiteral("rxvt"),
        QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"), QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),            QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"), QStringLiteral("alacritty"),
        QStringLiteral("kitty"),          QStringLiteral("foot"),
        QStringLiteral("footclient"),     QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"), QStringLiteral("terminator"),
        QStringLiteral("st"),             QStringLiteral("st-256color"),
        QStringLiteral("lxterminal"),     QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),      QStringLiteral("terminology"),
        QStringLiteral("sakura"),         QStringLiteral("guake"),
        QStringLiteral("tilda"),          QStringLiteral("yakuake"),
        QStringLiteral("wezterm"),        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("cool-retro-term"), QStringLiteral("eterm"),
        QStringLiteral("emacs"),          QStringLiteral("xemacs"),
    };
    // The list is in lower case, so "XTerm" matches "xterm".
    return classes.contains(appClass.toLower());
}

// Refusals come first and outweigh everything after them: "konsole" is refused as a terminal even
// when its toolkit is Qt. An unknown toolkit passes only for a browser or a program that answers
// accessibility.
bool mayCopy(const FrontWindow &front, bool frontOwnsPrimary, const WindowKind &kind)
{
    // A process id of 0 is not taken for Corkle's own.
    if (front.pid != 0 && front.pid == QCoreApplication::applicationPid())
        return false;
    if (isTerminalClass(front.appClass) || kind.toolkit == Toolkit::Other)
        return false;
    // The program already offers its selection as PRIMARY: a copy would add nothing.
    if (frontOwnsPrimary)
        return false;
    return PageReader::isBrowser(front.appClass) || kind.toolkit == Toolkit::Gtk
           || kind.toolkit == Toolkit::Qt || kind.answersAccessibility;
}

bool hasText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

// The callback passed to readPrimary() calls done directly, so the promise that done comes after
// the return rests on readPrimary() answering later too.
void grabSelection(Platform &platform, const std::optional<FrontWindow> &front, Done done)
{
    if (!front) {
        later(done, std::nullopt);
        return;
    }
    const FrontWindow w = *front;
    // Corkle's own selection is read through the clipboard, which answers at once.
    if (w.pid == QCoreApplication::applicationPid()) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        std::optional<QString> own;
        if (clipboard->ownsSelection())
            own = clipboard->text(QClipboard::Selection);
        // Ends here even without a selection: the later stages are not tried on Corkle's own
        // windows.
        later(done, hasText(own) ? own : std::nullopt);
        return;
    }
    // Guarded, because the source may be destroyed between the request and each of the answers.
    QPointer<SelectionSource> selections(&platform.selections());
    Platform *p = &platform;
    selections->readPrimary(w.id, [w, done, selections, p](SelectionSource::PrimaryText primary) {
        if (hasText(primary.text)) {
            done(primary.text);
            return;
        }
        if (!selections) {
            done(std::nullopt);
            return;
        }
        // Accessibility and the toolkit are asked off the main thread: both wait on other
        // programs (the accessibility bus, the process's loaded libraries).
        const bool mayFallBack = selections->isAvailable() && !isTerminalClass(w.appClass)
            && !primary.frontOwnsPrimary;
        auto *watcher = new QFutureWatcher<Found>(selections.data());
        // Connected before setFuture(), so that even a read that ends at once is reported.
        QObject::connect(watcher, &QFutureWatcher<Found>::finished, watcher,
                         [watcher, w, done, selections, mayFallBack] {
                             watcher->deleteLater();
                             const Found found = watcher->result();
                             if (hasText(found.selected)) {
                                 done(found.selected);
                                 return;
                             }
                             // mayFallBack already rules out a front program that owns PRIMARY,
                             // hence the false passed here.
                             if (!mayFallBack || !selections || !mayCopy(w, false, found.kind)) {
                                 done(std::nullopt);
                                 return;
                             }
                             copyStep(*selections, done);
                         });
        // The reader and the status are fetched here on the main thread and captured by reference;
        // the probe is copied.
        watcher->setFuture(QtConcurrent::run(&readPool(), [&reader = p->accessibleReader(),
                                                           &status = p->accessibility(),
                                                           probe = p->toolkitProbe(), w, mayFallBack] {
            Found found;
            if (status.isEnabled()) {
                found.selected = reader.selectedText(w);
                if (hasText(found.selected))
                    return found;
                // Asked only when there was no text: a program that answers without a selection
                // may still take a copy.
                found.kind.answersAccessibility = reader.answers(w);
            }
            // Skipped when a copy is already ruled out, since the toolkit serves only that
            // decision.
            if (mayFallBack && probe)
                found.kind.toolkit = probe(w.pid);
            return found;
        }));
    });
}

void waitForReads()
{
    // Blocks until the workers have returned; their results still reach the main thread as events
    // afterwards.
    readPool().waitForDone();
}

} // namespace corkle::QuickCapture
