#include "ui/WindowDragArea.h"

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
    if (event->button() == Qt::LeftButton && startDrag()) {
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace corkle
