/*
 * Keeps one view per item id in step with the published board and draws the layers above and below
 * them. A board change reaches syncBoard, which takes the cheapest path that fits: one view, the
 * views by position, or a full match by id that makes, restacks and deletes views. Changes of the
 * window state repaint the views and layers that depend on them, with the m_last fields telling
 * what was shown before. Edits go into AppState through writeItem, add, remove and runGrowth;
 * m_written, m_growIn and m_fadeOut are set just around such a call to tell syncBoard what caused
 * the change.
 */
#include "canvas/BoardScene.h"

#include "canvas/CanvasRules.h"
#include "canvas/Decorations.h"
#include "canvas/ItemView.h"
#include "canvas/StrokesItem.h"
#include "canvas/TextBlock.h"
#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "text/RichNotes.h"
#include "ui/Spring.h"

#include <QApplication>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace corkle::canvas {

// A layer that only draws; it never takes the pointer.
class PaintItem : public QGraphicsItem
{
public:
    // The painter function reads the scene's current state each time it runs, so nothing drawn is
    // stored here. The layers are never moved from position 0,0, which makes the painter's
    // coordinates board coordinates.
    explicit PaintItem(std::function<void(QPainter &)> painter) : m_painter(std::move(painter))
    {
        setAcceptedMouseButtons(Qt::NoButton);
        setAcceptHoverEvents(false);
    }
    // An equal rectangle returns without a repaint, so a caller whose content changed inside the
    // same bounds must call update() itself.
    void setRect(const QRectF &rect)
    {
        if (rect == m_rect)
            return;
        // Has to come before m_rect changes: the scene's BSP index still files the item under the
        // old bounds and would otherwise keep a stale entry.
        prepareGeometryChange();
        m_rect = rect;
    }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->setRenderHint(QPainter::Antialiasing);
        m_painter(*p);
    }

private:
    std::function<void(QPainter &)> m_painter;
    QRectF m_rect;
};

namespace {

// Items use their board index as z, from 0 up, so the overlays stay above them for boards of fewer
// than ten million items. The offsets +1 to +4 in the constructor fix the order of the overlays
// among themselves.
constexpr double kOverlayZ = 1e7;
const QString kHint = QStringLiteral("Empty board. Pick a tool, or drop an image or file here.");

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

} // namespace

