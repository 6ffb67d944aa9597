#include "notes/NotesButton.h"

#include "model/Color.h"
#include "notes/NotesPainting.h"
#include "ui/Spring.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corkle {

namespace {
constexpr double kSpacing = 4;
}

NotesButton::NotesButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_font = NotesLook::uiFont(12, QFont::DemiBold);
    m_motion = new SpringAnimator(this);
    m_motion->addChannel(1, 0.002);
    m_motion->addChannel(0, 0.002);
    connect(m_motion, &SpringAnimator::stepped, this, qOverload<>(&QWidget::update));
    // The label shrinks while pressed and springs back.
    connect(this, &QAbstractButton::pressed, this, [this] { m_motion->animateTo(0, 0.9, {0.22, 0.7}); });
    connect(this, &QAbstractButton::released, this, [this] { m_motion->animateTo(0, 1, {0.22, 0.7}); });
}

void NotesButton::setSymbol(std::optional<NotesSymbol> symbol, double size, double weight)
{
    m_symbol = symbol;
    m_symbolSize = size;
    m_symbolWeight = weight;
    updateGeometry();
    update();
}

void NotesButton::setLabel(const QString &text, double pixelSize, QFont::Weight weight)
{
    m_text = text;
    m_font = NotesLook::uiFont(pixelSize, weight);
    updateGeometry();
    update();
}

void NotesButton::setCount(std::optional<int> count)
{
    m_count = count;
    updateGeometry();
    update();
}

void NotesButton::setPadding(double padding)
{
    m_padding = padding;
    updateGeometry();
}

void NotesButton::setFixedButtonHeight(int height)
{
    m_height = height;
    updateGeometry();
}

void NotesButton::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    // A short ease towards the new highlight; a critically damped spring of about 0.14 s.
    m_motion->animateTo(1, on ? 1 : 0, {0.14 * 2, 1.0});
}

double NotesButton::contentWidth() const
{
    double w = 0;
    int parts = 0;
    if (m_symbol) {
        w += m_symbolSize + 1;
        ++parts;
    }
    if (!m_text.isEmpty()) {
        w += QFontMetricsF(m_font).horizontalAdvance(m_text);
        ++parts;
    }
    if (m_count) {
        w += QFontMetricsF(NotesLook::uiFont(10, QFont::Bold)).horizontalAdvance(QString::number(*m_count));
        ++parts;
    }
    return w + kSpacing * std::max(0, parts - 1);
}

QSize NotesButton::sizeHint() const
{
    if (m_look == Look::Circle)
        return QSize(m_height, m_height);
    return QSize(int(std::ceil(contentWidth() + 2 * m_padding)), m_height);
}

void NotesButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double highlight = std::clamp(m_motion->value(1), 0.0, 1.0);

    QColor labelColor = m_ink;
    QPainterPath shape;
    switch (m_look) {
    case Look::Tool: {
        shape.addRoundedRect(r, 7, 7);
        if (highlight > 0) {
            QColor accent = colorFromHex(kAccentHex);
            accent.setAlphaF(float(highlight));
            p.fillPath(shape, accent);
        }
        if (isDown() && highlight < 1) {
            QColor wash = m_ink;
            wash.setAlphaF(0.18f);
            p.fillPath(shape, wash);
        }
        const QColor dark = colorFromHex(kDarkInkHex);
        labelColor = QColor::fromRgbF(float(m_ink.redF() + (dark.redF() - m_ink.redF()) * highlight),
                                      float(m_ink.greenF() + (dark.greenF() - m_ink.greenF()) * highlight),
                                      float(m_ink.blueF() + (dark.blueF() - m_ink.blueF()) * highlight));
        break;
    }
    case Look::Capsule:
        shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(shape, m_fill);
        break;
    case Look::Circle:
        shape.addEllipse(r);
        p.fillPath(shape, m_fill);
        break;
    }

    const double scale = m_motion->value(0);
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());

    double x = m_look == Look::Circle ? (r.width() - m_symbolSize) / 2 : (r.width() - contentWidth()) / 2;
    const double mid = r.center().y();
    if (m_symbol) {
        drawNotesSymbol(p, *m_symbol, QRectF(x, mid - m_symbolSize / 2, m_symbolSize, m_symbolSize), labelColor,
                        m_symbolWeight);
        x += m_symbolSize + 1 + kSpacing;
    }
    if (!m_text.isEmpty()) {
        p.setFont(m_font);
        p.setPen(labelColor);
        const double w = QFontMetricsF(m_font).horizontalAdvance(m_text);
        p.drawText(QRectF(x, 0, w + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        x += w + kSpacing;
    }
    if (m_count) {
        const QFont f = NotesLook::uiFont(10, QFont::Bold);
        QColor c = labelColor;
        c.setAlphaF(0.6f);
        p.setFont(f);
        p.setPen(c);
        const QString n = QString::number(*m_count);
        p.drawText(QRectF(x, 0, QFontMetricsF(f).horizontalAdvance(n) + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, n);
    }
}

} // namespace corkle
