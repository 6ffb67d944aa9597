#include "ui/Popover.h"

#include "platform/Compositing.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace corkle {

namespace {

// Asked once per run: whether the desktop draws translucent windows.
bool translucentWindows()
{
    static const bool translucent = compositingManagerRunning();
    return translucent;
}

std::function<QRect()> &keepClearRect()
{
    static std::function<QRect()> rect;
    return rect;
}

} // namespace

Popover::Popover(QWidget *host, int width)
    : QWidget(host, Qt::Popup | Qt::FramelessWindowHint),
      m_host(host), m_width(width)
{
    // A click outside closes the popover and goes no further: replayed on the popover's own
    // button it would open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_WindowPropagation); // the host's palette and font
    m_translucent = translucentWindows();
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    else
        setAttribute(Qt::WA_OpaquePaintEvent);

    m_frame = new QVBoxLayout(this);
    m_frame->setSpacing(0);
    m_frame->setSizeConstraint(QLayout::SetNoConstraint);
    m_frame->setContentsMargins(0, kArrowHeight, 0, 0);
    // The column scrolls only when the screen has no room for all of it.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body = new QWidget;
    m_body->setAutoFillBackground(false);
    m_body->installEventFilter(this);
    m_column = new QVBoxLayout(m_body);
    m_column->setSpacing(kSpacing);
    m_column->setSizeConstraint(QLayout::SetNoConstraint);
    m_column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_scroll->setWidget(m_body);
    m_frame->addWidget(m_scroll);

    if (host)
        host->installEventFilter(this);
}

Popover::~Popover() = default;

void Popover::addWidget(QWidget *widget, Qt::Alignment alignment)
{
    m_column->addWidget(widget, 0, alignment);
}

void Popover::addSpacing(int points)
{
    m_column->addSpacing(points);
}

void Popover::setAnchor(QWidget *anchor)
{
    m_anchor = anchor;
    if (isVisible())
        place();
}

void Popover::bind(std::function<bool()> get, std::function<void(bool)> set)
{
    m_get = std::move(get);
    m_set = std::move(set);
    sync();
}

bool Popover::canOpen() const
{
    if (!m_host || !m_host->isVisible())
        return false;
    if (m_anchor && !m_anchor->isVisible())
        return false;
    return !m_allowed || m_allowed();
}

void Popover::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor Popover::color() const
{
    return m_color.isValid() ? m_color : palette().color(QPalette::Window);
}

QPoint Popover::arrowTip() const
{
    const int y = m_side == Side::Below ? 0 : height();
    return mapToGlobal(QPoint(m_arrowX, y));
}

void Popover::sync()
{
    if (flag()) {
        if (!canOpen()) {
            // A popover of a hidden window would show on its own and take the pointer.
            m_set(false);
            return;
        }
        if (!isVisible())
            open();
    } else if (isVisible()) {
        hide();
    }
}

void Popover::closeAll(QWidget *window)
{
    if (!window)
        return;
    const auto popovers = window->findChildren<Popover *>();
    for (Popover *popover : popovers) {
        if (popover->isVisible())
            popover->hide();
        else if (popover->flag())
            popover->m_set(false);
    }
}

void Popover::setKeepClear(std::function<QRect()> rect)
{
    keepClearRect() = std::move(rect);
}

