/*
 * Paints the parts of the face: a rounded body with its shadow, the eyes and mouth, and a round
 * count badge. The functions are independent and draw straight onto the caller's painter. The two
 * costly results, the shadowed body image and the badge text outlines, are kept in static caches
 * that are emptied whole once they pass a size limit.
 */
#include "face/FaceArt.h"

#include "face/SoftShadow.h"
#include "model/Color.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

// One look of the face's body at one pixel ratio.
struct BodyKey
{
    // The device pixel ratio is part of the key because the cached image is made in device pixels:
    // a picture made for ratio 1 would look coarse at 2.
    double width, height, radius;
    QRgb fill;
    bool outline;
    QRgb shadowColor;
    double shadowRadius, shadowOffsetY, dpr;
    bool operator==(const BodyKey &) const = default;
};

size_t qHash(const BodyKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.width, k.height, k.radius, k.fill, k.outline, k.shadowColor,
                      k.shadowRadius, k.shadowOffsetY, k.dpr);
}

// The outline of a badge text and its advance width, laid out at the origin's baseline.
struct BadgeGlyphs
{
    QPainterPath path;
    double width = 0;
};

} // namespace

void paintFaceBody(QPainter &painter, const QRectF &body, double radius, const QColor &fill,
                   bool outline, const ShadowStyle &shadow)
{
    // Drawn on every repaint of the face (a blink repaints it): the key is cheap to build.
    static QHash<BodyKey, QImage> cache;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Room around the body for the shadow's blur and offset. A radius of 10 with an offset of (0,
    // 4) gives 20 + 4 + 2 = 26 on each side; a 100 wide body at ratio 2 then needs an image (100 +
    // 52) * 2 = 304 pixels wide.
    const double pad = std::ceil(shadow.radius * 2 + std::abs(shadow.offset.x()) + std::abs(shadow.offset.y()) + 2);
    const BodyKey key{body.width(), body.height(), radius, fill.rgba(), outline,
                      shadow.color.rgba(), shadow.radius, shadow.offset.y(), dpr};
    QImage img = cache.value(key);
    if (img.isNull()) {
        const QSizeF size(body.width() + 2 * pad, body.height() + 2 * pad);
        img = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local(pad, pad, body.width(), body.height());
        QPainterPath path;
        path.addRoundedRect(local, radius, radius);
        drawWithShadow(p, local, shadow, [&](QPainter &lp) { lp.fillPath(path, fill); });
        if (outline) {
            // The pen is 1 wide and centred on its path, so insetting by 0.5 keeps the whole line
            // inside the body's edge.
            QPainterPath inner;
            inner.addRoundedRect(local.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            p.strokePath(inner, QPen(QColor(0, 0, 0, 38), 1));
        }
        p.end();
        if (cache.size() > 32)
            cache.clear();
        cache.insert(key, img);
    }
    // Moves back by the padding so that the body, not its shadow margin, lands on the requested
    // rectangle.
    painter.drawImage(body.topLeft() - QPointF(pad, pad), img);
}

void paintFaceFeatures(QPainter &painter, const QRectF &box, bool awake, bool blinking,
                       const QColor &ink)
{
    // The features are laid out on a grid 60 units wide, and the box's width alone sets the scale
    // for both axes. In a box 120 wide a unit is 2, so an eye 7 units wide takes 14.
    const double u = box.width() / 60.0;
    auto pt = [&](double x, double y) { return QPointF(box.x() + x * u, box.y() + y * u); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 2.4 * u, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);

    QPainterPath strokes;
    if (awake) {
        // A blink flattens the eyes about their own middle: at height 12 the top is 21, at 2.2 it
        // is 21 + 4.9 = 25.9, and the centre stays at 27. The corner radius is limited to half the
        // height, 1.1 in a blink, and to 3.5, half the eye's width. Blinking has no effect on a
        // sleeping face.
        const double h = blinking ? 2.2 : 12.0;
        const double r = std::min(h / 2, 3.5) * u;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (double left : {19.0, 34.0})
            painter.drawRoundedRect(QRectF(pt(left, 21 + (12 - h) / 2), QSizeF(7 * u, h * u)), r, r);
        strokes.moveTo(pt(24, 40));
        strokes.cubicTo(pt(28, 44), pt(32, 44), pt(36, 40));
    } else {
        // Asleep: two arcs that sag in the middle for closed eyes, and a short flat mouth.
        strokes.moveTo(pt(18, 28));
        strokes.cubicTo(pt(20, 31), pt(24, 31), pt(26, 28));
        strokes.moveTo(pt(34, 28));
        strokes.cubicTo(pt(36, 31), pt(40, 31), pt(42, 28));
        strokes.moveTo(pt(27, 41));
        strokes.lineTo(pt(33, 41));
    }
    painter.strokePath(strokes, pen);

    QPen accent(colorFromHex(kAccentHex), 3 * u, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(accent);
    painter.drawLine(pt(44, 48), pt(52, 44));
    painter.restore();
}

QString badgeText(int count)
{
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QFont badgeFont()
{
    // A fixed family keeps the badge the same on every machine.
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels does not vary with the display's dots per inch. It is also independent of
    // the badge's diameter, which is why paintBadge() may have to narrow the text.
    f.setPixelSize(11);
    f.setBold(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Draws the disc and its text. While progress runs from 0 to 1 the previous text moves up and
// fades out as the new one rises from below; an empty or equal previous text skips this.
void paintBadge(QPainter &painter, QPointF centre, double diameter, const QString &text,
                const QString &previous, double progress)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(kAccentHex));
    painter.drawEllipse(centre, diameter / 2, diameter / 2);

    // Shaping the text and tracing its outline costs far more than the rest of the face: it is
    // done once per text. No font is kept past the call (fonts must not outlive the application).
    static QHash<QString, BadgeGlyphs> glyphCache;
    painter.setBrush(colorFromHex(kDarkInkHex));
    // Centred on the measured size: advance width and the line's ascent and descent.
    auto drawText = [&](const QString &t, double dy, double opacity) {
        auto it = glyphCache.constFind(t);
        if (it == glyphCache.constEnd()) {
            if (glyphCache.size() > 64)
                glyphCache.clear();
            const QFont font = badgeFont();
            const QFontMetricsF fm(font);
            BadgeGlyphs g;
            g.width = fm.horizontalAdvance(t);
            // Placed so that the origin is the middle of the text. With an ascent of 10 and a
            // descent of 2 the baseline lies 4 below it, and the line reaches 6 both ways.
            g.path.addText(QPointF(-g.width / 2, (fm.ascent() - fm.descent()) / 2), font, t);
            it = glyphCache.insert(t, g);
        }
        const double w = it->width;
        // Wide texts ("99+") are narrowed to stay inside the circle.
        const double room = diameter - 3;
        // With a diameter of 16 the room is 13, so a text 26 wide is squeezed to half its width.
        // Height is left alone.
        const double squeeze = w > room ? room / w : 1.0;
        painter.setOpacity(painter.opacity() * opacity);
        // The steps apply to the path in reverse order: shift by dy, squeeze about the origin,
        // then move to the centre. Squeezing after the move would displace the text.
        painter.drawPath(QTransform::fromTranslate(centre.x(), centre.y())
                             .scale(squeeze, 1)
                             .translate(0, dy)
                             .map(it->path));
    };
    if (previous.isEmpty() || previous == text || progress >= 1) {
        drawText(text, 0, 1);
    } else {
        const double t = std::clamp(progress, 0.0, 1.0);
        // At diameter 20 the travel is 9: a quarter of the way, the old text is 2.25 up at opacity
        // 0.75 and the new one 6.75 down at 0.25.
        const double travel = diameter * 0.45;
        QPainterPath circle;
        circle.addEllipse(centre, diameter / 2, diameter / 2);
        painter.setClipPath(circle, Qt::IntersectClip);
        const double base = painter.opacity();
        drawText(previous, -travel * t, 1 - t);
        // drawText() multiplies the painter's opacity and leaves it so; without this reset the new
        // text would also take on the old one's fade.
        painter.setOpacity(base);
        drawText(text, travel * (1 - t), t);
    }
    painter.restore();
}

} // namespace corkle
