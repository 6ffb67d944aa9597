#pragma once
// Where the page actions get the text of the web page in front. The program reads through
// PageReader; tests put in their own sources. Every answer comes later, on the main thread,
// and never after `context` is gone.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace corkle {

class PageSource
{
public:
    using TextCallback = std::function<void(std::optional<QString>)>;

    virtual ~PageSource() = default;

    // The browser whose page would be read, if any. Cheap; main thread.
    virtual std::optional<qint32> browserPID() = 0;
    // The shown text of the page, at most `limit` characters.
    virtual void visibleText(int limit, QObject *context, TextCallback done) = 0;
    // The page at the address loaded again, as plain text.
    virtual void text(const QString &address, QObject *context, TextCallback done) = 0;
    // Text the user copied lately (200 characters or more).
    virtual void recentClipboard(QObject *context, TextCallback done) = 0;
};

// The page reader of the running program.
std::unique_ptr<PageSource> makeReaderPageSource();

} // namespace corkle