bool Popover::scrolls() const
{
    return m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

void Popover::open()
{
    ensurePolished();
    place();
    show();
    raise();
    emit opened();
}

QSize Popover::contentSize() const
{
    m_column->activate();
    const int w = m_width > 0 ? m_width : m_column->sizeHint().width();
    const int h = m_column->hasHeightForWidth() ? m_column->heightForWidth(w)
                                                : m_column->sizeHint().height();
    return {w, h + kArrowHeight};
}

int Popover::leastHeight(QSize natural) const
{
    // A row whose height follows from its width (word-wrapped text, here or further in) needs
    // all of that height: its minimum says nothing about the lines it wraps into. Only the
    // others give up what lies between their natural height and their minimum.
    int give = 0;
    for (int i = 0; i < m_column->count(); ++i) {
        const QLayoutItem *item = m_column->itemAt(i);
        if (item->isEmpty() || item->hasHeightForWidth())
            continue;
        give += std::max(0, item->sizeHint().height() - item->minimumSize().height());
    }
    return natural.height() - give;
}

void Popover::place()
{
    if (m_placing)
        return;
    m_placing = true;
    const QSize natural = contentSize();
    QRect anchor;
    QScreen *screen = nullptr;
    if (m_anchor) {
        anchor = QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        screen = m_anchor->screen();
    } else if (m_host) {
        anchor = QRect(m_host->mapToGlobal(QPoint(0, 0)), m_host->size());
        screen = m_host->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), natural * 4);

    // Below the anchor when it fits in the work area; above it when only that fits; else on
    // the side with more room, scrolling.
    const int below = anchor.top() + anchor.height();
    const int roomBelow = area.bottom() + 1 - below;
    const int roomAbove = anchor.top() - area.top();
    Side side = Side::Below;
    if (natural.height() > roomBelow && (natural.height() <= roomAbove || roomAbove > roomBelow))
        side = Side::Above;
    const int room = std::max(side == Side::Below ? roomBelow : roomAbove, std::min(natural.height(), area.height() / 2));
    // Too tall: rows that can give up height (a chat log) shrink; what cannot, scrolls.
    const int least = leastHeight(natural);
    const bool scroll = natural.height() > room && least > room;
    QSize size = natural;
    if (natural.height() > room)
        size.setHeight(room);
    if (scroll) {
        size.setWidth(natural.width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll));
    }
    int y = side == Side::Below ? below : anchor.top() - size.height();
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    const int centre = anchor.left() + anchor.width() / 2;
    int x = centre - size.width() / 2;
    // Sideways off what must stay uncovered, as long as the arrow still reaches the anchor.
    const int arrowMin = int(kRadius) + kArrowWidth / 2;
    if (const auto &clear = keepClearRect()) {
        const QRect keep = clear();
        if (!keep.isEmpty() && QRect(x, y, size.width(), size.height()).intersects(keep)) {
            if (keep.center().x() >= centre)
                x = std::max(keep.left() - size.width(), centre + arrowMin - size.width());
            else
                x = std::min(keep.right() + 1, centre - arrowMin);
        }
    }
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));

    m_arrowX = std::clamp(centre - x, arrowMin, std::max(arrowMin, size.width() - arrowMin));
    if (side != m_side) {
        m_side = side;
        if (side == Side::Below)
            m_frame->setContentsMargins(0, kArrowHeight, 0, 0);
        else
            m_frame->setContentsMargins(0, 0, 0, kArrowHeight);
    }
    m_scroll->setVerticalScrollBarPolicy(scroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setGeometry(x, y, size.width(), size.height());
    m_frame->setGeometry(rect());
    m_body->resize(natural.width(), (scroll ? natural.height() : size.height()) - kArrowHeight);
    if (!m_translucent)
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
    update();
    m_placing = false;
}

QPainterPath Popover::shape() const
{
    const QRectF r(rect());
    QRectF body = r;
    if (m_side == Side::Below)
        body.setTop(r.top() + kArrowHeight);
    else
        body.setBottom(r.bottom() - kArrowHeight);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath arrow;
    const double half = kArrowWidth / 2.0;
    if (m_side == Side::Below) {
        arrow.moveTo(m_arrowX - half, body.top() + 1);
        arrow.lineTo(m_arrowX, r.top());
        arrow.lineTo(m_arrowX + half, body.top() + 1);
    } else {
        arrow.moveTo(m_arrowX - half, body.bottom() - 1);
        arrow.lineTo(m_arrowX, r.bottom());
        arrow.lineTo(m_arrowX + half, body.bottom() - 1);
    }
    arrow.closeSubpath();
    return path.united(arrow);
}

bool Popover::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // A row that grows or shrinks while the popover is open: fit it again.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        place();
    return result;
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    // The column's rows growing or shrinking while the popover is open: fit it again.
    if (watched == m_body && event->type() == QEvent::LayoutRequest && isVisible())
        place();
    if (event->type() == QEvent::Hide && watched == m_host) {
        if (isVisible())
            hide();
        else if (flag())
            m_set(false);
    }
    return QWidget::eventFilter(watched, event);
}

void Popover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_translucent) {
        // Masked: the corners outside the shape are never seen.
        p.fillRect(rect(), color());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape(), color());
}

void Popover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // A field would take the keyboard again at the next opening, before the user chose it.
    if (m_keySink) {
        if (QWidget *field = focusWidget())
            field->clearFocus();
    }
    if (flag())
        m_set(false);
    emit closed();
}

void Popover::closeEvent(QCloseEvent *event)
{
    // Closing would destroy the native window; hiding keeps it for the next opening.
    event->ignore();
    hide();
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    if (!isVisible()) {
        // Typed before the closing let go of the keyboard: it goes where keys go now.
        QWindow *now = m_host ? m_host->window()->windowHandle() : nullptr;
        if (now && now->isVisible()) {
            const std::unique_ptr<QKeyEvent> copy(event->clone());
            QCoreApplication::sendEvent(now, copy.get());
            event->accept();
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    // A key that a field holding the keyboard left unused stays with the field.
    const QWidget *field = focusWidget();
    const bool fieldHasKeys = field && field != this && field->hasFocus();
    if (m_keySink && !fieldHasKeys && m_keySink(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corkle
