/*
 * Paints the liquid icon: glass shapes that trail the opaque body and melt together, the face with
 * its hat, and the count badge. Model signals only mark bits and queue one apply(), which compares
 * the model with the m_last copies and gives spring channels new targets. Each spring step asks
 * for a repaint, and painting takes motion from the channels' present values, while colour, eyes
 * and the present hat come straight from the model. The picture therefore lags the model until
 * apply() has run and the springs rest; syncNow() followed by finishAnimations() gets there at
 * once.
 */
#include "face/LiquidIcon.h"

#include "face/FaceArt.h"
#include "face/SoftShadow.h"
#include "model/Color.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace corkle {

namespace liquid {

QTransform stretch(double amount, double angle, QPointF centre)
{
    // QTransform calls take effect on a point in reverse order: it is moved to the origin, turned
    // so the motion lies along x, scaled, then turned and moved back. Amount 1 gives 1.24 along
    // the motion and 0.84 across it; amount 0 leaves the shape alone.
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotateRadians(angle);
    t.scale(1 + 0.24 * amount, 1 - 0.16 * amount);
    t.rotateRadians(-angle);
    t.translate(-centre.x(), -centre.y());
    return t;
}

QPointF dropletOffset(int i, QSizeF lag, bool movingWithMotion, double speed)
{
    // Later droplets trail farther: the lag is multiplied by 1.25 for i = 0 and by 2.9 for i = 3.
    // The downward sag grows with the square of n, so at speed 1 it is 4.2 points for the first
    // and 67.2 for the last.
    const double n = i + 1;
    const double along = 0.7 + 0.55 * n;
    const double sag = movingWithMotion ? (speed + 0.4) * 3 * n * n : 0;
    return {lag.width() * along, lag.height() * along + sag};
}

} // namespace liquid

