/*
 * Dims a window, leaves a hole around the widget that the current tour step is about, and places a
 * card with the step's text and buttons beside it. Signals from TourState lead to showStep, which
 * fills the card and then calls resolve; that finds the target's rectangle, sends the hole there
 * by springs and places the card. Springs, the fade animation and the ring timer only change
 * values and request repaints, while the paint events read the values of the moment. Two opacities
 * are multiplied in the card and its buttons: the fade of the whole overlay and the fade of the
 * card at a step change. When the tour ends, m_running drops at once, but m_step stays until the
 * fade-out is over so that there is still something to paint.
 */
#include "tour/TourOverlay.h"

#include "aipanel/AIBadge.h"
#include "face/SoftShadow.h"
#include "ui/Fonts.h"
#include "ui/Spring.h"
#include "ui/ToolbarSymbols.h"
#include "ui/TourTargets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corkle {

namespace {

constexpr SpringParams kStepSpring{0.36, 0.82};
const QColor kAccent(0xF5, 0xC8, 0x4C);
const QColor kPink(0xF7, 0xA8, 0xC4);
const QColor kCardInk(0x1E, 0x2A, 0x27);

QColor white(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// The card's buttons: Skip (bare text), Back (light pill) and Next (accent pill). They paint
// themselves at the card's opacity.
class TourButton : public QAbstractButton
{
public:
    enum class Kind { Skip, Back, Next };

    TourButton(Kind kind, TourOverlay &overlay, QWidget *parent)
        : QAbstractButton(parent), m_kind(kind), m_overlay(overlay)
    {
        // A click on a button leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // Used for measuring and for painting alike, so a label fits the width that naturalWidth gave
    // it.
    PixelFont labelFont() const
    {
        switch (m_kind) {
        case Kind::Skip: return TourCard::font(12, QFont::Normal);
        case Kind::Back: return TourCard::font(12.5, QFont::DemiBold);
        case Kind::Next: return TourCard::font(12.5, QFont::Bold);
        }
        return TourCard::font(12, QFont::Normal);
    }
    // Label width plus the inner space of the kind.
    int naturalWidth() const
    {
        const double label = labelFont().advance(text());
        const double pad = m_kind == Kind::Back ? 12 : m_kind == Kind::Next ? 14 : 0;
        // Rounded up so the label is not cut: a Next label 60.3 wide gives 60.3 + 2 × 14 = 88.3,
        // so 89.
        return int(std::ceil(label + 2 * pad));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A child widget does not inherit the opacity of its parent's painter, so each button
        // works it out again. With the overlay at 1 and the card at 0.5, a disabled Back is
        // painted at 0.5 × 0.35 = 0.175.
        double opacity = m_overlay.fade() * m_overlay.cardOpacity();
        if (m_kind == Kind::Back && !isEnabled())
            opacity *= 0.35;
        if (isDown())
            opacity *= 0.7;
        p.setOpacity(opacity);
        const QRectF r = rect();
        QColor ink = Qt::white;
        if (m_kind == Kind::Skip) {
            ink = white(0.55);
        } else {
            QPainterPath pill;
            pill.addRoundedRect(r, 9, 9);
            p.fillPath(pill, m_kind == Kind::Next ? kAccent : white(0.1));
            if (m_kind == Kind::Next)
                ink = kCardInk;
        }
        p.setPen(ink);
        labelFont().draw(p, r, Qt::AlignCenter, text());
    }

private:
    Kind m_kind;
    TourOverlay &m_overlay;
};

// Two missing rectangles count as equal. The tolerance keeps rounding noise from passing for a
// moved target in resolve.
bool sameRect(const std::optional<QRectF> &a, const std::optional<QRectF> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return std::abs(a->x() - b->x()) < 0.01 && std::abs(a->y() - b->y()) < 0.01
           && std::abs(a->width() - b->width()) < 0.01 && std::abs(a->height() - b->height()) < 0.01;
}

// The card's shadow (black at 0.4, blur radius 24, 10 down), made once at half resolution for a
// card of kShadowRefH: its middle row is the same all along a straight edge, so it stretches to
// any card height. A blur this wide looks alike at half resolution.
constexpr double kShadowRefH = 120;
constexpr int kShadowPad = 48; // three sigmas and the offset
constexpr double kShadowScale = 0.5;

const QPixmap &cardShadow()
{
    // Built on the first paint and then kept. A pixmap needs the application object, so this must
    // not run during static initialisation.
    static QPixmap pixmap;
    if (!pixmap.isNull())
        return pixmap;
    const QSizeF logical(TourCard::kWidth + 2 * kShadowPad, kShadowRefH + 2 * kShadowPad);
    const QSize pixels = (logical * kShadowScale).toSize();
    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(kShadowScale, kShadowScale);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The shape is drawn 10 lower than the card will stand, so the offset is part of the
        // picture and paintShadow need not add it.
        p.drawRoundedRect(QRectF(kShadowPad, kShadowPad + 10, TourCard::kWidth, kShadowRefH), TourCard::kRadius,
                          TourCard::kRadius);
    }
    const int w = pixels.width(), h = pixels.height();
    std::vector<float> cover(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < w; ++x)
            cover[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(line[x])) / 255.0f;
    }
    // The value passed is 24 × 0.5 / 2 = 6 image pixels, or 12 at full size. Three times 12 plus
    // the offset of 10 is 46, which stays inside the pad of 48.
    blurCoverage(cover.data(), w, h, 24 * kShadowScale / 2);
    QImage shade(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(shade.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Full cover gives 0.4 × 255 = 102. Black has no colour part to multiply, so the value
            // is already valid in the premultiplied format.
            const int a = int(std::lround(std::clamp(cover[size_t(y) * size_t(w) + size_t(x)] * 0.4f, 0.0f, 1.0f) * 255));
            line[x] = qRgba(0, 0, 0, a);
        }
    }
    pixmap = QPixmap::fromImage(shade);
    return pixmap;
}

// Draws the shadow for a card at `card`, its middle stretched.
void paintShadow(QPainter &p, const QRectF &card)
{
    const QPixmap &shadow = cardShadow();
    // The numbers are cut = 48 + 10 + 60 = 118 and total = 216, which leaves 98 for the bottom
    // piece. A card 200 high gets a middle of 80, and 118 + 80 + 98 = 296 is its height plus both
    // pads.
    const double cut = kShadowPad + 10 + kShadowRefH / 2; // the uniform middle row, logical
    const double total = kShadowRefH + 2 * kShadowPad;
    const double left = card.left() - kShadowPad;
    const double width = card.width() + 2 * kShadowPad;
    const double top = card.top() - kShadowPad;
    const double bottomH = total - cut;
    const double middle = card.height() - kShadowRefH;
    // Turns logical heights into the half-size picture's coordinates. The middle piece takes 1 /
    // 0.5 = 2 logical units, which is one row of pixels.
    const auto source = [](double y0, double y1) {
        return QRectF(0, y0 * kShadowScale, (TourCard::kWidth + 2 * kShadowPad) * kShadowScale, (y1 - y0) * kShadowScale);
    };
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(left, top, width, cut), shadow, source(0, cut));
    if (middle > 0)
        p.drawPixmap(QRectF(left, top + cut, width, middle), shadow, source(cut, cut + 1 / kShadowScale));
    // For a card lower than 120 the middle is negative and counts as zero, so the two end pieces
    // still meet without a gap.
    p.drawPixmap(QRectF(left, top + cut + std::max(0.0, middle), width, bottomH), shadow, source(cut, total));
    p.restore();
}

} // namespace

