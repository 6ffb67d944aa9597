/*
 * Lays out and paints a button whose label is a centred row of up to three parts: symbol, text and
 * count. The setters store a part or a measure and ask for a new layout or repaint where it
 * matters. contentWidth measures the row for both sizeHint and paintLabel, so a change to one
 * part's width has to be made in measuring and painting alike. The tool look is painted by the
 * base class, which is given paintLabel as its label painter; the capsule and circle are painted
 * here.
 */
#include "notes/NotesButton.h"

#include "notes/NotesPainting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corkle {

namespace {
// Gap between neighbouring parts of the row, used both in measuring and in painting.
constexpr double kSpacing = 4;
}

NotesButton::NotesButton(QWidget *parent) : ToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    m_font = NotesLook::uiFont(12, QFont::DemiBold);
    // The qualified calls reach the base class setters, which this class hides with its own of the
    // same names. The base padding is empty because sizeHint adds m_padding itself.
    ToolButton::setPadding(QMargins());
    ToolButton::setLook({false, m_ink});
    setLabelPainter([this](QPainter &p, const QRectF &box, const QColor &color) { paintLabel(p, box, color); });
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
    if (look().on != on)
        ToolButton::setLook({on, m_ink});
}

void NotesButton::setInk(const QColor &ink)
{
    m_ink = ink;
    // The base look holds the on state and the ink together, so the current on state is passed
    // back in to survive a colour change.
    ToolButton::setLook({look().on, ink});
}

// Gaps count only between parts that are present: an 11 symbol and a text 40 wide give 12 + 40 + 4
// = 56. With no parts the max keeps the gap count from going negative.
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
    if (m_shape == Look::Circle)
        return QSize(m_height, m_height);
    // Rounded up so that a fractional text width still fits: a content width of 56.3 with padding
    // 8 gives 73.
    return QSize(int(std::ceil(contentWidth() + 2 * m_padding)), m_height);
}

void NotesButton::paintLabel(QPainter &p, const QRectF &box, const QColor &color) const
{
    // A circle centres the symbol alone, so 11 in a width of 26 starts 7.5 from the left; the
    // other looks centre the whole row.
    double x = m_shape == Look::Circle ? box.left() + (box.width() - m_symbolSize) / 2
                                       : box.left() + (box.width() - contentWidth()) / 2;
    const double mid = box.center().y();
    if (m_symbol) {
        drawNotesSymbol(p, *m_symbol, QRectF(x, mid - m_symbolSize / 2, m_symbolSize, m_symbolSize), color, m_symbolWeight);
        x += m_symbolSize + 1 + kSpacing;
    }
    if (!m_text.isEmpty()) {
        p.setFont(m_font);
        p.setPen(color);
        const double w = QFontMetricsF(m_font).horizontalAdvance(m_text);
        // The spare pixel and TextDontClip keep rounding from cutting the last glyph; x still
        // advances by the measured width alone.
        p.drawText(QRectF(x, box.top(), w + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, m_text);
        x += w + kSpacing;
    }
    if (m_count) {
        const QFont f = NotesLook::uiFont(10, QFont::Bold);
        QColor c = color;
        // Multiplies the alpha already there, so a half transparent label colour gives a count at
        // 0.4.
        c.setAlphaF(0.8f * c.alphaF()); // dimmer than the label, still 4.5:1 on the accent
        p.setFont(f);
        p.setPen(c);
        const QString n = QString::number(*m_count);
        p.drawText(QRectF(x, box.top(), QFontMetricsF(f).horizontalAdvance(n) + 1, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, n);
    }
}

void NotesButton::paintEvent(QPaintEvent *event)
{
    if (m_shape == Look::Tool) {
        ToolButton::paintEvent(event);
        return;
    }
    // Capsule and circle: their own fill, the same shrink on press.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double scale = currentScale();
    // Moves the origin to the centre and back, so the shrink is towards the middle of the button
    // instead of its top left corner.
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());
    QPainterPath shape;
    if (m_shape == Look::Capsule)
        shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
    else
        shape.addEllipse(r);
    p.fillPath(shape, m_fill);
    // Painted under the same transform as the fill, so the label shrinks along with it.
    paintLabel(p, r, m_ink);
}

} // namespace corkle
