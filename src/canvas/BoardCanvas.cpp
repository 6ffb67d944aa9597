#include "canvas/BoardCanvas.h"

#include "canvas/CanvasRules.h"
#include "canvas/ItemView.h"
#include "canvas/StrokesItem.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/ItemClipboard.h"
#include "ui/Spring.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QThreadPool>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corkle::canvas {

namespace {

// What the pixmap cache held before any canvas raised it, and what each open canvas needs for
// the items it shows: the limit is the larger of the two, so it falls again when a large board
// closes.
struct CacheNeeds
{
    int baseKB = -1;
    QHash<const BoardCanvas *, int> needKB;

    void set(const BoardCanvas *canvas, int kb)
    {
        if (baseKB < 0)
            baseKB = QPixmapCache::cacheLimit();
        needKB.insert(canvas, kb);
        apply();
    }
    void drop(const BoardCanvas *canvas)
    {
        if (needKB.remove(canvas))
            apply();
    }
    void apply() const
    {
        int limit = baseKB;
        for (const int kb : needKB)
            limit = std::max(limit, kb);
        if (QPixmapCache::cacheLimit() != limit)
            QPixmapCache::setCacheLimit(limit);
    }
};

CacheNeeds &cacheNeeds()
{
    static CacheNeeds needs;
    return needs;
}

// A board of this many items, or pen points in hundreds, leaves enough freed memory behind
// when it closes to hand back to the system.
constexpr qsizetype kLargeBoardWeight = 1000;
constexpr int kReleaseDelayMs = 2000;

qsizetype weight(const Board &board)
{
    qsizetype points = 0;
    for (const Stroke &s : board.strokes)
        points += s.points.size();
    return board.items.size() + points / 100;
}

// The allocator keeps memory that was freed for its own later use; after a large board closes
// that is most of what the board took. Handed back on a worker a moment later, once the closed
// board's deferred deletes have run and a quick switch to another board is over (the call
// walks the whole heap, and memory handed back is faulted in again when used).
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    static std::atomic<bool> queued{false};
    if (queued.exchange(true))
        return;
    QTimer::singleShot(kReleaseDelayMs, qApp, [] {
        QThreadPool::globalInstance()->start([] {
            queued = false;
            malloc_trim(0);
        });
    });
#endif
}

} // namespace

BoardCanvas::BoardCanvas(AppState &state, BoardUI &ui, QWidget *parent)
    : QGraphicsView(parent), m_state(state), m_ui(ui)
{
    m_scene = new BoardScene(state, ui, this);
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // Indirect painting: the view hands the exposed items to drawItems(), which leaves out the
    // hidden ones.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::IndirectPainting);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setCacheMode(QGraphicsView::CacheNone);
    // Items keep their drawing in device pixels; room for a full screen of them at ratio 2.
    cacheNeeds().set(this, kMinCacheKB);
    setDragMode(QGraphicsView::NoDrag);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);

    m_ui.contentExtent = [this] { return extent(); };
    m_view = new SpringAnimator(this);
    m_view->addChannel(ui.zoom(), 0.0005);
    m_view->addChannel(ui.pan().x(), 0.1);
    m_view->addChannel(ui.pan().y(), 0.1);
    connect(m_view, &SpringAnimator::stepped, this, &BoardCanvas::relayout);
    m_boardKey = AppState::storeKey(state.context().key, state.tab());

    const auto boardSwitched = [this] {
        const QString key = AppState::storeKey(m_state.context().key, m_state.tab());
        if (key == m_boardKey)
            return;
        m_boardKey = key;
        m_ui.resetView();
    };
    connect(&state, &AppState::contextChanged, this, boardSwitched);
    connect(&state, &AppState::tabChanged, this, boardSwitched);
    connect(&ui, &BoardUI::showAllChanged, this, [this] { m_ui.resetView(); });
    connect(&ui, &BoardUI::zoomChanged, this, &BoardCanvas::followView);
    connect(&ui, &BoardUI::panChanged, this, &BoardCanvas::followView);
    connect(&ui, &BoardUI::fitChanged, this, &BoardCanvas::relayout);
    connect(&ui, &BoardUI::boardColorChanged, this, [this] { viewport()->update(); });
    m_settle.setSingleShot(true);
    m_settle.setInterval(kZoomSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &BoardCanvas::dropSnapshot);
    connect(&state, &AppState::boardChanged, this, [this] {
        dropSnapshot();
        // The content frame grows with the content; most edits leave it as it is.
        const QSizeF before = m_frame;
        const qsizetype count = m_state.board().items.size();
        relayout();
        if (count != m_cachedCount) {
            m_cachedCount = count;
            fitCache();
        }
        const qsizetype w = weight(m_state.board());
        if (m_weight - w >= kLargeBoardWeight)
            releaseFreedMemory();
        m_weight = w;
        if (before != m_frame)
            viewport()->update();
    });
}

