#pragma once
// The layers of the open board in board coordinates: the items (z = their board order), then
// the group box, the marquee, the strokes, the shape being drawn and the drop highlight. The
// scene follows AppState::boardChanged by item id and touches only the items that changed.
//
// It is also what the item views call back: the central state and the board window state,
// edits of one item, removal, focus.

#include "canvas/FileOpening.h"
#include "model/Board.h"

#include <QGraphicsScene>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>

namespace corkle {

class AppState;
class BoardUI;
class SpringAnimator;

namespace canvas {

class ItemView;
class StrokesItem;
class PaintItem;

class BoardScene : public QGraphicsScene
{
    Q_OBJECT
public:
    BoardScene(AppState &state, BoardUI &ui, QObject *parent = nullptr);
    ~BoardScene() override;

    AppState &state() const { return m_state; }
    BoardUI &ui() const { return m_ui; }

    // The content frame (the scene rectangle); the layers that fill it follow.
    void setContentFrame(const QRectF &frame);

    // Changes one item of the open board in place (one change of the published board); a
    // write to an item that is no longer there is dropped.
    void writeItem(const QUuid &id, const std::function<void(BoardItem &)> &change, bool animate = false);
    // Removes the item: focus, selection and hover are cleared at once; the item fades out and
    // leaves the board on the next turn.
    void remove(const QUuid &id);
    // Appends the item with a spring, switches to the select tool, selects it and, on the next
    // turn, gives it the keyboard.
    void add(const BoardItem &item);
    // The focus setter: assigns BoardUI.editing only when the value differs.
    void setFocused(const QUuid &id);
    std::function<void(const QUuid &)> focusHook; // installed by the board window, else the rule above
    // Called after beginEditing() has focused the item: the note editor takes the keyboard and
    // places the caret under the pointer.
    std::function<void(const QUuid &)> onBeginEditing;
    void editingBegun(const QUuid &id);
    // The note or text box at a board point whose text needs more than 1 point beyond its view
    // (its text scrolls there); the null id when the top item there is none such.
    QUuid overflowingTextAt(const QPointF &boardPoint) const;
    // Measures the item's text again and grows the item when it needs room (after a resize).
    void checkGrowth(const QUuid &id);
    // Measures the item's text on the next turn; the items queued by then grow in one change
    // of the board.
    void queueGrowth(const QUuid &id);
    // Scaled frames of a corner drag (see ItemView): an item showing one reports it; the exact
    // drawing follows when the drag has been still for kScaledSettleMs, or at settleScaled().
    void scaledFrameShown(const QUuid &id);
    void settleScaled();
    bool showsScaledFrames() const { return !m_scaled.isEmpty(); }
    static constexpr int kScaledSettleMs = 100;
    // Takes the keyboard focus from whatever text field has it.
    void clearFirstResponder();

    FileOpener &fileOpener() { return m_opener; }
    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }

    ItemView *view(const QUuid &id) const { return m_views.value(id); }
    int viewCount() const { return int(m_views.size()); }
    StrokesItem *strokes() const { return m_strokes; }
    // True while the empty-board hint shows.
    bool hintShown() const;
    // Ends running appear and disappear animations (tests, benchmarks).
    void finishAnimations();

    // Follows the board at once, without animation (a new board, undo).
    void sync();
    // With BoardUI.itemsWhenShown the scene follows the board only from the first call of this
    // on (the canvas calls it when first shown): the item views are made, and the notes that
    // need room grow, before the first frame. Later calls do nothing.
    void showItems();

private:
    void syncBoard(const Board &board);
    void runGrowth();
    void updateOverlays();
    void updateLock();
    void repaintItem(const QUuid &id);
    void animateIn(ItemView *view);
    void animateOut(ItemView *view);

    AppState &m_state;
    BoardUI &m_ui;
    FileOpener m_opener;
    QHash<QUuid, ItemView *> m_views;
    QList<ItemView *> m_order; // the views in board order as of the last sync
    QList<QUuid> m_growth;     // queued growth checks, in the order asked
    QSet<QUuid> m_growthQueued;
    quint64 m_stamp = 0;
    qsizetype m_written = -1; // the index of the item writeItem changes, while it does
    StrokesItem *m_strokes = nullptr;
    PaintItem *m_background = nullptr;
    PaintItem *m_groupBox = nullptr;
    PaintItem *m_marquee = nullptr;
    PaintItem *m_liveShape = nullptr;
    PaintItem *m_dropHighlight = nullptr;
    QUuid m_growIn, m_fadeOut;
    QUuid m_lastHovered, m_lastSelected, m_lastEditing;
    QSet<QUuid> m_lastMulti;
    QRectF m_lastGroupBox, m_lastMarquee, m_lastLiveShape;
    bool m_boardEmpty = true;
    bool m_held = false; // no item views yet: the canvas has not been shown
    QList<SpringAnimator *> m_animations;
    QSet<QUuid> m_scaled;
    QTimer *m_scaledSettle = nullptr;
};

} // namespace canvas
} // namespace corkle
