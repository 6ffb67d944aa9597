#include "face/IconView.h"

#include "face/FaceArt.h"
#include "face/LiquidIcon.h"
#include "face/SoftShadow.h"
#include "model/Color.h"
#include "platform/Compositing.h"
#include "platform/WindowPixels.h"

#include <QGuiApplication>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>

#include <cmath>

namespace corkle {

using namespace iconmotion;

namespace {

constexpr double kBodyOrigin = 16;  // the drawn body's top-left corner in the 90-point view
constexpr double kBodySide = 58;
constexpr QPointF kBadgeCentre(59 + 11, 8 + 11);
constexpr int kBlinkMinMs = 4500;
constexpr int kBlinkMaxMs = 8500;
constexpr int kBlinkLengthMs = 130;
constexpr int kSettleMs = 90;
constexpr int kShrinkDelayMs = 500;
constexpr SpringParams kGlideSpring{0.3, 1.0}; // the window's glide to an edge

// Around both eyes, open or closed, with room for their soft edges: all that a blink changes.
QRectF eyesRect()
{
    const double u = kBodySide / 60;
    return QRectF(kBodyOrigin + 19 * u, kBodyOrigin + 21 * u, 22 * u, 12 * u).adjusted(-2, -2, 2, 2);
}

} // namespace

IconView::Face IconView::faceForDesktop()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return Face::Drawn;
    return compositingManagerRunning() ? Face::Liquid : Face::Drawn;
}

IconView::IconView(QWidget *parent) : IconView(faceForDesktop(), parent) {}

IconView::IconView(Face face, QWidget *parent)
    : QWidget(parent), m_bodyColor(colorFromHex(kDarkInkHex))
{
    m_clock.start();
    resize(int(kIconSize), int(kIconSize));

    for (QTimer *t : {&m_settleTimer, &m_shrinkTimer, &m_blinkTimer, &m_unblinkTimer})
        t->setSingleShot(true);
    for (QTimer *t : {&m_frameTimer, &m_blinkTimer, &m_unblinkTimer, &m_settleTimer})
        t->setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(1000 / 60);
    m_settleTimer.setInterval(kSettleMs);
    m_shrinkTimer.setInterval(kShrinkDelayMs);
    m_unblinkTimer.setInterval(kBlinkLengthMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &IconView::stepFrame);
    connect(&m_blinkTimer, &QTimer::timeout, this, &IconView::blink);
    connect(&m_unblinkTimer, &QTimer::timeout, this, &IconView::unblink);
    connect(&m_settleTimer, &QTimer::timeout, this, &IconView::settle);
    connect(&m_shrinkTimer, &QTimer::timeout, this, &IconView::shrinkBack);

    m_moveX = m_move.addChannel(0, 0.25);
    m_moveY = m_move.addChannel(0, 0.25);
    connect(&m_move, &SpringAnimator::stepped, this,
            [this] { placeCentre({m_move.value(m_moveX), m_move.value(m_moveY)}); });
    connect(&m_move, &SpringAnimator::finished, this, &IconView::arrived);

    if (face == Face::Liquid) {
        setAttribute(Qt::WA_TranslucentBackground);
        m_liquid = new LiquidIconModel(this);
        m_liquid->setCount(m_count);
        m_liquid->setAwake(m_awake);
        m_liquid->setBodyHex(hexOf(m_bodyColor));
        m_liquid->setHat(m_hat);
        m_liquidView = new LiquidIconView(m_liquid, this);
        m_liquidView->setGeometry(rect());
    }
}

IconView::~IconView() = default;

double IconView::now() const
{
    return double(m_clock.nsecsElapsed()) / 1e9;
}

// ---- inputs

void IconView::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    if (count > 0 && !m_liquid) { // the liquid face animates its own badge
        m_badgeScale = 0.4;
        m_badgeAnim = Anim{0.4, 1, now(), 0.55};
        startFrames();
    }
    reshape();
    update();
    if (m_liquid)
        m_liquid->setCount(count);
}

