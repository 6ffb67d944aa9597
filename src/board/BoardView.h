#pragma once
// The board window's root view. For now it shows the open board's title over an empty board
// area; the canvas, the toolbars and the panels inside the window come with their own work.
//
// While BoardUI.shown is false the whole view is drawn scaled to 0.86 and transparent, anchored
// at the side and height where the face icon sits (BoardUI.growFromRight, BoardUI.growY), so
// that showing and hiding grow the board out of the icon and shrink it back.

#include "board/BoardUI.h"
#include "model/Board.h"

#include <QWidget>

class QVariantAnimation;

namespace corkle {

class AllNotesBar;
class AllNotesPanel;
class AppState;
class SpringAnimator;
class WindowDragArea;
namespace canvas {
class BoardCanvas;
}
class Updater;

class BoardView : public QWidget
{
    Q_OBJECT
public:
    BoardView(AppState &state, BoardUI &ui, Updater &updater, QWidget *parent = nullptr);
    ~BoardView() override;

    static constexpr int kHeaderHeight = 40;

    // 0 = shrunk into the icon, 1 = fully shown.
    double reveal() const;
    // The title shown in the header: the custom title, else the title of the board's context,
    // else the board's stored title.
    QString title() const;
    // The close button's area, in view coordinates.
    QRect closeButtonRect() const;

    // The all-notes bar and panel, shown in place of the board area while BoardUI.showAll is
    // true and the model is set, and the window is neither growing nor shrinking. Made on
    // first use; null until then.
    AllNotesBar *allNotesBar() const { return m_allBar; }
    AllNotesPanel *allNotesPanel() const { return m_allPanel; }
    // The canvas of the open board.
    canvas::BoardCanvas &board() const { return *m_canvas; }
    // The item being edited: reading gives BoardUI.editing; setting assigns it only when it
    // differs, so an unchanged value notifies no one.
    QUuid focused() const { return m_ui.editing(); }
    void setFocused(const QUuid &id);
    // Records the canvas area's size and, outside fit mode, makes it the board's reference size.
    void syncRef(QSizeF size);
    // The size fit mode scales against: the board's reference size in fit mode, else `size`.
    QSizeF refSize(QSizeF size) const;
    // Appends an item with animation, selects it and gives it the keyboard.
    void add(const BoardItem &item);
    // Pen, eraser or shape is the tool.
    bool drawTools() const { return m_ui.drawTools(); }
    // Where pasted and picked items land.
    QPointF dropPoint() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void onShownChanged(bool shown);
    void layoutBoardFrame();
    void updateAllNotes();
    void updateCanvasVisibility();

    AppState &m_state;
    BoardUI &m_ui;
    SpringAnimator *m_spring = nullptr;
    QVariantAnimation *m_easeIn = nullptr;
    double m_easeValue = 1;
    bool m_easing = false;
    bool m_pressedClose = false;
    WindowDragArea *m_dragArea = nullptr;
    AllNotesBar *m_allBar = nullptr;
    AllNotesPanel *m_allPanel = nullptr;
    canvas::BoardCanvas *m_canvas = nullptr;
    QPixmap m_snapshot; // the canvas as drawn while the window grows or shrinks
};

} // namespace corkle
