/*
 * Draws small line icons from vector shapes laid out on a 16-unit square, so one set of
 * coordinates serves any size. drawStyleSymbol() maps that square onto the caller's box, sets up
 * one round-capped pen and no fill, then strokes the shape picked by the switch; the few filled
 * parts set a brush themselves. The painter's state is saved on entry and restored at the end, so
 * the caller's pen, brush and transform come back unchanged. alignSymbol() turns a stored
 * alignment name into the matching icon.
 */
#include "style/StyleSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace corkle {

// The match is exact and case-sensitive; an empty or unknown name falls through to left instead of
// failing.
StyleSymbol alignSymbol(const QString &name)
{
    if (name == QLatin1String("text.aligncenter"))
        return StyleSymbol::AlignCenter;
    if (name == QLatin1String("text.alignright"))
        return StyleSymbol::AlignRight;
    return StyleSymbol::AlignLeft;
}

namespace {

// A bell on a 16-unit design box.
QPainterPath bellPath()
{
    // Runs from the lower left corner up over the crown and down the right side, mirrored about x
    // = 8 (4.2 pairs with 11.8). Closing the path draws the straight rim at y = 12.
    QPainterPath b;
    b.moveTo(3, 12);
    b.cubicTo(4.5, 10.5, 4.2, 8.5, 4.2, 7);
    b.cubicTo(4.2, 4.2, 5.8, 2.6, 8, 2.6);
    b.cubicTo(10.2, 2.6, 11.8, 4.2, 11.8, 7);
    b.cubicTo(11.8, 8.5, 11.5, 10.5, 13, 12);
    b.closeSubpath();
    return b;
}

} // namespace

