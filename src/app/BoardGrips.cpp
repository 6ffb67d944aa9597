// Resizing the selected item by its grips, and moving and scaling a multi-selection by its box:
// members of the application delegate, plugged into its mouse monitor. A press on a grip is
// taken at the window, so the views under the pointer never see it or the drag that follows.

#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "model/AppState.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

namespace corkle {

namespace {

Qt::CursorShape cursorFor(canvas::Grip grip)
{
    switch (grip) {
    case canvas::Grip::L:
    case canvas::Grip::R:
        return Qt::SizeHorCursor;
    case canvas::Grip::T:
    case canvas::Grip::B:
        return Qt::SizeVerCursor;
    case canvas::Grip::Move:
        return Qt::ClosedHandCursor;
    default:
        return Qt::CrossCursor;
    }
}

} // namespace

std::optional<QPointF> AppDelegate::boardPoint(QObject *window, const QEvent *event) const
{
    const QRectF &f = m_boardUI.boardFrame;
    if (!m_boardPanel || !m_boardPanel->content() || f.width() <= 0)
        return std::nullopt;
    const auto *pointer = dynamic_cast<const QSinglePointEvent *>(event);
    if (!pointer)
        return std::nullopt;
    const QPointF w = window == m_boardPanel->windowHandle()
                          ? pointer->position()
                          : m_boardPanel->mapFromGlobal(pointer->globalPosition());
    const double s = std::max(m_boardUI.boardScale, 0.05);
    return (w - f.topLeft() - m_boardUI.pan()) / s;
}

void AppDelegate::startDrag(canvas::Grip grip, bool group, QPointF at, const QRectF &box,
                            const QList<BoardItem> &items)
{
    for (const BoardItem &item : items)
        m_boardUI.sizeStart.insert(item.id, QSizeF(item.w, item.h));
    m_drag = canvas::startDrag(grip, group, at, box, items);
    if (m_dragCursor)
        QGuiApplication::changeOverrideCursor(cursorFor(grip));
    else
        QGuiApplication::setOverrideCursor(cursorFor(grip));
    m_dragCursor = true;
}

void AppDelegate::applyDrag(const canvas::Drag &drag, double dx, double dy)
{
    m_state->updateBoard([&](Board &b) { canvas::applyDrag(drag, dx, dy, b.items); });
}

void AppDelegate::endDrag()
{
    if (!m_drag)
        return;
    const canvas::Drag drag = *std::exchange(m_drag, std::nullopt);
    for (auto it = drag.frames.cbegin(); it != drag.frames.cend(); ++it)
        m_boardUI.sizeStart.remove(it.key());
    if (m_dragCursor) {
        m_dragCursor = false;
        QGuiApplication::restoreOverrideCursor();
    }
}

bool AppDelegate::handleResize(QObject *window, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!m_boardPanel || !m_state)
        return false;
    const bool ours = window && window == m_boardPanel->windowHandle();

    if (type == QEvent::MouseButtonDblClick) {
        // The second press of a double click was taken: the double click that follows it is
        // no one else's either (it would start editing the note under a grip).
        return ours && mouse->button() == Qt::LeftButton && m_pressConsumed;
    }

    if (type == QEvent::MouseMove) {
        if (!m_drag || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const std::optional<QPointF> p = boardPoint(window, event);
        if (!p)
            return false;
        const QPointF d = *p - m_drag->start;
        if (std::abs(d.x()) + std::abs(d.y()) > 1)
            m_drag->moved = true;
        applyDrag(*m_drag, d.x(), d.y());
        return true;
    }

    if (mouse->button() != Qt::LeftButton)
        return false;

    if (type == QEvent::MouseButtonRelease) {
        if (!m_drag)
            return false;
        const canvas::Drag drag = *m_drag;
        endDrag();
        if (drag.group && drag.grip == canvas::Grip::Move && !drag.moved)
            m_boardUI.setMulti({});
        // The resized notes draw exactly again and measure their text: one that now needs
        // room grows.
        if (auto *view = qobject_cast<BoardView *>(m_boardPanel->content())) {
            view->board().boardScene().settleScaled();
            for (auto it = drag.frames.cbegin(); it != drag.frames.cend(); ++it)
                view->board().boardScene().checkGrowth(it.key());
        }
        return true;
    }

    // A press. A drag still recorded lost its release to another grab: it ends first, so that
    // its items grow with their text again.
    endDrag();
    m_pressConsumed = false;
    if (!ours || m_boardUI.tool() != Tool::Select || m_boardUI.showAll() || m_boardUI.marquee())
        return false;
    if (!boardAreaPoint(window, event))
        return false;
    // Only where the canvas shows: bars and banners over the board area keep their clicks.
    auto *view = qobject_cast<BoardView *>(m_boardPanel->content());
    QWidget *under = m_boardPanel->childAt(mouse->position().toPoint());
    if (!view || !under || (under != &view->board() && !view->board().isAncestorOf(under)))
        return false;
    const std::optional<QPointF> p = boardPoint(window, event);
    if (!p)
        return false;
    const double tol = canvas::gripTolerance(m_boardUI.boardScale);
    const Board &board = m_state->board();
    const QSet<QUuid> &multi = m_boardUI.multi();

    if (multi.size() < 2 || (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        const QUuid id = m_boardUI.selected();
        if (id.isNull())
            return false;
        const auto found = std::find_if(board.items.cbegin(), board.items.cend(),
                                        [&id](const BoardItem &i) { return i.id == id; });
        if (found == board.items.cend())
            return false;
        const QRectF frame(found->x, found->y, found->w, found->h);
        const auto g = canvas::grip(*p, frame, found->kind != BoardItem::Kind::Image, tol);
        if (!g)
            return false;
        startDrag(*g, false, *p, frame, {*found});
        m_pressConsumed = true;
        return true;
    }

    QList<BoardItem> group;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const BoardItem &item : board.items) {
        if (!multi.contains(item.id))
            continue;
        if (group.isEmpty()) {
            left = item.x, top = item.y, right = item.x + item.w, bottom = item.y + item.h;
        } else {
            left = std::min(left, item.x), top = std::min(top, item.y);
            right = std::max(right, item.x + item.w), bottom = std::max(bottom, item.y + item.h);
        }
        group.append(item);
    }
    if (group.isEmpty())
        return false;
    const QRectF box(QPointF(left, top), QPointF(right, bottom));
    const auto g = canvas::groupGrip(*p, box, tol);
    if (!g)
        return false;
    startDrag(*g, true, *p, box, group);
    m_pressConsumed = true;
    return true;
}

} // namespace corkle
