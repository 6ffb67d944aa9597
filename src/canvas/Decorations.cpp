/*
 * Paints selection handles, shadows, the delete button and the reminder badge with the caller's
 * painter. Handles and the badge get a cheap shadow of two stacked translucent shapes, drawn
 * before the body. Rectangle shadows take another path: shadowPatch renders and blurs an image
 * once per combination of radius, blur and opacity, and paintShadow cuts it into nine pieces to
 * fit the target. The badge is measured by reminderBadgeRect and drawn by paintReminderBadge,
 * which rely on the same font and spacing and must change together. Functions that alter the
 * painter's state for their own drawing save and restore it.
 */
#include "canvas/Decorations.h"

#include "model/Color.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace corkle::canvas {

namespace {

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

void paintSoftCircle(QPainter &p, const QRectF &r, double opacity)
{
    // A drop shadow of radius 1.5, offset 1 down: two faint rings below the shape.
    p.setPen(Qt::NoPen);
    // The two layers add up to roughly the requested opacity where they overlap: for 0.3 they are
    // 0.15 and 0.18, together about 0.30, with 0.15 alone in the outer ring. The pen and brush are
    // left changed, so callers set both again before drawing the body.
    p.setBrush(withAlpha(Qt::black, opacity * 0.5));
    p.drawEllipse(r.translated(0, 1).adjusted(-1, -1, 1, 1));
    p.setBrush(withAlpha(Qt::black, opacity * 0.6));
    p.drawEllipse(r.translated(0, 1));
}

void paintSoftCapsule(QPainter &p, const QRectF &r, double opacity)
{
    // Half the shorter side gives fully round ends. The larger layer takes one point more,
    // matching its growth by one point on each side.
    const double rad = std::min(r.width(), r.height()) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, opacity * 0.5));
    p.drawRoundedRect(r.translated(0, 1).adjusted(-1, -1, 1, 1), rad + 1, rad + 1);
    p.setBrush(withAlpha(Qt::black, opacity * 0.6));
    p.drawRoundedRect(r.translated(0, 1), rad, rad);
}

// Three box blurs approximate a Gaussian; applied to the alpha of a premultiplied image.
void blurAlpha(QImage &img, int radius)
{
    if (radius < 1)
        return;
    const int w = img.width(), h = img.height();
    // `a` holds the alpha values and `t` is the scratch buffer between the two directions.
    std::vector<int> a(size_t(w) * size_t(h)), t(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = qAlpha(line[x]);
    }
    // Replaces each value by the mean of up to 2 × radius + 1 neighbours along one direction. Here
    // i runs along the blur and j across it. Neighbours beyond the image are skipped and not
    // counted, so the divisor shrinks at the border.
    const auto pass = [&](std::vector<int> &src, std::vector<int> &dst, bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            for (int i = 0; i < n; ++i) {
                int sum = 0, count = 0;
                for (int k = i - radius; k <= i + radius; ++k) {
                    if (k < 0 || k >= n)
                        continue;
                    sum += horizontal ? src[size_t(j) * w + k] : src[size_t(k) * w + j];
                    ++count;
                }
                (horizontal ? dst[size_t(j) * w + i] : dst[size_t(i) * w + j]) = sum / std::max(count, 1);
            }
        }
    };
    // Each round goes from `a` to `t` and back, so the finished values are in `a`, where the
    // write-back below reads them.
    for (int i = 0; i < 3; ++i) {
        pass(a, t, true);
        pass(t, a, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = a[size_t(y) * w + x];
            // In a premultiplied format black has zero colour channels at any alpha, so alpha
            // alone makes a valid pixel. The result is black whatever colour was drawn.
            line[x] = qRgba(0, 0, 0, v);
        }
    }
}

struct NinePatch
{
    QImage image;
    double margin = 0; // in points, from the image's edge to the rectangle's edge
    double corner = 0; // in points, the size of the corner pieces
};

