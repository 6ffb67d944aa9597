/*
 * Draws a capsule with three flat buttons side by side and ties them to the board's zoom. A click
 * goes through StyleActions to BoardUI, and the zoomChanged signal comes back to follow(), which
 * sets what is enabled and asks for a repaint. The buttons hold no colour or text: they ask the
 * control for both as they paint.
 */
#include "board/ZoomControl.h"

#include "model/BoardUI.h"
#include "style/StyleActions.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corkle {

namespace {

// A flat button whose whole frame takes clicks; the control paints its label.
class PillButton : public QAbstractButton
{
public:
    enum class Kind { Minus, Percent, Plus };
    PillButton(Kind kind, ZoomControl *control) : QAbstractButton(control), m_kind(kind), m_control(control)
    {
        // A click here leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = m_control->fg();
        // Three factors multiply: opaque ink on a dimmed control with the button disabled ends at
        // 1 × 0.7 × 0.35 = 0.245.
        ink.setAlphaF(float(ink.alphaF() * m_control->opacity() * (isEnabled() ? 1.0 : 0.35)));
        const QRectF r = rect();
        if (m_kind == Kind::Percent) {
            QFont f = font();
            f.setPixelSize(m_control->isSmall() ? 10 : 11); // 9.5 and 10.5 points, rounded up
            f.setWeight(QFont::DemiBold);
            f.setStyleHint(QFont::SansSerif);
            p.setFont(f);
            p.setPen(ink);
            p.drawText(r, Qt::AlignCenter, m_control->percentText());
            return;
        }
        // Bold minus and plus, 9 points.
        const double half = 3.6;
        QPen pen(ink, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = r.center();
        // The round caps add half the pen width at each end: 2 × 3.6 + 1.8 = 9 across.
        p.drawLine(c - QPointF(half, 0), c + QPointF(half, 0));
        if (m_kind == Kind::Plus)
            p.drawLine(c - QPointF(0, half), c + QPointF(0, half));
    }

private:
    Kind m_kind;
    ZoomControl *m_control;
};

} // namespace

ZoomControl::ZoomControl(BoardUI &ui, QColor fg, bool small, QWidget *parent)
    : QWidget(parent), m_ui(ui), m_fg(fg), m_small(small)
{
    // sizeHint() repeats these numbers, so change both together. Normal size: 22 + 40 + 22 = 84
    // wide, 22 high; small: 18 + 34 + 18 = 70 by 18.
    const int h = small ? 18 : 22;
    const int w = small ? 34 : 40;
    m_out = new PillButton(PillButton::Kind::Minus, this);
    m_percent = new PillButton(PillButton::Kind::Percent, this);
    m_in = new PillButton(PillButton::Kind::Plus, this);
    m_out->setGeometry(0, 0, h, h);
    m_percent->setGeometry(h, 0, w, h);
    m_in->setGeometry(h + w, 0, h, h);
    m_out->setToolTip(QStringLiteral("Zoom out (Ctrl+\u2212, or pinch)"));
    m_percent->setToolTip(QStringLiteral("Back to 100% (Ctrl+0)"));
    m_in->setToolTip(QStringLiteral("Zoom in (Ctrl+=, or pinch)"));
    setFixedSize(sizeHint());

    connect(m_out, &QAbstractButton::clicked, this, [this] { StyleActions::zoomOut(m_ui); });
    connect(m_in, &QAbstractButton::clicked, this, [this] { StyleActions::zoomIn(m_ui); });
    connect(m_percent, &QAbstractButton::clicked, this, [this] { StyleActions::zoomReset(m_ui); });
    connect(&ui, &BoardUI::zoomChanged, this, &ZoomControl::follow);
    // The signal reports later changes only; this call sets the buttons for the zoom at hand.
    follow();
}

QSize ZoomControl::sizeHint() const
{
    const int h = m_small ? 18 : 22;
    return QSize(2 * h + (m_small ? 34 : 40), h);
}

void ZoomControl::setFg(QColor fg)
{
    if (m_fg == fg)
        return;
    m_fg = fg;
    update();
    m_out->update();
    m_percent->update();
    m_in->update();
}

double ZoomControl::opacity() const
{
    return StyleActions::zoomDimmed(m_ui.zoom()) ? 0.7 : 1.0;
}

QString ZoomControl::percentText() const
{
    return StyleActions::zoomPercent(m_ui.zoom());
}

void ZoomControl::follow()
{
    // The percent button is left enabled at both ends of the range.
    m_out->setEnabled(StyleActions::canZoomOut(m_ui.zoom()));
    m_in->setEnabled(StyleActions::canZoomIn(m_ui.zoom()));
    update();
    m_percent->update();
}

void ZoomControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_fg;
    // This replaces the colour's own alpha, where the buttons multiply theirs: 0.08, or 0.056 when
    // dimmed.
    tint.setAlphaF(float(0.08 * opacity()));
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    const QRectF r = rect();
    // A radius of half the height makes the ends half circles.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace corkle
