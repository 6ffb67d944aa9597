/*
 * Works out the canvas's geometry, colour and selection results from plain values. Except for
 * erase, which removes strokes from the board passed in, the functions only read their arguments
 * and return a result. The item makers take a fresh item from newItem and then place and size it;
 * for arrows, makeShape also stores the direction that itemShape later reads back. An outline from
 * itemShape can be widened by hitShape into an area that takes clicks. Scales are kept above zero
 * wherever a division depends on them.
 */
#include "canvas/CanvasRules.h"

#include "model/BoardUI.h"
#include "model/Color.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace corkle::canvas {

QSizeF contentExtent(const Board &board)
{
    // Starting from 0 keeps the extent from going negative when all content lies left of or above
    // the origin.
    double w = 0, h = 0;
    for (const BoardItem &item : board.items) {
        w = std::max(w, item.x + item.w);
        h = std::max(h, item.y + item.h);
    }
    for (const Stroke &stroke : board.strokes) {
        for (const QPointF &p : stroke.points) {
            w = std::max(w, p.x());
            h = std::max(h, p.y());
        }
    }
    return QSizeF(w, h);
}

QSet<QUuid> itemsIn(const Board &board, const QRectF &rect)
{
    QSet<QUuid> ids;
    for (const BoardItem &item : board.items) {
        // QRectF::intersects is strict: frames that merely touch the rectangle's edge are left
        // out, and a rectangle without width or height selects nothing.
        if (QRectF(item.x, item.y, item.w, item.h).intersects(rect))
            ids.insert(item.id);
    }
    return ids;
}

std::optional<QRectF> groupBounds(const Board &board, const QSet<QUuid> &multi)
{
    // This counts ids, not items found. With two ids of which one is gone from the board, the
    // result is the frame of the remaining item.
    if (multi.size() < 2)
        return std::nullopt;
    std::optional<QRectF> bounds;
    for (const BoardItem &item : board.items) {
        if (!multi.contains(item.id))
            continue;
        const QRectF frame(item.x, item.y, item.w, item.h);
        bounds = bounds ? bounds->united(frame) : frame;
    }
    return bounds;
}

QPointF dropPoint(const BoardUI &ui)
{
    const double k = std::max(ui.boardScale, 0.05);
    const QPointF centre(ui.lastBoardSize.width() / 2, ui.lastBoardSize.height() / 2);
    // Undoes the view's transform, in which a board point is scaled and then shifted by the pan.
    // With an 800 × 600 area, no pan and scale 2, the centre (400, 300) becomes board point (200,
    // 150). The floor on k rules out a division by zero.
    const QPointF p = (centre - ui.pan()) / k;
    return QPointF(std::max(p.x(), 120.0), std::max(p.y(), 90.0));
}

double fitScale(bool fit, QSizeF area, QSizeF reference)
{
    if (!fit)
        return 1;
    const double f = std::min(area.height() / reference.height(), area.width() / reference.width());
    // The test is negated because every comparison with NaN is false. An area of 600 × 400 with a
    // reference of 1200 × 1000 gives min(0.4, 0.5) = 0.4; there is no upper limit, so a large area
    // scales up.
    if (!(f >= 0.2)) // NaN counts as 0.2 too
        return 0.2;
    return f;
}

QSizeF contentFrame(QSizeF area, QSizeF reference, QSizeF extent, double zoom, double fit)
{
    const double s = zoom * fit;
    // Only zooming out enlarges the frame. With fit 1 and an area 800 wide, zoom 0.5 asks for at
    // least 1600 points so that the area stays filled, while zoom 2 still asks for 800.
    const double t = std::max(std::min(s, fit), 0.01);
    return QSizeF(std::max({reference.width(), extent.width() + 80, area.width() / t}),
                  std::max({reference.height(), extent.height() + 80, area.height() / t}));
}

QString boardContrast(const QString &colorHex, const QString &boardHex)
{
    const double lc = luminance(colorHex);
    const double lb = luminance(boardHex);
    // Boards above 0.6 luminance replace only colours above 0.8; the next test then passes
    // everything else on such boards through. Only darker boards reach the last line, with colours
    // below 0.12.
    if (lb > 0.6 && lc > 0.8)
        return QString::fromUtf16(kDarkInkHex);
    if (lb > 0.6 || lc >= 0.12)
        return colorHex;
    return QString::fromUtf16(kLightInkHex);
}

namespace {

BoardItem newItem(BoardItem::Kind kind, const QString &color, Date now)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.created = now;
    item.color = color;
    return item;
}

} // namespace

BoardItem noteAt(QPointF p, const QString &color, Date now)
{
    BoardItem item = newItem(BoardItem::Kind::Note, color, now);
    // Centres the note horizontally on p and puts its top 18 points above. Near the board's edge
    // the clamp wins: p = (30, 10) gives the origin (0, 0).
    item.x = std::max(p.x() - 75, 0.0);
    item.y = std::max(p.y() - 18, 0.0);
    item.w = 150;
    item.h = 120;
    return item;
}