// --- Placement ----------------------------------------------------------------------------------

QPointF TourPlacement::arrowTip(double cardHeight) const
{
    // Mirrors the arrow drawn in TourCard::paintEvent. A centred card has no arrow, so its result
    // is just a point on the top edge.
    switch (side) {
    case Side::Below: return {x + arrowX, y - kArrowH};
    case Side::Above: return {x + arrowX, y + cardHeight + kArrowH};
    case Side::Centred: break;
    }
    return {x + arrowX, y};
}

// cardSize holds the assumed height, which decides the side and the room kept free; cardHeight,
// when given, is the real height and only shifts the card once the side is known. The side
// therefore does not change with the length of a step's text.
TourPlacement placeTourCard(const std::optional<QRectF> &target, QSizeF overlay, QSizeF cardSize,
                            std::optional<double> cardHeight)
{
    using P = TourPlacement;
    const double W = overlay.width();
    const double H = overlay.height();
    const double cardW = cardSize.width();
    const double cardH = cardSize.height();
    const double realH = cardHeight.value_or(cardH);
    P out;
    if (!target) {
        out.side = P::Side::Centred;
        out.x = (W - cardW) / 2;
        out.y = (H - realH) / 2;
        out.arrowX = cardW / 2;
        return out;
    }
    const QRectF &r = *target;
    // Centred on the target, then held inside the margins. In an overlay too narrow for the card
    // the upper limit is raised to the margin, so the left edge stays in view.
    out.x = std::min(std::max(r.center().x() - cardW / 2, P::kMargin), std::max(W - cardW - P::kMargin, P::kMargin));
    // Follows the target's centre even when the card was pushed sideways, but stops short of the
    // rounded corners.
    out.arrowX = std::min(std::max(r.center().x() - out.x, P::kArrowInset), cardW - P::kArrowInset);
    const double roomBelow = H - r.bottom();
    const double roomAbove = r.top();
    // Below is preferred, and is also the choice when neither side has room. With an assumed
    // height of 200 each side needs 218: in an overlay 600 high, a target from 400 to 450 leaves
    // 150 below and 400 above, so the card goes above.
    const bool below = roomBelow >= cardH + 18 || roomAbove < cardH + 18;
    if (below) {
        out.side = P::Side::Below;
        // Without enough room the card slides up, over the target if need be. With a height of
        // 400, a card of 250, a target ending at 300 and a gap of 6, the arrow starts at
        // min(max(144, 6), 306) = 144.
        const double arrowTop = std::min(std::max(H - cardH - P::kGap, P::kGap), r.bottom() + P::kGap);
        out.y = arrowTop + P::kArrowH;
    } else {
        out.side = P::Side::Above;
        // The card and its arrow stand on the line h from the top: the arrow's point 6 over
        // the target, or lower when the assumed card would not fit above it.
        const double h = std::max(cardH, r.top() - P::kGap);
        // The bottom edge is the fixed one: a card taller than assumed grows upwards, and its
        // arrow still ends at h.
        out.y = h - P::kArrowH - realH;
    }
    return out;
}