void IconView::setAwake(bool awake)
{
    if (awake == m_awake)
        return;
    m_awake = awake;
    update();
    if (m_liquid)
        m_liquid->setAwake(awake);
    scheduleBlink();
}

void IconView::refreshBadge(int count, bool boardVisible)
{
    setCount(count);
    setAwake(count > 0 || boardVisible);
}

void IconView::setBodyColor(const QColor &color)
{
    m_bodyColor = color;
    update();
    if (m_liquid)
        m_liquid->setBodyHex(hexOf(color));
}

void IconView::setHat(Hat hat)
{
    m_hat = hat;
    if (m_liquid)
        m_liquid->setHat(hat);
}

void IconView::setLiquidMotion(bool on)
{
    m_liquidMotion = on;
    if (m_liquid) {
        m_liquid->setMotion(on);
        if (!on)
            settle();
    }
}

void IconView::settle()
{
    if (!m_liquid)
        return;
    m_liquid->setLag(QSizeF(0, 0));
    m_liquid->setSpeed(0);
    m_liquid->setMoving(false);
}

// ---- blinking

void IconView::scheduleBlink()
{
    m_blinkTimer.stop();
    if (!m_awake)
        return;
    m_blinkTimer.start(kBlinkMinMs + int(QRandomGenerator::global()->bounded(kBlinkMaxMs - kBlinkMinMs + 1)));
}

void IconView::blink()
{
    if (!m_awake)
        return;
    m_blinking = true;
    if (m_liquid)
        m_liquid->setBlinking(true);
    else if (!showBlinkDirectly())
        update(eyesRect().toAlignedRect());
    m_unblinkTimer.start();
}

void IconView::unblink()
{
    m_blinking = false;
    if (m_liquid) {
        m_liquid->setBlinking(false);
    } else if (m_blinkShownDirectly && !m_storeBlinking && canDrawDirectly()) {
        // The backing store still holds the open eyes: showing it again is all there is to do.
        const QRect eyes = eyesRect().toAlignedRect().translated(mapTo(window(), QPoint(0, 0)));
        window()->backingStore()->flush(QRegion(eyes), window()->windowHandle());
    } else {
        update(eyesRect().toAlignedRect());
    }
    m_blinkShownDirectly = false;
    scheduleBlink();
}

bool IconView::canDrawDirectly() const
{
    // Only the resting drawn face: a scaled or animating face is repainted as usual.
    const QWidget *top = window();
    return !m_liquid && m_scale == 1 && !m_frameTimer.isActive() && isVisible() && top->windowHandle()
           && top->windowHandle()->isExposed() && top->backingStore();
}

bool IconView::showBlinkDirectly()
{
    // A repaint through the backing store first waits for the display server to be done with
    // the store's last picture (a round trip, and a wake-up of the thread that reads its
    // answer). A blink only needs the eyes: they are drawn into a small picture and put into the
    // window; the unblink shows the untouched backing store again.
    if (!canDrawDirectly() || m_storeBlinking)
        return false;
    QWidget *top = window();
    const qreal dpr = top->devicePixelRatioF();
    const QPointF offset = mapTo(top, QPoint(0, 0));
    const QRectF eyes = eyesRect().translated(offset);
    const QRect device = QRectF(eyes.topLeft() * dpr, eyes.size() * dpr).toAlignedRect();
    QImage patch(device.size(), QImage::Format_ARGB32_Premultiplied);
    patch.setDevicePixelRatio(dpr);
    patch.fill(Qt::transparent);
    {
        QPainter p(&patch);
        p.translate(offset - QPointF(device.topLeft()) / dpr);
        paintFace(p, eyesRect().toAlignedRect());
    }
    m_blinkShownDirectly = putWindowPixels(top->windowHandle(), patch, device.topLeft());
    return m_blinkShownDirectly;
}

// ---- frame animations of the drawn face

void IconView::startFrames()
{
    if (!m_frameTimer.isActive())
        m_frameTimer.start();
}