BoardCanvas::~BoardCanvas()
{
    // The board window state outlives the canvas.
    m_ui.contentExtent = nullptr;
    cacheNeeds().drop(this);
    if (m_weight >= kLargeBoardWeight)
        releaseFreedMemory();
}

void BoardCanvas::followView()
{
    const BoardUI::Motion motion = m_ui.viewMotion();
    const double targets[3] = {m_ui.zoom(), m_ui.pan().x(), m_ui.pan().y()};
    for (int ch = 0; ch < 3; ++ch) {
        if (motion.kind == BoardUI::Motion::Kind::Spring)
            m_view->animateTo(ch, targets[ch], {motion.response, motion.dampingFraction});
        else
            m_view->jumpTo(ch, targets[ch]);
    }
    relayout();
}

QSizeF BoardCanvas::extent()
{
    // Strokes hold most of the points; their part is kept while the list is the same.
    const Board &board = m_state.board();
    if (!m_extentKnown || board.strokes != m_extentStrokes) {
        Board strokesOnly;
        strokesOnly.strokes = board.strokes;
        m_strokesExtent = contentExtent(strokesOnly);
        m_extentStrokes = board.strokes;
        m_extentKnown = true;
    }
    Board itemsOnly;
    itemsOnly.items = board.items;
    const QSizeF items = contentExtent(itemsOnly);
    return items.expandedTo(m_strokesExtent);
}

void BoardCanvas::fitCache()
{
    // Each item keeps its drawing in device pixels. When the items in view need more than the
    // pixmap cache holds, every frame would draw them again: the cache grows to hold them, up
    // to a bound.
    const double s = m_scale * devicePixelRatioF();
    const QRectF view(-m_view->value(1) / m_scale, -m_view->value(2) / m_scale, viewport()->width() / m_scale,
                      viewport()->height() / m_scale);
    double bytes = 0;
    for (const BoardItem &i : m_state.board().items) {
        const QRectF r = QRectF(i.x, i.y, i.w, i.h).adjusted(-18, -18, 18, 18);
        if (r.intersects(view))
            bytes += (r.width() * s + 2) * (r.height() * s + 2) * 4;
    }
    // Room for the items around the view as well, which a pan brings in. The limit falls
    // again when fewer items are in view (another board, a closer zoom).
    const int needKB = int(std::clamp(bytes * 1.5 / 1024, double(kMinCacheKB), double(kMaxCacheKB)));
    cacheNeeds().set(this, needKB);
}

void BoardCanvas::relayout()
{
    if (m_applying)
        return;
    m_applying = true;
    const QSizeF area = viewport()->size();
    const QSizeF reference = refSize ? refSize(area) : area;
    const double f = fitScale(m_ui.fit(), area, reference);
    const double zoom = m_view->value(0);
    const double s = zoom * f;
    m_frame = contentFrame(area, reference, extent(), zoom, f);
    m_ui.boardScale = m_ui.zoom() * f;
    m_ui.fitScale = f;
    m_scene->setContentFrame(QRectF(QPointF(0, 0), m_frame));
    if (std::abs(s - m_scale) > 1e-12 || transform().m11() != s) {
        takeSnapshot();
        m_scale = s;
        fitCache();
        setTransform(QTransform::fromScale(s, s));
    }
    m_applying = false;
    applyPan();
}