// The reference points into the static cache, and a later insertion may move the entries. Use it
// before calling this function again, as paintShadow does.
const NinePatch &shadowPatch(double radius, double blur, double opacity)
{
    static QHash<QString, NinePatch> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(radius).arg(blur).arg(opacity);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    constexpr int kScale = 2; // drawn at twice the resolution, sharp enough at zoom 2
    // Three blur passes, each reaching blur / 2 points, spread by blur × 1.5, so the margin holds
    // the whole soft edge plus one point. For blur 8 and radius 6 the margin is 13, the corner 21
    // and the side 44 points, an image of 88 pixels.
    const double margin = std::ceil(blur * 1.5) + 1;
    const double corner = margin + radius + 2;
    const double side = 2 * corner + 2;
    QImage img(int(side * kScale), int(side * kScale), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before blurAlpha reads and rewrites the pixels.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(kScale, kScale);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, opacity));
        p.drawRoundedRect(QRectF(margin, margin, side - 2 * margin, side - 2 * margin), radius, radius);
    }
    blurAlpha(img, int(std::round(blur * kScale / 2)));
    // Set only after painting: the painter was scaled by hand, and a ratio set earlier would have
    // scaled the drawing a second time.
    img.setDevicePixelRatio(kScale);
    return *cache.insert(key, {img, margin, corner});
}

} // namespace

void paintSelectionHandles(QPainter &p, const QRectF &frame, bool edges)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = colorFromHex(kAccentHex);
    const QColor rim = colorFromHex(u"C99A1E");
    p.setPen(QPen(accent, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(-2, -2, 2, 2));
    const double w = frame.width(), h = frame.height();
    const QPointF o = frame.topLeft();
    for (int i = 0; i < 4; ++i) {
        // The order is top left, top right, bottom left, bottom right. The centres lie on the
        // corners of the outline, 2 points outside the frame.
        const QPointF c = o + QPointF(i % 2 == 0 ? -2 : w + 2, i < 2 ? -2 : h + 2);
        const QRectF r(c.x() - 5.5, c.y() - 5.5, 11, 11);
        paintSoftCircle(p, r, 0.3);
        // The brush and pen are set in every round because paintSoftCircle has just replaced them.
        p.setBrush(Qt::white);
        p.setPen(QPen(rim, 1.5));
        p.drawEllipse(r);
    }
    if (edges) {
        // Left, right, top and bottom bars, each centred on the outline: 3 is half the thickness
        // and 10 half the length.
        const QRectF bars[4] = {
            QRectF(o.x() - 2 - 3, o.y() + h * 0.5 - 10, 6, 20),
            QRectF(o.x() + w + 2 - 3, o.y() + h * 0.5 - 10, 6, 20),
            QRectF(o.x() + w * 0.5 - 10, o.y() - 2 - 3, 20, 6),
            QRectF(o.x() + w * 0.5 - 10, o.y() + h + 2 - 3, 20, 6),
        };
        for (const QRectF &r : bars) {
            paintSoftCapsule(p, r, 0.25);
            p.setBrush(Qt::white);
            p.setPen(QPen(rim, 1.2));
            p.drawRoundedRect(r, 3, 3);
        }
    }
    p.restore();
}

