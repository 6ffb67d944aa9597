#include "app/IconPanel.h"

#include "app/PanelPlacement.h"
#include "platform/WindowHints.h"

#include "face/IconView.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainterPath>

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
    m_content = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
    auto *face = qobject_cast<IconView *>(view);
    if (face && face->face() == IconView::Face::Drawn && QGuiApplication::platformName() == QLatin1String("xcb"))
        setMask(drawnFaceShape());
    else
        clearMask();
}

QRegion IconPanel::drawnFaceShape()
{
    // The drawn face: a 58-point rounded square at (16, 16), lifted by up to 6 % and a little
    // more while its spring overshoots; the badge: a 22-point circle centred at (70, 19) that
    // pops up to about 1.25 times its size.
    const QPointF centre(45, 45);
    const double lifted = 58 * 1.12;
    QPainterPath body;
    body.addRoundedRect(QRectF(centre.x() - lifted / 2, centre.y() - lifted / 2, lifted, lifted),
                        18, 18);
    QPainterPath badge;
    badge.addEllipse(QPointF(70, 19), 14, 14);
    return QRegion(body.toFillPolygon().toPolygon()) + QRegion(badge.toFillPolygon().toPolygon());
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
