#pragma once
// The canvas's geometry and selection rules as plain functions, so that they can be checked
// without a view. Board coordinates throughout (origin top left, y downwards, points).

#include "model/Board.h"
#include "model/ItemLook.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <optional>

namespace corkle {

class BoardUI;

namespace canvas {

inline constexpr double kStrokeWidth = 3;
inline constexpr double kEraserRadius = 12;
inline constexpr double kMarqueeThreshold = 4; // a background drag beyond this makes a marquee
inline constexpr double kClickLimit = 5;       // a drag this long or longer is no click
inline constexpr double kMinShape = 6;         // a dragged shape must exceed this on one side

// The far corner of the content: the maximum of x + w and y + h over all items and of every
// stroke point; (0, 0) for an empty board.
QSizeF contentExtent(const Board &board);
// Ids of the items whose frame intersects the rectangle.
QSet<QUuid> itemsIn(const Board &board, const QRectF &rect);
// The union of the frames of the multi-selected items still on the board; none for fewer than
// two ids or when none of them is left.
std::optional<QRectF> groupBounds(const Board &board, const QSet<QUuid> &multi);
// Where a pasted or picked item lands: the board point under the middle of the canvas area,
// at least (120, 90).
QPointF dropPoint(const BoardUI &ui);

// The fit scale: 1 outside fit mode, else area ÷ reference (the smaller side), at least 0.2.
double fitScale(bool fit, QSizeF area, QSizeF reference);
// The content frame for a canvas area G, reference R, content extent E and scales.
QSizeF contentFrame(QSizeF area, QSizeF reference, QSizeF extent, double zoom, double fit);

// The colour that stays visible on the board: very light colours turn dark on light boards,
// very dark colours turn light on dark boards.
QString boardContrast(const QString &colorHex, const QString &boardHex);

// Items made by a click with the note or text tool at p, and by a shape drag from a to b.
BoardItem noteAt(QPointF p, const QString &color, Date now);
BoardItem textAt(QPointF p, const QString &color, Date now);
BoardItem makeShape(QPointF a, QPointF b, ShapeKind kind, const QString &color, Date now);

// A stroke is hit when one of its points lies less than 12 points from q.
bool strokeHit(const Stroke &stroke, QPointF q);
// Removes every hit stroke in one change; false (board untouched) when none is hit.
bool erase(Board &board, QPointF q);

// The outline of a shape item inside r: a rounded rectangle, an ellipse or an arrow (lines
// only, from the corner named by the flags to the opposite one, with a two-legged head).
QPainterPath itemShape(ShapeKind kind, bool fx, bool fy, const QRectF &r);
QPainterPath itemShape(const BoardItem &item, const QRectF &r);
// The band a shape item takes clicks in: the outline stroked 16 points wide, round caps/joins.
QPainterPath hitShape(const QPainterPath &outline);

// Click selection: with Shift or Control held the id toggles in the multi-selection (the
// single selection joining it first); otherwise the item is selected alone.
struct Selection
{
    QUuid selected;
    QSet<QUuid> multi;
    bool operator==(const Selection &) const = default;
};
Selection pick(Selection current, const QUuid &id, bool additive);

// A move: the stored origin plus the translation, never below 0.
QPointF movedOrigin(QPointF start, QPointF translation);

// Reminder badges show on notes and text boxes only, for a time or the next visit.
bool showsReminderBadge(const BoardItem &item);

// The landing points of dropped providers: the drop point cascading by 24 points per index.
QPointF cascade(QPointF at, int index);

} // namespace canvas
} // namespace corkle
