#include "notes/CardGrid.h"

#include <QPaintEngine>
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
    // The view asks for every row's index as it lays the rows out: answered without the
    // general checks' calls back into the model.
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        return row >= 0 && row < m_rows && column == 0 && !parent.isValid() ? createIndex(row, 0) : QModelIndex();
    }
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

class CardGrid::CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(CardGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_grid->paintCell(*p, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return m_grid->gridSize(); }

private:
    CardGrid *m_grid;
};

CardGrid::CardGrid(Metrics metrics, Painter painter, QWidget *parent)
    : QListView(parent), m_metrics(metrics), m_painter(std::move(painter))
{
    setViewMode(QListView::ListMode);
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
    setItemDelegate(new CellDelegate(this));
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { emit cardClicked(index.row()); });
}

void CardGrid::setSurface(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    viewport()->setPalette(pal);
    dropKeptCells();
}

void CardGrid::setCellKey(CellKey key)
{
    m_key = std::move(key);
    dropKeptCells();
}

void CardGrid::dropKeptCells()
{
    m_kept.clear();
}

void CardGrid::changeEvent(QEvent *event)
{
    // A new font or style can change how the same cell looks.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        dropKeptCells();
        break;
    default:
        break;
    }
    QListView::changeEvent(event);
}

void CardGrid::paintCard(QPainter &p, const QRect &cell, int row) const
{
    p.save();
    const double half = m_metrics.spacing / 2;
    m_painter(p, QRectF(cell.left() + half, cell.top() + half, m_cardWidth, m_cardHeight), row);
    p.restore();
}

void CardGrid::paintCell(QPainter &p, const QRect &cell, int row)
{
    // A kept cell is the cell drawn on the surface colour into an image of the target's format
    // at the target's pixel ratio, so copying it gives the pixels drawing it there would. That
    // holds for whole pixels only: a fractional ratio or an offset draws the cell directly.
    const QString key = m_key ? m_key(row) : QString();
    const QColor surface = viewport()->palette().color(viewport()->backgroundRole());
    const QPaintDevice *target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = p.device()->devicePixelRatio();
    const QTransform &world = p.worldTransform();
    if (key.isEmpty() || !target || target->devType() != QInternal::Image || surface.alpha() != 255
        || ratio != std::round(ratio) || world.type() > QTransform::TxTranslate
        || world.dx() != std::round(world.dx()) || world.dy() != std::round(world.dy()) || cell.isEmpty()) {
        paintCard(p, cell, row);
        return;
    }
    const QSizeF card(m_cardWidth, m_cardHeight);
    if (card != m_keptCard || cell.size() != m_keptCell || ratio != m_keptRatio) {
        m_kept.clear();
        m_keptCard = card;
        m_keptCell = cell.size();
        m_keptRatio = ratio;
    }
    if (const QImage *image = m_kept.object(key)) {
        p.drawImage(cell.topLeft(), *image);
        return;
    }
    auto *image = new QImage(cell.size() * ratio, static_cast<const QImage *>(target)->format());
    image->setDevicePixelRatio(ratio);
    image->setDotsPerMeterX(p.device()->logicalDpiX() * 10000 / 254);
    image->setDotsPerMeterY(p.device()->logicalDpiY() * 10000 / 254);
    image->fill(surface);
    {
        QPainter ip(image);
        ip.translate(-cell.topLeft());
        paintCard(ip, cell, row);
    }
    p.drawImage(cell.topLeft(), *image);
    // Room for two viewports of cells: the screenful shown and one scrolled away.
    const qsizetype viewportKiB = qsizetype(viewport()->width()) * viewport()->height() * ratio * ratio * 4 / 1024;
    m_kept.setMaxCost(std::max<qsizetype>(4 * 1024, 2 * viewportKiB));
    m_kept.insert(key, image, std::max<qsizetype>(1, image->sizeInBytes() / 1024));
}

int CardGrid::rows() const
{
    return m_model->m_rows;
}

void CardGrid::setRows(int rows, double cardHeight)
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