// --- Targets ------------------------------------------------------------------------------------

std::optional<QRectF> resolveTourTarget(const QStringList &ids, const QWidget *overlay)
{
    if (!overlay)
        return std::nullopt;
    const QWidget *window = overlay->window();
    const double H = overlay->height();
    const TourTargets &targets = TourTargets::shared();
    // The ids are in order of preference: the first one with a usable widget wins.
    for (const QString &id : ids) {
        const QWidget *w = targets.target(id);
        // isVisibleTo ignores whether the window itself is on screen, so a target can be found
        // before the window is shown.
        if (!w || w->window() != window || !w->isVisibleTo(window))
            continue;
        // Both origins are mapped to the common window, since the overlay need not be an ancestor
        // of the target.
        const QPointF origin = w->mapTo(window, QPointF(0, 0)) - overlay->mapTo(window, QPointF(0, 0));
        const QRectF r(origin, QSizeF(w->size()));
        // A widget 4 or less in either direction, or lying wholly above or below the overlay, is
        // passed over for the next id. One of 100 × 30 at (20, 40) becomes 110 × 38 at (15, 36).
        if (r.width() > 4 && r.height() > 4 && r.bottom() > 0 && r.top() < H)
            return r.adjusted(-5, -4, 5, 4);
    }
    return std::nullopt;
}

// --- Card ---------------------------------------------------------------------------------------

PixelFont TourCard::font(double pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setWeight(weight);
    return PixelFont(f, pixels);
}

TourCard::TourCard(TourOverlay &overlay) : QWidget(&overlay), m_overlay(overlay)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    auto *skip = new TourButton(TourButton::Kind::Skip, overlay, this);
    skip->setText(QStringLiteral("Skip"));
    auto *back = new TourButton(TourButton::Kind::Back, overlay, this);
    back->setText(QStringLiteral("Back"));
    auto *next = new TourButton(TourButton::Kind::Next, overlay, this);
    next->setText(QStringLiteral("Next"));
    m_skip = skip;
    m_back = back;
    m_next = next;
    // The card is made inside the overlay's constructor, so only members initialised before it,
    // such as the tour reference, may be used here. The buttons change the tour alone; card and
    // overlay follow through its signals.
    TourState &tour = overlay.tour();
    connect(m_skip, &QAbstractButton::clicked, &overlay, [&tour] { tour.end(); });
    connect(m_back, &QAbstractButton::clicked, &overlay, [&tour] { tour.back(); });
    connect(m_next, &QAbstractButton::clicked, &overlay, [&tour] { tour.next(); });
}

