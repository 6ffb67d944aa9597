/*
 * Draws small line icons with QPainter, each from fixed coordinates in a 16 x 16 design square.
 * One shared setup maps that square onto the target box and sets a round-capped outline pen with
 * no fill; the switch then draws the chosen symbol, changing pen or brush where it needs dashes or
 * solid dots. The painter is saved before and restored after, so callers get their own state back.
 */
#include "notes/NotesIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace corkle {

void drawNotesSymbol(QPainter &p, NotesSymbol symbol, const QRectF &box, const QColor &color, double weight)
{
    // The shorter side sets the size, so a box that isn't square keeps the symbol's proportions
    // and centres it. An empty box returns before save(), which keeps save and restore paired.
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 16 x 16 design square.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // Scaling comes after the translation, whose offset is in the caller's units. In a 24 x 24 box
    // the factor is 1.5, and design point (8, 8) lands on the box centre.
    p.scale(side / 16.0, side / 16.0);
    // The pen width scales with the symbol: at weight 1 in an 11 pixel box the stroke is 1.5 * 11
    // / 16, about 1.03 pixels.
    QPen pen(color, 1.5 * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (symbol) {
    case NotesSymbol::Globe:
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawEllipse(QPointF(8, 8), 3, 6.5);
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(2.6, 4.5), QPointF(13.4, 4.5));
        p.drawLine(QPointF(2.6, 11.5), QPointF(13.4, 11.5));
        break;
    case NotesSymbol::DocText:
    // Both share the page outline with its folded top right corner; only DocText adds the lines of
    // writing.
    case NotesSymbol::Doc: {
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
        p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
        if (symbol == NotesSymbol::DocText) {
            p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
            p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(5.5, 13), QPointF(8.5, 13));
        }
        break;
    }
    case NotesSymbol::AppDashed: {
        QPen dashed = pen;
        // Dash lengths count in pen widths, so at weight 1 a dash is 2.4 design units and a gap
        // 2.1.
        dashed.setDashPattern({1.6, 1.4});
        // Round caps would add half a pen width to each dash end and narrow the gaps from 1.4 to
        // 0.4 pen widths.
        dashed.setCapStyle(Qt::FlatCap);
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
        break;
    }
    case NotesSymbol::Calendar:
        p.drawRoundedRect(QRectF(2, 3, 12, 11), 2, 2);
        p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
        p.drawLine(QPointF(5, 1.5), QPointF(5, 4));
        p.drawLine(QPointF(11, 1.5), QPointF(11, 4));
        p.setBrush(color);
        // Without a pen the dots keep their radius of 0.9. The outline would add 0.75 at weight 1,
        // and dots 2.5 apart would run together.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(5.5, 9.5), 0.9, 0.9);
        p.drawEllipse(QPointF(8, 9.5), 0.9, 0.9);
        p.drawEllipse(QPointF(10.5, 9.5), 0.9, 0.9);
        p.drawEllipse(QPointF(5.5, 12), 0.9, 0.9);
        break;
    case NotesSymbol::Dock:
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.drawLine(QPointF(1.5, 5), QPointF(14.5, 5));
        p.drawRoundedRect(QRectF(4, 10.5, 8, 1.5), 0.7, 0.7);
        break;
    case NotesSymbol::ChevronLeft:
        p.drawPolyline(QPolygonF({QPointF(10.5, 2.5), QPointF(5, 8), QPointF(10.5, 13.5)}));
        break;
    case NotesSymbol::Magnifier:
        p.drawEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
        p.drawLine(QPointF(10.2, 10.2), QPointF(14, 14));
        break;
    case NotesSymbol::XMark:
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case NotesSymbol::PencilTip: {
        QPainterPath tip;
        tip.moveTo(8, 1.5);
        tip.lineTo(12.5, 11);
        tip.lineTo(3.5, 11);
        tip.closeSubpath();
        p.drawPath(tip);
        p.drawLine(QPointF(5.5, 14.5), QPointF(10.5, 14.5));
        // Set only after the outline is drawn, so the triangle stays hollow and just the dot is
        // filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 4.5), 0.8, 0.8);
        break;
    }
    case NotesSymbol::Photo:
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(2.5, 12), QPointF(6.5, 7.5), QPointF(9.5, 10.5),
                                  QPointF(11, 9), QPointF(13.5, 11.5)}));
        p.drawEllipse(QPointF(11, 6), 1.1, 1.1);
        break;
    case NotesSymbol::SquarePencil:
        // Left open at the top right, where the pencil stroke passes through the gap.
        p.drawPolyline(QPolygonF({QPointF(8, 2.5), QPointF(2.5, 2.5), QPointF(2.5, 13.5),
                                  QPointF(13.5, 13.5), QPointF(13.5, 8)}));
        p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
        // Carries the pencil's diagonal 0.7 units further down and left, as its tip.
        p.drawLine(QPointF(7, 9), QPointF(6.3, 9.7));
        break;
    case NotesSymbol::ArrowUpRight:
        p.drawLine(QPointF(3.5, 12.5), QPointF(12.5, 3.5));
        p.drawPolyline(QPolygonF({QPointF(5.5, 3.5), QPointF(12.5, 3.5), QPointF(12.5, 10.5)}));
        break;
    }
    // Undoes the transform, pen, brush and render hint together, so no case has to reset what it
    // changed.
    p.restore();
}

} // namespace corkle
