#pragma once
// A plain-text label drawn in its palette's text colour at a reduced opacity (the secondary
// colour of panels), whatever palette it inherits later; never dimmer than stays legible on
// the palette's window colour.

#include "model/Color.h"

#include <QLabel>
#include <QPainter>

namespace corkle {

class DimLabel : public QLabel
{
public:
    DimLabel(const QString &text, double opacity, QWidget *parent = nullptr) : QLabel(text, parent), m_opacity(opacity)
    {
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(float(c.alphaF() * m_opacity));
        // A little over 4.5:1, for the smoothed edges of small text.
        p.setPen(legibleOn(c, palette().color(QPalette::Window), 5));
        p.setFont(font());
        int flags = int(alignment());
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        p.drawText(contentsRect(), flags, text());
    }

private:
    double m_opacity;
};

} // namespace corkle
