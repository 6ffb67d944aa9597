// The drawn face's blink on a real X11 screen: the closed eyes are put straight into the window
// (no repaint through the event loop), look exactly as a repaint draws them, and the open eyes
// come back at the end, also after a repaint during the blink.

#include "face/IconView.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace corkle;

namespace {

// The eyes' part of the 90-point face, open or closed.
const QRect kEyes(32, 34, 26, 18);

// A face in a window like the icon panel's: frameless, always on top, translucent.
struct Face
{
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    IconView *view = nullptr;

    Face()
    {
        panel.setAttribute(Qt::WA_TranslucentBackground);
        panel.setAttribute(Qt::WA_ShowWithoutActivating);
        panel.setGeometry(200, 200, 90, 90);
        view = new IconView(IconView::Face::Drawn, &panel);
        view->setGeometry(panel.rect());
        view->refreshBadge(3, false);
    }
    QRect eyesOnScreen() const { return kEyes.translated(panel.mapToGlobal(QPoint(0, 0))); }
    // The eyes as a repaint through the backing store draws them now.
    QImage eyesAsPainted() const
    {
        return view->grab(kEyes).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// Grabs the area until it differs from `from`, without running the event loop: a repaint that
// waits for it never shows up here. A null image after 2 s.
QImage changedFrom(test::DesktopUser &user, QRect area, const QImage &from)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) {
        QImage now = user.grab(area);
        if (now != from)
            return now;
        QThread::msleep(5);
    }
    return {};
}

} // namespace

class TestIconBlinkX11 : public QObject
{
    Q_OBJECT
private slots:
    void blinkIsPutIntoTheWindow_data()
    {
        QTest::addColumn<bool>("repaintDuringBlink");
        QTest::newRow("blink alone") << false;
        // The backing store gets the closed eyes then: the end of the blink repaints.
        QTest::newRow("a repaint during the blink") << true;
    }
    void blinkIsPutIntoTheWindow()
    {
        QFETCH(bool, repaintDuringBlink);
        Face face;
        face.panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&face.panel));
        // The window manager may report a frameless window at its frame's origin until it is
        // moved once more.
        face.panel.move(200, 200);
        QTRY_COMPARE(face.panel.pos(), QPoint(200, 200));
        test::DesktopUser user;
        QTRY_VERIFY(user.placed(face.panel.windowHandle()));
        QTRY_VERIFY(!face.view->isFrameTimerRunning()); // the badge's pop is over
        const QRect eyes = face.eyesOnScreen();
        const QImage open = user.still(eyes);
        QVERIFY(!open.isNull());
        QCOMPARE(open, face.eyesAsPainted());

        face.view->blink();
        QVERIFY(face.view->isBlinking());
        QVERIFY(face.view->isBlinkShownDirectly());
        const QImage closed = changedFrom(user, eyes, open);
        QVERIFY2(!closed.isNull(), "the closed eyes never reached the screen");
        QCOMPARE(closed, face.eyesAsPainted());

        if (repaintDuringBlink)
            face.view->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(!face.view->isBlinking(), 2000);
        QVERIFY(!face.view->isBlinkShownDirectly());
        const QImage after = user.still(eyes);
        QCOMPARE(after, open);
    }
};

CORKLE_DESKTOP_TEST_MAIN(TestIconBlinkX11, QApplication, corkle::test::TestDesktop::Display, true)
#include "tst_iconblink_x11.moc"
