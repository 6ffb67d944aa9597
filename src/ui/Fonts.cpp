/*
 * Picks a whole-pixel font some power of two larger than the wanted size, then divides
 * measurements by that factor and draws through a painter shrunk by it.
 */
#include "ui/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corkle {

PixelFont::PixelFont(const QFont &base, double pixels) : m_font(base)
{
    m_pixels = std::isfinite(pixels) ? std::clamp(pixels, 1.0, 1000.0) : 1.0;
    // The smallest of 1, 2, 4, 8 that makes the size whole (eighths at worst).
    for (const double scale : {1.0, 2.0, 4.0, 8.0}) {
        // 10.5 stops at scale 2 with a 21 pixel font. 10.3 is whole at none of them, so scale
        // stays 8 and the font is 82 pixels, in effect 10.25.
        m_scale = scale;
        if (std::abs(m_pixels * scale - std::round(m_pixels * scale)) < 1e-6)
            break;
    }
    m_font.setPixelSize(int(std::round(m_pixels * m_scale)));
}

double PixelFont::advance(const QString &text) const
{
    return QFontMetricsF(m_font).horizontalAdvance(text) / m_scale;
}

double PixelFont::ascent() const
{
    return QFontMetricsF(m_font).ascent() / m_scale;
}

double PixelFont::height() const
{
    return QFontMetricsF(m_font).height() / m_scale;
}

QSizeF PixelFont::size(const QString &text, int flags, double width) const
{
    // The width is enlarged like the font, so lines wrap where they do in draw().
    const QRectF box(0, 0, width * m_scale, 1e6);
    return QFontMetricsF(m_font).boundingRect(box, flags, text).size() / m_scale;
}

void PixelFont::draw(QPainter &p, const QRectF &rect, int flags, const QString &text) const
{
    p.save();
    p.setFont(m_font);
    if (m_scale != 1) {
        // Moves the origin to the corner first, so the shrinking does not shift the text.
        p.translate(rect.topLeft());
        p.scale(1 / m_scale, 1 / m_scale);
        p.drawText(QRectF(0, 0, rect.width() * m_scale, rect.height() * m_scale), flags, text);
    } else {
        p.drawText(rect, flags, text);
    }
    p.restore();
}

} // namespace corkle
