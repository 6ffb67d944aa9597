/*
 * Paints small vector symbols with plain QPainter calls, so they stay sharp in any size, colour
 * and line weight. drawAISymbol maps a fixed 16 by 16 design square onto the middle of the target
 * box and sets up one round-capped pen; the matching case of its switch then draws the shape in
 * design units. Both sparkle symbols share one star outline. Painter changes made on the way are
 * undone by a single save and restore pair around the whole drawing.
 */
#include "aipanel/AISymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

// A four-pointed star with concave sides, centred at c, reaching r in each direction.
QPainterPath star(QPointF c, double r)
{
    QPainterPath path;
    const double k = r * 0.18; // how far the waist pulls in
    // Each side is a quadratic curve from tip to tip whose control point lies near the centre,
    // which bends it inwards. Halfway along, the curve is 0.34 r from the centre on each axis: for
    // r = 7.5, k is 1.35 and the waist lies 2.55 out. A larger k makes a plumper star.
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

} // namespace

void drawAISymbol(QPainter &p, AISymbol symbol, const QRectF &box, const QColor &color, double weight,
                  const QColor &inner)
{
    const double side = std::min(box.width(), box.height());
    // An empty box would give a scale of zero. The return comes before save(), so the painter's
    // state stack stays balanced.
    if (side <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 16 × 16 design square.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 16.0, side / 16.0);
    const QPen pen(color, 1.5 * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    case AISymbol::Sparkles:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star(QPointF(6.6, 9.2), 6.4));
        p.drawPath(star(QPointF(12.8, 3.4), 3.0));
        p.drawPath(star(QPointF(13.0, 12.6), 2.2));
        break;
    case AISymbol::Sparkle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star(QPointF(8, 8), 7.5));
        break;
    case AISymbol::XMark:
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case AISymbol::Mic:
    case AISymbol::MicFill:
        if (symbol == AISymbol::MicFill)
            p.setBrush(color);
        p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this half circle runs from the left through the bottom to the right. Its lowest point is
        // at y = 12.5, where the stem begins.
        p.drawArc(QRectF(3, 4.5, 10, 8), 180 * 16, 180 * 16);
        p.drawLine(QPointF(8, 12.5), QPointF(8, 14.5));
        break;
    case AISymbol::ArrowUp:
        p.drawLine(QPointF(8, 14), QPointF(8, 2.5));
        p.drawPolyline(QPolygonF({QPointF(3, 7.5), QPointF(8, 2.5), QPointF(13, 7.5)}));
        break;
    case AISymbol::ArrowUpRight:
        p.drawLine(QPointF(3.5, 12.5), QPointF(12.5, 3.5));
        p.drawPolyline(QPolygonF({QPointF(5.5, 3.5), QPointF(12.5, 3.5), QPointF(12.5, 10.5)}));
        break;
    case AISymbol::CheckCircleFill:
    case AISymbol::CheckCircle: {
        if (symbol == AISymbol::CheckCircleFill) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(8, 8), 7.5, 7.5);
            // Without an inner colour the mark is erased: DestinationOut clears the target by the
            // alpha of what is drawn, so black merely serves as an opaque colour. Whatever was
            // painted beneath the symbol is cleared there too.
            if (!inner.isValid())
                p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.setPen(QPen(inner.isValid() ? inner : QColor(Qt::black), 1.8 * weight, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
        } else {
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        }
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4.8, 8.3), QPointF(7.1, 10.6), QPointF(11.3, 5.7)}));
        break;
    }
    case AISymbol::WarningFill: {
        QPainterPath tri;
        tri.moveTo(8, 1);
        tri.lineTo(15.3, 14.2);
        tri.lineTo(0.7, 14.2);
        tri.closeSubpath();
        // The outline in the fill colour rounds the three corners. Its width ignores the weight,
        // so the silhouette keeps its extent from 0.1 to 15.9 across.
        p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
        p.drawPath(tri);
        const QColor mark = inner.isValid() ? inner : QColor(Qt::black);
        if (!inner.isValid())
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(QPen(mark, 1.7 * weight, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 9.3));
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QPointF(8, 11.8), 1.05, 1.05);
        break;
    }
    case AISymbol::MindMap:
        p.drawLine(QPointF(8, 4), QPointF(3.5, 12));
        p.drawLine(QPointF(8, 4), QPointF(12.5, 12));
        p.setPen(QPen(color, 1.2 * weight, Qt::DotLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 12), QPointF(12.5, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The nodes come after the lines so that they cover the line ends.
        p.drawEllipse(QPointF(8, 3.5), 2.3, 2.3);
        p.drawEllipse(QPointF(3, 12.5), 2.3, 2.3);
        p.drawEllipse(QPointF(13, 12.5), 2.3, 2.3);
        break;
    case AISymbol::Grid:
        p.drawRoundedRect(QRectF(2, 2, 5, 5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(9, 2, 5, 5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(2, 9, 5, 5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(9, 9, 5, 5), 1.2, 1.2);
        break;
    case AISymbol::AlignLeft:
        p.drawLine(QPointF(2, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(2, 6.5), QPointF(10, 6.5));
        p.drawLine(QPointF(2, 9.5), QPointF(14, 9.5));
        p.drawLine(QPointF(2, 12.5), QPointF(9, 12.5));
        break;
    case AISymbol::Checklist:
        p.drawPolyline(QPolygonF({QPointF(1.8, 4), QPointF(3.2, 5.4), QPointF(5.6, 2.6)}));
        p.drawPolyline(QPolygonF({QPointF(1.8, 11), QPointF(3.2, 12.4), QPointF(5.6, 9.6)}));
        p.drawLine(QPointF(8, 4.2), QPointF(14.5, 4.2));
        p.drawLine(QPointF(8, 11.2), QPointF(14.5, 11.2));
        break;
    case AISymbol::Scissors:
        p.drawEllipse(QPointF(4, 12), 2.2, 2.2);
        p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
        p.drawLine(QPointF(5.4, 10.4), QPointF(12, 2));
        p.drawLine(QPointF(10.6, 10.4), QPointF(4, 2));
        break;
    case AISymbol::DocPlain: {
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(5.8, 7.5), QPointF(10.2, 7.5));
        p.drawLine(QPointF(5.8, 10), QPointF(10.2, 10));
        p.drawLine(QPointF(5.8, 12.5), QPointF(8.5, 12.5));
        break;
    }
    }
    p.restore();
}

} // namespace corkle