void TourCard::setStep(const TourState::Step &step, int index, int count)
{
    m_icon = step.icon;
    m_title = step.title;
    m_text = step.text;
    m_index = index;
    // The last step hides Skip, and syncShortcuts takes Escape away with it. For index 1 of 5 the
    // counter reads "2 OF 5".
    m_last = count == index + 1;
    m_counter = QStringLiteral("%1 OF %2").arg(index + 1).arg(count);
    m_skip->setVisible(!m_last);
    m_back->setEnabled(index > 0);
    // Set before layoutContent, which sizes the button from its label.
    m_next->setText(m_last ? QStringLiteral("Start using Corkle") : QStringLiteral("Next"));
    layoutContent();
    update();
}

void TourCard::layoutContent()
{
    const double inner = kWidth - 2 * kPadding;
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    // These fonts, flags and widths must match those in paintEvent, or the wrapped text will not
    // fill the heights measured here.
    m_counterH = font(10, QFont::Bold).height();
    m_titleH = font(16, QFont::Bold).size(m_title, flags, inner).height();
    m_textH = font(12.5, QFont::Normal).size(m_text, flags, inner).height();
    // The sum follows the painting order: tile, counter, title, text, each followed by the
    // spacing, then 4 more above the buttons.
    const double rowTop = kPadding + 44 + kSpacing + m_counterH + kSpacing + m_titleH + kSpacing + m_textH + kSpacing + 4;
    m_height = std::ceil(rowTop + 28 + kPadding);

    // The button row: Skip at the left, Back and Next at the right, 8 apart.
    const int top = kRoom + int(std::lround(rowTop));
    const int right = kRoom + int(kWidth - kPadding);
    auto *next = static_cast<TourButton *>(m_next);
    auto *back = static_cast<TourButton *>(m_back);
    auto *skip = static_cast<TourButton *>(m_skip);
    // The buttons are laid out from the right edge, so a wider Next label pushes Back to the left.
    const int nextW = next->naturalWidth();
    const int backW = back->naturalWidth();
    next->setGeometry(right - nextW, top, nextW, 28);
    back->setGeometry(right - nextW - 8 - backW, top, backW, 28);
    skip->setGeometry(kRoom + int(kPadding), top, skip->naturalWidth(), 28);
    // The widget is larger than the visible card by kRoom on each side, which gives the shadow and
    // the arrow space to be painted.
    resize(int(kWidth) + 2 * kRoom, int(m_height) + 2 * kRoom);
}

QRectF TourCard::cardRect() const
{
    return QRectF(kRoom, kRoom, kWidth, m_height);
}

void TourCard::place(QPointF topLeft, TourPlacement::Side side, double arrowX)
{
    m_side = side;
    m_arrowX = arrowX;
    // The point given is the card's own corner, so the surrounding room is taken off again. Whole
    // pixels keep the widget on the grid.
    move(int(std::lround(topLeft.x())) - kRoom, int(std::lround(topLeft.y())) - kRoom);
    update();
}

