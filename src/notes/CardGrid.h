#pragma once
// A scrolling grid of painted cells: a QListView whose rows wrap, over a model that only knows
// its number of rows, with one cell size for the whole grid (so no cell is measured to lay it
// out, and laying out many rows is a few integers each). Columns adapt to the width between a
// minimum and a maximum; the grid is centred.
//
// With a cell key, a painted cell is kept as an image and drawn again from it while its key,
// the cell size, the surface and the pixel ratio stay the same: a cell drawn once costs a copy
// afterwards. The kept cells take at most two viewports of pixels (4 MiB at least).

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QListView>

#include <functional>

namespace corkle {

class CardGrid : public QListView
{
    Q_OBJECT
public:
    struct Metrics
    {
        double minColumn = 170;
        double maxColumn = 260;
        double spacing = 12; // between columns and between rows
        double inset = 14;   // around the grid
        bool centred = true;
    };
    using Painter = std::function<void(QPainter &, const QRectF &cell, int row)>;
    using Tip = std::function<QString(int row)>;
    // Everything a cell's look depends on besides its size and the surface; cells with equal
    // keys look the same. An empty key draws the cell each time.
    using CellKey = std::function<QString(int row)>;

    CardGrid(Metrics metrics, Painter painter, QWidget *parent = nullptr);

    // A new number of rows; the cell height is the card's height (spacing added here).
    void setRows(int rows, double cardHeight);
    // The colour under the cards (the board colour).
    void setSurface(const QColor &color);
    void setTip(Tip tip) { m_tip = std::move(tip); }
    void setCellKey(CellKey key);
    // Forgets the kept cells (their look changed without their keys changing).
    void dropKeptCells();
    int keptCells() const { return int(m_kept.count()); }
    int rows() const;
    double cardWidth() const { return m_cardWidth; }
    double cardHeight() const { return m_cardHeight; }
    int columns() const { return m_columns; }

signals:
    void cardClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class CellDelegate;
    void relayout();
    void paintCell(QPainter &p, const QRect &cell, int row);
    void paintCard(QPainter &p, const QRect &cell, int row) const;

    Metrics m_metrics;
    Painter m_painter;
    Tip m_tip;
    CellKey m_key;
    QCache<QString, QImage> m_kept; // cost in KiB
    // What the kept cells were drawn at: card size, cell size, pixel ratio.
    QSizeF m_keptCard;
    QSize m_keptCell;
    qreal m_keptRatio = 0;
    class RowsModel;
    RowsModel *m_model = nullptr;
    double m_cardWidth = 0;
    double m_cardHeight = 0;
    int m_columns = 1;
};

} // namespace corkle