// --- Zoom frames ----------------------------------------------------------------------------
//
// A new scale makes every visible item draw itself again. While the zoom moves, or a resize in
// fit mode scales the board with the window, frames show the last exact frame scaled to the new
// scale instead; the exact frame follows once the scale has been still for a moment, or at once
// on a board edit.

void BoardCanvas::takeSnapshot()
{
    if (!m_snapshot.isNull()) {
        m_settle.start(); // still moving: keep the frame taken at the start
        return;
    }
    if (!m_painted || !isVisible() || m_paintedRect.isEmpty())
        return;
    QBackingStore *store = viewport()->backingStore();
    const QImage *frame = store ? dynamic_cast<const QImage *>(store->paintDevice()) : nullptr;
    if (!frame || frame->isNull())
        return;
    // The window's backing store still holds the frame as drawn: on a resize, at the old size
    // (it takes the new size when the window paints next).
    const double dpr = frame->devicePixelRatio();
    const QRect source(QPointF(m_paintedRect.topLeft() * dpr).toPoint(), (QSizeF(m_paintedRect.size()) * dpr).toSize());
    if (!frame->rect().contains(source))
        return;
    m_snapshot = frame->copy(source);
    m_snapshot.setDevicePixelRatio(dpr);
    m_snapshotScale = m_scale;
    m_snapshotOrigin = viewportTransform().map(QPointF(0, 0));
    m_settle.start();
}

void BoardCanvas::dropSnapshot()
{
    if (m_snapshot.isNull())
        return;
    m_settle.stop();
    m_snapshot = QImage();
    viewport()->update();
}

void BoardCanvas::paintEvent(QPaintEvent *event)
{
    if (m_snapshot.isNull()) {
        // A pan exposes two strips. Given together, the view looks its items up under their
        // bounding rectangle (nearly the whole viewport) and tests each against the region's
        // outline; one strip at a time only finds what each strip shows.
        const QRegion &region = event->region();
        if (region.rectCount() > 1 && region.rectCount() <= 4) {
            for (const QRect &r : region) {
                QPaintEvent part(r);
                m_partClip = r;
                m_exposed = r;
                QGraphicsView::paintEvent(&part);
            }
            m_partClip = QRect();
        } else {
            m_exposed = region.boundingRect();
            QGraphicsView::paintEvent(event);
        }
        m_painted = true;
        m_paintedRect = QRect(viewport()->mapTo(viewport()->window(), QPoint(0, 0)), viewport()->size());
        return;
    }
    // Board point b was at s0 × b + o0 in the snapshot and is now at s1 × b + o1.
    QPainter p(viewport());
    p.fillRect(event->rect(), colorFromHex(m_ui.boardColor()));
    const double k = m_scale / m_snapshotScale;
    const QPointF origin = viewportTransform().map(QPointF(0, 0)) - k * m_snapshotOrigin;
    const QSizeF size = QSizeF(m_snapshot.size()) / m_snapshot.devicePixelRatio() * k;
    p.drawImage(QRectF(origin, size), m_snapshot);
}

// --- Hidden items -----------------------------------------------------------------------------
//
// On a crowded board most items lie under the opaque cards of others. An item whose whole
// drawing lies under opaque paint of items above it changes no pixel: it is not drawn, and
// gets no cached drawing either.

namespace {

// Which cells of the exposed area lie wholly under opaque paint, in cells of 8 device pixels.
class Coverage
{
public:
    explicit Coverage(const QRect &area)
        : m_area(area), m_cols((area.width() + kCell - 1) / kCell), m_rows((area.height() + kCell - 1) / kCell),
          m_cells(size_t(std::max(0, m_cols * m_rows)), 0)
    {
    }

    // Whether every cell that r touches is covered.
    bool covers(const QRect &r) const
    {
        const QRect c = r.intersected(m_area);
        if (c.isEmpty())
            return false;
        const int x0 = (c.left() - m_area.left()) / kCell, x1 = (c.right() - m_area.left()) / kCell;
        const int y0 = (c.top() - m_area.top()) / kCell, y1 = (c.bottom() - m_area.top()) / kCell;
        for (int y = y0; y <= y1; ++y) {
            const uint8_t *row = &m_cells[size_t(y * m_cols)];
            for (int x = x0; x <= x1; ++x)
                if (!row[x])
                    return false;
        }
        return true;
    }

