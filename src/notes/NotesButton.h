#pragma once
// The buttons of the all-notes view: a row of an optional symbol, an optional text and an
// optional count. Three looks: the shared tool-button look (ToolButtonStyle: accent when on,
// a faint ink tint and a slight shrink while pressed), a filled capsule, and a filled circle
// around a symbol; the last two shrink on press the same way.

#include "notes/NotesIcons.h"
#include "ui/ToolButtonStyle.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace corkle {

class NotesButton : public ToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label)
public:
    enum class Look { Tool, Capsule, Circle };

    explicit NotesButton(QWidget *parent = nullptr);

    void setLook(Look look) { m_shape = look; update(); }
    void setSymbol(std::optional<NotesSymbol> symbol, double size = 11, double weight = 1.0);
    void setLabel(const QString &text, double pixelSize, QFont::Weight weight);
    void setCount(std::optional<int> count);
    void setPadding(double padding);
    void setFixedButtonHeight(int height);
    // Tool look: highlighted.
    void setOn(bool on);
    bool isOn() const { return look().on; }
    // Label colour (tool look when off) and the capsule or circle fill.
    void setInk(const QColor &ink);
    void setFill(const QColor &fill) { m_fill = fill; update(); }

    QString label() const { return m_text; }
    std::optional<int> count() const { return m_count; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double contentWidth() const;
    void paintLabel(QPainter &p, const QRectF &box, const QColor &color) const;

    Look m_shape = Look::Tool;
    std::optional<NotesSymbol> m_symbol;
    double m_symbolSize = 11;
    double m_symbolWeight = 1.0;
    QString m_text;
    QFont m_font;
    std::optional<int> m_count;
    double m_padding = 8;
    int m_height = 26;
    QColor m_ink = QColor(0xF3, 0xF0, 0xE6);
    QColor m_fill;
};

} // namespace corkle
