/*
 * Draws two animated cards over a board from the assistant's state: one while an action works, one
 * for its result. Change signals lead to onWorking and onFlash, which copy the state into m_action
 * and m_flash and send a spring towards 1 or 0. Painting reads these copies, the spring values and
 * a clock, so a card can still be drawn while it leaves; onStepped drops the copy once its spring
 * has come to rest near 0. Widget visibility and the frame timer are derived from the same copies
 * by syncVisibility and syncTimer. A working action takes precedence over a result.
 */
#include "aipanel/AIWorkingOverlay.h"

#include "aipanel/AIBadge.h"
#include "aipanel/AIPanelEnv.h"
#include "aipanel/AISymbols.h"
#include "face/SoftShadow.h"
#include "ui/Spring.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <numbers>

namespace corkle {

namespace {

constexpr SpringParams kWorkingSpring{0.42, 0.78};
constexpr SpringParams kFlashSpring{0.42, 0.72};
// Seconds the result card's entrance lasts. It sets the pace of the pop and the sparkles, caps a
// card's age in onFlash and tells syncTimer when to stop.
constexpr double kEntrance = 0.75;
constexpr double kPi = std::numbers::pi;

const std::array<QColor, 6> kPalette = {QColor(0x9C, 0xD3, 0xF5), QColor(0x7E, 0xE0, 0xA1),
                                        QColor(0xF5, 0xC8, 0x4C), QColor(0xF2, 0xA0, 0xC8),
                                        QColor(0xB9, 0xA3, 0xF5), QColor(0xFF, 0xFF, 0xFF)};
// paintFlash indexes this directly with 0 to 7, so it needs an entry for each of the eight
// sparkles there.
const std::array<QColor, 8> kSparkles = {QColor(0x9C, 0xD3, 0xF5), QColor(0x7E, 0xE0, 0xA1),
                                         QColor(0xF5, 0xC8, 0x4C), QColor(0xF2, 0xA0, 0xC8),
                                         QColor(0xB9, 0xA3, 0xF5), QColor(0xFF, 0xFF, 0xFF),
                                         QColor(0x7E, 0xE0, 0xA1), QColor(0xF5, 0xC8, 0x4C)};
const QColor kGlow(0x9C, 0xD3, 0xF5);
const QColor kOkGreen(0x7E, 0xE0, 0xA1);
const QColor kWarnYellow(0xF5, 0xC8, 0x4C);

// Room around a card for its shadow.
constexpr int kShadowRoom = 32;

// Used both for measuring in workingCardSize and for drawing in paintWorking; the two must agree
// or the label no longer fits its card.
QFont labelFont()
{
    return aiLook::font(14, QFont::DemiBold);
}

QFont flashFont()
{
    return aiLook::font(13, QFont::DemiBold);
}

QRectF centred(const QRectF &area, QSizeF size)
{
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                  size.width(), size.height());
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

// Also the colour of the mark inside the result card's icon, which makes the mark look like a hole
// showing the card.
QColor AIWorkingOverlay::cardFill()
{
    static const QColor fill(0x1E, 0x2A, 0x27);
    return fill;
}

AIWorkingOverlay::AIWorkingOverlay(CorkleAI &ai, QWidget *parent) : QWidget(parent), m_ai(ai)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_springs = new SpringAnimator(this);
    m_workChannel = m_springs->addChannel(0, 0.002);
    m_flashChannel = m_springs->addChannel(0, 0.002);
    connect(m_springs, &SpringAnimator::stepped, this, &AIWorkingOverlay::onStepped);
    m_frames.setInterval(16);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        QRect dirty = workingCardRect().united(flashCardRect());
        update(dirty.adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom));
        // The end of a result card's entrance sends no signal, so each frame checks whether the
        // timer is still needed.
        syncTimer();
    });
    connect(&ai, &CorkleAI::workingActionChanged, this, &AIWorkingOverlay::onWorking);
    connect(&ai, &CorkleAI::flashChanged, this, &AIWorkingOverlay::onFlash);
    // Picks up an action or result that was there before the signals were connected. The springs
    // and channels must exist by now, as both handlers use them.
    onWorking();
    onFlash();
}

AIWorkingOverlay::~AIWorkingOverlay() = default;

bool AIWorkingOverlay::blocking() const
{
    // Asks the assistant and not m_action, so this turns false as soon as the action ends, while
    // the card is still fading. onWorking lets clicks through at that same point.
    return m_ai.workingAction().has_value();
}

