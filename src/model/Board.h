#pragma once
// The board document: plain value types, copied on assignment.

#include "model/Date.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace corkle {

// The letter families of note and text items, stored by their raw names "script", "clean" and
// "classic" in BoardItem::font.
enum class FontChoice { Script, Clean, Classic };

QString fontChoiceName(FontChoice choice);
// None for any other text.
std::optional<FontChoice> fontChoiceFromName(QStringView name);

struct BoardItem
{
    enum class Kind { Note, Text, Image, Shape, File };

    QUuid id;
    Kind kind = Kind::Note;
    double x = 0, y = 0, w = 0, h = 0;
    QString text;
    QString color;
    std::optional<QString> image;
    Date created = 0;
    std::optional<QString> shape;
    std::optional<bool> fx;
    std::optional<bool> fy;
    std::optional<QString> font;
    std::optional<double> fs;
    std::optional<QString> file;
    std::optional<QString> tc;
    std::optional<QString> block;
    std::optional<bool> open;
    std::optional<QString> icon;
    std::optional<double> fh;
    std::optional<Date> remind;
    std::optional<bool> remindVisit;
    std::optional<bool> deco;
    std::optional<QString> align;

    // Every field in order; a NaN is never equal to anything.
    bool operator==(const BoardItem &) const = default;

    bool carriesText() const { return kind == Kind::Note || kind == Kind::Text; }

    // The item's font choice; when absent or unknown, clean for text items and script otherwise.
    FontChoice fontChoice() const;
    // The item's letter size: its fs, else 18 for text items and 16 otherwise.
    double fontSize() const { return fs ? *fs : (kind == Kind::Text ? 18.0 : 16.0); }
};

QString kindName(BoardItem::Kind kind);
std::optional<BoardItem::Kind> kindFromName(QStringView name);

struct Stroke
{
    QUuid id;
    QString color;
    QList<QPointF> points;
    Date created = 0;

    // Exact, like every other field: QPointF's own == is fuzzy, which would let a moved
    // point compare equal and go unsaved.
    bool operator==(const Stroke &other) const;
};

struct Board
{
    QList<BoardItem> items;
    QList<Stroke> strokes;
    QString title;
    std::optional<QString> customTitle;
    std::optional<double> refW;
    std::optional<double> refH;

    bool operator==(const Board &) const = default;

    // No items, no strokes and no custom title (an empty custom title still counts).
    bool isEmptyForStorage() const { return items.isEmpty() && strokes.isEmpty() && !customTitle; }
};

// Replaces every number that is not finite: required ones (frames, points, creation times)
// become 0, optional ones (letter size, folded height, reminder, reference size) become absent.
// The boards file can hold only finite numbers. Returns true when anything changed.
bool makeFinite(Board &board);
bool makeFinite(BoardItem &item);
bool makeFinite(Stroke &stroke);

// What a board is attached to; lives only in memory.
struct PinContext
{
    QString key;
    QString title;
    QString subtitle;
    QString site;
    QString url;

    bool operator==(const PinContext &) const = default;
};

} // namespace corkle

// Items and strokes hold only Qt's own movable values (and std::optional around them), none of
// which points into itself: a list grows and shifts them with plain memory moves.
Q_DECLARE_TYPEINFO(corkle::BoardItem, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(corkle::Stroke, Q_RELOCATABLE_TYPE);