namespace {

constexpr SpringParams kSquishSpring{0.34, 0.32};
constexpr SpringParams kCountSpring{0.35, 0.6};
constexpr SpringParams kHatSpring{0.4, 0.55};
constexpr SpringParams kFaceMotionSpring{0.38, 0.32};
constexpr SpringParams kFaceSpeedSpring{0.3, 0.45};
constexpr SpringParams kBlobMotionSpring{0.55, 0.55};
constexpr SpringParams kBlobSpeedSpring{0.45, 0.5};
constexpr SpringParams kDropletMotionSpring{0.6, 0.5};

SpringParams dropletLagSpring(int i)
{
    // The first parameter runs from 0.42 for droplet 0 to 0.78 for droplet 3, so the four do not
    // move in step.
    return {0.42 + 0.12 * i, 0.42};
}

// The equivalent of `target` (the stretch repeats every half turn) nearest to `current`.
double nearestAngle(double target, double current)
{
    // With current 3.0 and target 0.1 the quotient is about 0.92, which rounds to 1, giving 3.24:
    // a turn of 0.24 instead of 2.9 the other way, for the same picture.
    const double pi = std::numbers::pi;
    return target + pi * std::round((current - target) / pi);
}

// Signed distance to a rounded box centred at the origin.
double roundedBoxDistance(QPointF p, double half, double radius)
{
    // Negative inside, zero on the outline. With half 40 and radius 30, the point (50, 0) gives qx
    // 40 and qy -10, so 40 - 30 = 10 outside; the origin gives -10 - 30 = -40.
    const double qx = std::abs(p.x()) - half + radius;
    const double qy = std::abs(p.y()) - half + radius;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    const double outside = std::sqrt(ox * ox + oy * oy);
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Smooth union: shapes closer than about k/2 grow a bridge.
double smoothMin(double a, double b, double k)
{
    // Where the distances differ by k or more this is the plain minimum. Where both equal d it is
    // d - k/4, so the middle of a gap of k/2, a quarter of k from each shape, lands exactly on the
    // outline.
    const double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return b + (a - b) * h - k * h * (1 - h);
}

double smoothStep(double e0, double e1, double x)
{
    // Runs from 0 at e0 to 1 at e1, flat at both ends; e0 and e1 must differ.
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

LiquidIconView::LiquidIconView(LiquidIconModel *model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    // Mouse events pass through to the widget beneath, so this view never takes a press or drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);

    m_squish = m_anim.addChannel(1, 0.0005);
    m_badge = m_anim.addChannel(0, 0.002);
    m_roll = m_anim.addChannel(1, 0.002);
    m_hatIn = m_anim.addChannel(0, 0.002);
    m_hatOut = m_anim.addChannel(0, 0.002);
    m_faceAmount = m_anim.addChannel(0, 0.0005);
    m_faceAngle = m_anim.addChannel(0, 0.001);
    m_blobAmount = m_anim.addChannel(0, 0.0005);
    m_blobAngle = m_anim.addChannel(0, 0.001);
    m_blobScale = m_anim.addChannel(0.62, 0.0005);
    for (int i = 0; i < 4; ++i) {
        m_dropX[i] = m_anim.addChannel(0, 0.05);
        m_dropY[i] = m_anim.addChannel(0, 0.05);
    }
    // Several channels may move at once, but update() merges requests into one paint event.
    connect(&m_anim, &SpringAnimator::stepped, this, qOverload<>(&QWidget::update));

    auto on = [this](auto signal, unsigned field) {
        connect(m_model, signal, this, [this, field] { touch(field); });
    };
    on(&LiquidIconModel::countChanged, FCount);
    on(&LiquidIconModel::lagChanged, FLag);
    on(&LiquidIconModel::squishChanged, FSquish);
    on(&LiquidIconModel::movingChanged, FMoving);
    on(&LiquidIconModel::speedChanged, FSpeed);
    on(&LiquidIconModel::angleChanged, FAngle);
    on(&LiquidIconModel::hatChanged, FHat);
    on(&LiquidIconModel::motionChanged, FMotion);
    on(&LiquidIconModel::awakeChanged, FLook);
    on(&LiquidIconModel::blinkingChanged, FLook);
    on(&LiquidIconModel::bodyHexChanged, FLook);

    // Start from the model as it is, without animation.
    m_pending = ~0u;
    // apply() returns at once when nothing is pending, which is why the bits are set first. It may
    // start springs for whatever differs from the m_last copies, so they are ended right after.
    apply();
    finishAnimations();
}

// Gathers the changes made before control returns to the event loop into one apply(). That lets
// pick() see them together: if motion and speed changed in separate passes, the speed spring would
// replace the motion spring just started.
void LiquidIconView::touch(unsigned field)
{
    m_pending |= field;
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before apply(), so that a change arriving during it queues another pass. Having
        // this view as its context, the queued call is dropped if the view is destroyed first.
        m_queued = false;
        apply();
    }, Qt::QueuedConnection);
}

void LiquidIconView::syncNow()
{
    // A call already queued stays queued; it finds nothing pending and returns, or picks up bits
    // added in between.
    apply();
}

// Does not call apply(), so model changes still pending are left out; call syncNow() first to
// include them.
void LiquidIconView::finishAnimations()
{
    m_anim.finish();
    m_hatOutgoing = Hat::Off;
    update();
}

QPointF LiquidIconView::shownDroplet(int i) const
{
    return {m_anim.value(m_dropX[i]), m_anim.value(m_dropY[i])};
}

// The bits only tell that something changed; the comparisons with the m_last copies decide what
// animates. A value that changed and came back before this runs starts no spring of its own.
void LiquidIconView::apply()
{
    if (!m_pending)
        return;
    // Cleared before the work, so bits set from here on are kept for the next pass.
    m_pending = 0;
    const LiquidIconModel &m = *m_model;
    // Switching motion off in mid-drag counts as stopping: the stretch and the sag go back to
    // zero.
    const bool mv = m.motion() && m.moving();
    const bool mvChanged = mv != m_lastMv;
    const bool lagChanged = m.lag() != m_lastLag;
    const bool speedChanged = m.speed() != m_lastSpeed;
    const bool angleChanged = m.angle() != m_lastAngle;
    const bool squishChanged = m.squish() != m_lastSquish;
    const bool countChanged = m.count() != m_lastCount;
    const bool hatChanged = m.hat() != m_lastHat;

    // A change with no animation of its own jumps, unless the value is in flight already,
    // in which case the running spring takes the new target.
    auto set = [this](int ch, double target, std::optional<SpringParams> spring) {
        if (spring)
            m_anim.animateTo(ch, target, *spring);
        else if (m_anim.isMoving(ch))
            m_anim.animateTo(ch, target, m_anim.params(ch));
        else
            m_anim.jumpTo(ch, target);
    };
    // The first changed entry wins, so the order in each list is a priority: when squish and count
    // change together, the squish spring is used.
    auto pick = [](std::initializer_list<std::pair<bool, SpringParams>> springs)
        -> std::optional<SpringParams> {
        for (const auto &[changed, spring] : springs)
            if (changed)
                return spring;
        return std::nullopt;
    };

    set(m_squish, m.squish(), pick({{squishChanged, kSquishSpring}, {countChanged, kCountSpring}}));

    // The text rolls only from one positive count to another with a different text; a badge
    // appearing from zero shows its text at once. At zero the old text is kept, so the badge still
    // has a number while it shrinks away.
    if (countChanged) {
        if (m.count() >= 1) {
            const QString text = badgeText(m.count());
            if (m_lastCount >= 1 && text != m_badgeText) {
                // During a roll still under way, the text that was coming in becomes the old one
                // and the roll starts over.
                m_badgeOldText = m_badgeText;
                m_anim.jumpTo(m_roll, 0);
                m_anim.animateTo(m_roll, 1, kCountSpring);
            } else if (m_lastCount < 1) {
                m_anim.jumpTo(m_roll, 1);
            }
            m_badgeText = text;
            m_anim.animateTo(m_badge, 1, kCountSpring);
        } else {
            m_anim.animateTo(m_badge, 0, kCountSpring);
        }
    }

    if (hatChanged) {
        // The outgoing hat takes over the size the old one had reached, so m_hatIn must be read
        // before it is reset below. A hat replaced at 0.4 shrinks from 0.4 instead of jumping to
        // full size.
        if (m_lastHat != Hat::Off) {
            m_hatOutgoing = m_lastHat;
            m_anim.jumpTo(m_hatOut, m_anim.value(m_hatIn));
            m_anim.animateTo(m_hatOut, 0, kHatSpring);
        }
        m_anim.jumpTo(m_hatIn, 0);
        if (m.hat() != Hat::Off)
            m_anim.animateTo(m_hatIn, 1, kHatSpring);
    }

    // Starting or stopping outranks a change of speed or angle. The face takes 0.8 of the speed as
    // its stretch, so at speed 1 it is 1.192 long and 0.872 across, less than the blob behind it.
    const auto faceSpring = pick({{mvChanged, kFaceMotionSpring},
                                  {speedChanged, kFaceSpeedSpring},
                                  {angleChanged, kFaceSpeedSpring}});
    set(m_faceAmount, mv ? m.speed() * 0.8 : 0, faceSpring);
    set(m_faceAngle, nearestAngle(m.angle(), m_anim.value(m_faceAngle)), faceSpring);

    // The angle is not listed: when it changes alone, the blob's angle jumps, or gives a spring
    // already running its new target.
    const auto blobSpring = pick({{mvChanged, kBlobMotionSpring}, {speedChanged, kBlobSpeedSpring}});
    set(m_blobAmount, mv ? m.speed() : 0, blobSpring);
    set(m_blobScale, mv ? 1 + 0.16 * m.speed() : 0.62, blobSpring);
    set(m_blobAngle, nearestAngle(m.angle(), m_anim.value(m_blobAngle)), blobSpring);

    // A change of speed alone alters the sag while moving but names no spring, so the offset jumps
    // unless that droplet is still in flight.
    for (int i = 0; i < 4; ++i) {
        const QPointF off = liquid::dropletOffset(i, m.lag(), mv, m.speed());
        const auto spring = pick({{lagChanged, dropletLagSpring(i)}, {mvChanged, kDropletMotionSpring}});
        set(m_dropX[i], off.x(), spring);
        set(m_dropY[i], off.y(), spring);
    }

    // The copies are written last because the branches above still need the old count and hat.
    m_lastMv = mv;
    m_lastLag = m.lag();
    m_lastSpeed = m.speed();
    m_lastAngle = m.angle();
    m_lastSquish = m.squish();
    m_lastCount = m.count();
    m_lastHat = m.hat();
    update();
}

bool LiquidIconView::glassVisible() const
{
    // Hidden while every glass shape stays behind the opaque body.
    const double body = liquid::kBodySize / 2;
    // Half the blob's 80-point side at its present scale and stretch; at the resting scale of 0.62
    // without stretch it is 24.8. A false result spares paintGlass() its work on each pixel.
    const double blobHalf = 40 * std::abs(m_anim.value(m_blobScale))
                            * (1 + 0.24 * std::abs(m_anim.value(m_blobAmount)));
    if (blobHalf > body)
        return true;
    for (int i = 0; i < 4; ++i) {
        const QPointF o = shownDroplet(i);
        const double r = liquid::kDropletDiameters[i] / 2;
        if (std::abs(o.x()) + r > body || std::abs(o.y()) + r > body)
            return true;
    }
    return false;
}

void LiquidIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = QRectF(rect()).center();
    // The squish scales glass, face and badge together about the centre. They are painted back to
    // front, so the body hides the glass behind it and the badge lies on top.
    const double sq = m_anim.value(m_squish);
    p.translate(c);
    p.scale(sq, sq);
    p.translate(-c);
    if (m_model->motion() && glassVisible())
        paintGlass(p);
    paintFace(p);
    paintBadgeLayer(p);
}

