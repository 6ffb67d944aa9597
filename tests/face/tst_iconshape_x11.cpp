// The drawn face's window on an X11 desktop with a window manager (openbox): without a compositing manager a translucent window
// shows black where it is transparent, so the window is cut to what the face draws, frame by
// frame through the badge's pop, the grow of a drag and its shrink, and a blink. With a
// compositing manager (someone owns _NET_WM_CM_S0) the window keeps its whole square; the
// choice is made again each time the window is shown. On the screen, no frame of the face's
// window shows a black pixel: not even the one between a new cut and the picture for it.

#include "face/IconView.h"
#include "harness/DesktopTestMain.h"
#include "harness/TestDesktop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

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

// Looks at the face's window on the screen each time a repaint is due, which is the moment a
// new cut may show before its picture, and after each turn of the event loop: the most pure
// black pixels seen in one look (a colour the face never draws), over a white desktop.
class ScreenWatch : public QObject
{
public:
    explicit ScreenWatch(QWidget &panel) : m_panel(panel)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_c = x11 ? x11->connection() : nullptr;
        if (!m_c)
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t white = 0xFFFFFF;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_BACK_PIXEL, &white);
        xcb_clear_area(m_c, 0, m_root, 0, 0, 0, 0);
        panel.installEventFilter(this);
    }
    bool isValid() const { return m_c; }

    // On Qt's own connection: the server has done whatever Corkle asked of it before.
    void look()
    {
        const QRect r = m_panel.geometry();
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(r.x()), int16_t(r.y()),
                               uint16_t(r.width()), uint16_t(r.height()), ~0u),
            nullptr);
        if (!image)
            return;
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
        if (xcb_get_image_data_length(image) != r.width() * r.height() * 4) { // 32 bits a pixel
            std::free(image);
            return;
        }
        ++m_looks;
        int black = 0;
        for (int i = 0; i < r.width() * r.height(); ++i)
            black += (pixels[i] & 0xFFFFFF) == 0;
        const double scale = m_view ? m_view->faceScale() : 0;
        if (black > m_worst || (m_worst == 0 && scale >= m_shotScale)) {
            m_shotScale = scale;
            m_shot = QImage(reinterpret_cast<const uchar *>(pixels), r.width(), r.height(), QImage::Format_RGB32).copy();
        }
        if (black > m_worst) {
            m_worst = black;
            m_when = QStringLiteral("%1 black pixels at scale %2, badge %3")
                         .arg(black)
                         .arg(scale)
                         .arg(m_view ? m_view->badgeScale() : 0);
        }
        std::free(image);
    }
    void setView(const IconView *view) { m_view = view; }
    int looks() const { return m_looks; }
    // What was seen at the worst look, or nothing.
    QString worst() const { return m_when; }
    // The window at the worst look (while none had black, at the one with the largest face).
    QImage worstShot() const { return m_shot; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_panel && event->type() == QEvent::UpdateRequest && m_panel.isVisible())
            look();
        return false;
    }

private:
    QWidget &m_panel;
    const IconView *m_view = nullptr;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    int m_looks = 0, m_worst = 0;
    QString m_when;
    QImage m_shot;
    double m_shotScale = 0;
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

    void noFrameShowsBlack()
    {
        Face face;
        ScreenWatch watch(face.panel);
        QVERIFY(watch.isValid());
        watch.setView(face.view);
        face.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&face.panel));
        const auto untilStill = [&] {
            while (face.view->isFrameTimerRunning() || face.view->isMoveAnimating()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                watch.look();
            }
        };
        face.view->setCount(3); // the badge pops
        untilStill();
        // Three drags: each grows the face (with a spring's overshoot), moves its window and
        // shrinks it again.
        for (int i = 0; i < 3; ++i) {
            const QPointF grip = QRectF(face.panel.geometry()).center();
            face.mouse(QEvent::MouseButtonPress, grip);
            for (int step = 1; step <= 8; ++step) {
                face.mouse(QEvent::MouseMove, grip + QPointF(-10 * step, 2 * step));
                QCoreApplication::processEvents();
                watch.look();
            }
            untilStill();
            face.mouse(QEvent::MouseButtonRelease, grip + QPointF(-80, 16));
            untilStill();
        }
        if (const QByteArray path = qgetenv("CORKLE_SCREENSHOT"); !path.isEmpty())
            watch.worstShot().scaled(watch.worstShot().size() * 4).save(QString::fromLocal8Bit(path) + "-worst-frame.png");
        QVERIFY(watch.looks() > 30);
        QCOMPARE(watch.worst(), QString());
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

CORKLE_DESKTOP_TEST_MAIN(TestIconShapeX11, QApplication, corkle::test::TestDesktop::All, true)
#include "tst_iconshape_x11.moc"
