#pragma once
// The tour over the board window. While a tour runs it dims the whole window, cuts a rounded
// hole around the control the step talks about (the first of the step's targets that is on
// screen, see TourTargets), rings the hole with a steady and a pulsing accent ring, and shows
// the step's card beside it with a small arrow pointing at the control. It takes every click,
// inside the hole too; only the card's buttons answer. Escape (Skip) and Return (Next) work
// while the card shows.
//
//     auto *overlay = new TourOverlay(TourState::shared());
//     boardView->setTourOverlay(overlay);   // kept above everything, sized to the view
//
// While no tour runs the overlay stays hidden: it paints nothing, takes no events and runs no
// timer. A step change moves hole and rings with a spring and fades the new card in; start and
// end fade the whole overlay. The pulsing ring's frame timer runs only while a hole shows, and
// each frame repaints only the ring's bounds. Main thread only.

#include "tour/TourState.h"
#include "ui/Fonts.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <optional>

class QShortcut;
class QVariantAnimation;

namespace corkle {

class SpringAnimator;
class TourOverlay;

// Where the card goes for a spotlight `target` (or none) in an overlay of `overlay` size. The
// card is `cardSize` wide; its height as assumed for the decision is cardSize.height(), its
// real height `cardHeight` (the assumed one when not given).
struct TourPlacement
{
    enum class Side { Centred, Below, Above };
    Side side = Side::Centred;
    double x = 0;      // the card's left edge
    double y = 0;      // the card's top edge (the arrow lies outside the card)
    double arrowX = 0; // the arrow's middle, from the card's left edge
    // The arrow's point: under the card's top edge when below, over its bottom when above.
    QPointF arrowTip(double cardHeight) const;

    static constexpr double kMargin = 12;   // kept inside the window's left and right edges
    static constexpr double kArrowInset = 22;
    static constexpr double kArrowW = 18;
    static constexpr double kArrowH = 9;
    static constexpr double kGap = 6;       // between target and arrow, and from top and bottom
};
TourPlacement placeTourCard(const std::optional<QRectF> &target, QSizeF overlay, QSizeF cardSize,
                            std::optional<double> cardHeight = std::nullopt);

// The spotlight of a step seen from `overlay`: the first id whose widget is alive, visible, in
// the overlay's window, larger than 4 × 4 and not wholly above or below the overlay, its
// rectangle in the overlay's coordinates grown by 5 across and 4 down; none otherwise.
std::optional<QRectF> resolveTourTarget(const QStringList &ids, const QWidget *overlay);

// The step's card: icon tile, counter, title, text and the Skip, Back and Next buttons, with
// its background, outline, shadow and arrow. A child of the overlay; its geometry is the card
// grown by room for the shadow and the arrow.
class TourCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kWidth = 300;
    static constexpr double kAssumedHeight = 235;
    static constexpr double kPadding = 18;
    static constexpr double kSpacing = 9;
    static constexpr double kRadius = 20;
    static constexpr int kRoom = 36; // around the card: its shadow and its arrow

    explicit TourCard(TourOverlay &overlay);

    // Shows `step` as step `index` of `count`: texts, buttons and height.
    void setStep(const TourState::Step &step, int index, int count);
    // The card's height for the shown step.
    double cardHeight() const { return m_height; }
    // The card's rectangle in this widget.
    QRectF cardRect() const;
    // Places the card's top-left at `topLeft` (overlay coordinates) with the arrow (Centred: none).
    void place(QPointF topLeft, TourPlacement::Side side, double arrowX);

    QString counterText() const { return m_counter; }
    QString titleText() const { return m_title; }
    QString bodyText() const { return m_text; }
    QString iconName() const { return m_icon; }
    QAbstractButton *skipButton() const { return m_skip; }
    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *nextButton() const { return m_next; }
    // The opacity Back is drawn at: 0.35 on the first step, else 1.
    double backOpacity() const { return m_index == 0 ? 0.35 : 1.0; }
    TourPlacement::Side side() const { return m_side; }
    double arrowX() const { return m_arrowX; }

