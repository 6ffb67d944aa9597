#pragma once
// The text of the web page the user has in front, or had last while working in the board: what
// the browser shows (through the desktop's accessibility tree), else the page loaded again by
// its address, else text the user has just copied. Also which applications are browsers and
// which browser process to read.
//
// Threads: browserPID(), noteBrowser(), setDesktop() and the starts of visibleText(), text()
// and recentClipboard() belong to the main thread. The waiting happens elsewhere: the returned
// futures finish later (attach a continuation with a context object to get the result on the
// main thread). plainText() is pure and may run anywhere.

#include "platform/FrontWindow.h"

#include <QFuture>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace corkle {

class AccessibilityStatus;
class ClipboardTextReader;
class FrontWindowSource;
class WebAreaReader;

class PageReader
{
public:
    // Browsers by window class (the class part of WM_CLASS), in lower case: compare
    // `appClass.toLower()`. Firefox, Chromium, Google Chrome, Brave, Microsoft Edge, Vivaldi
    // and Opera.
    static const QSet<QString> browserIDs;

    // Process id of the browser that was last activated; 0 until one is seen. Written on the
    // main thread (through noteBrowser), read from any thread.
    static std::atomic<qint32> lastBrowserPID;

    static bool isBrowser(const QString &appClass) { return browserIDs.contains(appClass.toLower()); }

    // What the reader uses of the desktop. The application installs its platform's pieces
    // once at start-up; until then (and for a piece left out) there is no browser, no
    // accessibility and no clipboard.
    struct Desktop
    {
        FrontWindowSource *windows = nullptr;
        AccessibilityStatus *accessibility = nullptr;
        WebAreaReader *webArea = nullptr;
        ClipboardTextReader *clipboard = nullptr;
    };
    static void setDesktop(const Desktop &desktop);

    // Records the front window when it belongs to a browser: its process, when that process
    // started and the window, together. Other windows are ignored.
    static void noteBrowser(const FrontWindow &front);
    // The same with a given start time (noteBrowser reads the process's own).
    static void recordBrowser(qint32 pid, quint64 startTime, quint64 window);

    // The browser in front; else the recorded one while that very process still runs (its id
    // with the same start time); else nothing. Cheap.
    static std::optional<qint32> browserPID();

    // The shown text of the browser's page, at most `limit` characters, or nothing: accessibility
    // off, no browser, or not more than 119 characters after three tries 0.6 s apart. A hung
    // browser costs at most the walk's time budget per try.
    static QFuture<std::optional<QString>> visibleText(int limit);

    // The page at an http or https address loaded again and stripped of its mark-up; nothing
    // for another address, a network error, an error status, a type that is not a web page or
    // text, or when the whole load takes longer than 15 s. Reads at most 3,000,000 bytes.
    static QFuture<std::optional<QString>> text(const QString &address);
    // The download step of text(): the first 3,000,000 bytes of the body, or nothing.
    static QFuture<std::optional<QByteArray>> fetchBody(const QString &address);
    // Ends every load in flight (their futures are cancelled) and closes the connections kept
    // for later loads; at quit, while the application object still exists. Main thread.
    static void stopLoads();

    // The visible text of HTML: dropped elements (scripts, styles, navigation, headers,
    // footers, forms …), comments and tags removed, line breaks at the ends of blocks, a few
    // entities decoded, blanks collapsed, lines of fewer than two characters dropped. Linear
    // in the length of the input.
    static QString plainText(const QString &html);

    // Starts noting when the clipboard changes. Called once at start-up, before any read.
    static void watchClipboard();
    // The clipboard's text, trimmed, when it has at least 200 characters and the clipboard
    // changed at most 5 minutes ago (since watchClipboard); else nothing. Text that was there
    // before watching began never counts.
    static QFuture<std::optional<QString>> recentClipboard();

    // Timings, shortened by tests. Set them before the operations they affect start.
    struct Timing
    {
        int tryPauseMs = 600;
        int fetchDeadlineMs = 15000;
        // Milliseconds on a monotonic clock; the steady clock when empty.
        std::function<qint64()> clock;
    };
    static void setTiming(const Timing &timing);
    static Timing timing();

    static constexpr int kTries = 3;
    static constexpr int kMinVisibleChars = 120;
    static constexpr qint64 kBodyCapBytes = 3'000'000;
    static constexpr int kMaxRedirects = 5;
    static constexpr int kMinClipboardChars = 200;
    static constexpr qint64 kClipboardFreshMs = 5 * 60 * 1000;
    static const char kUserAgent[];
};

} // namespace corkle
