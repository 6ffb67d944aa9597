#pragma once
// An empty area behind the header or the compact bar: pressing it and dragging moves the
// borderless board window (the window manager moves it with the pointer). Controls placed
// above it take their own clicks. It draws nothing.

#include <QWidget>

namespace corkle {

class WindowDragArea : public QWidget
{
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);

    // Asks the window manager to move this area's window with the pointer; false when the area
    // has no window or the platform cannot.
    bool startDrag();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace corkle
