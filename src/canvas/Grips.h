#pragma once
// Moving and resizing items by their grips, as plain functions: the hit test of an item's or a
// group's grips, and the frames a drag gives, always computed from the frames at its start.
// Board coordinates throughout (points, origin top left, y downwards).

#include "model/Board.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <optional>

namespace corkle::canvas {

// Corners first, then the middles of the sides, then the whole box.
enum class Grip { TL, TR, BL, BR, L, R, T, B, Move };

// The smallest size the side grips leave; the width also bounds a single item's corner scale.
QSizeF minimumSize(BoardItem::Kind kind);
inline constexpr double kGroupMinWidth = 20; // a scaled group's box keeps at least this width
inline constexpr double kGroupHitMargin = 6; // a group's box takes clicks this far outside
inline constexpr double kMaxCornerScale = 8;
inline constexpr double kMinLetterSize = 6;
inline constexpr double kMaxLetterSize = 160;

// The grip tolerance in board points: 8 screen points at the given drawing scale.
double gripTolerance(double boardScale);

// The grip of r under p: a corner within 1.3 × tol (in the order TL, TR, BL, BR), then, with
// `edges`, a side within tol across and max(12, 1.6 × tol) along from its middle (L, R, T, B).
// Never Move.
std::optional<Grip> grip(QPointF p, const QRectF &r, bool edges, double tol);
// The grip of a multi-selection whose frames' union is `box`: a corner of the box grown by 6
// points, else Move anywhere inside that grown box, else none.
std::optional<Grip> groupGrip(QPointF p, const QRectF &box, double tol);

// A drag in progress.
struct Drag
{
    Grip grip = Grip::Move;
    bool group = false;
    QPointF start;               // the press, in board coordinates
    QRectF box;                  // the item's frame, or the union of the group's frames
    QHash<QUuid, QRectF> frames; // every dragged item's frame at the start
    QHash<QUuid, double> fonts;  // every dragged note's or text item's letter size at the start
    bool moved = false;          // the pointer went more than 1 point (|dx| + |dy|) from the start
};

// A drag of the items (their frames and letter sizes are recorded).
Drag startDrag(Grip grip, bool group, QPointF start, const QRectF &box, const QList<BoardItem> &items);

// Sets the frame (and the letter size of scaled text) of every item that has a start frame in
// the drag, for the pointer offset (dx, dy) from the drag's start. Other items and fields are
// left as they are.
void applyDrag(const Drag &drag, double dx, double dy, QList<BoardItem> &items);

} // namespace corkle::canvas