void TourCard::paintEvent(QPaintEvent *event)
{
    const double opacity = m_overlay.fade() * m_overlay.cardOpacity();
    if (opacity <= 0.001)
        return;
    // A ring frame next to the card repaints only a strip of it: draw only what lies there.
    const QRectF dirty = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    const QRectF card = cardRect();
    paintShadow(p, card);
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    QColor fill = kCardInk;
    fill.setAlphaF(0.97f);
    p.fillPath(shape, fill);
    p.setPen(QPen(white(0.14), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    // The arrow: pointing up over the card, or down under it.
    if (m_side != TourPlacement::Side::Centred) {
        // m_arrowX is measured from the card's left edge, not from the widget's.
        const double ax = card.left() + m_arrowX;
        const double w2 = TourPlacement::kArrowW / 2;
        QPainterPath arrow;
        if (m_side == TourPlacement::Side::Below) {
            arrow.moveTo(ax, card.top() - TourPlacement::kArrowH);
            arrow.lineTo(ax + w2, card.top());
            arrow.lineTo(ax - w2, card.top());
        } else {
            arrow.moveTo(ax, card.bottom() + TourPlacement::kArrowH);
            arrow.lineTo(ax - w2, card.bottom());
            arrow.lineTo(ax + w2, card.bottom());
        }
        arrow.closeSubpath();
        // The arrow is a separate shape filled after the outline, so it is not part of the card's
        // border.
        if (arrow.boundingRect().intersects(dirty))
            p.fillPath(arrow, kCardInk);
    }

    // Icon tile.
    double y = card.top() + kPadding;
    const double left = card.left() + kPadding;
    const double inner = kWidth - 2 * kPadding;
    const QRectF tile(left, y, 44, 44);
    if (tile.intersects(dirty)) {
        QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
        gradient.setColorAt(0, kAccent);
        gradient.setColorAt(1, kPink);
        QPainterPath tilePath;
        tilePath.addRoundedRect(tile, 14, 14);
        p.fillPath(tilePath, gradient);
        // The click step shows the select tool's pointer.
        const bool pointer = m_icon == QLatin1String("cursorarrow.click.2");
        toolbar::paintSymbol(p, QRectF(tile.center() - QPointF(10, 10), QSizeF(20, 20)),
                             pointer ? QStringLiteral("cursorarrow") : m_icon, kCardInk);
    }
    y += 44 + kSpacing;

    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    // y moves on even when a block lies outside the exposed strip; otherwise the blocks after it
    // would be painted too high. The calls must keep the order used in layoutContent.
    const auto text = [&](double height, const PixelFont &font, const QColor &ink, const QString &s) {
        const QRectF box(left, y, inner, height + 1);
        if (box.intersects(dirty)) {
            p.setPen(ink);
            font.draw(p, box, flags, s);
        }
        y += height + kSpacing;
    };
    text(m_counterH, font(10, QFont::Bold), white(0.5), m_counter);
    text(m_titleH, font(16, QFont::Bold), Qt::white, m_title);
    text(m_textH, font(12.5, QFont::Normal), white(0.82), m_text);
}

// --- Overlay ------------------------------------------------------------------------------------

TourOverlay::TourOverlay(TourState &tour, QWidget *parent) : QWidget(parent), m_tour(tour)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Hidden until a tour runs, also when the host shows its children.
    QWidget::setVisible(false);

    m_springs = new SpringAnimator(this);
    // Four channels hold the hole's rectangle in overlay coordinates; the fifth is the card's
    // opacity, which starts fully shown.
    m_x = m_springs->addChannel(0, 0.25);
    m_y = m_springs->addChannel(0, 0.25);
    m_w = m_springs->addChannel(0, 0.25);
    m_h = m_springs->addChannel(0, 0.25);
    m_cardFade = m_springs->addChannel(1, 0.005);
    connect(m_springs, &SpringAnimator::stepped, this, &TourOverlay::onSpringStepped);

    m_fadeAnim = new QVariantAnimation(this);
    m_fadeAnim->setDuration(kFadeMs);
    m_fadeAnim->setEasingCurve(QEasingCurve::InOutQuad);
    // Repainting the overlay also repaints the card above it, which reads the same fade value.
    connect(m_fadeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toDouble();
        update();
    });
    // After a fade-in the tour is running and nothing happens. After a fade-out the step is
    // dropped, which lets syncVisibility hide the overlay.
    connect(m_fadeAnim, &QAbstractAnimation::finished, this, [this] {
        if (!m_running) {
            m_step.reset();
            syncVisibility();
        }
    });

    m_ringTimer.setInterval(16);
    m_ringTimer.setTimerType(Qt::PreciseTimer);
    // The timer only asks for a repaint of the ring's surroundings. The pulse itself is computed
    // from a clock, so a late or missed tick does not slow it.
    connect(&m_ringTimer, &QTimer::timeout, this, [this] {
        if (const auto h = hole())
            update(ringBounds(*h));
    });

    m_card = new TourCard(*this);

    // Window shortcuts of the card: they match only while the card shows.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_card);
    m_return = new QShortcut(QKeySequence(Qt::Key_Return), m_card);
    m_enter = new QShortcut(QKeySequence(Qt::Key_Enter), m_card);
    // Escape stands for Skip, so it works only while that button shows.
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (m_running && m_card->skipButton()->isVisible())
            m_tour.end();
    });
    for (QShortcut *s : {m_return, m_enter}) {
        connect(s, &QShortcut::activated, this, [this] {
            if (m_running)
                m_tour.next();
        });
    }
    // No tour is running yet, so this turns all three shortcuts off.
    syncShortcuts();

    connect(&m_tour, &TourState::stepsChanged, this, &TourOverlay::onStepsChanged);
    connect(&m_tour, &TourState::indexChanged, this, &TourOverlay::onIndexChanged);
    // A target may be marked after its step has started; it is then watched and the hole is worked
    // out again.
    connect(&TourTargets::shared(), &TourTargets::marked, this, [this](const QString &id) {
        if (!m_running)
            return;
        watch(id);
        scheduleResolve();
    });
    // A tour begun before this object existed has already sent its signal, so it is picked up by
    // hand.
    if (m_tour.running())
        onStepsChanged();
}

