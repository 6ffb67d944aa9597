#pragma once
// How board items travel over the system clipboard: the private "app.corkle.items" format
// (a compact JSON array of items, as in the boards file) together with plain forms other
// programs understand, and the reading of what other programs put there.

#include "model/Board.h"

#include <QImage>
#include <QLatin1String>
#include <QList>
#include <QUrl>

#include <optional>

class QMimeData;

namespace corkle {

class ItemClipboard
{
public:
    static constexpr QLatin1String itemType{"app.corkle.items"};

    // What a copy of these items (in board order) puts on the clipboard. `picture` is the
    // picture of a single copied image item (may be null). The caller owns the result.
    static QMimeData *encode(const QList<BoardItem> &items, const QImage &picture = QImage());

    // The plain text of a copy: the note and text items' texts without "**" and "==",
    // trimmed, empty ones left out, joined by a blank line.
    static QString plainText(const QList<BoardItem> &items);

    // The items of the private format as they were written; nothing when the format is
    // missing, any element is malformed, or the array is empty. Still outside input: pass
    // each through pastedCopy() before it reaches a board.
    static std::optional<QList<BoardItem>> decodeItems(const QMimeData *mime);

    // A pasted item made fresh and safe: a new id, created `now`, moved by `offset` in x and y,
    // no reminder of either kind, a picture name that is not one plain file name dropped, and
    // numbers that are not finite or absurdly large brought into range.
    static BoardItem pastedCopy(const BoardItem &item, double offset, Date now);

    // Local file URLs ("file:" with no host or "localhost") from a text/uri-list; others are ignored.
    static QList<QUrl> fileUrls(const QMimeData *mime);
    // A picture a paste or a drop carries: the bytes of its first picture form ("image/…") as
    // the other program encoded them, else a picture already decoded (a copy of Corkle's own).
    // Reading it is left to whoever stores it: decoding a large picture takes a second or more.
    struct Picture
    {
        QByteArray encoded;
        QImage image;
        bool isNull() const { return encoded.isEmpty() && image.isNull(); }
    };
    static Picture picture(const QMimeData *mime);

    // Coordinates and sizes beyond this many points are brought back to it.
    static constexpr double maxExtent = 1e6;
    // Letter sizes are kept within 1...maxLetterSize points.
    static constexpr double maxLetterSize = 1000;
};

} // namespace corkle
