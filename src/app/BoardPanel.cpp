/*
 * Builds the frameless board window and keeps a content view, an optional top line and a corner
 * grip laid out inside it. Child geometry follows the panel through resizeEvent(), while one
 * shared eventFilter() watches the content, the top line and the native window. The filter on the
 * native window can only be installed once that window exists, so showEvent() does it. Closing and
 * gestures are passed on to callbacks, which may be left unset.
 */
#include "app/BoardPanel.h"

#include "app/PanelPlacement.h"
#include "platform/WindowHints.h"

#include <QCloseEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QSizeGrip>
#include <QWindow>

namespace corkle {

Q_LOGGING_CATEGORY(lcPanel, "corkle.panel", QtWarningMsg)

BoardPanel::BoardPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Corkle"));
    setMinimumSize(int(placement::kBoardMinWidth), int(placement::kBoardMinHeight));
    resize(int(placement::kBoardWidth), int(placement::kBoardHeight));
    // A frameless window has no border to drag: the corner grip resizes it.
    m_grip = new QSizeGrip(this);
    m_grip->resize(16, 16);
}

void BoardPanel::setContent(QWidget *view)
{
    // The previous view is destroyed here, so the caller must not pass the current one again; null
    // just empties the panel.
    delete m_content;
    m_content = view;
    if (view) {
        view->setParent(this);
        view->installEventFilter(this);
        view->setGeometry(rect());
        view->show();
        // A newly parented child is stacked on top of its siblings and would cover the grip.
        m_grip->raise();
    }
}

void BoardPanel::setTopLine(QWidget *line)
{
    delete m_topLine;
    m_topLine = line;
    if (line) {
        line->setParent(this);
        line->installEventFilter(this);
        layoutTopLine();
    }
}

void BoardPanel::layoutTopLine()
{
    if (!m_topLine)
        return;
    m_topLine->setGeometry(0, 0, width(), m_topLine->sizeHint().height());
    m_topLine->raise();
}

void BoardPanel::orderFront()
{
    show();
    raise();
    activateWindow();
}

void BoardPanel::orderOut()
{
    hide();
}

bool BoardPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Paint && m_paintPending) {
        // Logged once the frame has gone to the screen, after this paint.
        m_paintPending = false;
        // A zero timer fires when control is back in the event loop, so the paint being filtered
        // now has finished.
        QTimer::singleShot(0, [] { qCDebug(lcPanel) << "board painted"; });
        return false;
    }
    if (watched == m_topLine) {
        if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            layoutTopLine();
        return false;
    }
    if (watched != windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        // The press is not consumed: it activates the panel and still reaches the view under the
        // pointer.
        if ((button == Qt::LeftButton || button == Qt::RightButton) && !isActiveWindow())
            activateWindow();
        break;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        const auto type = gesture->gestureType();
        // With no callback set, or one that returns false, the gesture goes on to normal dispatch.
        if ((type == Qt::ZoomNativeGesture || type == Qt::SmartZoomNativeGesture) && onGesture
            && onGesture(gesture)) {
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void BoardPanel::closeEvent(QCloseEvent *event)
{
    if (onWillClose)
        onWillClose();
    QWidget::closeEvent(event);
}

void BoardPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_paintPending = true;
    // Mouse presses and gestures are seen at the window before any view gets them. The native
    // window exists from the first showing on.
    if (!m_filtering && windowHandle()) {
        // The flag keeps later showings from installing the filter again.
        m_filtering = true;
        windowHandle()->installEventFilter(this);
    }
    keepOnAllWorkspaces(windowHandle());
}

void BoardPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    // Places the grip in the bottom right corner: in a 400 by 300 panel, the 16 pixel grip goes to
    // 384, 284. The constructor's resize() comes before the grip is created, but a hidden widget
    // gets its resize event only when shown.
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    layoutTopLine();
}

} // namespace corkle