void drawStyleSymbol(QPainter &p, StyleSymbol symbol, const QRectF &box, const QColor &color, double weight)
{
    // The smaller side keeps the symbol square and centred: a box of 24 by 20 at the origin gives
    // side 20, u 1.25 and an offset of (2, 0).
    const double side = std::min(box.width(), box.height());
    const double u = side / 16.0; // design unit
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(u, u);
    // The width is in design units and grows with the scale: weight 1.3 gives 1.56 units, about
    // 1.95 pixels at side 20.
    QPen pen(color, 1.2 * weight);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto lines = [&](std::initializer_list<QLineF> ls) {
        for (const QLineF &l : ls)
            p.drawLine(l);
    };
    // Swaps the stroke for a fill inside its own save and restore, so the lines drawn after a dot
    // still have the pen.
    const auto dot = [&](QPointF c, double r) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(c, r, r);
        p.restore();
    };
    // Cases leave with break, not return, because the restore() after the switch must run. A value
    // without a case would draw nothing.
    switch (symbol) {
    case StyleSymbol::Trash:
        lines({{2.5, 4, 13.5, 4}, {6, 4, 6.5, 2.3}, {6.5, 2.3, 9.5, 2.3}, {9.5, 2.3, 10, 4}});
        p.drawPolyline(QPolygonF({{3.8, 4}, {4.6, 14}, {11.4, 14}, {12.2, 4}}));
        lines({{6.5, 6.5, 6.7, 11.5}, {9.5, 6.5, 9.3, 11.5}});
        break;
    case StyleSymbol::Note: {
        QPainterPath n;
        n.moveTo(2.5, 2.5);
        n.lineTo(13.5, 2.5);
        n.lineTo(13.5, 10);
        n.lineTo(10, 13.5);
        n.lineTo(2.5, 13.5);
        n.closeSubpath();
        p.drawPath(n);
        // Completes the folded corner: the outline cuts from (13.5, 10) to (10, 13.5), and these
        // two edges meet at (10, 10).
        p.drawPolyline(QPolygonF({{13.5, 10}, {10, 10}, {10, 13.5}}));
        break;
    }
    case StyleSymbol::TextFormat: {
        // A small "a" beside a capital "A".
        p.drawPolyline(QPolygonF({{1.5, 13}, {5.5, 3}, {9.5, 13}}));
        lines({{3.1, 9.5, 7.9, 9.5}});
        // The bowl's right edge is 12 + 2.1 = 14.1, just where the stem of the "a" stands.
        p.drawEllipse(QPointF(12, 10.8), 2.1, 2.2);
        lines({{14.1, 8.2, 14.1, 13}});
        break;
    }
    case StyleSymbol::Highlighter:
        p.drawPolygon(QPolygonF({{9.5, 2}, {14, 6.5}, {8, 12.5}, {3.5, 8}}));
        p.drawPolyline(QPolygonF({{3.5, 8}, {2.5, 12}, {3.8, 13.3}, {8, 12.5}}));
        lines({{1.5, 14.5, 6, 14.5}});
        break;
    case StyleSymbol::ListBullet:
    case StyleSymbol::ListNumber:
    case StyleSymbol::Checklist:
        for (int i = 0; i < 3; ++i) {
            // Rows lie at y = 3.5, 8 and 12.5; the marker of each row is centred on the same y.
            const double y = 3.5 + i * 4.5;
            p.drawLine(QLineF(6.5, y, 14.5, y));
            if (symbol == StyleSymbol::ListBullet) {
                dot(QPointF(2.8, y), 1.2);
            } else if (symbol == StyleSymbol::ListNumber) {
                // The pixel size is in design units too, so at side 32 the digits come out 10
                // pixels high. The text takes its colour from the pen.
                QFont f = p.font();
                f.setPixelSize(5);
                f.setBold(true);
                p.save();
                p.setFont(f);
                p.drawText(QRectF(0.5, y - 3, 4.5, 6), Qt::AlignCenter, QString::number(i + 1));
                p.restore();
            } else {
                p.save();
                // A thinner pen than the text lines have keeps the 3.2-unit box open at small
                // sizes.
                p.setPen(QPen(color, 0.9 * weight));
                p.drawRect(QRectF(1.2, y - 1.6, 3.2, 3.2));
                p.restore();
            }
        }
        break;
    case StyleSymbol::AlignLeft:
    case StyleSymbol::AlignCenter:
    case StyleSymbol::AlignRight: {
        const double widths[] = {12, 8, 12, 8};
        for (int i = 0; i < 4; ++i) {
            // The 12-unit lines span 2 to 14 in all three symbols; only the 8-unit ones move: 2 to
            // 10 left, 4 to 12 centred, 6 to 14 right.
            const double y = 3 + i * 3.4, w = widths[i];
            double x0 = 2;
            if (symbol == StyleSymbol::AlignCenter)
                x0 = 8 - w / 2;
            else if (symbol == StyleSymbol::AlignRight)
                x0 = 14 - w;
            p.drawLine(QLineF(x0, y, x0 + w, y));
        }
        break;
    }
    case StyleSymbol::Lightbulb: {
        QPainterPath b;
        b.moveTo(6, 11);
        b.cubicTo(6, 9, 3.5, 8, 3.5, 5.8);
        b.cubicTo(3.5, 3.3, 5.5, 1.6, 8, 1.6);
        b.cubicTo(10.5, 1.6, 12.5, 3.3, 12.5, 5.8);
        b.cubicTo(12.5, 8, 10, 9, 10, 11);
        b.closeSubpath();
        p.drawPath(b);
        lines({{6.2, 12.8, 9.8, 12.8}, {6.8, 14.6, 9.2, 14.6}});
        break;
    }
    case StyleSymbol::ToggleSquare:
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 2.5, 2.5);
        p.drawPolyline(QPolygonF({{6.8, 5}, {9.8, 8}, {6.8, 11}}));
        break;
    case StyleSymbol::ChevronDown:
        p.drawPolyline(QPolygonF({{3, 5.5}, {8, 10.5}, {13, 5.5}}));
        break;
    case StyleSymbol::Bell:
    case StyleSymbol::BellFill:
    case StyleSymbol::BellSlash: {
        if (symbol == StyleSymbol::BellFill)
            p.setBrush(color);
        p.drawPath(bellPath());
        p.setBrush(Qt::NoBrush);
        // Angles count in sixteenths of a degree, counter-clockwise from three o'clock: half a
        // turn from 180 degrees is the lower half of the ellipse, the clapper below the rim.
        p.drawArc(QRectF(6.3, 12.3, 3.4, 3), 180 * 16, 180 * 16);
        if (symbol == StyleSymbol::BellSlash)
            lines({{2, 2, 14, 14}});
        break;
    }
    case StyleSymbol::Clock:
        p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
        p.drawPolyline(QPolygonF({{8, 4.2}, {8, 8}, {10.8, 9.6}}));
        break;
    case StyleSymbol::NextVisit: {
        p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
        QPainterPath a;
        a.moveTo(5.2, 7);
        a.lineTo(9.2, 7);
        a.cubicTo(11.2, 7, 11.2, 10.8, 9.2, 10.8);
        a.lineTo(7, 10.8);
        p.drawPath(a);
        p.drawPolyline(QPolygonF({{6.8, 5.2}, {5, 7}, {6.8, 8.8}}));
        break;
    }
    case StyleSymbol::NoSign:
        p.drawEllipse(QPointF(8, 8), 6, 6);
        // The ends lie 4.2 units from the centre on both axes, about 5.94 along the diagonal, so
        // the bar just meets the circle of radius 6.
        lines({{3.8, 3.8, 12.2, 12.2}});
        break;
    case StyleSymbol::PlayCircle:
        p.drawEllipse(QPointF(8, 8), 6.2, 6.2);
        // Set after the circle is drawn, so only the triangle is filled.
        p.setBrush(color);
        p.drawPolygon(QPolygonF({{6.6, 5.2}, {11, 8}, {6.6, 10.8}}));
        break;
    }
    p.restore();
}

} // namespace corkle