    // Marks the cells that lie wholly inside r (device pixels wholly under opaque paint).
    void cover(const QRect &r)
    {
        const QRect c = r.intersected(m_area);
        if (c.isEmpty())
            return;
        const auto [x0, x1] = span(c.left(), c.right(), m_area.left(), m_area.right(), m_cols);
        const auto [y0, y1] = span(c.top(), c.bottom(), m_area.top(), m_area.bottom(), m_rows);
        for (int y = y0; y <= y1; ++y) {
            uint8_t *row = &m_cells[size_t(y * m_cols)];
            for (int x = x0; x <= x1; ++x)
                row[x] = 1;
        }
    }

private:
    static constexpr int kCell = 4;
    // The cells along one axis whose pixels within the area all lie in [from, to].
    static std::pair<int, int> span(int from, int to, int origin, int areaEnd, int count)
    {
        const int first = (from - origin + kCell - 1) / kCell;
        const int last = to >= areaEnd ? count - 1 : (to - origin + 1) / kCell - 1;
        return {first, last};
    }
    QRect m_area;
    int m_cols, m_rows;
    std::vector<uint8_t> m_cells;
};

// The device pixels wholly inside a rectangle given in device coordinates.
QRect innerPixels(const QRectF &r)
{
    const int left = int(std::ceil(r.left())), top = int(std::ceil(r.top()));
    const int right = int(std::floor(r.right())) - 1, bottom = int(std::floor(r.bottom())) - 1;
    return right < left || bottom < top ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void BoardCanvas::drawItems(QPainter *painter, int numItems, QGraphicsItem *items[],
                            const QStyleOptionGraphicsItem options[])
{
    const QTransform view = painter->worldTransform();
    const QRect exposed = m_exposed.isEmpty() ? viewport()->rect() : m_exposed;
    m_leftOut = 0;
    // A frame that draws most of the canvas draws the items new at their size without making
    // their caches (see ItemView::drawDirectIfNew).
    const bool mostly = 2 * qint64(exposed.width()) * exposed.height()
                        >= qint64(viewport()->width()) * viewport()->height();
    const auto draw = [&](int count, QGraphicsItem **drawn, const QStyleOptionGraphicsItem *drawnOptions) {
        if (mostly) {
            for (int i = 0; i < count; ++i)
                if (auto *v = dynamic_cast<ItemView *>(drawn[i]))
                    v->drawDirectIfNew(drawn[i]->deviceTransform(view).mapRect(drawn[i]->boundingRect()).size());
        }
        QGraphicsView::drawItems(painter, count, drawn, drawnOptions);
    };
    if (!m_leaveOutHidden || numItems < 2 || view.type() > QTransform::TxScale) {
        draw(numItems, items, options);
        return;
    }
    // From the top down: an item is left out when everything it may draw (its bounding
    // rectangle, grown by the view's antialiasing margin) within the exposed area is covered.
    Coverage coverage(exposed);
    std::vector<char> keep(size_t(numItems), 1);
    int left = 0;
    for (int i = numItems - 1; i >= 0; --i) {
        QGraphicsItem *item = items[i];
        auto *v = dynamic_cast<ItemView *>(item);
        if (!v || !item->childItems().isEmpty())
            continue;
        const QTransform t = item->deviceTransform(view);
        if (t.type() > QTransform::TxScale)
            continue;
        const QRect drawn = t.mapRect(item->boundingRect()).toAlignedRect().adjusted(-2, -2, 2, 2);
        if (coverage.covers(drawn)) {
            keep[size_t(i)] = 0;
            ++left;
            continue;
        }
        const QRectF opaque = v->opaqueRect();
        if (!opaque.isEmpty() && item->effectiveOpacity() >= 1.0)
            coverage.cover(innerPixels(t.mapRect(opaque)));
    }
    m_leftOut = left;
    if (left == 0) {
        draw(numItems, items, options);
        return;
    }
    std::vector<QGraphicsItem *> shownItems;
    std::vector<QStyleOptionGraphicsItem> shownOptions;
    shownItems.reserve(size_t(numItems - left));
    shownOptions.reserve(size_t(numItems - left));
    for (int i = 0; i < numItems; ++i) {
        if (keep[size_t(i)]) {
            shownItems.push_back(items[i]);
            shownOptions.push_back(options[i]);
        }
    }
    draw(int(shownItems.size()), shownItems.data(), shownOptions.data());
}

void BoardCanvas::applyPan()
{
    if (m_applying)
        return;
    m_applying = true;
    // The pan is the scroll position: scene point b shows at b × s − scroll = pan + s × b.
    const QPointF pan(m_view->value(1), m_view->value(2));
    horizontalScrollBar()->setValue(int(std::lround(-pan.x())));
    verticalScrollBar()->setValue(int(std::lround(-pan.y())));
    m_applying = false;
}

void BoardCanvas::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
}

void BoardCanvas::keyPressEvent(QKeyEvent *event)
{
    // A key goes to the scene's items, and on to the window when none takes it; it never
    // scrolls: the scroll area's arrow and page keys would move the view away from the pan,
    // which is the board window's to set.
    if (scene() && isInteractive())
        QCoreApplication::sendEvent(scene(), event);
    else
        event->ignore();
}

void BoardCanvas::wheelEvent(QWheelEvent *event)
{
    // A wheel goes to the item under the pointer (a note's text scrolls) and no further: the
    // pan is the board window's to set, within its limits, never the scroll area's.
    event->ignore();
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setWidget(viewport());
    wheel.setScenePos(mapToScene(event->position().toPoint()));
    wheel.setScreenPos(event->globalPosition().toPoint());
    wheel.setButtons(event->buttons());
    wheel.setModifiers(event->modifiers());
    const bool horizontal = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    wheel.setDelta(horizontal ? event->angleDelta().x() : event->angleDelta().y());
    wheel.setPixelDelta(event->pixelDelta());
    wheel.setPhase(event->phase());
    wheel.setInverted(event->isInverted());
    wheel.setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
    wheel.setAccepted(false);
    QCoreApplication::sendEvent(m_scene, &wheel);
    event->setAccepted(wheel.isAccepted());
}

void BoardCanvas::publishFrame()
{
    if (QWidget *top = window())
        m_ui.boardFrame = QRectF(mapTo(top, QPoint(0, 0)), QSizeF(size()));
}

void BoardCanvas::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    const QSizeF area = viewport()->size();
    if (syncRef)
        syncRef(area);
    else if (area.width() > 10 && area.height() > 10)
        m_ui.lastBoardSize = area;
    publishFrame();
    // In fit mode the scale follows the size: the frames show the last exact frame scaled until
    // the size is still. At the same scale the new area is drawn exactly at once.
    const double before = m_scale;
    relayout();
    if (m_scale == before)
        dropSnapshot();
}