void paintShadow(QPainter &p, const QRectF &rect, double radius, double blur, double opacity, double dy)
{
    const NinePatch &patch = shadowPatch(radius, blur, opacity);
    const double m = patch.margin, c = patch.corner;
    const QRectF outer = rect.translated(0, dy).adjusted(-m, -m, m, m);
    const double side = patch.image.width() / patch.image.devicePixelRatio();
    // The corner pieces would overlap here, so the whole image is squeezed into place instead.
    // With a margin of 13 and a corner of 21 this happens for rectangles less than 16 points wide
    // or high, since 16 + 2 × 13 = 42.
    if (outer.width() < 2 * c || outer.height() < 2 * c) {
        p.drawImage(outer, patch.image);
        return;
    }
    const double k = patch.image.devicePixelRatio();
    const double xs[4] = {0, c, side - c, side}, ys[4] = {0, c, side - c, side};
    const double xt[4] = {outer.left(), outer.left() + c, outer.right() - c, outer.right()};
    const double yt[4] = {outer.top(), outer.top() + c, outer.bottom() - c, outer.bottom()};
    // Corner pieces keep their size, side pieces stretch along one axis and the middle along both,
    // which leaves the rounding undistorted at any size.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const QRectF target(xt[i], yt[j], xt[i + 1] - xt[i], yt[j + 1] - yt[j]);
            // Source rectangles count in image pixels while targets count in points, hence the
            // factor k.
            const QRectF source(xs[i] * k, ys[j] * k, (xs[i + 1] - xs[i]) * k, (ys[j + 1] - ys[j]) * k);
            p.drawImage(target, patch.image, source);
        }
    }
}

void paintDeleteButton(QPainter &p, const QRectF &rect)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 0.45));
    p.drawEllipse(rect);
    QPen cross(Qt::white, 1.6);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    // For a 16 × 16 button this leaves a 6 × 6 square for the cross.
    const QRectF x = rect.adjusted(5, 5, -5, -5);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
    p.restore();
}

namespace {
QFont badgeFont()
{
    QFont f = QGuiApplication::font();
    // A pixel size follows the painter's scale like the rest of the badge, independent of the
    // screen's dots per inch.
    f.setPixelSize(9);
    f.setWeight(QFont::DemiBold);
    return f;
}
} // namespace

QRectF reminderBadgeRect(const QPointF &topRight, const QString &label)
{
    // A pixel to spare: hinting at another zoom can make the text a little wider.
    const double textWidth = std::ceil(QFontMetricsF(badgeFont()).horizontalAdvance(label)) + 1;
    // Left padding, bell, gap, text and right padding. A label advancing 20.4 points counts as 22,
    // which makes the badge 45 wide.
    const double width = 6 + 8 + 3 + textWidth + 6;
    return QRectF(topRight.x() - width, topRight.y(), width, 16);
}

void paintReminderBadge(QPainter &p, const QRectF &r, const QString &label)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintSoftCapsule(p, r, 0.25);
    p.setBrush(colorFromHex(kAccentHex));
    p.setPen(QPen(withAlpha(Qt::white, 0.85), 1));
    p.drawRoundedRect(r, 8, 8);
    const QColor ink = colorFromHex(kDarkInkHex);
    // The bell: a dome over a rim and a clapper.
    const QRectF bell(r.left() + 6, r.center().y() - 4, 8, 8);
    QPainterPath dome;
    // The dome's sides start 1 point in from the bell's width; the two lines after the curve widen
    // it to the full 8 points as the rim.
    dome.moveTo(bell.left() + 1, bell.bottom() - 2);
    dome.cubicTo(bell.left() + 1.5, bell.top() - 1, bell.right() - 1.5, bell.top() - 1, bell.right() - 1, bell.bottom() - 2);
    dome.lineTo(bell.right(), bell.bottom() - 1);
    dome.lineTo(bell.left(), bell.bottom() - 1);
    dome.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(dome);
    p.drawEllipse(QRectF(bell.center().x() - 1.2, bell.bottom() - 1, 2.4, 2));
    p.setFont(badgeFont());
    p.setPen(ink);
    // Starts 3 points after the bell and leaves the right padding less 1 point. In a badge 45 wide
    // that is 45 - 14 - 3 - 6 + 1 = 23 points for a text counted as 22; TextDontClip keeps a
    // slightly wider label whole.
    p.drawText(QRectF(bell.right() + 3, r.top(), r.right() - bell.right() - 3 - 6 + 1, r.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, label);
    p.restore();
}

} // namespace corkle::canvas
