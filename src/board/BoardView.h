#pragma once
// The board window's root view. For now it shows the open board's title over an empty board
// area; the canvas, the toolbars and the panels inside the window come with their own work.
//
// While BoardUI.shown is false the whole view is drawn scaled to 0.86 and transparent, anchored
// at the side and height where the face icon sits (BoardUI.growFromRight, BoardUI.growY), so
// that showing and hiding grow the board out of the icon and shrink it back.

#include "board/BoardUI.h"

#include <QWidget>

class QVariantAnimation;

namespace corkle {

class AllNotesBar;
class AllNotesPanel;
class AppState;
class SpringAnimator;
class WindowDragArea;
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void onShownChanged(bool shown);
    void layoutBoardFrame();
    void updateAllNotes();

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
};

} // namespace corkle