TourOverlay::~TourOverlay()
{
    // A watched widget may have been deleted meanwhile, which leaves a null pointer in the list.
    for (const QPointer<QWidget> &w : std::as_const(m_watched)) {
        if (w)
            w->removeEventFilter(this);
    }
}

std::optional<QRectF> TourOverlay::hole() const
{
    // The springs keep their last values when a target is lost, so m_target decides whether there
    // is a hole at all.
    if (!m_target)
        return std::nullopt;
    return holeNow();
}

QRectF TourOverlay::holeNow() const
{
    // A spring may run past its goal, so width and height are held at zero or more.
    return QRectF(m_springs->value(m_x), m_springs->value(m_y), std::max(0.0, m_springs->value(m_w)),
                  std::max(0.0, m_springs->value(m_h)));
}

// Rounded outwards to whole pixels. A hole of 60 × 20 at (100, 50) gives 82 × 42 at (89, 39). The
// margin must grow with the ring or its line in paintRing, or old traces stay on screen.
QRect TourOverlay::ringBounds(const QRectF &hole)
{
    // The pulsing ring grows by up to 18 (9 a side) with a 2 wide line; one more for smoothing.
    return hole.adjusted(-11, -11, 11, 11).toAlignedRect();
}

double TourOverlay::cardOpacity() const
{
    return clamp01(m_springs->value(m_cardFade));
}

bool TourOverlay::moving() const
{
    return m_springs->isRunning() || m_fadeAnim->state() == QAbstractAnimation::Running;
}

void TourOverlay::finishTransitions()
{
    // Brings the fade to its end state without waiting for the event loop, including the clean-up
    // that follows a fade-out, and then lets the springs land.
    if (m_fadeAnim->state() == QAbstractAnimation::Running) {
        m_fadeAnim->setCurrentTime(m_fadeAnim->duration());
        m_fadeAnim->stop();
        m_fade = m_running ? 1 : 0;
        if (!m_running) {
            m_step.reset();
            syncVisibility();
        }
    }
    m_springs->finish();
    update();
}

void TourOverlay::setVisible(bool visible)
{
    // Keeps the host's wish apart from the real state: the overlay shows only when the host allows
    // it and a step exists. The constructor calls the QWidget version instead, because
    // syncVisibility needs the card and shortcuts that do not exist at that point.
    m_hostShows = visible;
    syncVisibility();
}

void TourOverlay::syncVisibility()
{
    const bool wanted = m_hostShows && m_step.has_value();
    // isHidden is the widget's own setting, while isVisible is also false under a hidden parent.
    // Comparing with it changes the setting only when it differs.
    if (wanted == isHidden())
        QWidget::setVisible(wanted);
    // A fading-out overlay lets clicks through already.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_running);
    syncTimer();
    syncShortcuts();
}

void TourOverlay::syncTimer()
{
    // Without a hole, or off screen, there is no ring and the timer rests.
    const bool run = isVisible() && m_target.has_value();
    if (run && !m_ringTimer.isActive())
        m_ringTimer.start();
    else if (!run && m_ringTimer.isActive())
        m_ringTimer.stop();
}

void TourOverlay::syncShortcuts()
{
    // isVisibleTo is used because showStep calls this before the overlay is on screen, when
    // isVisible would still be false.
    m_escape->setEnabled(m_running && m_card->skipButton()->isVisibleTo(m_card));
    m_return->setEnabled(m_running);
    m_enter->setEnabled(m_running);
}

// --- Tour state -----------------------------------------------------------------------------------

