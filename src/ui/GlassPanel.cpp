/*
 * Fills a rounded rectangle with faint white, for the widget itself or on a painter that the
 * caller supplies.
 */
#include "ui/GlassPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace corkle {

GlassPanel::GlassPanel(double cornerRadius, QWidget *parent) : QWidget(parent), m_radius(cornerRadius) {}

void GlassPanel::paintPanel(QPainter &painter, const QRectF &rect, double radius)
{
    // The painter may be the caller's, so its render hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    QColor white(Qt::white);
    white.setAlphaF(kWhiteOpacity);
    painter.fillPath(path, white);
    painter.restore();
}

void GlassPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPanel(p, QRectF(rect()), m_radius);
}

} // namespace corkle
