/*
 * Paints two small buttons by hand: a round colour swatch and an on/off switch. The swatch keeps
 * its colour, mark and ring, and its setters schedule a repaint that reads them; the switch has no
 * state of its own and paints the checked state of QAbstractButton.
 */
#include "style/Swatch.h"

#include "model/Color.h"

#include <QPainter>

namespace corkle {

Swatch::Swatch(const QString &hex, int size, QWidget *parent) : QAbstractButton(parent), m_hex(hex), m_size(size)
{
    setFixedSize(size, size);
    // A click leaves the keyboard where it is, such as in a note being edited.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    m_ring.color = Qt::white;
}

void Swatch::setHex(const QString &hex)
{
    if (m_hex == hex)
        return;
    m_hex = hex;
    update();
}

void Swatch::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

void Swatch::setRing(const Ring &ring)
{
    m_ring = ring;
    update();
}

bool Swatch::hitButton(const QPoint &pos) const
{
    // With size 20, the point (3, 3) gives 49 + 49 = 98, within 100, and hits; (2, 3) gives 113
    // and misses.
    const QPointF d = QPointF(pos) - QPointF(width() / 2.0, height() / 2.0);
    return d.x() * d.x() + d.y() * d.y() <= (m_size / 2.0) * (m_size / 2.0);
}

void Swatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, m_size, m_size);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFromHex(m_hex));
    p.drawEllipse(r);
    QColor ring = m_ring.color;
    const double w = m_marked ? m_ring.markedWidth : m_ring.width;
    if (!m_marked)
        ring.setAlphaF(float(ring.alphaF() * m_ring.opacity));
    p.setPen(QPen(ring, w));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen, so the stroke's outer edge lies on the circle's edge and is not
    // clipped by the widget.
    p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.2f);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? palette().color(QPalette::Highlight) : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At 34 by 20 the track is 32 by 18 and the knob 14 wide, at x = 3 when off and x = 17 when
    // on.
    const double d = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace corkle