void TourOverlay::onStepsChanged()
{
    if (m_tour.running()) {
        const bool wasRunning = m_running;
        m_running = true;
        if (wasRunning) {
            // A new tour over a running one: its first step, as any step change.
            showStep(true);
            return;
        }
        // Targets known so far are watched from the start; later ones are added by the marked
        // signal.
        for (const QString &id : TourTargets::shared().ids())
            watch(id);
        showStep(false);
        // An earlier tour may have ended in the middle of a step change, with the card still half
        // faded. At the start only the overlay's own fade is meant to be seen.
        m_springs->jumpTo(m_cardFade, 1);
        m_fadeAnim->stop();
        // Starting from the present value avoids a jump: a tour begun while the old one has faded
        // to 0.4 rises from 0.4.
        m_fadeAnim->setStartValue(m_fade);
        m_fadeAnim->setEndValue(1.0);
        m_fadeAnim->start();
        // The next frame already shows the fade's first step.
        m_fadeAnim->setCurrentTime(kFrameMs);
        syncVisibility();
    } else if (m_running) {
        // Cleared first, because the event filter, the shortcuts and the end of the fade all test
        // it. From here on clicks pass through, although the overlay is still visible.
        m_running = false;
        for (const QPointer<QWidget> &w : std::as_const(m_watched)) {
            if (w)
                w->removeEventFilter(this);
        }
        m_watched.clear();
        m_fadeAnim->stop();
        m_fadeAnim->setStartValue(m_fade);
        m_fadeAnim->setEndValue(0.0);
        m_fadeAnim->start();
        syncVisibility();
    }
}

void TourOverlay::onIndexChanged()
{
    if (m_running && m_tour.running())
        showStep(true);
}

void TourOverlay::showStep(bool animate)
{
    const TourState::Step *step = m_tour.current();
    if (!step)
        return;
    // A copy, so the step can still be painted during the fade-out, when the tour itself has moved
    // on.
    m_step = *step;
    m_index = m_tour.index();
    m_count = int(m_tour.steps()->size());
    // Must come before resolve: the card's new height is needed to place it.
    m_card->setStep(*step, m_index, m_count);
    syncShortcuts();
    if (animate) {
        // The card vanishes at once and fades in at its new place, while the hole glides there.
        m_springs->jumpTo(m_cardFade, 0);
        m_springs->animateTo(m_cardFade, 1, kStepSpring);
    }
    // Forced, since two steps can share a target and the card, now of another height, still has to
    // be placed again.
    resolve(animate, true);
    // The next frame already shows the motion's first step.
    if (animate)
        m_springs->advance(kFrameMs / 1000.0);
}

// --- Targets ------------------------------------------------------------------------------------

void TourOverlay::watch(const QString &id)
{
    // The widget and its containers: a target also moves when a row around it is laid out anew.
    QWidget *w = TourTargets::shared().target(id);
    // Drops the entries of widgets deleted since the last call.
    m_watched.removeAll(QPointer<QWidget>());
    for (; w && !w->isWindow(); w = w->parentWidget()) {
        // A move of the overlay's parent carries overlay and target alike, so the climb ends
        // there.
        if (w == parentWidget())
            break;
        // Shared containers are met once per target and need the filter once. The climb goes on,
        // as the parents above may be new.
        if (m_watched.contains(QPointer<QWidget>(w)))
            continue;
        m_watched << w;
        w->installEventFilter(this);
    }
}

bool TourOverlay::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (m_running)
            scheduleResolve();
        break;
    default:
        break;
    }
    // The event is only observed and goes on to its widget as usual.
    return QWidget::eventFilter(watched, event);
}

void TourOverlay::scheduleResolve()
{
    if (m_resolvePending)
        return;
    // One layout pass can send many move and resize events. They lead to a single resolve, run
    // from the event loop when the geometry has settled.
    m_resolvePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resolvePending = false;
            // While the springs run, the hole is steered to the new place; at rest it jumps, so it
            // stays attached to a target that is being resized or moved.
            resolve(m_springs->isRunning());
        },
        Qt::QueuedConnection);
}

void TourOverlay::resolveNow()
{
    resolve(m_springs->isRunning());
}

void TourOverlay::resolve(bool animate, bool force)
{
    if (!m_step)
        return;
    const std::optional<QRectF> found = resolveTourTarget(m_step->targets, this);
    // An unchanged target leaves running springs and the card alone.
    if (!force && sameRect(found, m_target))
        return;
    const bool hadHole = m_target.has_value();
    // Noted before the springs can jump, or the old outline would not be repainted.
    const QRect before = hadHole ? ringBounds(holeNow()) : QRect();
    m_target = found;
    if (found) {
        const QRectF &r = *found;
        // Gliding needs a hole to start from; the first hole, or one that follows a step without a
        // target, appears in place.
        if (hadHole && animate) {
            m_springs->animateTo(m_x, r.x(), kStepSpring);
            m_springs->animateTo(m_y, r.y(), kStepSpring);
            m_springs->animateTo(m_w, r.width(), kStepSpring);
            m_springs->animateTo(m_h, r.height(), kStepSpring);
        } else {
            m_springs->jumpTo(m_x, r.x());
            m_springs->jumpTo(m_y, r.y());
            m_springs->jumpTo(m_w, r.width());
            m_springs->jumpTo(m_h, r.height());
        }
    }
    // After animateTo the springs still stand at the start, so these are the bounds to clear at
    // the first spring step.
    m_lastHoleBounds = found ? ringBounds(holeNow()) : QRect();
    placeCard();
    syncTimer();
    // The dim changes only where a hole was or is; without a hole before and after, nowhere.
    if (hadHole && found)
        update(before.united(m_lastHoleBounds));
    else if (hadHole || found)
        update();
}