    // The fonts of the card at sizes in logical pixels; half sizes stay half sizes.
    static PixelFont font(double pixels, QFont::Weight weight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutContent();

    TourOverlay &m_overlay;
    QString m_icon;
    QString m_counter;
    QString m_title;
    QString m_text;
    int m_index = 0;
    bool m_last = false;
    double m_height = kAssumedHeight;
    double m_titleH = 0;
    double m_textH = 0;
    double m_counterH = 0;
    TourPlacement::Side m_side = TourPlacement::Side::Centred;
    double m_arrowX = kWidth / 2;
    QAbstractButton *m_skip = nullptr;
    QAbstractButton *m_back = nullptr;
    QAbstractButton *m_next = nullptr;
};

class TourOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit TourOverlay(TourState &tour, QWidget *parent = nullptr);
    ~TourOverlay() override;

    TourState &tour() const { return m_tour; }
    TourCard *card() const { return m_card; }

    // The spotlight of the shown step where it is heading (none: no hole, full dim, no rings),
    // and where the hole is drawn now (moving towards it after a step change).
    std::optional<QRectF> target() const { return m_target; }
    std::optional<QRectF> hole() const;
    // The pulsing ring's bounds around a hole (what each of its frames repaints).
    static QRect ringBounds(const QRectF &hole);
    // The card's placement for the shown step.
    TourPlacement placement() const { return m_placement; }

    // 0 … 1: the fade of start and end, and the fade-in of the shown step's card.
    double fade() const { return m_fade; }
    double cardOpacity() const;
    bool ringTimerRunning() const { return m_ringTimer.isActive(); }
    bool moving() const;
    // Ends running fades and moves at once (tests, benchmarks).
    void finishTransitions();
    // Finds the targets again now (otherwise done on the next turn after a change).
    void resolveNow();

    // The shortcuts of the card: Escape skips (not on the last step), Return goes on.
    QShortcut *skipShortcut() const { return m_escape; }
    QShortcut *nextShortcut() const { return m_return; }

    // The host (BoardView) shows and hides the overlay with the window's content; the overlay
    // itself shows only while a tour runs or fades.
    void setVisible(bool visible) override;

    // Paints the pulsing ring as it is at `seconds` of the clock.
    void paintRing(QPainter &p, const QRectF &hole, double seconds) const;

    static constexpr double kHoleRadius = 10;
    static constexpr double kPulsePeriod = 1.3;
    static constexpr int kFadeMs = 200;
    static constexpr int kFrameMs = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void onStepsChanged();
    void onIndexChanged();
    void showStep(bool animate);
    void scheduleResolve();
    void resolve(bool animate, bool force = false);
    void watch(const QString &id);
    void placeCard();
    void syncVisibility();
    void syncTimer();
    void syncShortcuts();
    void onSpringStepped();
    QRectF holeNow() const;

    TourState &m_tour;
    TourCard *m_card = nullptr;
    // The step drawn: kept while the overlay fades out after the tour has ended.
    std::optional<TourState::Step> m_step;
    int m_index = 0;
    int m_count = 0;
    bool m_running = false;
    bool m_hostShows = true;
    bool m_resolvePending = false;

    std::optional<QRectF> m_target;
    TourPlacement m_placement;
    QRect m_lastHoleBounds;

    SpringAnimator *m_springs = nullptr;
    int m_x = 0, m_y = 0, m_w = 0, m_h = 0, m_cardFade = 0;
    double m_cardOpacityShown = 1;
    QVariantAnimation *m_fadeAnim = nullptr;
    double m_fade = 0;
    QTimer m_ringTimer;
    QShortcut *m_escape = nullptr;
    QShortcut *m_return = nullptr;
    QShortcut *m_enter = nullptr;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace corkle
