#pragma once
// The canvas area of the board window: a QGraphicsView over the board's scene. The view's
// transform carries the drawing scale s = zoom × fit scale; the pan is the scroll position,
// so a board point b is drawn at pan + s × b. It publishes its geometry into BoardUI
// (boardFrame, boardScale, fitScale, contentExtent) and takes the pointer input that selects
// (marquee), creates (note and text clicks, drops) and draws (pen, eraser, shapes).

#include "canvas/BoardScene.h"

#include <QGraphicsView>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <functional>

class QMimeData;

namespace corkle {
class SpringAnimator;
}

namespace corkle {

class AppState;
class BoardUI;

namespace canvas {

class BoardCanvas : public QGraphicsView
{
    Q_OBJECT
public:
    BoardCanvas(AppState &state, BoardUI &ui, QWidget *parent = nullptr);
    ~BoardCanvas() override;

    BoardScene &boardScene() { return *m_scene; }

    // Installed by the board window: record the area's size (and the fit reference), and the
    // reference size the fit scale measures against. Without them the area is its own reference.
    std::function<void(QSizeF)> syncRef;
    std::function<QSizeF(QSizeF)> refSize;

    // Appends an item with animation, selects it and gives it the keyboard (next turn).
    void add(const BoardItem &item) { m_scene->add(item); }
    // Removes an item after clearing focus, selection and hover.
    void remove(const QUuid &id) { m_scene->remove(id); }
    // Dropped content at a board point; true when at least one part of it is taken.
    bool handleDrop(const QMimeData *data, QPointF at);
    // Removes the strokes that pass within 12 points of q.
    void erase(QPointF q);

    // The drawing scale and content frame as last applied.
    double drawingScale() const { return m_scale; }
    QSizeF contentFrameSize() const { return m_frame; }
    // Lays out again now (normally on resize, zoom, pan, fit and board changes).
    void relayout();
    // True while a zoom or fit-mode resize frame shows the scaled last exact frame.
    bool showsSnapshot() const { return !m_snapshot.isNull(); }
    // Ends the zoom and resize frames now: the next frame is exact (tests, benchmarks).
    void settleZoom() { dropSnapshot(); }
    // Items wholly under opaque cards of others are not drawn (on unless set off: tests
    // compare with the full drawing).
    void setHiddenItemsLeftOut(bool on) { m_leaveOutHidden = on; }
    // How many items the last drawn part of a frame left out.
    int hiddenItemsLeftOut() const { return m_leftOut; }
    // Quiet time after a zoom change or a scaling resize before the exact frame is drawn.
    static constexpr int kZoomSettleMs = 100;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void drawItems(QPainter *painter, int numItems, QGraphicsItem *items[],
                   const QStyleOptionGraphicsItem options[]) override;

private:
    enum class Gesture { None, Background, Draw };
    void backgroundChanged(QPointF start, QPointF at);
    void backgroundEnded(QPointF start, QPointF at);
    void backgroundTap(QPointF start, QPointF at);
    void drawChanged(QPointF start, QPointF at);
    void drawEnded();
    void clearSelection();
    void applyPan();
    void followView();
    void publishFrame();
    QSizeF extent();
    void fitCache();
    void takeSnapshot();
    void dropSnapshot();
    static bool acceptable(const QMimeData *data);

    AppState &m_state;
    BoardUI &m_ui;
    BoardScene *m_scene = nullptr;
    Gesture m_gesture = Gesture::None;
    QPointF m_start;
    double m_scale = 1;
    QSizeF m_frame;
    QList<Stroke> m_extentStrokes;
    QSizeF m_strokesExtent;
    bool m_extentKnown = false;
    QString m_boardKey;
    bool m_applying = false;
    // Zoom and pan as drawn: they follow BoardUI at once, or by a spring after showWhole().
    SpringAnimator *m_view = nullptr;
    QImage m_snapshot; // the last exact frame while the zoom moves
    double m_snapshotScale = 1;
    QPointF m_snapshotOrigin;
    QTimer m_settle;
    bool m_painted = false;
    QRect m_paintedRect; // the viewport in its window when last drawn exactly
    QRect m_partClip;    // the part of a paint event being drawn, when drawn in parts
    QRect m_exposed;     // the bounds of what the paint event being drawn exposes
    bool m_leaveOutHidden = true;
    int m_leftOut = 0;
    qsizetype m_cachedCount = -1;
    qsizetype m_weight = 0; // the open board's items and pen points in hundreds
    static constexpr int kMinCacheKB = 96 * 1024;
    static constexpr int kMaxCacheKB = 256 * 1024;
};

} // namespace canvas
} // namespace corkle