// Works in coordinates before the squish. It first fills a field with the signed distance to the
// merged outline, one sample per device pixel, then shades each pixel from that field and draws
// the result as one image.
void LiquidIconView::paintGlass(QPainter &p)
{
    const QPointF c = QRectF(rect()).center();
    const double amount = m_anim.value(m_blobAmount);
    const double angle = m_anim.value(m_blobAngle);
    const double k = m_anim.value(m_blobScale);

    // Blob: an 80-point rounded square (corner 30), stretched along the motion, then scaled.
    QTransform blob;
    blob.translate(c.x(), c.y());
    blob.scale(k, k);
    // In a QTransform product the left factor acts first, so the blob is stretched about its own
    // origin, then scaled, then moved to the centre.
    blob = liquid::stretch(amount, angle, QPointF(0, 0)) * blob;
    const QTransform toBlob = blob.inverted();
    // Distances measured in the blob's own space are multiplied by its smallest scale factor, so
    // they never overstate the real distance. With k 1.16 and amount 1 that is 1.16 * 0.84, about
    // 0.97.
    const double blobScaleMin = std::max(1e-3, std::abs(k) * (1 - 0.16 * std::abs(amount)));

    struct Drop { QPointF centre; double r; };
    Drop drops[4];
    QRectF bounds = blob.mapRect(QRectF(-40, -40, 80, 80));
    for (int i = 0; i < 4; ++i) {
        drops[i] = {c + shownDroplet(i), liquid::kDropletDiameters[i] / 2};
        bounds |= QRectF(drops[i].centre - QPointF(drops[i].r, drops[i].r),
                         QSizeF(2 * drops[i].r, 2 * drops[i].r));
    }
    const double blend = liquid::kGlassSpacing;
    const double shadowDrop = 3;
    // Blending pushes the outline beyond the plain shapes, and the shadow needs more room below.
    bounds.adjust(-blend / 2, -blend / 2, blend / 2, blend / 2 + shadowDrop + 6);
    // The widget's rectangle is taken back through the squish: at a squish of 0.5, twice its size
    // is still visible.
    const QTransform inv = p.transform().inverted();
    bounds &= inv.mapRect(QRectF(rect()));
    if (bounds.isEmpty())
        return;

    const qreal dpr = p.device()->devicePixelRatioF();
    const QRect px = QRectF(bounds.topLeft() * dpr, bounds.size() * dpr).toAlignedRect();
    const int w = px.width(), h = px.height();
    if (w <= 2 || h <= 2)
        return;

    // Distance field of the merged shapes, in points.
    std::vector<float> field(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Samples lie at pixel centres, hence the half.
        const double qy = (px.y() + y + 0.5) / dpr;
        for (int x = 0; x < w; ++x) {
            const double qx = (px.x() + x + 0.5) / dpr;
            const QPointF local(toBlob.m11() * qx + toBlob.m21() * qy + toBlob.dx(),
                                toBlob.m12() * qx + toBlob.m22() * qy + toBlob.dy());
            double d = roundedBoxDistance(local, 40, 30) * blobScaleMin;
            for (const Drop &drop : drops) {
                const double dx = qx - drop.centre.x(), dy = qy - drop.centre.y();
                d = smoothMin(d, std::sqrt(dx * dx + dy * dy) - drop.r, blend);
            }
            field[size_t(y) * size_t(w) + size_t(x)] = float(d);
        }
    }

    // Glass: a faint fill, a bright rim lit from the top left, a darker rim opposite,
    // and a soft shadow below.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A unit vector towards the light, up and to the left since y grows downwards.
    const double lx = -0.5, ly = -0.866;
    const int shadowRows = int(std::lround(shadowDrop * dpr));
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return double(field[size_t(y) * size_t(w) + size_t(x)]);
    };
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double f = at(x, y);
            // The shadow is the same outline read 3 points higher up. Rows above the image count
            // as far away and cast none.
            const double fs = y - shadowRows >= 0 ? at(x, y - shadowRows) : 1e9;
            // Neither glass nor shadow reaches this pixel: 8 is where the shadow's smoothStep
            // arrives at 1. It must still be written, because a new QImage holds undefined pixels.
            if (f * dpr >= 0.5 && fs >= 8) {
                line[x] = 0;
                continue;
            }
            // Coverage for a soft edge one device pixel wide: 0.5 on the outline, 1 from half a
            // pixel inside.
            const double cover = std::clamp(0.5 - f * dpr, 0.0, 1.0);
            // At most 0.16, reduced to 0.064 under fully covering glass.
            const double shadow = 0.16 * (1 - smoothStep(-3, 8, fs)) * (1 - 0.6 * cover);
            double a = 0, white = 0;
            if (cover > 0) {
                // The field's slope points out of the glass. It is made a unit vector for the
                // lighting, except where the field is flat and has no direction.
                double gx = at(x + 1, y) - at(x - 1, y), gy = at(x, y + 1) - at(x, y - 1);
                const double gl = std::hypot(gx, gy);
                if (gl > 1e-9) {
                    gx /= gl;
                    gy /= gl;
                }
                const double depth = std::max(-f, 0.0);
                const double rim = std::exp(-depth / 3.0);
                const double lit = std::max(0.0, gx * lx + gy * ly);
                const double unlit = std::max(0.0, -(gx * lx + gy * ly));
                // A thin bright line that peaks 0.9 points inside the outline.
                const double e = (depth - 0.9) / 0.7;
                const double edge = std::exp(-e * e);
                // Deep inside only the faint 0.07 remains. At a depth of 0.9 on an edge facing the
                // light the sum is about 1.05, hence the clamp.
                const double glow = std::clamp(0.07 + 0.10 * rim + 0.75 * rim * lit * lit + 0.35 * edge, 0.0, 1.0);
                const double dark = 0.18 * rim * unlit;
                // dark ink over the white glow
                const double ga = dark + glow * (1 - dark);
                white = glow * (1 - dark) * cover;
                a = ga * cover;
            }
            // glass over its shadow
            const double outA = a + shadow * (1 - a);
            const double outW = white; // the shadow is black
            // The format is premultiplied, so the colour may not exceed alpha. It cannot: the
            // white part is itself included in a, and the shadow only adds to alpha.
            line[x] = qRgba(int(std::lround(outW * 255)), int(std::lround(outW * 255)),
                            int(std::lround(outW * 255)), int(std::lround(outA * 255)));
        }
    }
    img.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(px.x() / dpr, px.y() / dpr), img);
}