void TourOverlay::placeCard()
{
    m_placement = placeTourCard(m_target, QSizeF(size()), QSizeF(TourCard::kWidth, TourCard::kAssumedHeight),
                                m_card->cardHeight());
    m_card->place(QPointF(m_placement.x, m_placement.y), m_placement.side, m_placement.arrowX);
}

void TourOverlay::onSpringStepped()
{
    // Buttons are children of the card, so this update repaints them too.
    if (cardOpacity() != m_cardOpacityShown) {
        m_cardOpacityShown = cardOpacity();
        m_card->update();
    }
    if (!m_target)
        return;
    // Both the old and the new bounds are repainted, as the dim returns where the hole was. A move
    // too small to change the whole-pixel bounds is left to the ring timer, which repaints this
    // area anyway.
    const QRect now = ringBounds(holeNow());
    if (now != m_lastHoleBounds) {
        update(now.united(m_lastHoleBounds));
        m_lastHoleBounds = now;
    }
}

// --- Events -------------------------------------------------------------------------------------

void TourOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_step)
        resolve(false);
}

void TourOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Lifts the overlay above siblings that were added or raised while it was hidden.
    raise();
    if (m_step)
        resolve(false);
    // The timer depends on isVisible, which is true only from here on. It also changes with a
    // parent's visibility, so the show and hide events both check it.
    syncTimer();
}

void TourOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    syncTimer();
}

void TourOverlay::paintEvent(QPaintEvent *event)
{
    if (!m_step || m_fade <= 0.001)
        return;
    QPainter p(this);
    // Scales everything below: the dim of 128 out of 255 reaches about half black when the fade is
    // complete.
    p.setOpacity(m_fade);
    const QColor dim(0, 0, 0, 128);
    const std::optional<QRectF> h = hole();
    if (!h || !event->rect().intersects(h->toAlignedRect())) {
        // No hole in the exposed part: the dim is a plain fill there.
        p.fillRect(event->rect(), dim);
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inside the rounded rectangle a point lies in both shapes, an even count, so it stays
        // unfilled and the window shows through.
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(rect()));
        path.addRoundedRect(*h, kHoleRadius, kHoleRadius);
        p.fillPath(path, dim);
    }
    if (!h)
        return;
    // The outline and the ring reach beyond the hole, so the wider bounds are tested here.
    if (!event->rect().intersects(ringBounds(*h)))
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAccent, 2.5));
    p.drawRoundedRect(*h, kHoleRadius, kHoleRadius);
    paintRing(p, *h, aiLook::clockSeconds());
}

void TourOverlay::paintRing(QPainter &p, const QRectF &hole, double seconds) const
{
    // Runs from 0 to 1 in each period while the ring widens and fades. At 0 it stands 2 outside
    // the hole with an opacity of 0.7; at 0.5 it stands 5.5 outside with 0.35; near 1 it is 9
    // outside and gone.
    const double phase = std::fmod(seconds, kPulsePeriod) / kPulsePeriod;
    const double grow = 4 + 14 * phase;
    QColor ring = kAccent;
    ring.setAlphaF(float(clamp01(0.7 * (1 - phase))));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, 2));
    p.drawRoundedRect(hole.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), 12, 12);
    p.restore();
}

// Every click, double click and wheel turn stops here, inside the hole too.
void TourOverlay::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event would go on to the parent widget. These handlers run only during a
    // tour, since syncVisibility makes the overlay transparent to the mouse afterwards.
    event->accept();
}

void TourOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void TourOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TourOverlay::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void TourOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void TourOverlay::contextMenuEvent(QContextMenuEvent *event)
{
    // The default handler ignores the request, which would then reach the widget underneath.
    event->accept();
}

} // namespace corkle