double AIWorkingOverlay::workingShown() const
{
    return m_springs->value(m_workChannel);
}

double AIWorkingOverlay::flashShown() const
{
    return m_springs->value(m_flashChannel);
}

bool AIWorkingOverlay::springRunning() const
{
    return m_springs->isRunning();
}

void AIWorkingOverlay::finishTransitions()
{
    m_springs->finish();
}

void AIWorkingOverlay::onWorking()
{
    const auto &action = m_ai.workingAction();
    setAttribute(Qt::WA_TransparentForMouseEvents, !action.has_value());
    if (action) {
        // m_action may still hold the previous action while its card leaves. Another action has
        // another label and perhaps another card width, so the old background is dropped.
        if (m_action != action)
            m_workingBack = QPixmap();
        m_action = action;
        m_springs->animateTo(m_workChannel, 1, kWorkingSpring);
    } else {
        m_springs->animateTo(m_workChannel, 0, kWorkingSpring);
    }
    // A result card waits while a working card is up.
    onFlash();
}

void AIWorkingOverlay::onFlash()
{
    const auto &flash = m_ai.flash();
    if (flash && !m_ai.workingAction()) {
        // onWorking calls this method too, so the same result can arrive repeatedly; its pop must
        // not start again each time.
        if (m_flash != flash) {
            m_flash = flash;
            m_flashBack = QPixmap();
            // The pop restarts from the card's making, so a new card pops again.
            const double age = std::max<qint64>(0, flash->start.msecsTo(QDateTime::currentDateTime())) / 1000.0;
            // Carries the card's age from wall-clock time over to the monotonic clock. With the
            // clock at 100.0, a card made 0.2 s ago gets 99.8 and continues its pop from there;
            // one made 10 s ago gets 99.25, so its entrance is already over. A start time in the
            // future counts as age 0.
            m_flashArrived = aiLook::clockSeconds() - std::min(age, kEntrance);
        }
        // Outside the test above, so that a card already on its way out comes back when the same
        // result applies again.
        m_springs->animateTo(m_flashChannel, 1, kFlashSpring);
    } else {
        m_springs->animateTo(m_flashChannel, 0, kFlashSpring);
    }
    // Visibility comes first, because syncTimer starts frames only for a visible widget.
    syncVisibility();
    syncTimer();
    update();
}

void AIWorkingOverlay::onStepped()
{
    // Gone cards are forgotten once their departure is over.
    if (!m_ai.workingAction() && !m_springs->isMoving(m_workChannel) && workingShown() <= 0.002)
        m_action.reset();
    // A result pushed aside by a new action is forgotten as well, though the assistant may still
    // hold it; onFlash then takes it up afresh when the action ends. The isMoving test matters
    // because a departing spring can swing past 0 before it settles.
    if ((!m_ai.flash() || m_ai.workingAction()) && !m_springs->isMoving(m_flashChannel)
        && flashShown() <= 0.002)
        m_flash.reset();
    // The dim layer covers everything while it fades; otherwise only the cards change.
    if (m_springs->isMoving(m_workChannel))
        update();
    else
        update(workingCardRect().united(flashCardRect()).adjusted(-kShadowRoom, -kShadowRoom,
                                                                  kShadowRoom, kShadowRoom));
    syncVisibility();
    syncTimer();
}

void AIWorkingOverlay::syncVisibility()
{
    // A running spring keeps the widget shown too. The comparison uses isHidden(), the widget's
    // own flag, since isVisible() is also false while the surrounding window is hidden.
    const bool any = m_action.has_value() || m_flash.has_value() || m_springs->isRunning();
    if (any == isHidden())
        setVisible(any);
}

void AIWorkingOverlay::syncTimer()
{
    // m_action outlives the action itself, so the working card keeps moving while it fades. The
    // extra 0.05 s for a result is about three frames of 16 ms, which lets the finished entrance
    // be painted before the timer stops.
    const bool working = m_action.has_value();
    const bool entering = m_flash.has_value()
                          && aiLook::clockSeconds() - m_flashArrived < kEntrance + 0.05;
    const bool run = isVisible() && (working || entering);
    if (run && !m_frames.isActive())
        m_frames.start();
    else if (!run && m_frames.isActive())
        m_frames.stop();
}

void AIWorkingOverlay::hideEvent(QHideEvent *)
{
    m_frames.stop();
}

void AIWorkingOverlay::showEvent(QShowEvent *)
{
    // Motion depends on the clock and not on counted frames, so the cards resume at the right
    // phase after being hidden.
    syncTimer();
}

