#pragma once
// Reads the text of the web page that a browser window shows, through the desktop's
// accessibility tree.

#include "platform/FrontWindow.h"

#include <QString>

#include <functional>
#include <optional>

namespace corkle {

class WebAreaReader
{
public:
    // A monotonic clock in milliseconds. Only differences between its readings count.
    using Clock = std::function<qint64()>;

    // The walk of one page is bounded four ways: the search for the page, the elements read,
    // the time since the start and the characters gathered.
    static constexpr int kSearchBudget = 3000;
    static constexpr int kWalkBudget = 9000;
    static constexpr qint64 kTimeBudgetMs = 4000;

    virtual ~WebAreaReader() = default;

    // The text of the page shown in the browser process `pid`: its focused window, else the
    // one titled like `window`, else its first shown window. Lines joined with line feeds, at
    // most `limit` characters (as a user counts them); nothing when there is no window, no
    // page or no text. Blocks its thread for at most kTimeBudgetMs (measured with `clock`,
    // the steady clock when none is given) plus the time it takes to reach the browser:
    // call it off the main thread. Calls may come from any thread, also at once.
    virtual std::optional<QString> read(qint64 pid, const FrontWindow &window, int limit,
                                        const Clock &clock = {}) = 0;
};

// The text gathered by a walk: static texts joined by spaces, a line break before each block,
// then cleaned line by line and cut to the limit.
class GatheredText
{
public:
    explicit GatheredText(int limit) : m_limit(limit) {}

    // One static text: trimmed of white space and line breaks; adds nothing when empty.
    void addText(QStringView text);
    // Before the content of a block: a line break unless at the start or after one.
    void startBlock();
    // Whether the limit is reached (gathering may pass it by one text).
    bool full() const { return m_count >= m_limit; }

    // Lines trimmed of spaces and tabs; lines of at most one character dropped; the rest
    // joined with line feeds and cut to the limit. Nothing when no line is left.
    std::optional<QString> result() const;

private:
    QString m_text;
    qsizetype m_count = 0; // characters as a user counts them, close enough to stop on
    int m_limit;
};

} // namespace corkle
