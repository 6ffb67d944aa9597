/*
 * Writes board items into clipboard data and reads back both that private form and what other
 * programs offer. A copy goes through encode(), which stores the items as JSON and adds text, a
 * file URL or an image where there is one to add. A paste of items takes decodeItems() and then
 * pastedCopy() for each item, which is where numbers and picture names are limited. fileUrls() and
 * picture() serve foreign data. No state is kept between calls, and a null mime object reads as
 * nothing to paste.
 */
#include "model/ItemClipboard.h"

#include "model/BoardJson.h"
#include "model/BoardStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

double inRange(double value, double low, double high, double fallback)
{
    // std::clamp would hand NaN back unchanged, since its comparisons are all false. Infinities
    // take the fallback too, not the nearer limit.
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, low, high);
}

// For optional fields: an unset value stays unset, and one that is not finite becomes unset
// instead of taking a fallback.
std::optional<double> inRange(std::optional<double> value, double low, double high)
{
    if (!value)
        return value;
    if (!std::isfinite(*value))
        return std::nullopt;
    return std::clamp(*value, low, high);
}

} // namespace

QString ItemClipboard::plainText(const QList<BoardItem> &items)
{
    QStringList texts;
    for (const BoardItem &item : items) {
        if (!item.carriesText())
            continue;
        QString text = item.text;
        text.remove(QStringLiteral("**"));
        text.remove(QStringLiteral("=="));
        text = text.trimmed();
        // A text of markers alone, such as "**==", is empty by now and would leave a stray gap in
        // the joined text.
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QStringLiteral("\n\n"));
}

QMimeData *ItemClipboard::encode(const QList<BoardItem> &items, const QImage &picture)
{
    auto *mime = new QMimeData;
    QJsonArray array;
    for (BoardItem item : items) {
        makeFinite(item); // the JSON writer would put null there, which no reader takes back
        array.append(itemToJson(item));
    }
    mime->setData(itemType, QJsonDocument(array).toJson(QJsonDocument::Compact));

    const QString text = plainText(items);
    if (!text.isEmpty())
        mime->setText(text);

    if (items.size() == 1) {
        const BoardItem &item = items.first();
        if (item.kind == BoardItem::Kind::File && item.file) {
            mime->setUrls({QUrl::fromLocalFile(*item.file)});
            // The path goes out as text too, for programs that take no URLs; it replaces any text
            // set above.
            mime->setText(*item.file);
        } else if (item.kind == BoardItem::Kind::Image && item.image && !picture.isNull()) {
            mime->setImageData(picture);
        }
    }
    return mime;
}

std::optional<QList<BoardItem>> ItemClipboard::decodeItems(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(itemType))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(mime->data(itemType), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    if (array.isEmpty())
        return std::nullopt;
    QList<BoardItem> items;
    items.reserve(array.size());
    for (const QJsonValue &value : array) {
        std::optional<BoardItem> item = itemFromJson(value);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

BoardItem ItemClipboard::pastedCopy(const BoardItem &item, double offset, Date now)
{
    BoardItem copy = item;
    copy.id = QUuid::createUuid();
    copy.created = now;
    copy.remind.reset();
    copy.remindVisit.reset();
    if (copy.image && !BoardStore::isPlainFileName(*copy.image))
        copy.image.reset(); // shows as a missing picture; never a path outside the pictures folder
    // The limit applies before the offset, so a result may pass maxExtent by that much: x = 5e6
    // with an offset of 20 lands at 1000020.
    copy.x = inRange(copy.x, -maxExtent, maxExtent, 0) + offset;
    copy.y = inRange(copy.y, -maxExtent, maxExtent, 0) + offset;
    copy.w = inRange(copy.w, 0, maxExtent, 160);
    copy.h = inRange(copy.h, 0, maxExtent, 130);
    copy.fs = inRange(copy.fs, 1, maxLetterSize);
    copy.fh = inRange(copy.fh, 0, maxExtent);
    return copy;
}

QList<QUrl> ItemClipboard::fileUrls(const QMimeData *mime)
{
    QList<QUrl> result;
    if (!mime || !mime->hasUrls())
        return result;
    for (const QUrl &url : mime->urls()) {
        if (!url.isValid() || url.scheme() != QLatin1String("file"))
            continue;
        if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            continue;
        if (url.path().isEmpty())
            continue;
        result.append(url);
    }
    return result;
}

ItemClipboard::Picture ItemClipboard::picture(const QMimeData *mime)
{
    Picture picture;
    if (!mime)
        return picture;
    for (const QString &format : mime->formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            picture.encoded = mime->data(format);
            // A picture form that yields no bytes is passed over and the next one tried.
            if (!picture.encoded.isEmpty())
                return picture;
        }
    }
    // `encoded` is empty whenever this point is reached, so isNull() then depends on the decoded
    // image alone.
    if (mime->hasImage())
        picture.image = qvariant_cast<QImage>(mime->imageData());
    return picture;
}

} // namespace corkle
