#pragma once
// Small painted pieces of the board window's bars: a one-line label that cuts its text with
// "…", a plain symbol button, and tool buttons that show a symbol or a plain text. Every text
// here is drawn as the characters given (never mark-up, never a shortcut).

#include "ui/ToolButtonStyle.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace corkle {

// A font of `px` logical pixels (a point of the bars is a pixel) and weight.
QFont framePixelFont(const QFont &base, int px, QFont::Weight weight);

class LineLabel : public QWidget
{
    Q_OBJECT
public:
    LineLabel(int px, QFont::Weight weight, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // Colour and opacity of the text.
    void setColor(const QColor &color, double opacity = 1);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// A plain button that draws a symbol (and optionally a text after it) in a colour at an
// opacity, optionally on a filled circle or capsule. Pressed: a little more transparent.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    SymbolButton(const QString &symbol, int symbolPx, QSize frame, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    void setInk(const QColor &ink, double opacity = 1);
    // A filled circle (close button) or capsule (badge buttons) behind the label.
    enum class Ground { None, Circle, Capsule };
    void setGround(Ground ground, const QColor &fill);
    // A text after the symbol (4 px apart), in `px` semibold; the frame then grows to fit.
    void setLabel(const QString &text, int px, QMargins padding);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_symbolPx;
    QSize m_frame;
    QColor m_ink;
    double m_opacity = 1;
    Ground m_ground = Ground::None;
    QColor m_fill;
    QString m_label;
    int m_labelPx = 10;
    QMargins m_padding;
};

// A ToolButton that shows a symbol of `symbolPx` in a fixed frame, in the style's label colour.
ToolButton *symbolToolButton(const QString &symbol, int symbolPx, QSize frame, QWidget *parent);
void setToolButtonSymbol(ToolButton *button, const QString &symbol, int symbolPx);

// A ToolButton that shows a plain text (tabs, scope segments, notice actions): the text is
// painted as given, so "&" stays "&" and makes no shortcut.
class TextToolButton : public ToolButton
{
    Q_OBJECT
public:
    TextToolButton(const QString &text, int px, QFont::Weight weight, int sidePadding, int height,
                   QWidget *parent = nullptr);
    void setLabelText(const QString &text);
    QString labelText() const { return m_label; }
    // An optional symbol or spinner before the text, 4 px apart.
    void setLeadSymbol(const QString &symbol);
    void setSpinner(bool on);
    QSize sizeHint() const override;

private:
    QString m_label;
    QString m_lead;
    bool m_spinner = false;
    int m_side;
    int m_height;
};

} // namespace corkle
