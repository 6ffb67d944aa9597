/*
 * Draws one-line labels and symbol or text buttons with QPainter. The setters store a value and
 * ask for a repaint; those that change the wanted size also call updateGeometry(), so that the
 * layout asks sizeHint() again. The size hints and the painting code add up the same symbol, gap
 * and text widths separately, so a changed gap has to be changed in both. The tool buttons hand
 * ToolButton a painter function instead of overriding paintEvent().
 */
#include "board/FrameWidgets.h"

#include "ui/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace corkle {

// Changes a copy, so the family and other traits of the base stay. The pixel size replaces a point
// size set in the base, and px must be above 0 for Qt to accept it.
QFont framePixelFont(const QFont &base, int px, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// --- LineLabel ----------------------------------------------------------------------------------

LineLabel::LineLabel(int px, QFont::Weight weight, QWidget *parent) : QWidget(parent)
{
    setFont(framePixelFont(font(), px, weight));
    // Mouse events go to the widget behind, so a label does not block clicks or drags on the bar
    // it lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LineLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void LineLabel::setColor(const QColor &color, double opacity)
{
    QColor c = color;
    // The opacity replaces the colour's own alpha; it is not multiplied with it. The comparison
    // comes after this step, so the same colour at a new opacity still repaints.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    if (c == m_color)
        return;
    m_color = c;
    update();
}

QSize LineLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // The spare pixel keeps a label at its wanted width from being cut with "…" by rounding.
    return QSize(fm.horizontalAdvance(m_text) + 1, fm.height());
}

QSize LineLabel::minimumSizeHint() const
{
    // A zero width lets the layout squeeze the label as far as it needs; paintEvent() then cuts
    // the text.
    return QSize(0, QFontMetrics(font()).height());
}

void LineLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    // Cut at paint time for the current width. m_text stays whole, so text() still returns the
    // full string and a wider label shows more again.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// --- SymbolButton ---------------------------------------------------------------------------------

SymbolButton::SymbolButton(const QString &symbol, int symbolPx, QSize frame, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolPx(symbolPx), m_frame(frame)
{
    setCursor(Qt::ArrowCursor);
    // A click leaves the keyboard focus where it is, so text being edited elsewhere keeps it.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setInk(const QColor &ink, double opacity)
{
    m_ink = ink;
    m_opacity = opacity;
    update();
}

void SymbolButton::setGround(Ground ground, const QColor &fill)
{
    m_ground = ground;
    m_fill = fill;
    update();
}

void SymbolButton::setLabel(const QString &text, int px, QMargins padding)
{
    m_label = text;
    m_labelPx = px;
    m_padding = padding;
    // sizeHint() and paintEvent() both measure with font(), so the label's size has to be set on
    // the widget itself.
    setFont(framePixelFont(font(), px, QFont::DemiBold));
    updateGeometry();
    update();
}

QSize SymbolButton::sizeHint() const
{
    // Without a label the given frame is the size; with one, the frame is no longer used. A 9 px
    // symbol, a text 40 wide and padding of 8 at both sides give 8 + 9 + 4 + 40 + 8 = 69.
    if (m_label.isEmpty())
        return m_frame;
    const QFontMetrics fm(font());
    const int w = m_padding.left() + m_symbolPx + 4 + fm.horizontalAdvance(m_label) + m_padding.right();
    const int h = m_padding.top() + std::max(m_symbolPx, fm.height()) + m_padding.bottom();
    return QSize(w, h);
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The factors multiply and also act on the ground. An ink opacity of 0.6 becomes 0.36 while
    // pressed and 0.24 while disabled.
    p.setOpacity(m_opacity * (isDown() ? 0.6 : 1.0) * (isEnabled() ? 1.0 : 0.4));
    const QRectF r = QRectF(rect());
    if (m_ground != Ground::None) {
        QPainterPath ground;
        if (m_ground == Ground::Circle)
            ground.addEllipse(r);
        else
            ground.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(ground, m_fill);
    }
    if (m_label.isEmpty()) {
        const QRectF sym(r.center() - QPointF(m_symbolPx / 2.0, m_symbolPx / 2.0), QSizeF(m_symbolPx, m_symbolPx));
        icons::paint(p, sym, m_symbol, m_ink);
        return;
    }
    const QFontMetrics fm(font());
    const double textW = fm.horizontalAdvance(m_label);
    const double total = m_symbolPx + 4 + textW;
    // Symbol, gap and text are centred as one group, so spare width is shared between both sides.
    double x = r.center().x() - total / 2;
    icons::paint(p, QRectF(x, r.center().y() - m_symbolPx / 2.0, m_symbolPx, m_symbolPx), m_symbol, m_ink);
    x += m_symbolPx + 4;
    p.setPen(m_ink);
    p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               m_label);
}

// --- Tool buttons ------------------------------------------------------------------------------------

void setToolButtonSymbol(ToolButton *button, const QString &symbol, int symbolPx)
{
    // Symbol and size are captured by value because the painter runs long after this call returns.
    // To show another symbol, call this function again.
    button->setLabelPainter([symbol, symbolPx](QPainter &p, const QRectF &r, const QColor &c) {
        const QRectF sym(r.center() - QPointF(symbolPx / 2.0, symbolPx / 2.0), QSizeF(symbolPx, symbolPx));
        icons::paint(p, sym, symbol, c);
    });
    button->update();
}

ToolButton *symbolToolButton(const QString &symbol, int symbolPx, QSize frame, QWidget *parent)
{
    auto *button = new ToolButton(parent);
    button->setPadding(QMargins());
    button->setFixedSize(frame);
    button->setFocusPolicy(Qt::NoFocus);
    setToolButtonSymbol(button, symbol, symbolPx);
    return button;
}

TextToolButton::TextToolButton(const QString &text, int px, QFont::Weight weight, int sidePadding, int height,
                               QWidget *parent)
    : ToolButton(parent), m_side(sidePadding), m_height(height)
{
    setFont(framePixelFont(font(), px, weight));
    setPadding(QMargins());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reads the label, lead symbol and spinner at paint time through this, so the setters need no
    // new painter.
    setLabelPainter([this](QPainter &p, const QRectF &r, const QColor &c) {
        const QFontMetrics fm(font());
        const double textW = fm.horizontalAdvance(m_label);
        // The spinner takes the place of a lead symbol, and the symbol comes back when the spinner
        // goes. With both set, the width stays the same.
        const bool lead = m_spinner || !m_lead.isEmpty();
        const double leadW = lead ? 11 + 4 : 0;
        double x = r.center().x() - (leadW + textW) / 2;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        if (m_spinner) {
            // A still ring with a gap: the busy state is shown, nothing moves.
            QPen pen(c, 1.5);
            p.setPen(pen);
            // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
            // The arc starts at the top and runs 270 degrees, which leaves the upper right quarter
            // open.
            p.drawArc(QRectF(x, r.center().y() - 5.5, 11, 11), 90 * 16, 270 * 16);
        } else if (!m_lead.isEmpty()) {
            icons::paint(p, QRectF(x, r.center().y() - 5.5, 11, 11), m_lead, c);
        }
        x += leadW;
        p.setPen(c);
        p.setFont(font());
        p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   m_label);
        p.restore();
    });
    // Goes through the setter so that the accessible name is set along with the text.
    setLabelText(text);
}

void TextToolButton::setLabelText(const QString &text)
{
    if (text == m_label)
        return;
    m_label = text;
    // The text is painted and not set as the button's own text, so a screen reader needs it as the
    // accessible name.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextToolButton::setLeadSymbol(const QString &symbol)
{
    m_lead = symbol;
    updateGeometry();
    update();
}

void TextToolButton::setSpinner(bool on)
{
    if (on == m_spinner)
        return;
    m_spinner = on;
    updateGeometry();
    update();
}

QSize TextToolButton::sizeHint() const
{
    const bool lead = m_spinner || !m_lead.isEmpty();
    // The 15 is the painter's 11 px lead plus its 4 px gap. With a side of 8, a text 50 wide and a
    // lead, the width is 16 + 50 + 15 + 1 = 82.
    return QSize(2 * m_side + QFontMetrics(font()).horizontalAdvance(m_label) + (lead ? 15 : 0) + 1, m_height);
}

} // namespace corkle
