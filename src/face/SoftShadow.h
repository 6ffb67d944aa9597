#pragma once
// Soft drop shadows for QPainter, which has none of its own: the drawing is rendered into a
// layer, its coverage is blurred into a shadow, and shadow and layer are composited in turn.

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace corkle {

struct ShadowStyle
{
    QColor color;   // colour and opacity of the shadow
    double radius;  // blur radius, in the painter's user units
    QPointF offset; // in the painter's user units
};

// Runs `draw` (which paints within `bounds`, user units) so that what it paints casts the
// shadow. Honours the painter's transform, opacity and device pixel ratio.
void drawWithShadow(QPainter &painter, const QRectF &bounds, const ShadowStyle &shadow,
                    const std::function<void(QPainter &)> &draw);

// Blurs a single-channel coverage buffer (w × h floats) in place; sigma in pixels.
void blurCoverage(float *data, int w, int h, double sigma);

} // namespace corkle
