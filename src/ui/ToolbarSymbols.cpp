/*
 * Paints toolbar symbols by name, either from shapes built here or through the icon table.
 * paintSymbol() asks drawnSymbol() first and passes other names to icons::paint(). The list in
 * drawnSymbol() and the branches of paintDrawnSymbol() must agree: a listed name without a branch
 * would draw nothing.
 */
#include "ui/ToolbarSymbols.h"

#include "ui/Icons.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corkle::toolbar {


bool drawnSymbol(const QString &symbol)
{
    static const QStringList drawn = {QStringLiteral("cursorarrow"), QStringLiteral("eraser"),
                                      QStringLiteral("square"), QStringLiteral("circle"),
                                      QStringLiteral("arrow.up.right")};
    return drawn.contains(symbol);
}

void paintDrawnSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink)
{
    const double s = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The line grows with the square but never falls below 1.2: a side of 20 gives 1.8, a side of
    // 10 gives 1.2 instead of 0.9.
    QPen pen(ink, std::max(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Turns fractions of the square into painter coordinates, so the shapes scale with it.
    const auto at = [&](double fx, double fy) { return QPointF(box.left() + fx * s, box.top() + fy * s); };
    if (symbol == QLatin1String("cursorarrow")) {
        QPainterPath arrow;
        arrow.moveTo(at(0.28, 0.12));
        arrow.lineTo(at(0.28, 0.82));
        arrow.lineTo(at(0.44, 0.66));
        arrow.lineTo(at(0.56, 0.9));
        arrow.lineTo(at(0.66, 0.85));
        arrow.lineTo(at(0.54, 0.62));
        arrow.lineTo(at(0.76, 0.62));
        arrow.closeSubpath();
        painter.setBrush(ink);
        painter.drawPath(arrow);
    } else if (symbol == QLatin1String("eraser")) {
        // A block on its corner: the rubber end filled, a line under it.
        QTransform t;
        // Points are turned about the origin first and then moved to the centre, which is why the
        // body is laid out around (0, 0). Only the paths go through this transform, so the line
        // below stays level.
        t.translate(box.center().x(), box.center().y() - s * 0.05);
        t.rotate(-45);
        const QRectF body(-s * 0.36, -s * 0.16, s * 0.72, s * 0.32);
        QPainterPath outline;
        outline.addRoundedRect(body, s * 0.06, s * 0.06);
        painter.drawPath(t.map(outline));
        QPainterPath rubber;
        rubber.addRoundedRect(QRectF(body.left(), body.top(), body.width() * 0.42, body.height()), s * 0.06, s * 0.06);
        painter.setBrush(ink);
        painter.drawPath(t.map(rubber));
        painter.drawLine(at(0.18, 0.88), at(0.82, 0.88));
    } else if (symbol == QLatin1String("square")) {
        painter.drawRoundedRect(QRectF(at(0.16, 0.16), at(0.84, 0.84)), s * 0.08, s * 0.08);
    } else if (symbol == QLatin1String("circle")) {
        painter.drawEllipse(QRectF(at(0.14, 0.14), at(0.86, 0.86)));
    } else if (symbol == QLatin1String("arrow.up.right")) {
        painter.drawLine(at(0.2, 0.8), at(0.8, 0.2));
        painter.drawLine(at(0.8, 0.2), at(0.38, 0.2));
        painter.drawLine(at(0.8, 0.2), at(0.8, 0.62));
    }
    painter.restore();
}

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink)
{
    if (drawnSymbol(symbol)) {
        paintDrawnSymbol(painter, rect, symbol, ink);
        return;
    }
    icons::paint(painter, rect, symbol, ink);
}

} // namespace corkle::toolbar
