/*
 * Blurs an image by running a running-sum box filter back and forth between two buffers, along
 * rows from a to b and along columns from b to a, so that the result ends in a after each round.
 */
#include "ui/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corkle {

namespace {

// One box pass of half-width r along rows (horizontal) or columns, on 4 channels.
void boxPass(const QImage &in, QImage &out, int r, bool horizontal)
{
    const int w = in.width(), h = in.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    const int span = 2 * r + 1;
    std::vector<quint32> sums(4);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> const uchar * {
            // Positions past either end repeat the edge pixel, so the divisor stays span
            // everywhere.
            i = std::clamp(i, 0, len - 1);
            return horizontal ? in.constScanLine(l) + 4 * i : in.constScanLine(i) + 4 * l;
        };
        std::fill(sums.begin(), sums.end(), 0);
        for (int i = -r; i <= r; ++i) {
            const uchar *px = at(i);
            for (int c = 0; c < 4; ++c)
                sums[size_t(c)] += px[c];
        }
        for (int i = 0; i < len; ++i) {
            uchar *dst = horizontal ? out.scanLine(l) + 4 * i : out.scanLine(i) + 4 * l;
            for (int c = 0; c < 4; ++c)
                dst[c] = uchar(sums[size_t(c)] / quint32(span));
            const uchar *add = at(i + r + 1);
            const uchar *sub = at(i - r);
            // Slides the window by one pixel, which makes the cost independent of r. For r = 1 and
            // values 0, 30, 60 the sums are 30, 90, 150, giving 10, 30, 50. An unsigned difference
            // may wrap, but the sum comes out right.
            for (int c = 0; c < 4; ++c)
                sums[size_t(c)] += quint32(add[c]) - quint32(sub[c]);
        }
    }
}

} // namespace

QImage blurred(const QImage &source, double radius)
{
    // Written as a negation so that a NaN radius also returns the source.
    if (source.isNull() || !(radius > 0.25))
        return source;
    QImage a = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    b.setDevicePixelRatio(a.devicePixelRatio());
    // Three boxes of width w have the variance of a Gaussian of sigma when w² ≈ 4σ² + 1.
    const int r = std::max(1, int(std::lround((std::sqrt(4 * radius * radius + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(a, b, r, true);
        boxPass(b, a, r, false);
    }
    return a;
}

} // namespace corkle
