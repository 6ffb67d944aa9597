#include "model/BoardJson.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace corkle {

namespace {

using namespace Qt::StringLiterals;

// ---- writing ----

// The file must never hold a number that is not finite (the JSON writer would turn it into
// null and the next start could not read the file): required numbers fall back to 0, optional
// ones are left out, which is what makeFinite() does to a board before it is stored.
QJsonValue required(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

void putOptional(QJsonObject &o, QLatin1StringView key, const std::optional<double> &value)
{
    if (value && std::isfinite(*value))
        o.insert(key, *value);
}

void putOptional(QJsonObject &o, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        o.insert(key, *value);
}

void putOptional(QJsonObject &o, QLatin1StringView key, const std::optional<bool> &value)
{
    if (value)
        o.insert(key, *value);
}

QJsonArray pointToJson(const QPointF &p)
{
    return QJsonArray{required(p.x()), required(p.y())};
}

// ---- reading ----
// Each reader returns false when the member has the wrong type; required members must be
// there, optional members may be missing or null.

bool readRequired(const QJsonObject &o, QLatin1StringView key, double &out)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return false;
    out = v.toDouble();
    return true;
}

bool readRequired(const QJsonObject &o, QLatin1StringView key, QString &out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readOptional(const QJsonObject &o, QLatin1StringView key, std::optional<double> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return false;
    out = v.toDouble();
    return true;
}

bool readOptional(const QJsonObject &o, QLatin1StringView key, std::optional<QString> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readOptional(const QJsonObject &o, QLatin1StringView key, std::optional<bool> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool readId(const QJsonObject &o, QUuid &out)
{
    const QJsonValue v = o.value("id"_L1);
    if (!v.isString())
        return false;
    const auto id = uuidFromText(v.toString());
    if (!id)
        return false;
    out = *id;
    return true;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Adds one level of indentation (four spaces) after every line break but the last.
// JSON strings hold no raw line breaks, so every break is one of the writer's own.
QByteArray indentOneLevel(const QByteArray &text)
{
    qsizetype breaks = 0;
    for (char c : text)
        breaks += c == '\n';
    QByteArray out;
    out.reserve(text.size() + breaks * 4);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype nl = text.indexOf('\n', start);
        if (nl < 0) {
            out.append(text.constData() + start, text.size() - start);
            break;
        }
        out.append(text.constData() + start, nl - start + 1);
        start = nl + 1;
        if (start < text.size())
            out.append("    ", 4);
    }
    return out;
}

} // namespace

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // Exactly the 36-character form with hyphens, digits in either case; no braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text.at(i) != u'-' : !isHexDigit(text.at(i)))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QJsonObject itemToJson(const BoardItem &item)
{
    QJsonObject o;
    o.insert("id"_L1, uuidText(item.id));
    o.insert("kind"_L1, kindName(item.kind));
    o.insert("x"_L1, required(item.x));
    o.insert("y"_L1, required(item.y));
    o.insert("w"_L1, required(item.w));
    o.insert("h"_L1, required(item.h));
    o.insert("text"_L1, item.text);
    o.insert("color"_L1, item.color);
    putOptional(o, "image"_L1, item.image);
    o.insert("created"_L1, required(item.created));
    putOptional(o, "shape"_L1, item.shape);
    putOptional(o, "fx"_L1, item.fx);
    putOptional(o, "fy"_L1, item.fy);
    putOptional(o, "font"_L1, item.font);
    putOptional(o, "fs"_L1, item.fs);
    putOptional(o, "file"_L1, item.file);
    putOptional(o, "tc"_L1, item.tc);
    putOptional(o, "block"_L1, item.block);
    putOptional(o, "open"_L1, item.open);
    putOptional(o, "icon"_L1, item.icon);
    putOptional(o, "fh"_L1, item.fh);
    putOptional(o, "remind"_L1, item.remind);
    putOptional(o, "remindVisit"_L1, item.remindVisit);
    putOptional(o, "deco"_L1, item.deco);
    putOptional(o, "align"_L1, item.align);
    return o;
}

QJsonObject strokeToJson(const Stroke &stroke)
{
    QJsonArray points;
    for (const QPointF &p : stroke.points)
        points.append(pointToJson(p));
    QJsonObject o;
    o.insert("id"_L1, uuidText(stroke.id));
    o.insert("color"_L1, stroke.color);
    o.insert("points"_L1, points);
    o.insert("created"_L1, required(stroke.created));
    return o;
}

QJsonObject boardToJson(const Board &board)
{
    QJsonArray items;
    for (const BoardItem &item : board.items)
        items.append(itemToJson(item));
    QJsonArray strokes;
    for (const Stroke &stroke : board.strokes)
        strokes.append(strokeToJson(stroke));
    QJsonObject o;
    o.insert("items"_L1, items);
    o.insert("strokes"_L1, strokes);
    o.insert("title"_L1, board.title);
    putOptional(o, "customTitle"_L1, board.customTitle);
    putOptional(o, "refW"_L1, board.refW);
    putOptional(o, "refH"_L1, board.refH);
    return o;
}

std::optional<BoardItem> itemFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    BoardItem item;
    QString kind;
    if (!readId(o, item.id) || !readRequired(o, "kind"_L1, kind))
        return std::nullopt;
    const auto k = kindFromName(kind);
    if (!k)
        return std::nullopt;
    item.kind = *k;
    const bool ok = readRequired(o, "x"_L1, item.x) && readRequired(o, "y"_L1, item.y)
                    && readRequired(o, "w"_L1, item.w) && readRequired(o, "h"_L1, item.h)
                    && readRequired(o, "text"_L1, item.text) && readRequired(o, "color"_L1, item.color)
                    && readOptional(o, "image"_L1, item.image)
                    && readRequired(o, "created"_L1, item.created)
                    && readOptional(o, "shape"_L1, item.shape) && readOptional(o, "fx"_L1, item.fx)
                    && readOptional(o, "fy"_L1, item.fy) && readOptional(o, "font"_L1, item.font)
                    && readOptional(o, "fs"_L1, item.fs) && readOptional(o, "file"_L1, item.file)
                    && readOptional(o, "tc"_L1, item.tc) && readOptional(o, "block"_L1, item.block)
                    && readOptional(o, "open"_L1, item.open) && readOptional(o, "icon"_L1, item.icon)
                    && readOptional(o, "fh"_L1, item.fh) && readOptional(o, "remind"_L1, item.remind)
                    && readOptional(o, "remindVisit"_L1, item.remindVisit)
                    && readOptional(o, "deco"_L1, item.deco) && readOptional(o, "align"_L1, item.align);
    if (!ok)
        return std::nullopt;
    return item;
}

std::optional<Stroke> strokeFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Stroke stroke;
    if (!readId(o, stroke.id) || !readRequired(o, "color"_L1, stroke.color)
        || !readRequired(o, "created"_L1, stroke.created))
        return std::nullopt;
    const QJsonValue points = o.value("points"_L1);
    if (!points.isArray())
        return std::nullopt;
    const QJsonArray array = points.toArray();
    stroke.points.reserve(array.size());
    for (const QJsonValue &p : array) {
        if (!p.isArray())
            return std::nullopt;
        const QJsonArray xy = p.toArray();
        if (xy.size() != 2 || !xy.at(0).isDouble() || !xy.at(1).isDouble())
            return std::nullopt;
        const double x = xy.at(0).toDouble();
        const double y = xy.at(1).toDouble();
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        stroke.points.append(QPointF(x, y));
    }
    return stroke;
}

std::optional<Board> boardFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue items = o.value("items"_L1);
    const QJsonValue strokes = o.value("strokes"_L1);
    if (!items.isArray() || !strokes.isArray())
        return std::nullopt;
    Board board;
    if (!readRequired(o, "title"_L1, board.title) || !readOptional(o, "customTitle"_L1, board.customTitle)
        || !readOptional(o, "refW"_L1, board.refW) || !readOptional(o, "refH"_L1, board.refH))
        return std::nullopt;
    const QJsonArray itemArray = items.toArray();
    board.items.reserve(itemArray.size());
    for (const QJsonValue &v : itemArray) {
        auto item = itemFromJson(v);
        if (!item)
            return std::nullopt;
        board.items.append(std::move(*item));
    }
    const QJsonArray strokeArray = strokes.toArray();
    board.strokes.reserve(strokeArray.size());
    for (const QJsonValue &v : strokeArray) {
        auto stroke = strokeFromJson(v);
        if (!stroke)
            return std::nullopt;
        board.strokes.append(std::move(*stroke));
    }
    return board;
}

