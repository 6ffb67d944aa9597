#pragma once
// The floating face icon: a face with a badge counting the open board's items and strokes,
// blinking while awake. A click asks to open or close the board, a drag moves the icon's
// window and snaps it to the left or right screen edge (the side it started on unless flung
// or dragged far enough across), a right click asks for the icon menu. The view knows neither
// the board nor the panels: its owner sets its inputs and listens to its signals.
//
// Two faces: on a compositing desktop the liquid face (LiquidIconView, with glass motion and
// hats); otherwise the face drawn here. IconView::faceForDesktop() makes that choice.
//
// A translucent window shows black where it is transparent unless a compositing manager runs:
// without one, the drawn face cuts its window to what it draws (the body at its present size,
// the badge while it shows), anew whenever that changes.

#include "face/Hats.h"
#include "face/IconMotion.h"
#include "ui/Spring.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRegion>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPainter;

namespace corkle {

class LiquidIconModel;
class LiquidIconView;

class IconView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(bool awake READ isAwake WRITE setAwake)
    Q_PROPERTY(QColor bodyColor READ bodyColor WRITE setBodyColor)
    Q_PROPERTY(bool liquidMotion READ liquidMotion WRITE setLiquidMotion)

public:
    enum class Face { Drawn, Liquid };

    // The one place that picks the face: the liquid face needs translucent windows, which
    // only a desktop with a compositing manager shows.
    static Face faceForDesktop();

    explicit IconView(QWidget *parent = nullptr); // the face for this desktop
    explicit IconView(Face face, QWidget *parent = nullptr);
    ~IconView() override;

    Face face() const { return m_liquid ? Face::Liquid : Face::Drawn; }
    // The liquid face's state; null for the drawn face.
    LiquidIconModel *liquid() const { return m_liquid; }
    LiquidIconView *liquidView() const { return m_liquidView; }

    // Badge number; a change to a positive number pops the badge.
    int count() const { return m_count; }
    void setCount(int count);
    // Eyes open and blinking every 4.5 to 8.5 s.
    bool isAwake() const { return m_awake; }
    void setAwake(bool awake);
    // The usual refresh: the count, then awake when there is something on the board or the
    // board is showing.
    void refreshBadge(int count, bool boardVisible);
    QColor bodyColor() const { return m_bodyColor; }
    void setBodyColor(const QColor &color);
    // Worn by the liquid face only.
    Hat hat() const { return m_hat; }
    void setHat(Hat hat);
    // Whether dragging stretches the liquid face; switching it off settles the stretch.
    bool liquidMotion() const { return m_liquidMotion; }
    void setLiquidMotion(bool on);

    // Ends the liquid stretch.
    void settle();
    // Moves the icon to the other screen edge; `moved` follows when it is there.
    void switchSide();
    // Brings a glide to an edge (and the liquid face's shrink after a drop) to its end at once,
    // with the `moved` it owes: the window is where it comes to rest.
    void finishMove();
    // Closes the eyes for 0.13 s when awake.
    void blink();

    // State, for tests and benchmarks.
    double faceScale() const { return m_scale; }
    double badgeScale() const { return m_badgeScale; }
    bool isBlinking() const { return m_blinking; }
    // Whether the blink in progress was put straight into the window (see showBlinkDirectly).
    bool isBlinkShownDirectly() const { return m_blinkShownDirectly; }
    bool isExpanded() const { return m_expanded; }
    bool isDragging() const { return m_moved; }
    bool isFrameTimerRunning() const { return m_frameTimer.isActive(); }
    bool isMoveAnimating() const { return m_move.isRunning(); }
    // Delay of the pending blink in ms, or -1 when none is pending.
    int pendingBlinkInterval() const { return m_blinkTimer.isActive() ? m_blinkTimer.interval() : -1; }
    double flingSpeed() const { return m_flingVX; }

    // The pixels the drawn face covers now (at least half), in the view's coordinates: its body
    // at its present size and its badge while it shows. The soft shadow alone is left out.
    QRegion drawnShape() const;

signals:
    void clicked();        // press and release without a drag
    void dragStarted();    // the press became a drag
    void dragMoved();      // the icon followed the pointer once
    void dropped();        // the drag ended, before snapping
    void moved();          // the icon's window is at its final place after a drag or side switch
    void menuRequested(const QPoint &globalPos); // right click

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Anim
    {
        double from, to, start, duration;
    };
    double now() const;
    void scheduleBlink();
    void unblink();
    bool canDrawDirectly() const;
    bool showBlinkDirectly();
    // The drawn face; the badge is left out when `dirty` does not reach it.
    void paintFace(QPainter &p, const QRect &dirty) const;
    void startFrames();
    // The whole face as drawn now, at `dpr` device pixels per point, on a transparent ground.
    QImage drawnPicture(qreal dpr) const;
    // The pixels of `picture` that are at least half covered.
    static QRegion shapeOf(const QImage &picture);
    // Cuts the window to the drawn face when its shape has changed (only without a compositor).
    void reshape();
    void stepFrame();
    static void advance(std::optional<Anim> &anim, double &value, double now);
    void trail(QPointF p);
    void snap();
    void moveCentreTo(QPointF centre, bool setsStart);
    void stopMove();
    void arrived();
    void placeCentre(QPointF centre);
    void setPanelFrame(const QRectF &frame);
    void shrinkBack();
    QRectF visibleFrame() const;

    // Inputs.
    int m_count = 0;
    bool m_awake = false;
    QColor m_bodyColor;
    Hat m_hat = Hat::Off;
    bool m_liquidMotion = true;

    // The press in progress.
    bool m_pressed = false;
    QPointF m_startMouse;
    QPointF m_startOrigin;
    bool m_moved = false;
    double m_flingVX = 0;
    QPointF m_flingLast;
    double m_flingTime = 0;
    double m_startCenterX = 0; // 0: none recorded

    // Liquid face.
    LiquidIconModel *m_liquid = nullptr;
    LiquidIconView *m_liquidView = nullptr;
    bool m_expanded = false;
    QPointF m_lastMouse;
    double m_lastTime = 0;
    QTimer m_settleTimer;
    QTimer m_shrinkTimer;  // the grown panel shrinks back 0.5 s after a drop
    bool m_shrinkOwed = false;

    // Drawn face.
    double m_scale = 1;
    double m_badgeScale = 1;
    bool m_blinking = false;
    bool m_blinkShownDirectly = false; // the window shows closed eyes that its backing store lacks
    bool m_storeBlinking = false;      // the backing store's picture has the eyes closed
    std::optional<Anim> m_scaleAnim;
    std::optional<Anim> m_badgeAnim;
    // The window is cut to the face (no compositing manager at the last show), and the state
    // its present cut was made for.
    struct ShapeState
    {
        QSize size;
        double scale, badgeScale;
        bool badge;
        bool operator==(const ShapeState &) const = default;
    };
    bool m_cut = false;
    std::optional<ShapeState> m_cutFor;
    QTimer m_frameTimer;
    QTimer m_blinkTimer;
    QTimer m_unblinkTimer;

    // The window's glide to an edge.
    SpringAnimator m_move;
    int m_moveX, m_moveY;
    bool m_movedOnArrival = false;
    bool m_arrivalSetsStart = false;

    QElapsedTimer m_clock;
};

} // namespace corkle
