#pragma once
// What is in front: the page, document, window or application the user looks at, named as a
// context whose key is the store key of its board.

#include "model/Board.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace corkle {

class AccessibilityStatus;
class AccessibleReader;
class FrontWindowSource;
class Platform;
struct FrontWindow;

class ContextTracker
{
public:
    static constexpr int kDebounceMs = 30;
    // A page is worked out again after this long even when the window and its title stay the
    // same (a browser may show another page under the same title).
    static constexpr int kRecheckMs = 5000;
    // A browser that answers it shows no page may still be building its accessibility tree: it
    // is asked again after kNoPageFirstMs, then each time twice as late, up to kRecheckMs
    // apart. A page answer replaces the window's context at once. Other answers stand until
    // the window in front or its title changes.
    static constexpr int kNoPageFirstMs = 500;
    // A question that failed (accessibility off, the bus or the program not answering in time)
    // is no answer: it is asked again after kRetryFirstMs, then each time twice as late, up to
    // kRetryMaxMs apart, and at once when the accessibility switch moves.
    static constexpr int kRetryFirstMs = 1000;
    static constexpr int kRetryMaxMs = 30000;
    // A browser whose window came to the front or changed its title less than kJustShownMs ago
    // may still be starting (it lets questions run out of time) or building its tree (it shows
    // no page): a question about it that failed or found no page is asked again kRetrySoonMs
    // after it began (the next tick once that has passed), also when the browser let an earlier
    // question run out of time; after that, as above.
    static constexpr int kJustShownMs = 10000;
    static constexpr int kRetrySoonMs = 250;

    explicit ContextTracker(Platform &platform);
    ContextTracker(FrontWindowSource &windows, AccessibleReader &reader, AccessibilityStatus &status);
    ~ContextTracker();
    ContextTracker(const ContextTracker &) = delete;
    ContextTracker &operator=(const ContextTracker &) = delete;

    // The context in front as last worked out; nothing when no window is in front or it belongs
    // to this process. Never waits: a changed window or title is worked out on a worker (its
    // page or document is asked of the program showing it), and until that answer comes the
    // previous one stands. An answer that changes the context calls onChange.
    std::optional<PinContext> current();

    // Whether a question about a window is under way, its answer not yet here.
    bool asking() const;

    // Starts noticing changes of the front window and its title; each burst of changes calls
    // onChange once, kDebounceMs after its first change. Calling it again does nothing.
    void watch();

    // Called once per burst of window changes, and when a worked-out answer changes the context.
    std::function<void()> onChange;

    // A page address without fragment and tracking parameters: the address text and the parts
    // that make its key. Nothing when the text is not an address.
    struct CleanUrl
    {
        QString address;  // the cleaned address, as text
        QString host;     // as the address has it, empty when none
        QString path;     // percent escapes decoded
        QString query;    // still percent-encoded; empty when none is left
    };
    static std::optional<CleanUrl> cleanURL(const QString &text);
    static const QSet<QString> &trackingParams();

    // A web-page context from a browser's front-tab answer ("address", line feed, "title").
    static std::optional<PinContext> web(const QString &answer);

private:
    struct Answer;
    void ask(const FrontWindow &w);
    void answered(const Answer &answer);
    void windowChanged();

    FrontWindowSource &m_windows;
    AccessibleReader &m_reader;
    AccessibilityStatus &m_status;
    QTimer m_debounce;
    bool m_watching = false;

    struct Cached;
    std::unique_ptr<Cached> m_cached;
    struct Asking;
    std::unique_ptr<Asking> m_asking;
};

} // namespace corkle