// Creates the layers, then connects the signals, then runs the first sync. The layers must exist
// before sync(), because syncBoard uses the strokes, group box, marquee and background without
// null checks.
BoardScene::BoardScene(AppState &state, BoardUI &ui, QObject *parent)
    : QGraphicsScene(parent), m_state(state), m_ui(ui), m_opener(FileOpener::desktop())
{
    setItemIndexMethod(QGraphicsScene::BspTreeIndex);

    m_background = new PaintItem([this](QPainter &p) {
        if (!hintShown())
            return;
        QFont f = QGuiApplication::font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(withAlpha(colorFromHex(boardContrast(QStringLiteral("FFFFFF"), m_ui.boardColor())), 0.4));
        p.drawText(QRectF(16, 16, 2000, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, kHint);
    });
    m_background->setZValue(-1);
    m_background->setRect(QRectF(0, 0, 600, 60));
    addItem(m_background);

    m_groupBox = new PaintItem([this](QPainter &p) {
        const QRectF r = m_lastGroupBox;
        QPen pen(colorFromHex(kAccentHex), 1.5);
        // Qt counts dash lengths in pen widths, hence the division: 6 / 1.5 is 4 widths, which is
        // a dash of 6 points, followed by a gap of 4. The marquee and the drop highlight do the
        // same with their own widths.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-6, -6, 6, 6));
        paintSelectionHandles(p, r.adjusted(-4, -4, 4, 4), false);
    });
    m_groupBox->setZValue(kOverlayZ);
    addItem(m_groupBox);

    m_marquee = new PaintItem([this](QPainter &p) {
        const QColor accent = colorFromHex(kAccentHex);
        p.fillRect(m_lastMarquee, withAlpha(accent, 0.12));
        QPen pen(accent, 1.5);
        pen.setDashPattern({5 / 1.5, 4 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_lastMarquee);
    });
    m_marquee->setZValue(kOverlayZ + 1);
    addItem(m_marquee);

    m_strokes = new StrokesItem();
    m_strokes->setZValue(kOverlayZ + 2);
    addItem(m_strokes);

    m_liveShape = new PaintItem([this](QPainter &p) {
        const auto &shape = m_ui.liveShape();
        if (!shape)
            return;
        QPen pen(colorFromHex(boardContrast(shape->color, m_ui.boardColor())), kStrokeWidth, Qt::SolidLine,
                 Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(itemShape(*shape, QRectF(shape->x, shape->y, shape->w, shape->h)));
    });
    m_liveShape->setZValue(kOverlayZ + 3);
    addItem(m_liveShape);

    m_dropHighlight = new PaintItem([this](QPainter &p) {
        if (!m_ui.dropTargeted())
            return;
        QPen pen(colorFromHex(kAccentHex), 3);
        pen.setDashPattern({8 / 3.0, 6 / 3.0});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The inset is half the pen width of 3, so the outer edge of the line falls on the scene
        // rectangle instead of being cut by the item's bounds.
        p.drawRoundedRect(sceneRect().adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
    });
    m_dropHighlight->setZValue(kOverlayZ + 4);
    addItem(m_dropHighlight);

    m_scaledSettle = new QTimer(this);
    m_scaledSettle->setSingleShot(true);
    m_scaledSettle->setInterval(kScaledSettleMs);
    connect(m_scaledSettle, &QTimer::timeout, this, &BoardScene::settleScaled);
    connect(&state, &AppState::boardChanged, this, &BoardScene::syncBoard);
    // The signal carries just the new id, so the previous one is kept here to repaint the view
    // that loses its hover look. The selection below works the same way.
    connect(&ui, &BoardUI::hoveredChanged, this, [this](const QUuid &id) {
        repaintItem(m_lastHovered);
        repaintItem(id);
        m_lastHovered = id;
    });
    connect(&ui, &BoardUI::selectedChanged, this, [this](const QUuid &id) {
        repaintItem(m_lastSelected);
        repaintItem(id);
        m_lastSelected = id;
    });
    connect(&ui, &BoardUI::editingChanged, this, [this](const QUuid &id) {
        // The note being edited gets its live editor now, the one before paints again.
        const QUuid before = m_lastEditing;
        m_lastEditing = id;
        for (const QUuid &changed : {before, id}) {
            if (ItemView *v = m_views.value(changed)) {
                v->syncEditor();
                v->update();
            }
        }
    });
    onBeginEditing = [](const QUuid &id) { RichNotes::shared().beginEditing(id); };
    // Repaints the views whose membership changed. From {A, B} to {B, C} that is A and C, while B
    // is left alone.
    connect(&ui, &BoardUI::multiChanged, this, [this](const QSet<QUuid> &ids) {
        for (const QUuid &id : std::as_const(m_lastMulti))
            if (!ids.contains(id))
                repaintItem(id);
        for (const QUuid &id : ids)
            if (!m_lastMulti.contains(id))
                repaintItem(id);
        // Handles of the single selection come and go with the multi-selection.
        if (m_lastMulti.isEmpty() != ids.isEmpty())
            repaintItem(m_ui.selected());
        m_lastMulti = ids;
        updateOverlays();
    });
    connect(&ui, &BoardUI::marqueeChanged, this, &BoardScene::updateOverlays);
    connect(&ui, &BoardUI::toolChanged, this, [this] {
        updateLock();
        updateOverlays();
    });
    connect(&ui, &BoardUI::liveChanged, this, [this] {
        m_strokes->setLive(m_ui.live());
        // The empty-board hint depends on live(), so the background has to be drawn again when a
        // stroke starts or ends.
        m_background->update();
    });
    connect(&ui, &BoardUI::liveShapeChanged, this, [this] {
        const auto &shape = m_ui.liveShape();
        const QRectF r = shape ? QRectF(shape->x, shape->y, shape->w, shape->h).adjusted(-20, -20, 20, 20) : QRectF();
        m_liveShape->update(m_lastLiveShape);
        // The bounds cover the previous and the new shape together, so the old outline is wiped as
        // the new one appears. When the shape ends, r is null, the union is the last rectangle,
        // and that area is drawn once more without a shape.
        m_liveShape->setRect(r.united(m_lastLiveShape));
        m_liveShape->update(r);
        m_lastLiveShape = r;
    });
    connect(&ui, &BoardUI::dropTargetedChanged, this, [this] { m_dropHighlight->update(); });
    connect(&ui, &BoardUI::boardColorChanged, this, [this] {
        for (ItemView *v : std::as_const(m_views))
            v->update();
        // While held, the strokes have not been handed over yet; showItems() passes them on with
        // the board colour of that time.
        if (!m_held)
            m_strokes->setStrokes(m_state.board().strokes, m_ui.boardColor());
        m_background->update();
    });
    connect(&state, &AppState::imagesLoadedChanged, this, [this] {
        for (ItemView *v : std::as_const(m_views))
            if (v->item().kind == BoardItem::Kind::Image)
                v->update();
    });
    // When held, the sync below returns early and makes no views; showItems() does that work
    // later.
    m_held = ui.itemsWhenShown;
    sync();
}

BoardScene::~BoardScene() = default;

void BoardScene::setContentFrame(const QRectF &frame)
{
    if (frame == sceneRect())
        return;
    setSceneRect(frame);
    m_strokes->setArea(frame);
    // The strokes and the drop highlight span the whole frame, so both must follow it. The
    // highlight's painter reads sceneRect() directly, which is why the scene rectangle is set
    // first.
    m_dropHighlight->setRect(frame);
}

void BoardScene::sync()
{
    syncBoard(m_state.board());
}

void BoardScene::showItems()
{
    if (!m_held)
        return;
    // Must be cleared before sync(), since syncBoard returns early while it is set.
    m_held = false;
    sync();
    // The views were made just now: the notes whose text needs more room grow before anything
    // is drawn, as they would have soon after being made.
    const QList<QUuid> ids = m_views.keys();
    for (const QUuid &id : ids)
        queueGrowth(id);
    // Runs the queue now instead of on the next turn. The timer that queueGrowth started still
    // fires, finds the queue empty and does nothing.
    runGrowth();
}

void BoardScene::syncBoard(const Board &board)
{
    // A write of one item (writeItem) changes that item alone: only its view follows. Whatever
    // changes the board while this change is announced is a change of its own.
    const qsizetype written = std::exchange(m_written, -1);
    if (m_held)
        return;
    if (written >= 0 && written < board.items.size() && board.items.size() == m_order.size()
        && m_order[written]->id() == board.items[written].id) {
        // The index alone is not enough: the size and id checks above make sure that m_order still
        // lines up with the board. With a repeated id m_order is shorter than the item list, so
        // such a board always takes the full path below.
        m_order[written]->setItem(board.items[written]);
        m_strokes->setStrokes(board.strokes, m_ui.boardColor());
        updateOverlays();
        return;
    }
    // Most changes keep the items and their order (a move, an edit, a growth): each view then
    // takes its item by position.
    if (board.items.size() == m_order.size() && !m_order.isEmpty()) {
        // The ids are all compared before any view is touched, so a reordered board falls through
        // to the full path with no view holding another item's data.
        bool aligned = true;
        for (qsizetype i = 0; i < board.items.size() && aligned; ++i)
            aligned = m_order[i]->id() == board.items[i].id;
        if (aligned) {
            for (qsizetype i = 0; i < board.items.size(); ++i)
                m_order[i]->setItem(board.items[i]);
            m_strokes->setStrokes(board.strokes, m_ui.boardColor());
            updateOverlays();
            return;
        }
    }
    ++m_stamp;
    // Rebuilt from scratch in board order, one entry for each distinct id. The views themselves
    // live on in m_views and are reused.
    m_order.clear();
    m_order.reserve(board.items.size());
    const bool locked = m_ui.drawTools();
    QHash<QUuid, quint64> seen;
    seen.reserve(board.items.size());
    for (qsizetype i = 0; i < board.items.size(); ++i) {
        const BoardItem &item = board.items[i];
        if (seen.contains(item.id))
            continue; // a repeated id shows once
        seen.insert(item.id, m_stamp);
        ItemView *v = m_views.value(item.id);
        if (!v) {
            v = ItemView::make(*this, item);
            // A new view does not get the lock from updateLock(), which runs on tool changes, so
            // one made while a drawing tool is active is locked here.
            v->setLocked(locked);
            m_views.insert(item.id, v);
            addItem(v);
            if (item.id == m_growIn) {
                m_growIn = QUuid();
                animateIn(v);
            }
        } else {
            v->setItem(item);
        }
        // z is the board index, so the stacking follows the list. Removing the second of four
        // items moves the last two from z 2 and 3 to 1 and 2.
        const double z = double(i);
        if (v->zValue() != z)
            v->setZValue(z);
        m_order << v;
    }
    // Every id in seen has a view by now, so the sizes differ exactly when some view has no item
    // left. With 5 views and 4 distinct ids, one view has to go.
    if (seen.size() != m_views.size()) {
        for (auto it = m_views.begin(); it != m_views.end();) {
            if (seen.contains(it.key())) {
                ++it;
                continue;
            }
            ItemView *v = it.value();
            // The pointer can no longer leave a view that goes: its hover ends here, or the
            // item would come back (an undo) showing its hover controls under no pointer.
            if (m_ui.hovered() == it.key())
                m_ui.setHovered(QUuid());
            // Just the item that remove() is taking out fades; views that go for other reasons,
            // such as a board switch, are deleted at once. Either way the view leaves m_views
            // here, so an item that returns during the fade gets a new view.
            if (it.key() == m_fadeOut) {
                m_fadeOut = QUuid();
                animateOut(v);
            } else {
                delete v;
            }
            it = m_views.erase(it);
        }
    }
    m_strokes->setStrokes(board.strokes, m_ui.boardColor());
    // The hint needs checking on this path alone: the two shorter ones require at least one item
    // before and after the change, so the board cannot become empty or stop being empty there.
    const bool empty = board.items.isEmpty() && board.strokes.isEmpty();
    if (empty != m_boardEmpty) {
        m_boardEmpty = empty;
        m_background->update();
    }
    updateOverlays();
}

bool BoardScene::hintShown() const
{
    return m_boardEmpty && !m_ui.live();
}

// Recomputes the group box and marquee from the window state and touches a layer just when its
// result differs. The rectangles are stored before the repaint because the painters read them.
void BoardScene::updateOverlays()
{
    const auto bounds = groupBounds(m_state.board(), m_ui.multi());
    // The group box gives way to drawing tools and to a marquee in progress. Visibility is
    // compared as well as the rectangle, because a new graphics item starts visible and the first
    // call must hide it even though the box is still null.
    const bool showBox = bounds && !m_ui.drawTools() && !m_ui.marquee();
    const QRectF box = showBox ? *bounds : QRectF();
    if (box != m_lastGroupBox || m_groupBox->isVisible() != showBox) {
        m_lastGroupBox = box;
        m_groupBox->setRect(box.adjusted(-20, -20, 20, 20));
        m_groupBox->setVisible(showBox);
        m_groupBox->update();
    }
    const QRectF marquee = m_ui.marquee().value_or(QRectF());
    if (marquee != m_lastMarquee) {
        m_lastMarquee = marquee;
        m_marquee->setRect(marquee.adjusted(-2, -2, 2, 2));
        m_marquee->setVisible(m_ui.marquee().has_value());
        m_marquee->update();
    }
}

void BoardScene::updateLock()
{
    const bool locked = m_ui.drawTools();
    for (ItemView *v : std::as_const(m_views))
        v->setLocked(locked);
}

void BoardScene::scaledFrameShown(const QUuid &id)
{
    m_scaled.insert(id);
    // Starting a running timer restarts it, so a drag that reports more often than every
    // kScaledSettleMs keeps putting off the exact drawing.
    m_scaledSettle->start();
}

void BoardScene::settleScaled()
{
    m_scaledSettle->stop();
    // The set is emptied before the views are called, so showsScaledFrames() is already false and
    // a report made meanwhile lands in the fresh set. Ids whose view has gone are skipped.
    const QSet<QUuid> ids = std::exchange(m_scaled, {});
    for (const QUuid &id : ids)
        if (ItemView *v = m_views.value(id))
            v->endScaledFrame();
}

void BoardScene::repaintItem(const QUuid &id)
{
    if (id.isNull())
        return;
    if (ItemView *v = m_views.value(id))
        v->update();
}

void BoardScene::writeItem(const QUuid &id, const std::function<void(BoardItem &)> &change, bool)
{
    const Board &board = m_state.board();
    const auto found = std::find_if(board.items.begin(), board.items.end(), [&](const BoardItem &i) { return i.id == id; });
    if (found == board.items.end())
        return;
    const qsizetype index = found - board.items.begin();
    // Lets syncBoard update one view instead of all. It takes the value and resets it at once, so
    // a further change made during the announcement is not mistaken for this write.
    m_written = index;
    m_state.updateBoard([&](Board &b) {
        // Checked again on the board handed to the change, so the edit cannot land on a different
        // item at that index.
        if (index < b.items.size() && b.items[index].id == id)
            change(b.items[index]);
    });
    // Clears the index in case no sync consumed it; a leftover would make the next unrelated
    // change look like a write of this item.
    m_written = -1;
}

void BoardScene::remove(const QUuid &id)
{
    setFocused(QUuid());
    m_ui.setSelected(QUuid());
    m_ui.setHovered(QUuid());
    clearFirstResponder();
    QTimer::singleShot(0, this, [this, id] {
        // Set just for the duration of removeItem(), so that the sync it causes fades this view
        // out and later removals do not.
        m_fadeOut = id;
        m_state.removeItem(id);
        m_fadeOut = QUuid();
    });
}

void BoardScene::add(const BoardItem &item)
{
    // Must be set before the board changes, because the view is made during that change. Clearing
    // it afterwards matters when no view was made, as while the scene is held.
    m_growIn = item.id;
    m_state.updateBoard([&](Board &b) { b.items.append(item); });
    m_growIn = QUuid();
    m_ui.setTool(Tool::Select);
    m_ui.setSelected(item.id);
    // The delayed call needs its own copy of the id, since the item reference may no longer be
    // valid by then.
    const QUuid id = item.id;
    QTimer::singleShot(0, this, [this, id] { setFocused(id); });
}

void BoardScene::setFocused(const QUuid &id)
{
    // An installed hook replaces the default rule entirely, including the comparison with the
    // current value.
    if (focusHook) {
        focusHook(id);
        return;
    }
    if (id != m_ui.editing())
        m_ui.setEditing(id);
}

void BoardScene::editingBegun(const QUuid &id)
{
    if (!onBeginEditing)
        return;
    QTimer::singleShot(0, this, [this, id] {
        // Tested a second time because the callback can be taken away between the request and the
        // next turn.
        if (onBeginEditing)
            onBeginEditing(id);
    });
}

QUuid BoardScene::overflowingTextAt(const QPointF &boardPoint) const
{
    // items() lists the topmost first. Layers that are not item views are passed over, and the
    // first item view decides, so a note with overflowing text under another card is not reported.
    for (QGraphicsItem *item : items(boardPoint)) {
        if (auto *v = dynamic_cast<ItemView *>(item))
            return v->textOverflows() ? v->id() : QUuid();
    }
    return {};
}

void BoardScene::checkGrowth(const QUuid &id)
{
    if (ItemView *v = m_views.value(id))
        v->checkGrowth();
}

void BoardScene::queueGrowth(const QUuid &id)
{
    if (m_growthQueued.contains(id))
        return;
    // The first id queued starts the timer and later ones join its run, so a hundred notes queued
    // in one turn cost one timer and at most one board change.
    if (m_growth.isEmpty())
        QTimer::singleShot(0, this, &BoardScene::runGrowth);
    m_growth << id;
    m_growthQueued.insert(id);
}

void BoardScene::runGrowth()
{
    // The queue is taken and emptied before measuring, so an id asked for from here on is queued
    // anew for a later run instead of being lost.
    const QList<QUuid> ids = std::exchange(m_growth, {});
    m_growthQueued.clear();
    // A board of many notes measures all of them at once: one change of the board for all
    // that grow, not one each.
    QHash<QUuid, double> grown;
    for (const QUuid &id : ids) {
        if (ItemView *v = m_views.value(id))
            if (const double d = v->growthDue(); d > 0)
                grown.insert(id, d);
    }
    if (grown.isEmpty())
        return;
    m_state.updateBoard([&](Board &b) {
        for (BoardItem &item : b.items) {
            if (const auto it = grown.constFind(item.id); it != grown.cend()) {
                grow(item, *it);
                grown.erase(it); // a repeated id: the first one, as writeItem does
            }
        }
    });
}

void BoardScene::clearFirstResponder()
{
    if (QWidget *focus = QApplication::focusWidget()) {
        const QList<QGraphicsView *> mine = views();
        // When the focused widget is a view of this scene it keeps the focus, so the canvas goes
        // on receiving keys.
        if (std::find(mine.begin(), mine.end(), focus) == mine.end())
            focus->clearFocus();
    }
}

void BoardScene::animateIn(ItemView *v)
{
    // Grows from 0.86 of its size while fading in, about its centre.
    auto *spring = new SpringAnimator(this);
    const int ch = spring->addChannel(0, 0.002);
    // Scaling works about this point; without it the item would grow from its local origin.
    v->setTransformOriginPoint(v->frame().center());
    v->setScale(0.86);
    v->setOpacity(0);
    const QUuid id = v->id();
    const auto apply = [this, spring, ch, id] {
        // Looked up by id at each step because the view may be deleted while the spring runs. It
        // also ends this animation's hold on an item that starts to fade out, as that view has
        // left m_views.
        ItemView *view = m_views.value(id);
        if (!view)
            return;
        const double t = spring->value(ch);
        view->setScale(0.86 + 0.14 * t);
        // The spring value can pass 1, which lets the size overshoot a little, but opacity must
        // stay within 0 to 1. At t = 0.5 the scale is 0.93 and the opacity 0.5.
        view->setOpacity(std::clamp(t, 0.0, 1.0));
    };
    connect(spring, &SpringAnimator::stepped, this, apply);
    connect(spring, &SpringAnimator::finished, this, [this, spring, id] {
        if (ItemView *view = m_views.value(id)) {
            view->setScale(1);
            view->setOpacity(1);
        }
        m_animations.removeOne(spring);
        spring->deleteLater();
    });
    m_animations << spring;
    spring->animateTo(ch, 1, {0.3, 0.78});
}

void BoardScene::animateOut(ItemView *v)
{
    // Shrinks to 0.92 while fading out (ease-out, 0.16 s), then goes.
    auto *spring = new SpringAnimator(this);
    const int ch = spring->addChannel(0, 0.01);
    v->setTransformOriginPoint(v->frame().center());
    // The item is already gone from the board, so the fading view must not take clicks or hover.
    v->setAcceptedMouseButtons(Qt::NoButton);
    v->setAcceptHoverEvents(false);
    connect(spring, &SpringAnimator::stepped, this, [spring, ch, v] {
        const double t = std::clamp(spring->value(ch), 0.0, 1.0);
        v->setScale(1 - 0.08 * t);
        v->setOpacity(1 - t);
    });
    connect(spring, &SpringAnimator::finished, this, [this, spring, v] {
        // syncBoard has dropped the view from m_views, so this handler is what deletes it, and the
        // step handler above can use the pointer directly until then. At t = 0.5 the scale is 0.96
        // and the opacity 0.5.
        delete v;
        m_animations.removeOne(spring);
        spring->deleteLater();
    });
    m_animations << spring;
    spring->animateTo(ch, 1, {0.16, 1.0});
}

void BoardScene::finishAnimations()
{
    // Loops over a copy because the finished handlers take their spring out of m_animations.
    const QList<SpringAnimator *> running = m_animations;
    for (SpringAnimator *s : running)
        s->finish();
}

} // namespace corkle::canvas
