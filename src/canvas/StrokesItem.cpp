#include "canvas/StrokesItem.h"

#include "canvas/CanvasRules.h"
#include "model/Color.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtConcurrent>

#include <cmath>

namespace corkle::canvas {

namespace {

constexpr int kTile = 256;

// Needs at least one point. A single point becomes a circle of radius 1.5, as a bare moveTo would
// leave nothing to stroke; the caller must then fill it, which the dot flag of strokeOne()
// selects.
QPainterPath strokePath(const Stroke &s)
{
    QPainterPath path;
    if (s.points.size() == 1) {
        path.addEllipse(s.points.first(), 1.5, 1.5);
        return path;
    }
    path.moveTo(s.points.first());
    for (qsizetype i = 1; i < s.points.size(); ++i)
        path.lineTo(s.points[i]);
    return path;
}

void strokeOne(QPainter &p, const QPainterPath &path, const QColor &color, bool dot)
{
    if (dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
        return;
    }
    QPen pen(color, kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace

StrokesItem::StrokesItem()
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    // Without this flag exposedRect is the whole bounding rectangle, and paint() would request
    // tiles for the entire area instead of the part being redrawn.
    setFlag(ItemUsesExtendedStyleOption);
}

StrokesItem::~StrokesItem()
{
    dropTiles();
}

// The finished handlers capture this item, so they must be disconnected before it dies or its
// tiles are replaced.
void StrokesItem::dropTiles()
{
    ++m_generation;
    for (auto *w : std::as_const(m_pending)) {
        w->disconnect();
        w->deleteLater(); // the render finishes on its worker; its result is dropped
    }
    m_pending.clear();
    m_tiles.clear();
}

void StrokesItem::setStrokes(const QList<Stroke> &strokes, const QString &boardHex)
{
    // The m_geometry test lets the first call through even when there are no strokes, so the
    // geometry exists from then on.
    if (m_geometry && strokes == m_strokes && boardHex == m_boardHex)
        return;
    m_strokes = strokes;
    m_boardHex = boardHex;
    // A new vector each time, never an edit in place: a worker may still be reading the old one,
    // which its shared pointer keeps alive.
    auto geometry = std::make_shared<std::vector<Geometry>>();
    geometry->reserve(size_t(strokes.size()));
    for (const Stroke &s : strokes) {
        if (s.points.isEmpty())
            continue;
        const QPainterPath path = strokePath(s);
        geometry->push_back({path, path.boundingRect().adjusted(-2, -2, 2, 2),
                             colorFromHex(boardContrast(s.color, boardHex)), s.points.size() == 1});
    }
    m_geometry = std::move(geometry);
    // Old tiles stay visible in place of new ones until these are ready, so an edit never
    // flickers.
    m_stale = m_tiles;
    m_staleScale = m_scale;
    dropTiles();
    update();
}

void StrokesItem::setLive(const std::optional<Stroke> &live)
{
    // Repaints the old stroke's area as well as the new one's, so that a removed stroke leaves
    // nothing behind.
    if (m_live)
        update(strokePath(*m_live).boundingRect().adjusted(-3, -3, 3, 3));
    m_live = live;
    if (m_live)
        update(strokePath(*m_live).boundingRect().adjusted(-3, -3, 3, 3));
}

void StrokesItem::setArea(const QRectF &area)
{
    if (area == m_area)
        return;
    // Has to come before m_area changes, because boundingRect() returns it and the scene must
    // still see the old value here.
    prepareGeometryChange();
    m_area = area;
}

// Runs on a worker thread, so it uses only its arguments and no member. At scale 2, tile (1, 0) of
// size 256 covers the board from x = 128 to 256.
QImage StrokesItem::renderTile(const Shared &strokes, double scale, QPoint tile, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QRectF board(tile.x() * size / scale, tile.y() * size / scale, size / scale, size / scale);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.translate(-board.topLeft());
    for (const Geometry &g : *strokes) {
        if (!g.bounds.intersects(board))
            continue;
        strokeOne(p, g.path, g.color, g.dot);
    }
    return img;
}

void StrokesItem::request(TileKey key)
{
    if (m_pending.contains(key) || !m_geometry)
        return;
    auto *watcher = new QFutureWatcher<QImage>();
    m_pending.insert(key, watcher);
    const quint64 generation = m_generation;
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [this, watcher, key, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        m_pending.remove(key);
        m_tiles.insert(key, watcher->result());
        if (m_pending.isEmpty()) {
            m_stale.clear();
        }
        // m_scale is still the scale this tile was made at: paint() calls dropTiles() before
        // changing it, and the generation check above rejects older results.
        update(QRectF(key.x * kTile / m_scale, key.y * kTile / m_scale, kTile / m_scale, kTile / m_scale));
    });
    watcher->setFuture(QtConcurrent::run(&StrokesItem::renderTile, m_geometry, m_scale, QPoint(key.x, key.y), kTile));
}

// Each watcher is disconnected so that its finished handler does not store the tile a second time.
// Reading its result after deleteLater() works because the deletion waits for the event loop.
void StrokesItem::waitForTiles()
{
    while (!m_pending.isEmpty()) {
        auto it = m_pending.begin();
        const TileKey key = it.key();
        QFutureWatcher<QImage> *w = it.value();
        w->waitForFinished();
        w->disconnect();
        w->deleteLater();
        m_pending.erase(it);
        m_tiles.insert(key, w->result());
    }
    m_stale.clear();
    update();
}

void StrokesItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QTransform &t = painter->worldTransform();
    // The length of the transformed x unit vector, so a rotation does not alter the scale.
    const double scale = std::hypot(t.m11(), t.m12());
    if (!(scale > 0))
        return;
    if (std::abs(scale - m_scale) > 1e-9) {
        // A new scale: the current tiles become the stand-ins until the new ones are ready.
        if (!m_tiles.isEmpty()) {
            m_stale = m_tiles;
            m_staleScale = m_scale;
        }
        dropTiles();
        m_scale = scale;
    }
    const QRectF exposed = option->exposedRect.isEmpty() ? m_area : option->exposedRect.intersected(m_area);
    if (m_geometry && !m_geometry->empty() && !exposed.isEmpty()) {
        const double step = kTile / m_scale;
        // floor() rather than a cast, which would round negative coordinates towards zero. At
        // scale 2 a tile spans 128 points: an exposed range of -10 to 300 gives tiles -1 to 2.
        const int x0 = int(std::floor(exposed.left() / step)), x1 = int(std::floor(exposed.right() / step));
        const int y0 = int(std::floor(exposed.top() / step)), y1 = int(std::floor(exposed.bottom() / step));
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Stand-ins first, under whatever is ready.
        if (!m_stale.isEmpty() && m_staleScale > 0) {
            const double sstep = kTile / m_staleScale;
            for (auto it = m_stale.cbegin(); it != m_stale.cend(); ++it) {
                const QRectF target(it.key().x * sstep, it.key().y * sstep, sstep, sstep);
                if (target.intersects(exposed))
                    painter->drawImage(target, it.value());
            }
        }
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const TileKey key{x, y};
                const auto it = m_tiles.constFind(key);
                if (it == m_tiles.cend()) {
                    // A repaint while the tile is still rendering starts no second job, as
                    // request() checks m_pending.
                    request(key);
                    continue;
                }
                painter->drawImage(QRectF(x * step, y * step, step, step), *it);
            }
        }
        painter->restore();
    }
    if (m_live && !m_live->points.isEmpty()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        strokeOne(*painter, strokePath(*m_live), colorFromHex(boardContrast(m_live->color, m_boardHex)),
                  m_live->points.size() == 1);
        painter->restore();
    }
}

} // namespace corkle::canvas
