/*
 * Paints a button from two running numbers: a press amount driven by a spring and an on amount
 * driven by a timed fade. The pressed and released signals retarget the spring, and setLook()
 * retargets the fade. Each step of either one asks for a repaint, and paintEvent() blends the off
 * and on colours from the current values. Layout comes from the same icon, text and padding in
 * sizeHint() and paintEvent(), so the 4-unit gap between icon and text must match in both.
 */
#include "ui/ToolButtonStyle.h"

#include "model/Color.h"
#include "ui/Spring.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace corkle {

namespace {

QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Multiplies the alpha the colour already has: 0.18 on a half-transparent colour gives 0.09.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0) * c.alphaF()));
    return c;
}

constexpr SpringParams kPressSpring{0.22, 0.7};
constexpr int kOnEaseMs = 140;

} // namespace

QColor ToolButtonStyle::labelColor() const
{
    return on ? colorFromHex(kDarkInkHex) : fg;
}

QColor ToolButtonStyle::background(bool pressed) const
{
    if (on)
        return colorFromHex(kAccentHex);
    return withAlpha(fg, pressed ? kPressedTint : 0.0);
}

ToolButton::ToolButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover, false);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    m_press = new SpringAnimator(this);
    m_press->addChannel(0, 0.002);
    connect(m_press, &SpringAnimator::stepped, this, qOverload<>(&QWidget::update));
    // Both signals share one slot, which reads isDown(). Dragging off a held button also emits
    // released, so the button springs back before the mouse button goes up.
    connect(this, &QAbstractButton::pressed, this, &ToolButton::pressChanged);
    connect(this, &QAbstractButton::released, this, &ToolButton::pressChanged);

    m_onAnim = new QVariantAnimation(this);
    m_onAnim->setDuration(kOnEaseMs);
    m_onAnim->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_onAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_onProgress = v.toDouble();
        update();
    });
}

ToolButton::~ToolButton() = default;

// The fade starts from the progress reached so far, so turning off at 0.6 runs from 0.6 to 0
// without a jump. A hidden button takes the end value at once.
void ToolButton::setLook(const ToolButtonStyle &look)
{
    const bool onChanged = look.on != m_look.on;
    m_look = look;
    if (onChanged) {
        m_onAnim->stop();
        if (isVisible()) {
            m_onAnim->setStartValue(m_onProgress);
            m_onAnim->setEndValue(look.on ? 1.0 : 0.0);
            m_onAnim->start();
        } else {
            m_onProgress = look.on ? 1.0 : 0.0;
        }
    }
    update();
}

void ToolButton::setLabelPainter(LabelPainter painter)
{
    m_labelPainter = std::move(painter);
    updateGeometry();
    update();
}

void ToolButton::setPadding(QMargins padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

double ToolButton::currentScale() const
{
    return 1.0 - (1.0 - ToolButtonStyle::kPressedScale) * m_press->value(0);
}

void ToolButton::finishAnimations()
{
    m_press->finish();
    // Stopping the fade leaves its last value in place, so the target is written by hand.
    if (m_onAnim->state() == QAbstractAnimation::Running) {
        m_onAnim->stop();
        m_onProgress = m_look.on ? 1.0 : 0.0;
    }
    update();
}

void ToolButton::pressChanged()
{
    m_press->animateTo(0, isDown() ? 1.0 : 0.0, kPressSpring);
    update();
}

void ToolButton::changeEvent(QEvent *event)
{
    // A button disabled while held down never sees its release.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_press->animateTo(0, 0.0, kPressSpring);
    QAbstractButton::changeEvent(event);
}

QSize ToolButton::sizeHint() const
{
    QSize label(0, 0);
    if (!icon().isNull())
        label = iconSize();
    if (!text().isEmpty()) {
        const QSize t = fontMetrics().size(Qt::TextSingleLine, text());
        label.setWidth(label.width() + (label.width() > 0 ? 4 : 0) + t.width());
        label.setHeight(std::max(label.height(), t.height()));
    }
    // With neither icon nor text, as when only a label painter is set, the icon size stands in for
    // the label.
    if (label.isEmpty())
        label = iconSize();
    return label.grownBy(m_padding);
}

QRectF ToolButton::highlightRect() const
{
    return QRectF(rect());
}

bool ToolButton::hitButton(const QPoint &pos) const
{
    // The whole rounded highlight takes clicks, not only the label's pixels.
    QPainterPath shape;
    shape.addRoundedRect(highlightRect(), ToolButtonStyle::kRadius, ToolButtonStyle::kRadius);
    // Tests the pixel's centre. Pixel (0, 0) lies about 9.2 from the corner's arc centre at (7,
    // 7), beyond the radius of 7, so it misses.
    return shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pressed = std::clamp(m_press->value(0), 0.0, 1.0);
    const double scale = currentScale();
    const QPointF centre = QRectF(rect()).center();
    // Scales about the centre: at 0.9 a button 40 wide is drawn from 2 to 38.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);

    // Both ends of the fade come from the same look, whatever its own flag says. The press tint
    // goes into the off end only, so a fully on button shrinks without tinting.
    ToolButtonStyle off = m_look;
    off.on = false;
    ToolButtonStyle on = m_look;
    on.on = true;
    const QColor offBackground = withAlpha(off.fg, ToolButtonStyle::kPressedTint * pressed);
    const QColor background = mix(offBackground, on.background(false), m_onProgress);
    QColor label = mix(off.labelColor(), on.labelColor(), m_onProgress);
    if (!isEnabled())
        label = withAlpha(label, 0.4);

    if (background.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(highlightRect(), ToolButtonStyle::kRadius, ToolButtonStyle::kRadius);
        p.fillPath(shape, background);
    }

    const QRectF inner = QRectF(rect()).marginsRemoved(m_padding.toMarginsF());
    if (m_labelPainter) {
        m_labelPainter(p, inner, label);
        return;
    }
    double x = inner.left();
    double contentWidth = 0;
    const QSize is = iconSize();
    const bool hasIcon = !icon().isNull();
    const bool hasText = !text().isEmpty();
    const double textWidth = hasText ? fontMetrics().horizontalAdvance(text()) : 0;
    if (hasIcon)
        contentWidth += is.width();
    if (hasText)
        contentWidth += textWidth + (hasIcon ? 4 : 0);
    // Content wider than the space starts at the left edge instead of spilling out on both sides.
    x = inner.left() + std::max(0.0, (inner.width() - contentWidth) / 2);
    if (hasIcon) {
        // Theme icons are drawn in the label colour.
        QPixmap pm = icon().pixmap(is, devicePixelRatioF());
        QPainter tint(&pm);
        // SourceIn keeps the icon's shape and takes the colour from the label, whose alpha also
        // applies, so a disabled icon fades with its text.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), label);
        tint.end();
        // The target is in logical units, the source in the pixmap's own pixels.
        p.drawPixmap(QRectF(x, inner.center().y() - is.height() / 2.0, is.width(), is.height()), pm,
                     QRectF(pm.rect()));
        x += is.width() + 4;
    }
    if (hasText) {
        p.setPen(label);
        p.drawText(QRectF(x, inner.top(), textWidth + 1, inner.height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
}

} // namespace corkle
