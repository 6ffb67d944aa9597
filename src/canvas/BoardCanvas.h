#pragma once
// The canvas area of the board window: a QGraphicsView over the board's scene. The view's
// transform carries the drawing scale s = zoom × fit scale; the pan is the scroll position,
// so a board point b is drawn at pan + s × b. It publishes its geometry into BoardUI
// (boardFrame, boardScale, fitScale, contentExtent) and takes the pointer input that selects
// (marquee), creates (note and text clicks, drops) and draws (pen, eraser, shapes).

#include "canvas/BoardScene.h"

#include <QGraphicsView>
#include <QPointer>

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
    static bool acceptable(const QMimeData *data);

    AppState &m_state;
    BoardUI &m_ui;
    BoardScene *m_scene = nullptr;
    Gesture m_gesture = Gesture::None;
    QPointF m_start;
    double m_scale = 1;
    QSizeF m_frame;
    QString m_boardKey;
    bool m_applying = false;
    // Zoom and pan as drawn: they follow BoardUI at once, or by a spring after showWhole().
    SpringAnimator *m_view = nullptr;
};

} // namespace canvas
} // namespace corkle