void BoardCanvas::showEvent(QShowEvent *event)
{
    m_scene->showItems();
    QGraphicsView::showEvent(event);
    const QSizeF area = viewport()->size();
    if (syncRef)
        syncRef(area);
    else if (area.width() > 10 && area.height() > 10)
        m_ui.lastBoardSize = area;
    publishFrame();
    relayout();
}

void BoardCanvas::moveEvent(QMoveEvent *event)
{
    QGraphicsView::moveEvent(event);
    publishFrame();
}

void BoardCanvas::drawBackground(QPainter *painter, const QRectF &rect)
{
    if (!m_partClip.isNull()) {
        // The window clips the painter to the whole region. Under a clip of several rectangles
        // every cached item drawing is blended through the clip in full; under the one
        // rectangle of its part only what shows is. The items draw after the background, in
        // this painter state.
        const QTransform t = painter->worldTransform();
        painter->resetTransform();
        painter->setClipRect(m_partClip, Qt::IntersectClip);
        painter->setWorldTransform(t);
    }
    painter->fillRect(rect, colorFromHex(m_ui.boardColor()));
}

// --- Pointer ------------------------------------------------------------------------------

void BoardCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    m_gesture = Gesture::None;
    if (!m_ui.drawTools()) {
        QGraphicsView::mousePressEvent(event);
        if (m_scene->mouseGrabberItem())
            return; // an item took it
    }
    m_start = mapToScene(event->position().toPoint());
    m_gesture = m_ui.drawTools() ? Gesture::Draw : Gesture::Background;
    event->accept();
    if (m_gesture == Gesture::Draw)
        drawChanged(m_start, m_start);
}

void BoardCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_gesture == Gesture::None) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPointF at = mapToScene(event->position().toPoint());
    if (m_gesture == Gesture::Background)
        backgroundChanged(m_start, at);
    else
        drawChanged(m_start, at);
}

void BoardCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::None;
    if (gesture == Gesture::None || event->button() != Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    const QPointF at = mapToScene(event->position().toPoint());
    if (gesture == Gesture::Background)
        backgroundEnded(m_start, at);
    else
        drawEnded();
}

void BoardCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_ui.drawTools()) {
        QGraphicsView::mouseDoubleClickEvent(event);
        if (m_scene->mouseGrabberItem())
            return;
    }
    // With the select tool a double click on the empty canvas makes a note there, as a click
    // with the note tool does; the release that follows is no click of its own.
    if (event->button() == Qt::LeftButton && m_ui.tool() == Tool::Select) {
        m_gesture = Gesture::None;
        event->accept();
        add(noteAt(mapToScene(event->position().toPoint()), m_ui.color(), nowDate()));
        return;
    }
    // A second click on the empty canvas is a click of its own.
    mousePressEvent(event);
}

void BoardCanvas::clearSelection()
{
    m_scene->setFocused(QUuid());
    m_ui.setSelected(QUuid());
    m_ui.setMulti({});
    m_scene->clearFirstResponder();
}

void BoardCanvas::backgroundChanged(QPointF start, QPointF at)
{
    const QPointF t = at - start;
    if (m_ui.tool() != Tool::Select || std::hypot(t.x(), t.y()) <= kMarqueeThreshold)
        return;
    if (!m_ui.marquee())
        clearSelection();
    const QRectF r(QPointF(std::min(start.x(), at.x()), std::min(start.y(), at.y())),
                   QSizeF(std::abs(t.x()), std::abs(t.y())));
    m_ui.setMarquee(r);
    m_ui.setMulti(itemsIn(m_state.board(), r));
}

void BoardCanvas::backgroundEnded(QPointF start, QPointF at)
{
    if (!m_ui.marquee()) {
        backgroundTap(start, at);
        return;
    }
    const QSet<QUuid> ids = itemsIn(m_state.board(), *m_ui.marquee());
    m_ui.setMarquee(std::nullopt);
    if (ids.size() == 1) {
        m_ui.setMulti({});
        m_ui.setSelected(*ids.begin());
    } else {
        m_ui.setMulti(ids);
    }
}

void BoardCanvas::backgroundTap(QPointF start, QPointF at)
{
    const QPointF t = at - start;
    if (std::hypot(t.x(), t.y()) >= kClickLimit)
        return;
    if (m_ui.tool() == Tool::Note) {
        add(noteAt(at, m_ui.color(), nowDate()));
        return;
    }
    if (m_ui.tool() == Tool::Text) {
        add(textAt(at, m_ui.color(), nowDate()));
        return;
    }
    clearSelection();
}

void BoardCanvas::drawChanged(QPointF start, QPointF at)
{
    switch (m_ui.tool()) {
    case Tool::Pen: {
        std::optional<Stroke> live = m_ui.live();
        if (!live) {
            Stroke s;
            s.id = QUuid::createUuid();
            s.color = m_ui.color();
            s.created = nowDate();
            s.points << start;
            live = s;
        }
        if (live->points.isEmpty() || live->points.last() != at)
            live->points << at;
        m_ui.setLive(std::move(live));
        break;
    }
    case Tool::Eraser:
        erase(at);
        break;
    case Tool::Shape:
        m_ui.setLiveShape(makeShape(start, at, m_ui.shapeKind(), m_ui.color(), nowDate()));
        break;
    default:
        break;
    }
}

