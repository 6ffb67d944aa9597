#pragma once
// All pen strokes of the board on one drawing surface, above the items, ignoring the pointer.
//
// Stroking is expensive (about half a millisecond for a 200-point stroke), so strokes are
// rendered into tiles of 256 × 256 device pixels at the current drawing scale, on worker
// threads. A paint draws the tiles it has; while a tile at the current scale is not ready, the
// tiles of the previous scale are drawn stretched in its place. The stroke being drawn (`live`)
// is stroked directly, being only one.

#include "model/Board.h"

#include <QFutureWatcher>
#include <QGraphicsItem>
#include <QHash>
#include <QImage>
#include <QPainterPath>

#include <memory>
#include <optional>
#include <vector>

namespace corkle::canvas {

class StrokesItem : public QGraphicsItem
{
public:
    StrokesItem();
    ~StrokesItem() override;

    // The strokes and the board colour they are drawn against (for the contrast rule).
    void setStrokes(const QList<Stroke> &strokes, const QString &boardHex);
    void setLive(const std::optional<Stroke> &live);
    void setArea(const QRectF &area);

    QRectF boundingRect() const override { return m_area; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Tiles still being rendered; tests and benchmarks wait for none.
    int pendingTiles() const { return int(m_pending.size()); }
    // Renders every requested tile at once (tests and benchmarks).
    void waitForTiles();

    struct Geometry
    {
        QPainterPath path;
        QRectF bounds; // stroke width included
        QColor color;
        bool dot = false; // a single point, drawn as a filled circle
    };
    using Shared = std::shared_ptr<const std::vector<Geometry>>;
    static QImage renderTile(const Shared &strokes, double scale, QPoint tile, int size);

private:
    struct TileKey
    {
        int x, y;
        bool operator==(const TileKey &) const = default;
    };
    friend size_t qHash(const TileKey &k, size_t seed) { return qHashMulti(seed, k.x, k.y); }
    void request(TileKey key);
    void dropTiles();

    QRectF m_area;
    QList<Stroke> m_strokes;
    QString m_boardHex;
    Shared m_geometry;
    std::optional<Stroke> m_live;
    double m_scale = 0;      // device pixels per point of the current tiles
    quint64 m_generation = 0;
    QHash<TileKey, QImage> m_tiles;
    QHash<TileKey, QImage> m_stale; // tiles of the previous scale, while new ones come
    double m_staleScale = 0;
    QHash<TileKey, QFutureWatcher<QImage> *> m_pending;
};

} // namespace corkle::canvas
