/*
 * Adapts PageReader's future-based reads to the callback interface: each read hands its future to
 * one helper, which attaches the callback as a continuation.
 */
#include "assistant/PageSource.h"

#include "assistant/PageReader.h"

#include <QFuture>
#include <QObject>

namespace corkle {

namespace {

void deliver(QFuture<std::optional<QString>> future, QObject *context,
             PageSource::TextCallback done)
{
    // Passing `context` makes the continuation run on that object's thread and drops it once the
    // object is destroyed; without it the callback could run on whichever thread finished the
    // future.
    future.then(context, [done = std::move(done)](std::optional<QString> text) {
        done(std::move(text));
    });
}

class ReaderPageSource final : public PageSource
{
public:
    std::optional<qint32> browserPID() override { return PageReader::browserPID(); }

    void visibleText(int limit, QObject *context, TextCallback done) override
    {
        deliver(PageReader::visibleText(limit), context, std::move(done));
    }

    void text(const QString &address, QObject *context, TextCallback done) override
    {
        deliver(PageReader::text(address), context, std::move(done));
    }

    void recentClipboard(QObject *context, TextCallback done) override
    {
        deliver(PageReader::recentClipboard(), context, std::move(done));
    }
};

} // namespace

std::unique_ptr<PageSource> makeReaderPageSource()
{
    return std::make_unique<ReaderPageSource>();
}

} // namespace corkle
