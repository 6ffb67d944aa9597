#include "ui/WindowDragArea.h"

#include "platform/WindowHints.h"

#include <QMouseEvent>
#include <QWindow>

namespace corkle {

WindowDragArea::WindowDragArea(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

bool WindowDragArea::startDrag()
{
    QWidget *top = window();
    QWindow *handle = top ? top->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    // The window manager moves the window until the button goes up; a click whose release has
    // already gone by (a quick tap, a press and release that arrived together) would leave the
    // window following the pointer with no button held. Such a click moves nothing.
    if (event->button() == Qt::LeftButton && primaryButtonHeld() && startDrag()) {
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace corkle
