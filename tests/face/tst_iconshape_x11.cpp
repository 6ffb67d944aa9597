// The drawn face's window on an X11 desktop: without a compositing manager a translucent window
// shows black where it is transparent, so the window is cut to what the face draws, frame by
// frame through the badge's pop, the grow of a drag and its shrink, and a blink. With a
// compositing manager (someone owns _NET_WM_CM_S0) the window keeps its whole square; the
// choice is made again each time the window is shown.

#include "face/IconView.h"
#include "harness/DesktopTestMain.h"
#include "harness/TestDesktop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <xcb/xcb.h>

using namespace corkle;

namespace {

// A face in a window like the icon panel's: frameless, always on top, translucent.
struct Face
{
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    IconView *view = nullptr;

    explicit Face(const QColor &body = {})
    {
        panel.setAttribute(Qt::WA_TranslucentBackground);
        panel.setAttribute(Qt::WA_ShowWithoutActivating);
        panel.setGeometry(300, 300, 90, 90);
        view = new IconView(IconView::Face::Drawn, &panel);
        view->setGeometry(panel.rect());
        if (body.isValid())
            view->setBodyColor(body);
        view->setAwake(true);
    }

    void mouse(QEvent::Type type, QPointF global)
    {
        const QPointF local = global - QPointF(panel.geometry().topLeft());
        QMouseEvent ev(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &ev);
    }

    // What is wrong with the window's shape for the face as it is drawn now: a pixel inside
    // that the face leaves (nearly) transparent would show black; a pixel the face covers
    // whole that lies outside would be cut away.
    QString shapeProblem() const
    {
        const QRegion shape = panel.mask();
        if (shape.isEmpty())
            return QStringLiteral("no shape");
        QImage drawn(view->size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        view->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const int alpha = qAlpha(drawn.pixel(x, y));
                const bool inside = shape.contains(QPoint(x, y));
                if (inside && alpha < 100)
                    return QStringLiteral("%1,%2 shows black (alpha %3)").arg(x).arg(y).arg(alpha);
                if (!inside && alpha == 255)
                    return QStringLiteral("%1,%2 is cut away").arg(x).arg(y);
            }
        }
        return {};
    }
};

// Owns _NET_WM_CM_S0 as a compositing manager does, while it lives.
class FakeCompositor
{
public:
    FakeCompositor() : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, 13, "_NET_WM_CM_S0"), nullptr);
        xcb_set_selection_owner(m_c, window, atom->atom, XCB_CURRENT_TIME);
        free(atom);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // done once answered
    }
    ~FakeCompositor() { xcb_disconnect(m_c); } // the selection goes with the connection
    FakeCompositor(const FakeCompositor &) = delete;
    FakeCompositor &operator=(const FakeCompositor &) = delete;

private:
    xcb_connection_t *m_c;
};

} // namespace

class TestIconShapeX11 : public QObject
{
    Q_OBJECT
private slots:
    void shapeFollowsTheFace_data()
    {
        QTest::addColumn<QColor>("body");
        QTest::newRow("dark body") << QColor();
        QTest::newRow("light body, outlined") << QColor(Qt::white);
    }
    void shapeFollowsTheFace()
    {
        QFETCH(QColor, body);
        Face face(body);
        face.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&face.panel));
        QCOMPARE(face.shapeProblem(), QString());
        const QRegion bare = face.panel.mask();
        QVERIFY(!bare.contains(QPoint(70, 19))); // no badge yet

        // Checks the shape at every frame until the face stands still: what is wrong, if anything.
        const auto throughTheMotion = [&] {
            bool midway = false;
            while (face.view->isFrameTimerRunning()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (const QString problem = face.shapeProblem(); !problem.isEmpty())
                    return problem;
                const double s = face.view->faceScale(), b = face.view->badgeScale();
                midway = midway || (s != 1 && s != 1.06) || b != 1;
            }
            return midway ? face.shapeProblem() : QStringLiteral("no frame on the way");
        };

        face.view->setCount(3); // the badge pops
        QCOMPARE(throughTheMotion(), QString()); // badge pop
        QVERIFY(face.panel.mask().contains(QPoint(70, 19)));

        const QPointF grip = QRectF(face.panel.geometry()).center();
        face.mouse(QEvent::MouseButtonPress, grip);
        face.mouse(QEvent::MouseMove, grip + QPointF(-40, 0));
        QCOMPARE(throughTheMotion(), QString()); // grow
        const QRegion grown = face.panel.mask();
        QVERIFY(grown.boundingRect().width() > bare.boundingRect().width());
        face.mouse(QEvent::MouseButtonRelease, grip + QPointF(-40, 0));
        QCOMPARE(throughTheMotion(), QString()); // shrink
        QTRY_VERIFY(!face.view->isMoveAnimating()); // the glide to the edge

        const QRegion resting = face.panel.mask();
        face.view->blink();
        QVERIFY(face.view->isBlinking());
        QCOMPARE(face.shapeProblem(), QString());
        QTRY_VERIFY(!face.view->isBlinking());
        QCOMPARE(face.panel.mask(), resting);

        face.view->setCount(0); // the badge goes, and its place with it
        QCOMPARE(face.shapeProblem(), QString());
        QCOMPARE(face.panel.mask(), bare);
    }

    void wholeWindowWithACompositor()
    {
        Face face;
        face.view->setCount(2);
        {
            FakeCompositor compositor;
            face.panel.show();
            QVERIFY(QTest::qWaitForWindowExposed(&face.panel));
            QTRY_VERIFY(!face.view->isFrameTimerRunning());
            QVERIFY(face.panel.mask().isEmpty());
            face.panel.hide();
        }
        // The compositing manager has gone by the next show.
        face.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&face.panel));
        QCOMPARE(face.shapeProblem(), QString());
        face.panel.hide();
        // And back again.
        FakeCompositor compositor;
        face.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&face.panel));
        QVERIFY(face.panel.mask().isEmpty());
    }
};

CORKLE_DESKTOP_TEST_MAIN(TestIconShapeX11, QApplication, corkle::test::TestDesktop::Display, false)
#include "tst_iconshape_x11.moc"
