/*
 * Paints a round button as a ring of hues and takes clicks only inside the circle. The owner sets
 * the on state through setOn(), which repaints on a change; a click does not alter it here.
 */
#include "style/WheelButton.h"

#include <QConicalGradient>
#include <QPainter>

namespace corkle {

WheelButton::WheelButton(int size, QWidget *parent) : QAbstractButton(parent), m_size(size)
{
    setFixedSize(size, size);
    setToolTip(QStringLiteral("Pick any color"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void WheelButton::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

bool WheelButton::hitButton(const QPoint &pos) const
{
    const QPointF c(width() / 2.0, height() / 2.0);
    const QPointF d = QPointF(pos) - c;
    return d.x() * d.x() + d.y() * d.y() <= (m_size / 2.0) * (m_size / 2.0);
}

void WheelButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = m_size / 2.0;
    // Clockwise from the rightmost point: red, yellow, green, cyan, blue, purple, red. The
    // gradient itself runs counter-clockwise, so the stops are laid out backwards.
    const QColor stops[] = {QColor(255, 59, 48), QColor(255, 204, 0), QColor(52, 199, 89), QColor(50, 173, 230),
                            QColor(0, 122, 255), QColor(175, 82, 222), QColor(255, 59, 48)};
    QConicalGradient g(c, 0);
    // Yellow (i = 1) lands at 1 - 1/6, which is 300 degrees counter-clockwise or 60 clockwise. Red
    // sits at both 0 and 1, so no seam shows where the gradient closes.
    for (int i = 0; i < 7; ++i)
        g.setColorAt(1 - i / 6.0, stops[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    QColor ring(Qt::white);
    const double w = m_on ? 2 : 1;
    ring.setAlphaF(m_on ? 1.0f : 0.7f);
    p.setPen(QPen(ring, w));
    p.setBrush(Qt::NoBrush);
    // The radius shrinks by half the pen to keep the ring inside: for size 20 it is 9 when on and
    // 9.5 when off.
    p.drawEllipse(c, r - w / 2, r - w / 2);
}

} // namespace corkle