void BoardCanvas::drawEnded()
{
    switch (m_ui.tool()) {
    case Tool::Pen:
        if (const auto live = m_ui.live()) {
            const Stroke stroke = *live;
            m_state.updateBoard([&](Board &b) { b.strokes.append(stroke); });
        }
        m_ui.setLive(std::nullopt);
        break;
    case Tool::Shape: {
        if (auto shape = m_ui.liveShape(); shape && (shape->w > kMinShape || shape->h > kMinShape)) {
            shape->created = nowDate();
            const BoardItem item = *shape;
            m_state.updateBoard([&](Board &b) { b.items.append(item); });
            m_ui.setSelected(item.id);
            m_ui.setTool(Tool::Select);
        }
        m_ui.setLiveShape(std::nullopt);
        break;
    }
    default:
        break;
    }
}

void BoardCanvas::erase(QPointF q)
{
    const Board &board = m_state.board();
    if (std::none_of(board.strokes.begin(), board.strokes.end(), [q](const Stroke &s) { return strokeHit(s, q); }))
        return;
    m_state.updateBoard([q](Board &b) { canvas::erase(b, q); });
}

// --- Drops --------------------------------------------------------------------------------

bool BoardCanvas::acceptable(const QMimeData *data)
{
    return data && (data->hasUrls() || data->hasImage() || data->hasText()
                    || std::any_of(data->formats().cbegin(), data->formats().cend(),
                                   [](const QString &f) { return f.startsWith(QLatin1String("image/")); }));
}

void BoardCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_ui.setDropTargeted(true);
}

void BoardCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptable(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BoardCanvas::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_ui.setDropTargeted(false);
    event->accept();
}

void BoardCanvas::dropEvent(QDropEvent *event)
{
    m_ui.setDropTargeted(false);
    if (handleDrop(event->mimeData(), mapToScene(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

namespace {

bool isFileOfThisMachine(const QUrl &url)
{
    return url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

// Whether the drop offers picture data of its own (what a browser gives for a picture on a page,
// beside the picture's address).
bool carriesPicture(const QMimeData *data)
{
    for (const QString &format : data->formats()) {
        if (format.startsWith(QLatin1String("image/")))
            return true;
    }
    return data->hasImage();
}

} // namespace

bool BoardCanvas::handleDrop(const QMimeData *data, QPointF at)
{
    if (!data)
        return false;
    QPointer<BoardCanvas> self(this);
    // Each address is one part of the drop: a file of this machine becomes a file or picture,
    // any other address a note holding it. Files come first, then picture data, then addresses:
    // a picture dragged from a web page, which comes with its address, is added as a picture.
    const QList<QUrl> urls = data->urls();
    if (!urls.isEmpty() && (std::any_of(urls.begin(), urls.end(), isFileOfThisMachine) || !carriesPicture(data))) {
        bool taken = false;
        for (int i = 0; i < urls.size(); ++i) {
            const QUrl url = urls[i];
            const QPointF p = cascade(at, i);
            if (!url.isValid() || url.isEmpty())
                continue; // refused; its place in the cascade stays empty
            taken = true;
            if (isFileOfThisMachine(url)) {
                QTimer::singleShot(0, this, [self, url, p] {
                    if (!self)
                        return;
                    if (const auto id = self->m_state.add({url}, p))
                        self->m_ui.setSelected(*id);
                });
            } else {
                const QString text = url.toString(QUrl::FullyEncoded);
                QTimer::singleShot(0, this, [self, text, p] {
                    if (!self)
                        return;
                    self->m_ui.setSelected(self->m_state.addNote(text, p));
                });
            }
        }
        return taken;
    }
    // Picture data: decoded and stored by the state's own workers, which the end waits for or
    // gives up.
    if (const ItemClipboard::Picture picture = ItemClipboard::picture(data); !picture.isNull()) {
        m_ui.setSelected(m_state.addPicture(picture.encoded, picture.image, at));
        return true;
    }
    if (data->hasText()) {
        const QString text = data->text();
        QTimer::singleShot(0, this, [self, text, at] {
            if (self)
                self->m_ui.setSelected(self->m_state.addNote(text, at));
        });
        return true;
    }
    return false;
}

} // namespace corkle::canvas
