#pragma once
// The board window's root view. Top to bottom, 6 px apart inside a 6 px margin, on the window
// colour:
//
//   expanded bar (glass, radius 14)        or  compact bar (glass, radius 10, 28 high)
//     header row       42 high, "header"         title, zoom slot, pin, show toolbar, close
//     tab strip        28 high, from two boards
//     toolbar row      spacing 5, margins 10/0/10/6
//     style row        30 high + 6 below, spacing 7, "style"
//   notice strip (one banner or nothing)
//   canvas (rounded 12, takes the rest)
//
// or, in all-notes mode, the all-notes bar (glass, radius 14) and panel in their place.
// Above the content: the assistant's working overlay, then the tour overlay.
//
// Grow and shrink, the working blur and the all-notes switch are drawn from snapshots taken
// once when they start: no live widget paints or is laid out while they run.
//
// Rows are their own widgets; neighbours plug into them (see toolbarLayout(), styleLayout(),
// headerZoomSlot(), compactZoomSlot(), setWorkingOverlay(), setTourOverlay()).

#include "board/FrameLinks.h"
#include "model/Board.h"
#include "model/BoardUI.h"
#include "platform/Compositing.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace corkle {

class AllNotesBar;
class AllNotesPanel;
class AppState;
class BoardHeader;
class CompactBar;
class CorkleAI;
class StyleBar;
class ZoomControl;
class GlassPanel;
class NoticeStrip;
class SpringAnimator;
class TabStrip;
class Toolbar;
class Updater;
namespace canvas {
class BoardCanvas;
}

class BoardView : public QWidget
{
    Q_OBJECT
public:
    BoardView(AppState &state, BoardUI &ui, CorkleAI &ai, Updater &updater, QWidget *parent = nullptr);
    ~BoardView() override;

    static constexpr int kMargin = 6;
    static constexpr int kSpacing = 6;
    static constexpr int kHeaderHeight = frame::kHeaderHeight;
    static constexpr int kTabStripHeight = frame::kTabStripHeight;
    static constexpr int kCompactHeight = frame::kCompactHeight;
    static constexpr int kStyleRowHeight = 30;

    AppState &state() const { return m_state; }
    BoardUI &ui() const { return m_ui; }
    CorkleAI &ai() const { return m_ai; }
    Updater &updater() const { return m_updater; }

    // The window ink (dark on light window colours), and whether the appearance is light.
    QColor ink() const { return m_ink; }
    bool light() const;

    // 0 = shrunk into the icon, 1 = fully shown.
    double reveal() const;
    // The header's title: the custom title when set, else the context's title.
    QString title() const;

    // What each row of the frame is given when it is made.
    FrameLinks frameLinks();

    // --- Rows -------------------------------------------------------------------------------
    GlassPanel *expandedBar() const { return m_expanded; }
    QWidget *headerRow() const { return m_headerRow; }
    BoardHeader *header() const { return m_header; }
    TabStrip *tabStrip() const { return m_tabStrip; }
    // The toolbar row: the toolbar's buttons go into this layout (spacing 5).
    QWidget *toolbarRow() const { return m_toolbarRow; }
    QHBoxLayout *toolbarLayout() const { return m_toolbarLayout; }
    // The toolbar in that row: tools, menus, undo and redo.
    Toolbar *toolbar() const { return m_toolbar; }
    // The style bar row (tour target "style"): the style bar goes into this layout (spacing 7).
    QWidget *styleRow() const { return m_styleRow; }
    QHBoxLayout *styleLayout() const { return m_styleLayout; }
    // The style bar in the style row, and the zoom pills of the header and the compact bar.
    StyleBar *styleBar() const { return m_styleBar; }
    ZoomControl *headerZoom() const { return m_headerZoom; }
    ZoomControl *compactZoom() const { return m_compactZoom; }
    // Empty holders for the zoom control: the header's (tour target "zoom") and the compact
    // bar's; each has an QHBoxLayout without margins.
    QWidget *headerZoomSlot() const;
    QWidget *compactZoomSlot() const;
    CompactBar *compactBar() const { return m_compact; }
    NoticeStrip *notices() const { return m_notices; }
    canvas::BoardCanvas &board() const { return *m_canvas; }
    // The all-notes bar and panel; made on first use, null until then.
    AllNotesBar *allNotesBar() const { return m_allBar; }
    AllNotesPanel *allNotesPanel() const { return m_allPanel; }

    // --- Overlays -----------------------------------------------------------------------------
    // The assistant's working and result cards: covers the whole view above the content and
    // its blur. The view takes ownership and keeps its geometry.
    void setWorkingOverlay(QWidget *overlay);
    QWidget *workingOverlay() const { return m_workingOverlay; }
    // The tour: covers the whole view above everything.
    void setTourOverlay(QWidget *overlay);
    QWidget *tourOverlay() const { return m_tourOverlay; }

