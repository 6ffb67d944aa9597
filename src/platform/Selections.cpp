/*
 * Turns a clipboard snapshot into toolkit mime data, and supplies the fallback read for sources
 * that do not override readContent().
 */
#include "platform/Selections.h"

#include <QMimeData>

namespace corkle {

QMimeData *mimeDataFor(const ClipboardSnapshot &snapshot)
{
    auto *data = new QMimeData;
    QByteArray utf8, latin1;
    for (const ClipboardSnapshot::Entry &e : snapshot.entries) {
        if (e.target == "UTF8_STRING")
            utf8 = e.bytes;
        else if (e.target == "STRING")
            latin1 = e.bytes;
        else if (e.target == "TEXT" || e.target == "COMPOUND_TEXT")
            continue; // offered again with the text below
        else
            data->setData(QString::fromLatin1(e.target), e.bytes);
    }
    // Tested for null rather than empty, so a non-null text of zero length still counts and STRING
    // is not consulted.
    if (!utf8.isNull())
        data->setData(QStringLiteral("text/plain"), utf8);
    else if (!latin1.isNull())
        data->setData(QStringLiteral("text/plain"), QString::fromLatin1(latin1).toUtf8());
    return data;
}

void SelectionSource::readContent(Selection, Pick, int,
                                  std::function<void(std::optional<ClipboardSnapshot>)> done)
{
    // Queued, so done never runs inside the caller's own call; it is dropped if this object is
    // destroyed first.
    QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
}

} // namespace corkle