void IconView::advance(std::optional<Anim> &anim, double &value, double t)
{
    if (!anim)
        return;
    const double u = (t - anim->start) / anim->duration;
    if (u >= 1) {
        value = anim->to;
        anim.reset();
        return;
    }
    // A damped spring that overshoots the end value and settles.
    value = anim->from + (anim->to - anim->from) * (1 - std::cos(8.5 * u) * std::exp(-6.5 * u));
}

void IconView::stepFrame()
{
    const double t = now();
    advance(m_scaleAnim, m_scale, t);
    advance(m_badgeAnim, m_badgeScale, t);
    reshape();
    update();
    if (!m_scaleAnim && !m_badgeAnim)
        m_frameTimer.stop();
}

void IconView::paintEvent(QPaintEvent *event)
{
    if (m_liquid)
        return;
    // What the backing store holds from now on: whether its eyes are closed.
    if (m_scale != 1 || event->region().intersects(eyesRect().toAlignedRect()))
        m_storeBlinking = m_blinking;
    QPainter p(this);
    paintFace(p, event->rect());
}

void IconView::paintFace(QPainter &p, const QRect &dirty) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_scale != 1) {
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(m_scale, m_scale);
        p.translate(-c);
    }
    const QString hex = hexOf(m_bodyColor);
    const QRectF body(kBodyOrigin, kBodyOrigin, kBodySide, kBodySide);
    paintFaceBody(p, body, 17 * kBodySide / 60, m_bodyColor, isLight(hex),
                  ShadowStyle{QColor(0, 0, 0, 89), 6, QPointF(0, 2)});
    paintFaceFeatures(p, body, m_awake, m_blinking, inkFor(hex));
    // The badge, unless only the eyes are repainted (a blink). It pops up to about 1.25 times
    // its size.
    const double badgeReach = 11 * std::max(1.0, m_badgeScale) * 1.5 + 2;
    const QRectF badge(kBadgeCentre - QPointF(badgeReach, badgeReach), QSizeF(2 * badgeReach, 2 * badgeReach));
    if (m_count >= 1 && (m_scale != 1 || dirty.intersects(badge.toAlignedRect()))) {
        p.save();
        if (m_badgeScale != 1) {
            p.translate(kBadgeCentre);
            p.scale(m_badgeScale, m_badgeScale);
            p.translate(-kBadgeCentre);
        }
        paintBadge(p, kBadgeCentre, 22, badgeText(m_count));
        p.restore();
    }
}

QImage IconView::drawnPicture(qreal dpr) const
{
    const QSize device = (QSizeF(size()) * dpr).toSize();
    QImage picture(device, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    paintFace(p, rect());
    return picture;
}

QRegion IconView::drawnShape() const
{
    return shapeOf(drawnPicture(1));
}

QRegion IconView::shapeOf(const QImage &picture)
{
    // Drawn whole at the present state and cut where the face covers at least half a pixel:
    // rounder than an outline turned into whole pixels, and the shadow, far fainter, stays out
    // (without a compositor it would show as black).
    QRegion shape;
    const int w = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < w;) {
            while (x < w && qAlpha(line[x]) < 128)
                ++x;
            const int start = x;
            while (x < w && qAlpha(line[x]) >= 128)
                ++x;
            if (x > start)
                shape += QRect(start, y, x - start, 1);
        }
    }
    return shape;
}

void IconView::reshape()
{
    if (!m_cut)
        return;
    // Only a change of size or badge changes the outline: colours, the eyes and the window's
    // place do not.
    const bool badge = m_count >= 1;
    const ShapeState state{size(), m_scale, badge ? m_badgeScale : 0, badge};
    if (m_cutFor == state)
        return;
    m_cutFor = state;
    // The view fills its window.
    QWidget *top = window();
    const QPoint offset = mapTo(top, QPoint(0, 0));
    const QImage picture = drawnPicture(1);
    const QRegion shape = shapeOf(picture).translated(offset);
    // A pixel that comes into the cut shows what the window last held there (nothing at first:
    // black without a compositor) until the repaint, a frame later. Where the cut grows, the
    // face goes into the window straight behind the new cut, in the same write, so that the
    // display server has the picture before it shows the new cut. (Put before the cut, pixels
    // outside the old cut would be lost.) Where it only shrinks, the face there already is.
    const QRegion before = top->mask();
    QWindow *handle = top->windowHandle();
    const bool grows = !before.isEmpty() && !(shape - before).isEmpty();
    const bool shown = !m_liquid && top->isVisible() && handle && handle->isExposed();
    const bool put = grows && shown && canPutWindowPixels(handle);
    // A window manager's frame takes the new outline in the same write too: where the outline
    // shrinks, the frame's own pixels would show black until the manager cut it.
    const unsigned frame = shown && !before.isEmpty() ? frameAround(handle) : 0;
    top->setMask(shape);
    shapeFrameLikeWindow(handle, frame);
    if (put) {
        const qreal dpr = top->devicePixelRatioF();
        putWindowPixels(handle, dpr == 1 ? picture : drawnPicture(dpr), (QPointF(offset) * dpr).toPoint());
    }
}