    // --- Members shared by the rows -----------------------------------------------------------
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
    bool drawTools() const { return m_ui.drawTools(); }
    // Where pasted and picked items land.
    QPointF dropPoint() const;

    // Title editing and boards (the header's and the tab strip's actions).
    void startEditingTitle();
    void commitTitle();
    void cancelTitle();
    void addBoard();
    // Asks, then deletes the board of tab `index` if the context, the tab count and the board
    // at that index are still those of the question.
    void confirmDeleteBoard(int index);
    // Asks, then merges the front site's pages if the hint still applies to the same site.
    void confirmMerge();
    // The open question (delete or merge), for tests; null when none.
    QWidget *openQuestion() const { return m_question; }

    // --- Reactions ----------------------------------------------------------------------------
    // A tour started (steps set): full bars, no all-notes panel, "compactBar" stored false.
    void tourStarted();
    // A tour step with this first target: a style step selects the first note or text item.
    void tourStepShown(const QString &firstTarget);
    // Installs the assistant's layout hook (done on every show).
    void installLayoutHook();
    void contextChanged();

    // Running motions, for tests: grow/shrink, working blur, all-notes switch, banner entry.
    bool animating() const;
    // Whether a compositing manager runs: without one there is no translucency, the window is
    // cut to its outline and grow, shrink and fades are skipped. Tests replace it.
    std::function<bool()> compositing = [] { return compositingManagerRunning(); };

signals:
    void inkChanged(const QColor &ink);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Cut to its rounded outline by a window mask (no compositor on X11).
    bool masked() const;
    void buildRows();
    // Connects the tour reactions to the process's tour.
    void followTour();
    void applyLook();
    void applyMode();
    void onShownChanged(bool shown);
    void onWorkingChanged();
    void onShowAllChanged();
    void ensureAllNotes();
    void layoutOverlays();
    // Snapshot effects.
    void beginEffect();
    void endEffectIfStill();
    QImage grabContent();
    void editingChanged(const QUuid &id);
    void selectedChanged(const QUuid &id);

    AppState &m_state;
    BoardUI &m_ui;
    CorkleAI &m_ai;
    Updater &m_updater;
    QColor m_ink;
    bool m_light = false;

    QWidget *m_content = nullptr; // the column, inside the margin
    QVBoxLayout *m_column = nullptr;
    GlassPanel *m_expanded = nullptr;
    QWidget *m_headerRow = nullptr;
    BoardHeader *m_header = nullptr;
    TabStrip *m_tabStrip = nullptr;
    QWidget *m_toolbarRow = nullptr;
    QHBoxLayout *m_toolbarLayout = nullptr;
    Toolbar *m_toolbar = nullptr;
    QWidget *m_styleRow = nullptr;
    QHBoxLayout *m_styleLayout = nullptr;
    StyleBar *m_styleBar = nullptr;
    ZoomControl *m_headerZoom = nullptr;
    ZoomControl *m_compactZoom = nullptr;
    CompactBar *m_compact = nullptr;
    NoticeStrip *m_notices = nullptr;
    canvas::BoardCanvas *m_canvas = nullptr;
    QWidget *m_corners[4] = {};
    GlassPanel *m_allBarPanel = nullptr;
    AllNotesBar *m_allBar = nullptr;
    AllNotesPanel *m_allPanel = nullptr;
    QPointer<QWidget> m_workingOverlay;
    QPointer<QWidget> m_tourOverlay;
    QPointer<QWidget> m_question;
    // Counts changes of the open context, its tab and the front site: a question answered
    // after one applies to nothing.
    quint64 m_generation = 0;
    bool m_composited = true; // as found at the last show

    // Grow and shrink.
    SpringAnimator *m_spring = nullptr;
    QVariantAnimation *m_easeIn = nullptr;
    double m_easeValue = 1;
    bool m_easing = false;
    // Working blur: 0 sharp … 1 blurred.
    QVariantAnimation *m_blurAnim = nullptr;
    double m_blur = 0;
    // All-notes switch: 0 … 1 progress from the old layout to the new.
    SpringAnimator *m_switch = nullptr;
    QImage m_switchFrom;
    bool m_switchToAll = false;

    // The snapshot drawn while an effect runs, and its blurred copies.
    bool m_effect = false;
    QImage m_shot;
    QImage m_shotBlurHidden;  // blurred by 6 px
    QImage m_shotBlurWorking; // blurred by 2.5 px
    QImage m_overlayShot;     // the overlays, while the window grows or shrinks
};

} // namespace corkle
