/*
 * Draws each hat as a stack of vector shapes and maps hats to and from their stored names.
 * paintHat scales the painter from the design box to the wanted size and passes a HatCanvas to one
 * function per hat, which paints from back to front, so later shapes cover the edges of earlier
 * ones. hatImage renders the result once into a static cache, and HatView paints from that cache
 * at its own size and pixel ratio.
 */
#include "face/Hats.h"

#include "face/SoftShadow.h"
#include "model/Color.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corkle {

QString hatRawValue(Hat hat)
{
    switch (hat) {
    case Hat::Off: return QStringLiteral("none");
    case Hat::Santa: return QStringLiteral("santa");
    case Hat::Party: return QStringLiteral("party");
    case Hat::Beanie: return QStringLiteral("beanie");
    case Hat::Crown: return QStringLiteral("crown");
    case Hat::Cap: return QStringLiteral("cap");
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new hat has no name.
    return QStringLiteral("none");
}

std::optional<Hat> hatFromRawValue(const QString &raw)
{
    // Looks names up through hatRawValue, so the spellings live in one place; a new hat must also
    // join kAllHats or its stored name is not recognised.
    for (Hat h : kAllHats)
        if (hatRawValue(h) == raw)
            return h;
    return std::nullopt;
}

namespace {

QColor hex(const char16_t *h, double opacity = 1.0)
{
    QColor c = colorFromHex(QStringView(h));
    c.setAlphaF(float(opacity));
    return c;
}

// The points a and b are design coordinates, not relative to the filled shape; beyond them the end
// colours simply continue.
QBrush gradient(const char16_t *from, QPointF a, const char16_t *to, QPointF b)
{
    QLinearGradient g(a, b);
    g.setColorAt(0, hex(from));
    g.setColorAt(1, hex(to));
    return QBrush(g);
}

// Paints each shape with the hat's shadow under it, in design units.
class HatCanvas
{
public:
    explicit HatCanvas(QPainter &p) : m_p(p) {}

    void fill(const QPainterPath &path, const QBrush &brush)
    {
        shadowed(path.boundingRect(), [&](QPainter &p) { p.fillPath(path, brush); });
    }
    void stroke(const QPainterPath &path, const QColor &color, double width,
                const QPainterPath *clip = nullptr)
    {
        // A path's bounds ignore the pen, half of whose width falls outside the line, so the
        // bounds are widened by a full width.
        const double grow = width;
        shadowed(path.boundingRect().adjusted(-grow, -grow, grow, grow), [&](QPainter &p) {
            if (clip)
                p.setClipPath(*clip);
            QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            p.strokePath(path, pen);
        });
    }
    // A ball of diameter d with its top-left corner at (x, y), and its highlight.
    void ball(double x, double y, double d, const QColor &color)
    {
        QPainterPath body;
        body.addEllipse(QRectF(x, y, d, d));
        fill(body, color);
        QPainterPath shine;
        // The highlight scales with the ball and sits up and left of its middle: for d = 4 it is
        // 1.4 × 1.1, offset by (0.9, 0.7).
        shine.addEllipse(QRectF(x + 0.225 * d, y + 0.175 * d, 0.35 * d, 0.275 * d));
        fill(shine, QColor(255, 255, 255, 140));
    }

private:
    void shadowed(const QRectF &bounds, const std::function<void(QPainter &)> &draw)
    {
        static const ShadowStyle kShadow{QColor(0, 0, 0, 71), 1.2, QPointF(0, 1)};
        drawWithShadow(m_p, bounds, kShadow, draw);
    }
    QPainter &m_p;
};

QPainterPath roundedRect(double x, double y, double w, double h, double r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

void crown(HatCanvas &c)
{
    QPainterPath body;
    body.addPolygon(QPolygonF({{4, 21}, {4, 9}, {10, 14.5}, {15, 5}, {20, 14.5}, {26, 9}, {26, 21}}));
    body.closeSubpath();
    c.fill(body, gradient(u"FFE08A", {8, 5}, u"E0A526", {20, 21}));
    c.fill(roundedRect(4, 17.5, 22, 3.5, 1), hex(u"C98A12", 0.55));
    // The balls are centred on the three points, half a unit above each tip: 2.2 + 1.8 = 4 across
    // and 6.7 + 1.8 = 8.5 down, for the tip at (4, 9).
    c.ball(2.2, 6.7, 3.6, hex(u"FF6B8B"));
    c.ball(12.9, 2.4, 4.2, hex(u"6BD3FF"));
    c.ball(24.2, 6.7, 3.6, hex(u"7EE0A1"));
}

void party(HatCanvas &c)
{
    QPainterPath cone;
    cone.addPolygon(QPolygonF({{7, 22}, {15, 2}, {23, 22}}));
    cone.closeSubpath();
    c.fill(cone, gradient(u"FF8FC7", {10, 4}, u"8B6CF6", {20, 22}));
    QPainterPath stripes;
    // Each stripe climbs 6 units from x = 4 to x = 26, wider than the cone on purpose; the clip
    // passed to stroke trims it to the cone.
    for (double k : {7.0, 12.0, 17.0, 22.0}) {
        stripes.moveTo(4, k + 4);
        stripes.lineTo(26, k - 2);
    }
    c.stroke(stripes, hex(u"FFE37A", 0.9), 1.8, &cone);
    c.fill(roundedRect(6, 20.5, 18, 3, 1.5), hex(u"6B4FD8"));
    c.ball(12.2, -0.3, 5.6, hex(u"FFE37A"));
}

void beanie(HatCanvas &c)
{
    QPainterPath dome;
    dome.moveTo(4, 19);
    // The curve stays below its control points: its top is at y = (19 + 6·3 + 6·3 + 19) / 8 =
    // 9.25, so the bobble, which reaches down to 10.1, overlaps it.
    dome.cubicTo(4, 6, 26, 6, 26, 19);
    dome.closeSubpath();
    c.fill(dome, gradient(u"3CC8B4", {8, 8}, u"1E8E82", {22, 19}));
    c.fill(roundedRect(3, 16.5, 24, 7.5, 3), hex(u"177368"));
    QPainterPath ribs;
    for (int x = 6; x <= 24; x += 3) {
        ribs.moveTo(x, 18);
        ribs.lineTo(x, 22.5);
    }
    c.stroke(ribs, QColor(255, 255, 255, 46), 1);
    c.ball(11.4, 2.9, 7.2, hex(u"F6EEDC"));
}

void santa(HatCanvas &c)
{
    QPainterPath hat;
    hat.moveTo(5, 20);
    hat.cubicTo(6, 10, 11, 3, 18, 3);
    hat.cubicTo(23, 3, 26, 6, 27, 10);
    // Turns back from the tip at (27, 10) to (22, 12), which makes the hat fold over; the bobble
    // is centred just under that tip, at (27, 11).
    hat.cubicTo(24, 8.5, 21.5, 9.5, 22, 12);
    hat.cubicTo(22.5, 15, 24, 18, 25, 20);
    hat.closeSubpath();
    c.fill(hat, gradient(u"F0505C", {8, 4}, u"B81D2C", {20, 20}));
    c.fill(roundedRect(2, 17.5, 26, 7, 3.5), hex(u"FBF8F2"));
    QPainterPath dots;
    for (int x = 5; x <= 25; x += 5)
        dots.addEllipse(QRectF(x - 1.2, 19.4, 2.4, 2.4));
    c.fill(dots, hex(u"E9E3D8"));
    c.ball(23.7, 7.7, 6.6, hex(u"FBF8F2"));
}

void cap(HatCanvas &c)
{
    QPainterPath crownPath;
    crownPath.moveTo(5, 19);
    crownPath.cubicTo(5, 7, 23, 7, 23, 19);
    crownPath.closeSubpath();
    c.fill(crownPath, gradient(u"FF8A65", {8, 8}, u"E5533D", {20, 19}));
    QPainterPath visor;
    visor.moveTo(18, 17);
    visor.cubicTo(23, 16, 28, 17, 29, 19.5);
    visor.cubicTo(26, 21.5, 21, 21.5, 18, 20.5);
    visor.closeSubpath();
    c.fill(visor, hex(u"C2412C"));
    QPainterPath seam;
    seam.moveTo(14, 9);
    // The seam starts above the dome, whose top is at y = 10; the button painted last covers that
    // end, from 7.5 to 10.5.
    seam.quadTo(11.5, 14, 14, 19);
    c.stroke(seam, QColor(255, 255, 255, 89), 0.9);
    c.ball(12.5, 7.5, 3, hex(u"F6EEDC"));
}

} // namespace

void paintHat(QPainter &painter, Hat hat, QSizeF size)
{
    if (hat == Hat::Off)
        return;
    const double s = std::min(size.width() / kHatDesignWidth, size.height() / kHatDesignHeight);
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(s > 0))
        return;
    // Saved so that the scale and render hint set here don't leak into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    HatCanvas canvas(painter);
    switch (hat) {
    case Hat::Off: break;
    case Hat::Santa: santa(canvas); break;
    case Hat::Party: party(canvas); break;
    case Hat::Beanie: beanie(canvas); break;
    case Hat::Crown: crown(canvas); break;
    case Hat::Cap: cap(canvas); break;
    }
    painter.restore();
}

QImage hatImage(Hat hat, QSizeF size, qreal devicePixelRatio)
{
    static QHash<QString, QImage> cache;
    // A beanie of 30 × 26 at ratio 2 gets the key "3|30|26|2" and an image of 60 × 52 pixels.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(int(hat))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const QSize px = (size * devicePixelRatio).toSize();
    // At least one pixel each way, since a painter can't open on a null image.
    QImage img(px.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    img.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is shared with the cache and the
        // caller.
        QPainter p(&img);
        paintHat(p, hat, size);
    }
    // Emptied as a whole rather than by age, so it never holds more than 65 images.
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, img);
    return img;
}

HatView::HatView(Hat hat, QWidget *parent) : QWidget(parent), m_hat(hat)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void HatView::setHat(Hat hat)
{
    if (hat == m_hat)
        return;
    m_hat = hat;
    update();
}

void HatView::paintEvent(QPaintEvent *)
{
    if (m_hat == Hat::Off)
        return;
    QPainter p(this);
    // The ratio is read at each paint, so a move to a screen with another ratio picks a matching
    // image.
    p.drawImage(QPointF(0, 0), hatImage(m_hat, size(), p.device()->devicePixelRatioF()));
}

} // namespace corkle
