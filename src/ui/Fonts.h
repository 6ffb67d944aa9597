#pragma once
// Text at a size in logical pixels, half pixels included, for widgets that paint their text.
//
// Qt loads fonts at whole pixel sizes only: setPixelSize() takes an int, and a point size is
// rounded to the nearest pixel when the font is loaded. So a text at 10.5 pixels is drawn with
// a 21 pixel font under a painter scaled by one half, and measured the same way; at a device
// pixel ratio of 2 that is the 21 pixel font itself. Whole sizes draw with the font as it is.

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace corkle {

class PixelFont
{
public:
    // `base` gives the family, weight and decorations; `pixels` below 1 (or not finite) is 1.
    PixelFont(const QFont &base, double pixels);

    double pixels() const { return m_pixels; }
    // The whole-pixel font that draws the text, scale() times as large.
    const QFont &drawingFont() const { return m_font; }
    double scale() const { return m_scale; }

    double advance(const QString &text) const;
    double ascent() const;
    double height() const; // ascent + descent
    // The box the text takes in `width` (Qt::TextWordWrap in `flags` wraps it at words).
    QSizeF size(const QString &text, int flags = 0, double width = 1e6) const;

    // QPainter::drawText in `rect` with the alignment and wrap `flags`, in the painter's pen.
    void draw(QPainter &p, const QRectF &rect, int flags, const QString &text) const;

private:
    QFont m_font;
    double m_pixels = 1;
    double m_scale = 1;
};

} // namespace corkle
