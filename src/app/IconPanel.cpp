#include "app/IconPanel.h"

#include "app/PanelPlacement.h"
#include "platform/WindowHints.h"

#include <QLoggingCategory>

namespace corkle {

Q_DECLARE_LOGGING_CATEGORY(lcLaunch)

IconPanel::IconPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Corkle"));
    resize(int(placement::kIconSize), int(placement::kIconSize));
}

void IconPanel::setContent(QWidget *view)
{
    delete m_content;
    // A drawn face cuts the panel to its shape when no compositor runs; the next content
    // starts from the whole square.
    clearMask();
    m_content = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

void IconPanel::orderFront()
{
    show();
    raise();
}

void IconPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    keepOnAllWorkspaces(windowHandle());
}

void IconPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_drawn) {
        m_drawn = true;
        // Start-up time is measured up to this line (bench/bench_startup.cpp).
        qCDebug(lcLaunch) << "icon shown";
        // The face paints after this panel, in the same pass: a queued receiver runs once the
        // whole picture is done.
        emit firstDrawn();
    }
}

void IconPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

} // namespace corkle