void LiquidIconView::paintFace(QPainter &p)
{
    const QPointF c = QRectF(rect()).center();
    p.save();
    // Combined with the painter's transform, so the stretch acts before the squish. The hats are
    // painted under it too and deform with the face; the badge is painted after restore() and does
    // not.
    p.setTransform(liquid::stretch(m_anim.value(m_faceAmount), m_anim.value(m_faceAngle), c), true);
    const double half = liquid::kBodySize / 2;
    const QString hex = m_model->bodyHex();
    paintFaceBody(p, QRectF(c.x() - half, c.y() - half, liquid::kBodySize, liquid::kBodySize),
                  liquid::kBodyRadius, colorFromHex(hex), isLight(hex),
                  ShadowStyle{QColor(0, 0, 0, 89), 4, QPointF(0, 2)});
    paintFaceFeatures(p, QRectF(c.x() - half, c.y() - half, liquid::kBodySize, liquid::kBodySize),
                      m_model->awake(), m_model->blinking(), inkFor(m_model->bodyHex()));
    if (m_hatOutgoing != Hat::Off && m_anim.value(m_hatOut) > 0.001)
        paintHatLayer(p, m_hatOutgoing, m_anim.value(m_hatOut));
    if (m_model->hat() != Hat::Off)
        paintHatLayer(p, m_model->hat(), m_anim.value(m_hatIn));
    p.restore();
}