void IconView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_liquid)
        return;
    // Asked once per show (it asks the display server), as the board window does.
    const bool cut = QGuiApplication::platformName() == QLatin1String("xcb") && !compositingManagerRunning();
    if (cut != m_cut) {
        m_cut = cut;
        m_cutFor.reset();
        if (!cut)
            window()->clearMask();
    }
    reshape();
}

void IconView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_liquidView)
        m_liquidView->setGeometry(rect());
    reshape();
}

// ---- pressing, dragging, releasing

void IconView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // A press within the half second after a drop: the grown panel stays grown for now;
    // the shrink (and its announcement) follows this press.
    if (m_shrinkTimer.isActive()) {
        m_shrinkTimer.stop();
        m_shrinkOwed = true;
    }
    m_pressed = true;
    m_startMouse = event->globalPosition();
    const QRectF frame = window()->geometry();
    m_startOrigin = frame.topLeft();
    m_startCenterX = frame.center().x();
    m_flingVX = 0;
    m_flingLast = m_startMouse;
    m_flingTime = now();
    m_moved = false;
    m_lastMouse = m_startMouse;
    m_lastTime = now();
    if (m_liquid)
        m_liquid->setSquish(0.93);
}

void IconView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF p = event->globalPosition();
    const QPointF d = p - m_startMouse;
    QWidget *panel = window();
    if (!m_moved) {
        if (!crossesDragThreshold(d))
            return;
        m_moved = true;
        if (m_move.isRunning()) {
            // Still gliding from the last drop: stop where it is and follow the pointer from there.
            stopMove();
            m_startOrigin = QPointF(panel->geometry().topLeft()) - d;
        }
        if (m_liquid) {
            if (!m_expanded) {
                m_expanded = true;
                const QPointF c = QRectF(panel->geometry()).center();
                setPanelFrame(QRectF(c.x() - kGrownSize / 2, c.y() - kGrownSize / 2, kGrownSize,
                                     kGrownSize));
                const double grow = (kGrownSize - kIconSize) / 2;
                m_startOrigin -= QPointF(grow, grow);
            }
            m_liquid->setSquish(1.05);
        } else {
            m_scaleAnim = Anim{m_scale, 1.06, now(), 0.35};
            startFrames();
        }
        emit dragStarted();
    }
    const double t = now();
    m_flingVX = smoothFling(m_flingVX, p.x() - m_flingLast.x(), t - m_flingTime);
    m_flingLast = p;
    m_flingTime = t;
    setPanelFrame(QRectF(m_startOrigin + d, QSizeF(panel->geometry().size())));
    trail(p);
    emit dragMoved();
}

void IconView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_liquid)
        m_liquid->setSquish(1);
    if (!m_moved) {
        emit clicked();
        if (m_shrinkOwed) {
            m_shrinkOwed = false;
            m_shrinkTimer.start();
        }
        return;
    }
    m_moved = false;
    emit dropped();
    if (m_liquid) {
        m_settleTimer.stop();
        settle();
        m_liquid->setSquish(0.9);
        QTimer::singleShot(kSettleMs, this, [this] {
            if (m_liquid)
                m_liquid->setSquish(1);
        });
        m_shrinkOwed = false;
        snap();
        m_shrinkTimer.start();
    } else {
        m_scaleAnim = Anim{m_scale, 1, now(), 0.6};
        startFrames();
        m_movedOnArrival = true;
        snap();
    }
}