QByteArray encodeBoardMember(const QString &key, const Board &board)
{
    // The key as a JSON string, escaped by the JSON writer itself: `["key"]` less the brackets.
    const QByteArray keyArray = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
    const QByteArray body =
        indentOneLevel(QJsonDocument(boardToJson(board)).toJson(QJsonDocument::Indented));
    QByteArray out;
    out.reserve(4 + keyArray.size() + body.size());
    out.append("    ", 4);
    out.append(keyArray.constData() + 1, keyArray.size() - 2);
    out.append(": ", 2);
    out.append(body.constData(), body.endsWith('\n') ? body.size() - 1 : body.size());
    return out;
}

QByteArray joinBoardMembers(const EncodedMembers &members)
{
    qsizetype size = 4;
    for (const auto &m : members)
        size += m.second.size() + 2;
    QByteArray out;
    out.reserve(size);
    out.append("{\n", 2);
    bool first = true;
    for (const auto &m : members) {
        if (!first)
            out.append(",\n", 2);
        first = false;
        out.append(m.second);
    }
    if (!first)
        out.append('\n');
    out.append("}\n", 2);
    return out;
}

QByteArray encodeBoards(const BoardMap &boards)
{
    EncodedMembers members;
    for (auto it = boards.cbegin(); it != boards.cend(); ++it)
        members.emplace(it.key(), encodeBoardMember(it.key(), it.value()));
    return joinBoardMembers(members);
}

std::optional<BoardMap> decodeBoards(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    BoardMap boards;
    boards.reserve(root.size());
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        auto board = boardFromJson(it.value());
        if (!board)
            return std::nullopt;
        boards.insert(it.key(), std::move(*board));
    }
    return boards;
}

} // namespace corkle