void AIWorkingOverlay::resizeEvent(QResizeEvent *)
{
    update();
}

// --- Geometry ------------------------------------------------------------------------------

QSizeF AIWorkingOverlay::workingCardSize() const
{
    const QFontMetricsF fm(labelFont());
    const QString text = m_action ? aiWorkingText(*m_action) : QString();
    const double labelWidth = fm.horizontalAdvance(text) + 20;
    // The widest of emblem, label (with 20 for its dots) and progress bar, plus 30 on each side: a
    // text 100 wide needs 120, the bar's 150 wins and the card is 210 wide. The height stacks
    // margin, emblem, gap, label, gap, bar and margin. paintWorking repeats these numbers, so
    // change both together.
    const double content = std::max({112.0, labelWidth, 150.0});
    return {std::ceil(content + 60), std::ceil(22 + 92 + 12 + fm.height() + 12 + 4 + 22)};
}

QSizeF AIWorkingOverlay::flashTextSize() const
{
    if (!m_flash)
        return {};
    const QFontMetricsF fm(flashFont());
    // Wraps at 240 with practically unlimited height. A word that cannot be broken may measure
    // wider, hence the cap below.
    const QRectF r = fm.boundingRect(QRectF(0, 0, 240, 1e6), Qt::TextWordWrap | Qt::AlignLeft, m_flash->text);
    return {std::min(240.0, std::ceil(r.width())), std::ceil(r.height())};
}

QSizeF AIWorkingOverlay::flashCardSize() const
{
    const QSizeF text = flashTextSize();
    // Margin, icon column of 34, gap, text and margin: a text of 120 by 17 gives a card of 206 by
    // 62.
    return {std::ceil(20 + 34 + 12 + text.width() + 20), std::ceil(14 + std::max(34.0, text.height()) + 14)};
}

QRect AIWorkingOverlay::workingCardRect() const
{
    if (!m_action)
        return {};
    // toAlignedRect rounds outwards, so fractional card edges still fall inside the area that gets
    // repainted.
    return centred(QRectF(rect()), workingCardSize()).toAlignedRect();
}

QRect AIWorkingOverlay::flashCardRect() const
{
    if (!m_flash)
        return {};
    return centred(QRectF(rect()), flashCardSize()).toAlignedRect();
}

const QPixmap &AIWorkingOverlay::background(QPixmap &cache, QSizeF size, double radius, double opacity,
                                            double shadowRadius, double shadowDy, double shadowAlpha,
                                            qreal dpr) const
{
    const QSizeF full(size.width() + 2 * kShadowRoom, size.height() + 2 * kShadowRoom);
    const QSize pixels = (full * dpr).toSize();
    // Only size and pixel ratio decide whether the cache is reused; radius, opacity and shadow
    // values are not compared. Each card therefore has its own cache and passes fixed styling for
    // a given size. A card of 210 by 181 at ratio 2 takes 548 by 490 pixels, shadow room included.
    if (!cache.isNull() && cache.size() == pixels && cache.devicePixelRatio() == dpr)
        return cache;
    cache = QPixmap(pixels);
    cache.setDevicePixelRatio(dpr);
    cache.fill(Qt::transparent);
    QPainter p(&cache);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(kShadowRoom, kShadowRoom, size.width(), size.height());
    QColor shadow(Qt::black);
    shadow.setAlphaF(float(shadowAlpha));
    // The bounds are one unit larger than the card because half of the border's width lies outside
    // its outline.
    drawWithShadow(p, card.adjusted(-1, -1, 1, 1), ShadowStyle{shadow, shadowRadius, QPointF(0, shadowDy)},
                   [&](QPainter &q) {
                       q.setRenderHint(QPainter::Antialiasing);
                       QPainterPath shape;
                       shape.addRoundedRect(card, radius, radius);
                       q.fillPath(shape, aiLook::faded(cardFill(), opacity));
                       q.setPen(QPen(QColor(255, 255, 255, 36), 1));
                       q.drawPath(shape);
                   });
    return cache;
}

// --- Painting ------------------------------------------------------------------------------

void AIWorkingOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAt(p, aiLook::clockSeconds());
}

void AIWorkingOverlay::paintAt(QPainter &p, double now)
{
    p.setRenderHint(QPainter::Antialiasing);
    // One card at a time: a result is not drawn until the working card has left completely.
    if (m_action)
        paintWorking(p, now);
    else if (m_flash)
        paintFlash(p, now);
}