BoardItem textAt(QPointF p, const QString &color, Date now)
{
    BoardItem item = newItem(BoardItem::Kind::Text, color, now);
    item.x = std::max(p.x() - 8, 0.0);
    item.y = std::max(p.y() - 14, 0.0);
    item.w = 220;
    item.h = 48;
    return item;
}

BoardItem makeShape(QPointF a, QPointF b, ShapeKind kind, const QString &color, Date now)
{
    BoardItem item = newItem(BoardItem::Kind::Shape, color, now);
    item.x = std::min(a.x(), b.x());
    item.y = std::min(a.y(), b.y());
    // A perfectly horizontal or vertical drag still gets a frame with some area, which itemsIn
    // needs to find it.
    item.w = std::max(std::abs(b.x() - a.x()), 1.0);
    item.h = std::max(std::abs(b.y() - a.y()), 1.0);
    item.shape = shapeKindName(kind);
    // The normalised frame no longer tells which way the drag went, so arrows keep it in flags. A
    // drag from (100, 50) to (20, 90) gives the frame (20, 50, 80 × 40) with fx true and fy false,
    // and itemShape starts again at the top right.
    if (kind == ShapeKind::Arrow) {
        item.fx = a.x() > b.x();
        item.fy = a.y() > b.y();
    }
    return item;
}

bool strokeHit(const Stroke &stroke, QPointF q)
{
    return std::any_of(stroke.points.begin(), stroke.points.end(), [q](const QPointF &p) {
        return std::hypot(p.x() - q.x(), p.y() - q.y()) < kEraserRadius;
    });
}

bool erase(Board &board, QPointF q)
{
    const auto hit = [q](const Stroke &s) { return strokeHit(s, q); };
    if (std::none_of(board.strokes.begin(), board.strokes.end(), hit))
        return false;
    // Strokes go as a whole; they are not split at the eraser.
    board.strokes.removeIf(hit);
    return true;
}

QPainterPath itemShape(ShapeKind kind, bool fx, bool fy, const QRectF &r)
{
    QPainterPath path;
    switch (kind) {
    case ShapeKind::Rect:
        path.addRoundedRect(r, 4, 4);
        break;
    case ShapeKind::Oval:
        path.addEllipse(r);
        break;
    case ShapeKind::Arrow: {
        const QPointF s(fx ? r.right() : r.left(), fy ? r.bottom() : r.top());
        const QPointF e(fx ? r.left() : r.right(), fy ? r.top() : r.bottom());
        path.moveTo(s);
        path.lineTo(e);
        // atan2 copes with vertical arrows. Each leg runs 14 points back from the tip, about 25.7°
        // off the shaft: for an arrow pointing right that is 12.6 points back and 6.1 to either
        // side.
        const double a = std::atan2(e.y() - s.y(), e.x() - s.x());
        constexpr double kLeg = 14;
        constexpr double kSpread = M_PI / 7;
        path.moveTo(e);
        path.lineTo(e - kLeg * QPointF(std::cos(a - kSpread), std::sin(a - kSpread)));
        path.moveTo(e);
        path.lineTo(e - kLeg * QPointF(std::cos(a + kSpread), std::sin(a + kSpread)));
        break;
    }
    }
    return path;
}

QPainterPath itemShape(const BoardItem &item, const QRectF &r)
{
    return itemShape(shapeKind(item), item.fx == true, item.fy == true, r);
}

QPainterPath hitShape(const QPainterPath &outline)
{
    QPainterPathStroker stroker;
    stroker.setWidth(16);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    // The result covers 8 points on both sides of the line, not the inside of a rectangle or an
    // oval.
    return stroker.createStroke(outline);
}

Selection pick(Selection current, const QUuid &id, bool additive)
{
    if (!additive)
        return {id, {}};
    QSet<QUuid> set = current.multi;
    // The result fills either `selected` or `multi`, not both, so a single selection must join the
    // set here. With A selected, adding B gives {A, B}; toggling B again leaves A as the single
    // selection, and toggling A then leaves nothing selected.
    if (set.isEmpty() && !current.selected.isNull())
        set.insert(current.selected);
    if (set.contains(id))
        set.remove(id);
    else
        set.insert(id);
    if (set.size() < 2)
        return {set.isEmpty() ? QUuid() : *set.begin(), {}};
    return {QUuid(), set};
}

QPointF movedOrigin(QPointF start, QPointF translation)
{
    // The axes are limited separately, so an item pushed against one edge can still slide along
    // it.
    return QPointF(std::max(0.0, start.x() + translation.x()), std::max(0.0, start.y() + translation.y()));
}

bool showsReminderBadge(const BoardItem &item)
{
    return item.carriesText() && (item.remind || item.remindVisit == true);
}

QPointF cascade(QPointF at, int index)
{
    return at + QPointF(24.0 * index, 24.0 * index);
}

} // namespace corkle::canvas
