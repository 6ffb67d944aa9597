#pragma once
// The floating board window: frameless, above other windows, on every workspace and out of the
// task bar. It takes the keyboard when clicked, without raising the rest of the application.

#include <QWidget>

#include <functional>

class QNativeGestureEvent;

namespace corkle {

class BoardPanel : public QWidget
{
    Q_OBJECT
public:
    explicit BoardPanel(QWidget *parent = nullptr);

    // The root view that fills the panel; the panel takes ownership.
    void setContent(QWidget *view);
    QWidget *content() const { return m_content; }
    // A line across the top, above the content, at its preferred height (shown while visible).
    void setTopLine(QWidget *line);

    // Offered every zoom and smart-zoom gesture before normal dispatch; true consumes it.
    std::function<bool(QNativeGestureEvent *)> onGesture;
    // The window is about to close (saves the open board).
    std::function<void()> onWillClose;

    // Shows the panel above other windows and gives it the keyboard.
    void orderFront();
    // Hides the panel at once (no close notification).
    void orderOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void layoutTopLine();
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content = nullptr;
    QWidget *m_grip = nullptr;
    QWidget *m_topLine = nullptr;
    bool m_paintPending = false; // the first frame after a show is logged (corkle.panel)
    bool m_filtering = false;
};

} // namespace corkle