void AIWorkingOverlay::paintWorking(QPainter &p, double t)
{
    const double shown = workingShown();
    // Opacity is clamped, but the scale below uses the raw spring value so that overshoot shows:
    // at 1.05 the card is drawn at 1.01 of its size.
    const double opacity = clamp01(shown);
    if (opacity <= 0)
        return;
    p.save();
    p.setOpacity(opacity);
    // Filled before the scaling is applied, so the dimming reaches the widget's edges at any stage
    // of the arrival.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.34 * 255))));

    const QSizeF size = workingCardSize();
    const QRectF card = centred(QRectF(rect()), size);
    const double scale = 0.8 + 0.2 * shown;
    p.translate(card.center());
    p.scale(scale, scale);
    p.translate(-card.center());
    const QPixmap &back = background(m_workingBack, size, 24, 0.92, 22, 8, 0.35, p.device()->devicePixelRatioF());
    p.drawPixmap(QPointF(card.left() - kShadowRoom, card.top() - kShadowRoom), back);

    // Emblem, 112 × 92, centred at the top.
    const QPointF c(card.center().x(), card.top() + 22 + 46);
    {
        // The glow is drawn once and only scaled afterwards.
        const qreal dpr = p.device()->devicePixelRatioF();
        if (m_glow.isNull() || m_glow.devicePixelRatio() != dpr) {
            m_glow = QPixmap(QSize(104, 104) * dpr);
            m_glow.setDevicePixelRatio(dpr);
            m_glow.fill(Qt::transparent);
            QPainter g(&m_glow);
            g.setRenderHint(QPainter::Antialiasing);
            QRadialGradient gradient(QPointF(52, 52), 52);
            QColor inner = kGlow;
            inner.setAlphaF(0.55f);
            QColor outer = kGlow;
            outer.setAlphaF(0);
            gradient.setColorAt(0, inner);
            gradient.setColorAt(2.0 / 52, inner);
            gradient.setColorAt(1, outer);
            g.setPen(Qt::NoPen);
            g.setBrush(gradient);
            g.drawEllipse(QRectF(0, 0, 104, 104));
        }
        p.save();
        p.translate(c);
        const double glow = 1 + 0.14 * std::sin(2.6 * t);
        p.scale(glow, glow);
        p.drawPixmap(QPointF(-52, -52), m_glow);
        p.restore();
    }
    for (int i = 0; i < 6; ++i) {
        // Six squares, 60 degrees apart, circle the emblem in about 3.7 s on a flattened path
        // while their distance breathes between 34 and 42. Even at their farthest, corners
        // included, they stay inside the 112 by 92 emblem area. Each square turns twice per round.
        const double a = 1.7 * t + i * kPi / 3;
        const double r = 38 + 4 * std::sin(2 * t + i);
        p.save();
        p.translate(c + QPointF(r * std::cos(a), 0.72 * r * std::sin(a)));
        p.rotate(2 * a * 180 / kPi);
        // setOpacity replaces the current value instead of multiplying it, so the card's own fade
        // has to be included here.
        p.setOpacity(opacity * (0.55 + 0.45 * std::abs(std::sin(a + 1.2))));
        p.setPen(Qt::NoPen);
        p.setBrush(kPalette[size_t(i) % kPalette.size()]);
        p.drawRoundedRect(QRectF(-4.5, -4.5, 9, 9), 2.5, 2.5);
        p.restore();
    }
    {
        p.save();
        p.translate(c);
        p.rotate(9 * std::sin(2.2 * t));
        const double pulse = 1 + 0.1 * std::sin(4.4 * t);
        p.scale(pulse, pulse);
        const double box = aiSymbolBox(28);
        drawAISymbol(p, AISymbol::Sparkles, QRectF(-box / 2, -box / 2, box, box), Qt::white);
        p.restore();
    }

    // Label with its dots in a fixed 20-wide frame, so the text does not move.
    const QString text = aiWorkingText(*m_action);
    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const double labelWidth = fm.horizontalAdvance(text) + 20;
    const double labelTop = card.top() + 22 + 92 + 12;
    const double labelLeft = card.center().x() - labelWidth / 2;
    // Steps through 0 to 3 dots, 2.6 steps a second: at t = 1.0 the floor is 2, giving two dots.
    // Adding 4 before the last remainder keeps the count in range for a negative t as well.
    const int dots = int(std::fmod(std::floor(2.6 * t), 4.0) + 4) % 4;
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(labelLeft, labelTop, labelWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               text + QString(dots, QLatin1Char('.')));

    // Progress bar with its sweeping highlight.
    const double barTop = labelTop + fm.height() + 12;
    const QRectF bar(card.center().x() - 75, barTop, 150, 4);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, 2, 2);
    p.save();
    p.setClipPath(capsule);
    p.fillPath(capsule, QColor(255, 255, 255, 36));
    const double f = 0.7 * t - std::floor(0.7 * t);
    const double w = bar.width();
    // As f goes from 0 to 1, the left edge moves from 67.5 before the 150 wide bar to its right
    // end. The highlight is outside the clip at both extremes, so its jump back is not seen.
    const QRectF sweep(bar.left() + f * 1.45 * w - 0.45 * w, bar.top(), 0.45 * w, bar.height());
    QLinearGradient gradient(sweep.topLeft(), sweep.topRight());
    QColor clear = kGlow;
    clear.setAlphaF(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, kGlow);
    gradient.setColorAt(1, clear);
    QPainterPath highlight;
    highlight.addRoundedRect(sweep, 2, 2);
    p.fillPath(highlight, gradient);
    p.restore();
    p.restore();
}