void IconView::trail(QPointF p)
{
    if (!m_liquid)
        return;
    const double t = now();
    const double dt = t - m_lastTime;
    const QPointF prev = m_lastMouse;
    m_lastMouse = p;
    m_lastTime = t;
    if (!m_liquidMotion)
        return;
    const std::optional<Trail> sample = trailSample(prev, p, dt);
    if (!sample)
        return;
    m_liquid->setLag(sample->lag);
    m_liquid->setSpeed(sample->speed);
    m_liquid->setAngle(sample->angle);
    if (!m_liquid->moving())
        m_liquid->setMoving(true);
    m_settleTimer.start();
}

// ---- placing the window

QRectF IconView::visibleFrame() const
{
    QScreen *screen = window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

void IconView::snap()
{
    const QRectF f = visibleFrame();
    if (f.isEmpty()) {
        m_flingVX = 0;
        if (m_movedOnArrival) {
            m_movedOnArrival = false;
            emit moved();
        }
        return;
    }
    const QPointF c0 = QRectF(window()->geometry()).center();
    const Edge edge = snapEdge(f, c0.x(), m_startCenterX, m_flingVX);
    m_flingVX = 0;
    moveCentreTo(snapCentre(f, edge, c0.y()), false);
}

void IconView::switchSide()
{
    const QRectF f = visibleFrame();
    if (f.isEmpty())
        return;
    const QRectF frame = window()->geometry();
    const double x = otherSideCentreX(f, frame.center().x(), frame.width());
    m_movedOnArrival = true;
    moveCentreTo(QPointF(x, frame.center().y()), true);
}

void IconView::finishMove()
{
    if (m_shrinkTimer.isActive()) {
        // The liquid face's move after a drop ends with its shrink, which finishes the glide.
        m_shrinkTimer.stop();
        m_shrinkOwed = false;
        shrinkBack();
    } else if (m_move.isRunning()) {
        m_move.finish();
    }
}

void IconView::moveCentreTo(QPointF centre, bool setsStart)
{
    const QPointF c0 = QRectF(window()->geometry()).center();
    m_arrivalSetsStart = setsStart;
    if (!m_move.isRunning()) {
        m_move.jumpTo(m_moveX, c0.x());
        m_move.jumpTo(m_moveY, c0.y());
    }
    m_move.animateTo(m_moveX, centre.x(), kGlideSpring);
    m_move.animateTo(m_moveY, centre.y(), kGlideSpring);
    if (!m_move.isRunning()) {
        // Already there.
        placeCentre(centre);
        arrived();
    }
}

void IconView::arrived()
{
    if (m_arrivalSetsStart)
        m_startCenterX = QRectF(window()->geometry()).center().x();
    const bool announce = m_movedOnArrival;
    m_movedOnArrival = m_arrivalSetsStart = false;
    if (announce)
        emit moved();
}

void IconView::stopMove()
{
    m_movedOnArrival = m_arrivalSetsStart = false;
    m_move.stop();
}

void IconView::placeCentre(QPointF centre)
{
    const QSizeF size = window()->geometry().size();
    setPanelFrame(QRectF(QPointF(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size));
}

void IconView::setPanelFrame(const QRectF &frame)
{
    // The window's own area (without any decoration), in whole pixels.
    window()->setGeometry(QRect(QPoint(int(std::lround(frame.x())), int(std::lround(frame.y()))),
                                QSize(int(std::lround(frame.width())), int(std::lround(frame.height())))));
}

void IconView::shrinkBack()
{
    if (m_move.isRunning())
        m_move.finish();
    if (m_expanded) {
        m_expanded = false;
        const QPointF c = QRectF(window()->geometry()).center();
        setPanelFrame(QRectF(c.x() - kIconSize / 2, c.y() - kIconSize / 2, kIconSize, kIconSize));
    }
    emit moved();
}

} // namespace corkle
