#pragma once
// The assistant's cards over the board window: while a board action works, a dark working card
// over a dimmed board that takes no clicks; when a run ends with a result card, a small capsule
// with a check mark or a warning and the result text, which pops and fades again. Clicks reach
// the board unless the working card is up.
//
// All motion is a function of a monotonic clock; arrival and departure follow springs. The
// frame timer runs only while a card shows (the result card's only during its entrance), and
// each frame repaints only the card. The cards' backgrounds and shadows are drawn once.

#include "assistant/CorkleAI.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace corkle {

class SpringAnimator;

class AIWorkingOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit AIWorkingOverlay(CorkleAI &ai, QWidget *parent = nullptr);
    ~AIWorkingOverlay() override;

    // The working card is up (or arriving): the board is dimmed and takes no clicks.
    bool blocking() const;
    // How far each card has arrived, 0 … 1 (springs may overshoot a little).
    double workingShown() const;
    double flashShown() const;
    bool frameTimerRunning() const { return m_frames.isActive(); }
    bool springRunning() const;
    // The cards' rectangles at full size, in this widget's coordinates (empty when none shows).
    QRect workingCardRect() const;
    QRect flashCardRect() const;
    // Ends running arrivals and departures at once (tests).
    void finishTransitions();

    // Paints the overlay as it is at monotonic time `now` (seconds); paintEvent uses the clock.
    void paintAt(QPainter &p, double now);

    // The card fill shared by both cards.
    static QColor cardFill();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void onWorking();
    void onFlash();
    void onStepped();
    void syncTimer();
    void syncVisibility();
    QSizeF workingCardSize() const;
    QSizeF flashCardSize() const;
    QSizeF flashTextSize() const;
    const QPixmap &background(QPixmap &cache, QSizeF size, double radius, double opacity,
                              double shadowRadius, double shadowDy, double shadowAlpha, qreal dpr) const;
    void paintWorking(QPainter &p, double now);
    void paintFlash(QPainter &p, double now);

    CorkleAI &m_ai;
    SpringAnimator *m_springs = nullptr;
    int m_workChannel = 0;
    int m_flashChannel = 0;
    QTimer m_frames;
    // The card on screen or leaving: it stays drawn until its spring has taken it away.
    std::optional<CorkleAI::Action> m_action;
    std::optional<CorkleAI::Flash> m_flash;
    double m_flashArrived = 0; // monotonic time the shown result card was made
    mutable QPixmap m_workingBack;
    mutable QPixmap m_flashBack;
    QPixmap m_glow;
};

} // namespace corkle