void AIWorkingOverlay::paintFlash(QPainter &p, double now)
{
    const double shown = flashShown();
    const double opacity = clamp01(shown);
    if (opacity <= 0)
        return;
    const double e = std::max(0.0, now - m_flashArrived);
    const double prog = clamp01(e / kEntrance);
    const bool ok = m_flash->ok;
    const double q = prog - 1;
    // Success overshoots: the curve starts at 0, peaks near 1.1 at prog 0.58 and settles at 1. A
    // failure eases out without overshoot and is at 0.875 halfway through.
    const double pop = ok ? 1 + 2.70158 * q * q * q + 1.70158 * q * q : 1 - std::pow(1 - prog, 3);

    p.save();
    p.setOpacity(opacity);
    const QSizeF size = flashCardSize();
    const QRectF card = centred(QRectF(rect()), size);
    const double scale = 0.7 + 0.3 * shown;
    p.translate(card.center());
    p.scale(scale, scale);
    p.translate(-card.center());
    const QPixmap &back = background(m_flashBack, size, size.height() / 2, 0.94, 16, 6, 0.3,
                                     p.device()->devicePixelRatioF());
    p.drawPixmap(QPointF(card.left() - kShadowRoom, card.top() - kShadowRoom), back);

    const QPointF c(card.left() + 20 + 17, card.center().y());
    if (ok) {
        // The sparkles fly from 14 to 44 units out, fast at first: halfway through the entrance
        // they are already at 40.25. They shrink and fade meanwhile, reaching zero opacity at the
        // end, so none is left standing when the frames stop.
        const double d = 14 + 30 * (1 - std::pow(1 - prog, 3));
        for (int i = 0; i < 8; ++i) {
            const double b = 0.3 + i * kPi / 4;
            const double box = aiSymbolBox(9 + 2 * (i % 3)) * (0.6 + 0.8 * (1 - prog));
            p.save();
            p.setOpacity(opacity * (1 - prog));
            const QPointF at = c + QPointF(d * std::cos(b), d * std::sin(b));
            drawAISymbol(p, AISymbol::Sparkle, QRectF(at.x() - box / 2, at.y() - box / 2, box, box), kSparkles[size_t(i)]);
            p.restore();
        }
    }
    // At the peak of the pop the icon is about 32.9 wide, which still fits its 34 wide column.
    const double box = aiSymbolBox(26) * std::max(0.0, pop);
    // The card fill is passed as the mark's colour because a cut-out would also erase the card
    // behind the icon.
    drawAISymbol(p, ok ? AISymbol::CheckCircleFill : AISymbol::WarningFill,
                 QRectF(c.x() - box / 2, c.y() - box / 2, box, box), ok ? kOkGreen : kWarnYellow, 1.4,
                 cardFill());

    const QSizeF textSize = flashTextSize();
    p.setFont(flashFont());
    p.setPen(Qt::white);
    // The spare unit of width keeps a text measured at this very width from wrapping once more.
    p.drawText(QRectF(card.left() + 20 + 34 + 12, card.center().y() - textSize.height() / 2,
                      textSize.width() + 1, textSize.height()),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, m_flash->text);
    p.restore();
}

// --- Mouse: taken while the working card is up --------------------------------------------

void AIWorkingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps Qt from passing it on to the parent widget. While no action works,
    // the widget is transparent to the mouse and these handlers are not reached by clicks.
    event->accept();
}

void AIWorkingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void AIWorkingOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void AIWorkingOverlay::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void AIWorkingOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

} // namespace corkle
