#pragma once
// A scrolling grid of painted cells: a QListView in icon mode over a model that only knows its
// number of rows, with one cell size for the whole grid (so no cell is measured to lay it
// out). Columns adapt to the width between a minimum and a maximum; the grid is centred.

#include <QAbstractListModel>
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

    CardGrid(Metrics metrics, Painter painter, QWidget *parent = nullptr);

    // A new number of rows; the cell height is the card's height (spacing added here).
    void reset(int rows, double cardHeight);
    // The colour under the cards (the board colour).
    void setSurface(const QColor &color);
    void setTip(Tip tip) { m_tip = std::move(tip); }
    int rows() const;
    double cardWidth() const { return m_cardWidth; }
    double cardHeight() const { return m_cardHeight; }
    int columns() const { return m_columns; }

signals:
    void cardClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    Metrics m_metrics;
    Painter m_painter;
    Tip m_tip;
    class RowsModel;
    RowsModel *m_model = nullptr;
    double m_cardWidth = 0;
    double m_cardHeight = 0;
    int m_columns = 1;
};

} // namespace corkle
