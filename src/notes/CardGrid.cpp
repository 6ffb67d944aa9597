#include "notes/CardGrid.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

namespace corkle {

class CardGrid::RowsModel : public QAbstractListModel
{
public:
    explicit RowsModel(CardGrid *grid) : QAbstractListModel(grid), m_grid(grid) {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ToolTipRole && m_grid->m_tip)
            return m_grid->m_tip(index.row());
        return QVariant();
    }
    void setRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    int m_rows = 0;

private:
    CardGrid *m_grid;
};

namespace {

class CellDelegate : public QStyledItemDelegate
{
public:
    CellDelegate(CardGrid *grid, CardGrid::Painter painter)
        : QStyledItemDelegate(grid), m_grid(grid), m_painter(std::move(painter)) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        m_painter(*p, QRectF(option.rect), index.row());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return m_grid->gridSize(); }

private:
    CardGrid *m_grid;
    CardGrid::Painter m_painter;
};

} // namespace

CardGrid::CardGrid(Metrics metrics, Painter painter, QWidget *parent)
    : QListView(parent), m_metrics(metrics), m_painter(std::move(painter))
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // An opaque viewport: scrolling moves its pixels and draws only the strip that comes in.
    viewport()->setAutoFillBackground(true);
    setSurface(QColor(0x22, 0x31, 0x2D));
    viewport()->setCursor(Qt::PointingHandCursor);
    m_model = new RowsModel(this);
    setModel(m_model);
    setItemDelegate(new CellDelegate(this, [this](QPainter &p, const QRectF &cell, int row) {
        const double half = m_metrics.spacing / 2;
        m_painter(p, QRectF(cell.left() + half, cell.top() + half, m_cardWidth, m_cardHeight), row);
    }));
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { emit cardClicked(index.row()); });
}

void CardGrid::setSurface(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    viewport()->setPalette(pal);
}

int CardGrid::rows() const
{
    return m_model->m_rows;
}

void CardGrid::reset(int rows, double cardHeight)
{
    m_cardHeight = cardHeight;
    relayout();
    m_model->setRows(rows);
    verticalScrollBar()->setValue(0);
}

void CardGrid::resizeEvent(QResizeEvent *event)
{
    relayout();
    QListView::resizeEvent(event);
}

void CardGrid::relayout()
{
    // The scroll bar's room is kept in every case, so showing it never changes the columns.
    const double bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const double avail = std::max(1.0, width() - bar - 2 * m_metrics.inset);
    const double s = m_metrics.spacing;
    m_columns = std::max(1, int((avail + s) / (m_metrics.minColumn + s)));
    m_cardWidth = std::min(m_metrics.maxColumn, (avail - s * (m_columns - 1)) / m_columns);
    m_cardWidth = std::max(1.0, std::floor(m_cardWidth));
    const double used = m_columns * (m_cardWidth + s);
    double left = m_metrics.inset - s / 2;
    if (m_metrics.centred)
        left = std::max(left, (width() - bar - used) / 2);
    setViewportMargins(int(left), int(m_metrics.inset - s / 2), 0, 0);
    const QSize grid(int(m_cardWidth + s), int(std::ceil(m_cardHeight + s)));
    if (gridSize() != grid)
        setGridSize(grid);
}

} // namespace corkle
