/*
 * Finds the grip under a point and turns a pointer drag into new item frames. grip or groupGrip
 * names the grip, startDrag records the frames and letter sizes, and applyDrag computes from that
 * record. Its offset is therefore the whole distance from the press, not the step since the last
 * call; repeated calls do not add up, and rounding or limits hit on the way leave no trace in
 * later frames.
 */
#include "canvas/Grips.h"

#include <algorithm>
#include <cmath>

namespace corkle::canvas {

QSizeF minimumSize(BoardItem::Kind kind)
{
    switch (kind) {
    case BoardItem::Kind::Note:
        return {40, 36};
    case BoardItem::Kind::Text:
        return {40, 24};
    case BoardItem::Kind::Image:
        return {40, 36};
    case BoardItem::Kind::Shape:
        return {8, 8};
    case BoardItem::Kind::File:
        return {140, 36};
    }
    return {40, 36};
}

double gripTolerance(double boardScale)
{
    // At scale 0.5 this gives 16 board points. The floor on the scale avoids a division by zero
    // and limits the result to 160.
    return 8 / std::max(boardScale, 0.05);
}

namespace {

std::optional<Grip> cornerAt(QPointF p, const QRectF &r, double radius)
{
    const std::pair<Grip, QPointF> corners[] = {
        {Grip::TL, r.topLeft()}, {Grip::TR, QPointF(r.right(), r.top())},
        {Grip::BL, QPointF(r.left(), r.bottom())}, {Grip::BR, r.bottomRight()}};
    // On a small box the corner circles overlap; the first match wins, even if another corner is
    // nearer.
    for (const auto &[g, c] : corners) {
        if (std::hypot(p.x() - c.x(), p.y() - c.y()) <= radius)
            return g;
    }
    return std::nullopt;
}

} // namespace

std::optional<Grip> grip(QPointF p, const QRectF &r, bool edges, double tol)
{
    if (const auto corner = cornerAt(p, r, 1.3 * tol))
        return corner;
    if (!edges)
        return std::nullopt;
    // A tolerance of 8 reaches 12.8 points along the side, one of 4 still 12, so the side grips
    // stay easy to catch when zoomed in.
    const double along = std::max(12.0, 1.6 * tol);
    const QPointF mid = r.center();
    if (std::abs(p.x() - r.left()) <= tol && std::abs(p.y() - mid.y()) <= along)
        return Grip::L;
    if (std::abs(p.x() - r.right()) <= tol && std::abs(p.y() - mid.y()) <= along)
        return Grip::R;
    if (std::abs(p.y() - r.top()) <= tol && std::abs(p.x() - mid.x()) <= along)
        return Grip::T;
    if (std::abs(p.y() - r.bottom()) <= tol && std::abs(p.x() - mid.x()) <= along)
        return Grip::B;
    return std::nullopt;
}

std::optional<Grip> groupGrip(QPointF p, const QRectF &box, double tol)
{
    // This margin is fixed in board points, while `tol` varies with the drawing scale.
    const QRectF hit = box.adjusted(-kGroupHitMargin, -kGroupHitMargin, kGroupHitMargin, kGroupHitMargin);
    if (const auto corner = cornerAt(p, hit, 1.3 * tol))
        return corner;
    // Edges count as inside.
    if (p.x() >= hit.left() && p.x() <= hit.right() && p.y() >= hit.top() && p.y() <= hit.bottom())
        return Grip::Move;
    return std::nullopt;
}

Drag startDrag(Grip grip, bool group, QPointF start, const QRectF &box, const QList<BoardItem> &items)
{
    Drag drag;
    drag.grip = grip;
    drag.group = group;
    drag.start = start;
    drag.box = box;
    drag.frames.reserve(items.size());
    for (const BoardItem &item : items) {
        drag.frames.insert(item.id, QRectF(item.x, item.y, item.w, item.h));
        // applyDrag scales letters only for items that have an entry here.
        if (item.carriesText())
            drag.fonts.insert(item.id, item.fontSize());
    }
    return drag;
}

void applyDrag(const Drag &drag, double dx, double dy, QList<BoardItem> &items)
{
    const Grip g = drag.grip;
    const bool right = g == Grip::TR || g == Grip::BR;
    const bool bottom = g == Grip::BL || g == Grip::BR;
    const bool corner = g == Grip::TL || g == Grip::TR || g == Grip::BL || g == Grip::BR;
    // At least 1, because the scale factors below divide by the box's size.
    const double bw = std::max(drag.box.width(), 1.0);
    const double bh = std::max(drag.box.height(), 1.0);
    // The anchor is the corner opposite the grip, which stays in place while scaling. For TL it is
    // the bottom right corner.
    const double ax = drag.box.left() + (right ? 0 : bw);
    const double ay = drag.box.top() + (bottom ? 0 : bh);
    const double ddx = right ? dx : -dx;
    const double ddy = bottom ? dy : -dy;
    // The signs above make outward movement positive. Pulling BR of a 100 × 50 box by (50, 10)
    // gives sx = 1.5 and sy = 1.2.
    const double sx = (ddx + bw) / bw;
    const double sy = (ddy + bh) / bh;

    for (BoardItem &item : items) {
        const auto found = drag.frames.constFind(item.id);
        if (found == drag.frames.constEnd())
            continue;
        const QRectF f = *found;
        const QSizeF min = minimumSize(item.kind);
        switch (g) {
        case Grip::L:
            // The width is limited first and x follows from it, so the right edge stays put. A
            // note at x = 100, 60 wide, dragged by 40 stops at width 40 and x = 120, with its
            // right edge still at 160.
            item.w = std::max(min.width(), f.width() - dx);
            item.x = f.x() + f.width() - item.w;
            continue;
        case Grip::R:
            item.w = std::max(min.width(), f.width() + dx);
            continue;
        case Grip::T:
            item.h = std::max(min.height(), f.height() - dy);
            item.y = f.y() + f.height() - item.h;
            continue;
        case Grip::B:
            item.h = std::max(min.height(), f.height() + dy);
            continue;
        case Grip::Move:
            // Each item stops at the board's edge by itself.
            item.x = std::max(0.0, f.x() + dx);
            item.y = std::max(0.0, f.y() + dy);
            continue;
        default:
            break;
        }
        if (!corner)
            continue;
        if (!drag.group && item.kind == BoardItem::Kind::Shape) {
            // A shape's corner resizes freely, without an upper bound.
            item.w = std::max(8.0, f.width() + ddx);
            item.x = right ? f.x() : f.x() + f.width() - item.w;
            item.h = std::max(8.0, f.height() + ddy);
            item.y = bottom ? f.y() : f.y() + f.height() - item.h;
            continue;
        }
        // The larger factor applies to both axes, keeping the proportions: 1.5 over 1.2 turns 100
        // × 50 into 150 × 75. The lower bound looks at the width only, for a group 20 / bw, and
        // the upper limit comes last, so it wins over the lower one.
        double k = std::max(sx, sy);
        k = std::max(k, (drag.group ? kGroupMinWidth : min.width()) / bw);
        k = std::min(k, kMaxCornerScale);
        // Scales the distance from the anchor as well as the size, so the gaps between a group's
        // items grow in step with the items.
        item.x = (f.x() - ax) * k + ax;
        item.y = (f.y() - ay) * k + ay;
        item.w = f.width() * k;
        item.h = f.height() * k;
        if (const auto font = drag.fonts.constFind(item.id); font != drag.fonts.constEnd())
            item.fs = std::clamp(*font * k, kMinLetterSize, kMaxLetterSize);
    }
}

} // namespace corkle::canvas