void LiquidIconView::paintHatLayer(QPainter &p, Hat hat, double shown)
{
    if (shown <= 0.001)
        return;
    const QPointF c = QRectF(rect()).center();
    p.save();
    // Pops in from the bottom edge of its place in the layout (the face's centre line).
    const QPointF anchor = c + QPointF(0, kHatDesignHeight / 2);
    const double s = 0.2 + 0.8 * shown;
    // A spring may overshoot 1, which opacity cannot take; the scale is left unclamped, so the hat
    // can swell past its size and settle.
    p.setOpacity(p.opacity() * std::clamp(shown, 0.0, 1.0));
    p.translate(anchor);
    p.scale(s, s);
    p.translate(-anchor);
    // Acts before the pop scaling above: the hat's middle goes 12 points left of and 29 above the
    // centre, tilted 14 degrees anticlockwise.
    p.translate(c + QPointF(-12, -29));
    p.rotate(-14);
    p.translate(-kHatDesignWidth / 2, -kHatDesignHeight / 2);
    // Drawn at twice the pixel density: it is rotated and may be stretched.
    p.drawImage(QPointF(0, 0), hatImage(hat, QSizeF(kHatDesignWidth, kHatDesignHeight),
                                        p.device()->devicePixelRatioF() * 2));
    p.restore();
}

void LiquidIconView::paintBadgeLayer(QPainter &p)
{
    const double shown = m_anim.value(m_badge);
    if (shown <= 0.001 || m_badgeText.isEmpty())
        return;
    const QPointF centre = QRectF(rect()).center() + QPointF(25, -26);
    p.save();
    p.setOpacity(p.opacity() * std::clamp(shown, 0.0, 1.0));
    // Grows from 0.3 to full size about the badge's own centre; half shown gives 0.65.
    const double s = 0.3 + 0.7 * shown;
    p.translate(centre);
    p.scale(s, s);
    p.translate(-centre);
    paintBadge(p, centre, 22, m_badgeText, m_badgeOldText, m_anim.value(m_roll));
    p.restore();
}

} // namespace corkle
