/*
 * Casts a soft shadow by painting twice: the caller's drawing goes into an off-screen layer at
 * device resolution, its alpha is blurred as floats and tinted, and both images are put on the
 * target, shadow first. The blur runs three box passes, each along the rows into a scratch buffer
 * and then down the columns back, so its cost per pixel hardly depends on the radius. No state is
 * kept between calls; both images are made anew each time.
 */
#include "face/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corkle {

namespace {

// Box radii of three passes whose result approximates a Gaussian of this sigma.
std::array<int, 3> boxRadii(double sigma)
{
    // Box widths must be odd to have a centre sample, so the ideal width is bracketed by the odd
    // widths wl and wu, and the first m passes take the narrower. Sigma 2: ideal 4.12, wl 3, wu 5,
    // m 2, radii 1, 1, 2.
    const int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> r{};
    for (int i = 0; i < n; ++i)
        r[size_t(i)] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

// One box pass along lines of `len` samples, `stride` apart; outside counts as 0.
void boxLine(const float *in, float *out, int len, int stride, int r)
{
    // The divisor stays the full width at the ends too, so coverage fades towards the border. `in`
    // and `out` must be different buffers: the sample leaving the window is read after its place
    // in `out` was written.
    const float norm = 1.0f / float(2 * r + 1);
    float sum = 0;
    for (int i = 0; i <= r && i < len; ++i)
        sum += in[i * stride];
    for (int i = 0; i < len; ++i) {
        out[i * stride] = sum * norm;
        const int add = i + r + 1, sub = i - r;
        if (add < len)
            sum += in[add * stride];
        if (sub >= 0)
            sum -= in[sub * stride];
    }
}

} // namespace

void blurCoverage(float *data, int w, int h, double sigma)
{
    // Written as a negation so that a NaN sigma returns here too.
    if (w <= 0 || h <= 0 || !(sigma > 0.2))
        return;
    std::vector<float> tmp(size_t(w) * size_t(h));
    for (int r : boxRadii(sigma)) {
        if (r <= 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxLine(data + size_t(y) * size_t(w), tmp.data() + size_t(y) * size_t(w), w, 1, r);
        for (int x = 0; x < w; ++x)
            boxLine(tmp.data() + x, data + x, h, w, r);
    }
}

void drawWithShadow(QPainter &painter, const QRectF &bounds, const ShadowStyle &shadow,
                    const std::function<void(QPainter &)> &draw)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform world = painter.worldTransform();
    const double linear = std::sqrt(std::abs(world.determinant()));
    const double sigma = shadow.radius * linear * dpr / 2;
    // Subtracting the mapped origin removes the translation, leaving the offset as a pure vector.
    const QPointF off = world.map(shadow.offset) - world.map(QPointF(0, 0));
    // Room for the blur's tail and the shift, in device pixels; without it the shadow would be cut
    // off at the layer's edge.
    const int pad = int(std::ceil(3 * sigma + 2 + std::max(std::abs(off.x()), std::abs(off.y())) * dpr));

    const QRectF logical = world.mapRect(bounds);
    const QRect dev = QRectF(logical.topLeft() * dpr, logical.size() * dpr)
                          .toAlignedRect()
                          .adjusted(-pad, -pad, pad, pad);
    if (dev.isEmpty())
        return;

    QImage layer(dev.size(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer's pixels are read.
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        lp.setWorldTransform(world * QTransform::fromTranslate(-dev.x() / dpr, -dev.y() / dpr));
        draw(lp);
    }

    // Coverage → blurred shadow, shifted by the offset.
    const int w = layer.width(), h = layer.height();
    std::vector<float> cov(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            cov[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(line[x])) / 255.0f;
    }
    blurCoverage(cov.data(), w, h, sigma);
    QImage shade(dev.size(), QImage::Format_ARGB32_Premultiplied);
    shade.setDevicePixelRatio(dpr);
    const QColor c = shadow.color.toRgb();
    const float ca = float(c.alphaF());
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(shade.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The running sums can drift slightly past 0 or 1 by rounding.
            const float a = std::clamp(cov[size_t(y) * size_t(w) + size_t(x)] * ca, 0.0f, 1.0f);
            line[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), int(std::lround(a * 255))));
        }
    }

    painter.save();
    // The layer already contains the transform, so it must not apply again; the painter's opacity
    // stays in force for both images.
    painter.setWorldTransform(QTransform());
    const QPointF at(dev.x() / dpr, dev.y() / dpr);
    painter.drawImage(at + off, shade);
    painter.drawImage(at, layer);
    painter.restore();
}

} // namespace corkle
