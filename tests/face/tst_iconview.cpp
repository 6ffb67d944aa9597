// The face icon's behaviour: the pointer rules (click or drag, fling, snapping to an edge),
// the badge pop, blinking, the liquid face's grow-and-stretch cycle, and the hats' names.

#include "face/Hats.h"
#include "face/IconMotion.h"
#include "face/IconView.h"
#include "face/LiquidIcon.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace corkle;
using namespace corkle::iconmotion;

// Edge travels through the test tables as a QVariant, so Qt's meta-type system must know it. The
// macro has to stay at global scope, outside any namespace.
Q_DECLARE_METATYPE(corkle::iconmotion::Edge)

namespace {

// Sends a mouse event at a global position to the view, as the window system would.
void mouse(IconView &view, QEvent::Type type, QPointF global, Qt::MouseButton button = Qt::LeftButton)
{
    // The view is a top-level window, so taking its top left off the global point gives the local
    // one. It is read afresh for each event because a drag moves the window between events.
    const QPointF local = global - QPointF(view.window()->geometry().topLeft());
    // Qt reports the buttons still down after the event, so a release carries none. A move names
    // no button of its own but keeps the held one, which is what makes it part of a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                   Qt::NoModifier);
    // The event is delivered synchronously, so a test can check the view's state on the next line
    // without running the event loop.
    QCoreApplication::sendEvent(&view, &ev);
}

// A drag that ends at rest: a jump of `by`, then the pointer stays put for a few samples, so
// the fling speed has died down by the release.
void slowDrag(IconView &view, QPointF from, QPointF by)
{
    mouse(view, QEvent::MouseButtonPress, from);
    mouse(view, QEvent::MouseMove, from + by);
    // By the rule in flingSmoothing, each still sample halves the speed, and ten leave 1/1024 of
    // it. A jump of 288 points in 1/240 s gives 34560 points per second at first and about 34 at
    // the release, far below the 650 that counts as a fling.
    for (int i = 0; i < 10; ++i)
        mouse(view, QEvent::MouseMove, from + by);
    mouse(view, QEvent::MouseButtonRelease, from + by);
}

QRectF visible()
{
    // The floating-point rectangle matters: its right() is x plus width, while QRect's is one
    // less. The expected positions such as right() - 47 rely on this.
    return QRectF(QGuiApplication::primaryScreen()->availableGeometry());
}

QPointF centreOf(const QWidget &w)
{
    // Converting before taking the centre keeps it exact. A 90 wide widget at 0 gives 45 here,
    // where QRect::center() would round down to 44.
    return QRectF(w.geometry()).center();
}

QPoint topLeft(const QWidget &w)
{
    return w.geometry().topLeft();
}

} // namespace

// Qt Test runs each private slot as a test and feeds a slot from the one of the same name ending
// in _data. Tests of pure functions need no window; the others build their own IconView, so no
// state passes from one test to the next. Mouse events act at once, while glides, pops and blinks
// need the event loop, hence the waits on signals and the QTRY macros.
class TestIconView : public QObject
{
    Q_OBJECT
private slots:
    // ---- pure rules

    void dragThreshold_data()
    {
        QTest::addColumn<QPointF>("d");
        QTest::addColumn<bool>("drag");
        QTest::newRow("2 across 1 down is a click") << QPointF(2, 1) << false;
        QTest::newRow("3 up is a click") << QPointF(0, -3) << false;
        // This row fixes how distance is measured. The straight-line length is only 2.83, less
        // than the 3 up that is still a click, so the rows fit the sum of both offsets: 2 + 1 = 3
        // is a click, 2 + 2 = 4 is a drag.
        QTest::newRow("2 and 2 is a drag") << QPointF(2, -2) << true;
        QTest::newRow("just over 3") << QPointF(-3.01, 0) << true;
    }
    void dragThreshold()
    {
        QFETCH(QPointF, d);
        QFETCH(bool, drag);
        QCOMPARE(crossesDragThreshold(d), drag);
    }

    void snapEdge_data()
    {
        QTest::addColumn<double>("centreX");
        QTest::addColumn<double>("startX");
        QTest::addColumn<double>("fling");
        QTest::addColumn<Edge>("edge");
        // With this width the 20% limit is 288 points. From a start at 1393, 19% ends at 1119.4
        // and stays, while 21% ends at 1090.6 and changes side, although that is still well inside
        // the right half.
        const double w = 1440;
        // The centre is only 193 points from its start, too little to change side by distance, so
        // the fling alone must decide.
        QTest::newRow("fling left from the right half") << 1200.0 << 1393.0 << -700.0 << Edge::Left;
        QTest::newRow("fling right from the left half") << 100.0 << 47.0 << 651.0 << Edge::Right;
        // The limit itself is excluded: 651 in the row above is a fling, 650 is not, and the short
        // distance then keeps the icon on the right.
        QTest::newRow("650 is no fling") << 1200.0 << 1393.0 << -650.0 << Edge::Right;
        QTest::newRow("right start, 19% left") << 1393 - 0.19 * w << 1393.0 << 0.0 << Edge::Right;
        QTest::newRow("right start, 21% left") << 1393 - 0.21 * w << 1393.0 << 0.0 << Edge::Left;
        QTest::newRow("left start, 19% right") << 47 + 0.19 * w << 47.0 << 0.0 << Edge::Left;
        QTest::newRow("left start, 21% right") << 47 + 0.21 * w << 47.0 << 0.0 << Edge::Right;
        QTest::newRow("right start dragged further right") << 1430.0 << 1393.0 << 0.0 << Edge::Right;
        QTest::newRow("no start, right half") << 721.0 << 0.0 << 0.0 << Edge::Right;
        // A startX of 0 means no start is known, and the half of the screen decides. Read as a
        // real start on the left, 720 would be beyond the 288 limit and give Right.
        QTest::newRow("no start, middle") << 720.0 << 0.0 << 0.0 << Edge::Left;
    }
    void snapEdge()
    {
        QFETCH(double, centreX);
        QFETCH(double, startX);
        QFETCH(double, fling);
        QFETCH(Edge, edge);
        // The namespace must be spelled out, because inside the class the plain name finds this
        // test slot instead of the free function. The same holds for snapCentre.
        QCOMPARE(iconmotion::snapEdge(QRectF(0, 0, 1440, 900), centreX, startX, fling), edge);
    }

    void snapCentre_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPointF>("centre");
        // The centre rests 47 points from an edge, which is half the 90 point icon plus a gap of
        // 2. The height is bounded in the same way, so here y stays within 47 to 853.
        const QRectF f(0, 0, 1440, 900);
        QTest::newRow("right edge") << f << Edge::Right << 400.0 << QPointF(1393, 400);
        QTest::newRow("left edge") << f << Edge::Left << 400.0 << QPointF(47, 400);
        QTest::newRow("above the top") << f << Edge::Left << -80.0 << QPointF(47, 47);
        QTest::newRow("below the bottom") << f << Edge::Right << 2000.0 << QPointF(1393, 853);
        const QRectF panelled(1440, 28, 1920, 1052); // a second screen with a top bar
        // Frames need not start at the origin: 1440 + 47 = 1487 across and 28 + 47 = 75 down. The
        // right edge is at 1440 + 1920 = 3360, which gives 3313 in the next row.
        QTest::newRow("offset frame, top") << panelled << Edge::Left << 30.0 << QPointF(1487, 75);
        QTest::newRow("offset frame, right") << panelled << Edge::Right << 500.0 << QPointF(3313, 500);
        // In a frame 60 high the bounds cross: the lowest centre would be 60 - 47 = 13, above the
        // highest at 47. The top bound wins, so the icon's upper part stays on the screen.
        QTest::newRow("frame lower than the icon") << QRectF(0, 0, 800, 60) << Edge::Left << 30.0
                                                   << QPointF(47, 47);
    }
    void snapCentre()
    {
        QFETCH(QRectF, frame);
        QFETCH(Edge, edge);
        QFETCH(double, y);
        QFETCH(QPointF, centre);
        QCOMPARE(iconmotion::snapCentre(frame, edge, y), centre);
    }

    void otherSide()
    {
        const QRectF f(0, 0, 1440, 900);
        // The last argument is the icon's width, and 90 / 2 + 2 gives the same 47 point inset that
        // snapCentre uses.
        QCOMPARE(otherSideCentreX(f, 1393, 90), 47.0);
        QCOMPARE(otherSideCentreX(f, 47, 90), 1393.0);
        QCOMPARE(otherSideCentreX(f, 720, 90), 47.0); // the middle counts as the right half
    }

    void flingSmoothing()
    {
        // Half the new step's speed plus half the old; a zero time step counts as 1/240 s.
        QCOMPARE(smoothFling(0, 10, 0.01), 500.0);
        // A step without movement still counts and halves the old speed. This is how a pointer
        // held still before the release cancels a fling.
        QCOMPARE(smoothFling(500, 0, 0.01), 250.0);
        QCOMPARE(smoothFling(0, 1, 0), 120.0);
        QVERIFY(std::isfinite(smoothFling(0, 5, -1)));
    }

    void trail()
    {
        QVERIFY(!trailSample({0, 0}, {0.4, 0}, 0.01)); // 40 points per second: too slow
        const auto right = trailSample({0, 0}, {10, 0}, 0.01);
        // A failed QVERIFY leaves the slot, so the lines below never dereference an empty result.
        QVERIFY(right);
        QCOMPARE(right->lag, QSizeF(-30, 0)); // against the motion
        QCOMPARE(right->speed, 1000.0 / 1600);
        QCOMPARE(right->angle, 0.0);
        // 100 points in 0.01 s is 10000 points per second, so both caps apply: the lag stops at 34
        // and the speed, a share of 1600 points per second, stops at 1. The angle is positive
        // because y grows downwards.
        const auto fastDown = trailSample({0, 0}, {0, 100}, 0.01);
        QCOMPARE(fastDown->lag, QSizeF(0, -34)); // at most 34 long
        QCOMPARE(fastDown->speed, 1.0);
        QCOMPARE(fastDown->angle, std::numbers::pi / 2);
        const auto instant = trailSample({0, 0}, {1, 1}, 0); // bounded to 1/120 s
        QVERIFY(instant && std::isfinite(instant->speed));
    }

    // ---- the view, drawn face

    void clickIsNoDrag()
    {
        IconView view(IconView::Face::Drawn);
        view.move(500, 300);
        view.show();
        const QPoint start = topLeft(view);
        QSignalSpy clicked(&view, &IconView::clicked), started(&view, &IconView::dragStarted),
            moved(&view, &IconView::moved);
        const QPointF at(540, 340);
        mouse(view, QEvent::MouseButtonPress, at);
        mouse(view, QEvent::MouseMove, at + QPointF(2, 1));
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(2, 1));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(started.count(), 0);
        QCOMPARE(topLeft(view), start);
        // The moved signal comes from the event loop after a glide, so checking the count straight
        // away would prove nothing. The wait gives a stray one time to arrive.
        QTest::qWait(50);
        QCOMPARE(moved.count(), 0);
    }

    void dragFollowsPointerAndSnaps()
    {
        IconView view(IconView::Face::Drawn);
        const QRectF f = visible();
        // With a 90 point window, a left side at right() - 92 puts the centre at right() - 47, the
        // resting place on the right edge. Other tests use left() + 2 for the left edge in the
        // same way.
        view.move(int(f.right() - 92), 200);
        view.show();
        QSignalSpy clicked(&view, &IconView::clicked), started(&view, &IconView::dragStarted),
            dropped(&view, &IconView::dropped), moved(&view, &IconView::moved);
        const QPointF at = centreOf(view);
        const QPoint start = topLeft(view);
        mouse(view, QEvent::MouseButtonPress, at);
        mouse(view, QEvent::MouseMove, at + QPointF(2, 2));
        QCOMPARE(started.count(), 1);
        QCOMPARE(topLeft(view), start + QPoint(2, 2)); // the crossing event moves it
        QVERIFY(view.isFrameTimerRunning());          // lifted
        // The repeated samples let the fling speed die down. The 40 point shift is then judged by
        // distance alone and the icon returns to the right.
        for (int i = 0; i < 10; ++i)
            mouse(view, QEvent::MouseMove, at + QPointF(-40, 60));
        QCOMPARE(topLeft(view), start + QPoint(-40, 60));
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(-40, 60));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(moved.count(), 0); // not before the icon is there
        QVERIFY(moved.wait(2000));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(centreOf(view), QPointF(f.right() - 47, at.y() + 60));
        // The lifted face may still be settling when the icon arrives, so the scale is polled and
        // not compared once.
        QTRY_COMPARE(view.faceScale(), 1.0);
    }

    void flingWinsOverPosition()
    {
        IconView view(IconView::Face::Drawn);
        const QRectF f = visible();
        view.move(int(f.right() - 92), 200);
        view.show();
        QSignalSpy moved(&view, &IconView::moved);
        const QPointF at = centreOf(view);
        mouse(view, QEvent::MouseButtonPress, at);
        mouse(view, QEvent::MouseMove, at + QPointF(-10, 0));
        mouse(view, QEvent::MouseMove, at + QPointF(-30, 0)); // a quick flick, still in the right half
        // The events follow each other with almost no time between. Counted as 1/240 s each, steps
        // of 10 and 20 points to the left give -1200 and then -3000 points per second.
        QVERIFY(view.flingSpeed() < -650);
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(-30, 0));
        // The release uses up the speed, so it cannot carry over into the next drag.
        QCOMPARE(view.flingSpeed(), 0.0);
        QVERIFY(moved.wait(2000));
        QCOMPARE(centreOf(view).x(), f.left() + 47);
    }

    void slowDragSide_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("staysRight");
        QTest::newRow("19% back to the start side") << 0.19 << true;
        QTest::newRow("21% over to the other side") << 0.21 << false;
    }
    void slowDragSide()
    {
        QFETCH(double, share);
        QFETCH(bool, staysRight);
        IconView view(IconView::Face::Drawn);
        const QRectF f = visible();
        view.move(int(f.right() - 92), 200);
        view.show();
        QSignalSpy moved(&view, &IconView::moved);
        // The distance is a share of the real screen's width, so the 20% rule is tested alike on
        // any screen.
        slowDrag(view, centreOf(view), QPointF(-share * f.width(), 0));
        QVERIFY(moved.wait(2000));
        QCOMPARE(centreOf(view).x(), staysRight ? f.right() - 47 : f.left() + 47);
    }

    void dropAboveTheTop()
    {
        IconView view(IconView::Face::Drawn);
        const QRectF f = visible();
        view.move(int(f.left() + 2), 100);
        view.show();
        QSignalSpy moved(&view, &IconView::moved);
        // The centre starts at y 145 and would be dropped at -255. The snap has to bring it back
        // to the top bound, and the 10 points across are too few to change side.
        slowDrag(view, centreOf(view), QPointF(10, -400));
        QVERIFY(moved.wait(2000));
        QCOMPARE(centreOf(view), QPointF(f.left() + 47, f.top() + 47));
    }

    void switchSide()
    {
        IconView view(IconView::Face::Drawn);
        const QRectF f = visible();
        view.move(int(f.right() - 92), 150);
        view.show();
        QSignalSpy moved(&view, &IconView::moved);
        const int y = topLeft(view).y();
        view.switchSide();
        QVERIFY(moved.wait(2000));
        QCOMPARE(topLeft(view), QPoint(int(f.left() + 2), y));
        // A second moved signal for the same glide would come late, so the loop runs a little
        // longer before the count is checked.
        QTest::qWait(50);
        QCOMPARE(moved.count(), 1);
        // The new side is now where a slow drag returns to.
        slowDrag(view, centreOf(view), QPointF(0.15 * f.width(), 20));
        QVERIFY(moved.wait(2000));
        QCOMPARE(centreOf(view).x(), f.left() + 47);
    }

    void pressDuringGlideCatchesTheIcon()
    {
        IconView view(IconView::Face::Drawn);
        const QRectF f = visible();
        view.move(int(f.left() + 2), 200);
        view.show();
        QSignalSpy moved(&view, &IconView::moved);
        const QPoint start = topLeft(view);
        view.switchSide();
        QVERIFY(view.isMoveAnimating());
        // Runs the event loop just until the glide's first visible step. No further events are
        // processed before the press, so the position read next is the one that gets caught.
        QTRY_VERIFY(topLeft(view) != start);
        // Grabbed mid-way: the icon stays under the pointer instead of jumping on.
        const QPoint caught = topLeft(view);
        const QPointF at = centreOf(view);
        mouse(view, QEvent::MouseButtonPress, at);
        mouse(view, QEvent::MouseMove, at + QPointF(4, 0));
        // Unlike in a normal drag, the crossing event does not move a caught icon; the drag counts
        // from that point. Hence the pointer at 14 moves it by 14 - 4 = 10.
        QCOMPARE(topLeft(view), caught);
        QVERIFY(!view.isMoveAnimating());
        mouse(view, QEvent::MouseMove, at + QPointF(14, 0));
        QCOMPARE(topLeft(view), caught + QPoint(10, 0));
        for (int i = 0; i < 10; ++i)
            mouse(view, QEvent::MouseMove, at + QPointF(14, 0));
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(14, 0));
        QVERIFY(moved.wait(2000));
        // The glide that was cut short must not report an arrival. The single signal belongs to
        // the snap after the release.
        QCOMPARE(moved.count(), 1);
        QCOMPARE(view.size(), QSize(90, 90));
    }

    void rightClickAsksForTheMenu()
    {
        IconView view(IconView::Face::Drawn);
        view.move(300, 300);
        QSignalSpy menu(&view, &IconView::menuRequested), clicked(&view, &IconView::clicked);
        mouse(view, QEvent::MouseButtonPress, {320, 330}, Qt::RightButton);
        mouse(view, QEvent::MouseButtonRelease, {320, 330}, Qt::RightButton);
        QCOMPARE(menu.count(), 1);
        // The signal carries the global position, so a menu can open there without any conversion.
        QCOMPARE(menu.at(0).at(0).toPoint(), QPoint(320, 330));
        QCOMPARE(clicked.count(), 0);
    }

    void badgePop()
    {
        IconView view(IconView::Face::Drawn);
        view.setCount(5);
        // The small starting scale is set at once, before the first frame, so the badge does not
        // flash at full size.
        QCOMPARE(view.badgeScale(), 0.4);
        QVERIFY(view.isFrameTimerRunning());
        QTRY_VERIFY(!view.isFrameTimerRunning());
        QCOMPARE(view.badgeScale(), 1.0);
        view.setCount(7);
        QCOMPARE(view.badgeScale(), 0.4); // pops again
        QTRY_VERIFY(!view.isFrameTimerRunning());
        view.setCount(7); // unchanged: no pop
        QVERIFY(!view.isFrameTimerRunning());
        QCOMPARE(view.badgeScale(), 1.0);
        view.setCount(0); // the badge goes without a pop
        QVERIFY(!view.isFrameTimerRunning());
        QCOMPARE(view.badgeScale(), 1.0);
    }

    void badgePopOvershoots()
    {
        IconView view(IconView::Face::Drawn);
        view.setCount(1);
        double peak = 0;
        QElapsedTimer t;
        t.start();
        // The time limit keeps the loop from hanging if the frame timer did not stop. Sampling
        // every 5 ms is fine enough to catch the overshoot within a 0.55 s pop.
        while (view.isFrameTimerRunning() && t.elapsed() < 2000) {
            QTest::qWait(5);
            peak = std::max(peak, view.badgeScale());
        }
        QVERIFY(peak > 1.0);
        QCOMPARE(view.badgeScale(), 1.0);
        QVERIFY(t.elapsed() >= 500); // 0.55 s long
    }

    void blinkSchedule()
    {
        IconView view(IconView::Face::Drawn);
        QCOMPARE(view.pendingBlinkInterval(), -1); // asleep: no timer
        // Only a range is promised for the interval, so it is drawn 20 times. Each round also
        // checks that falling asleep cancels the pending blink.
        for (int i = 0; i < 20; ++i) {
            view.setAwake(true);
            const int ms = view.pendingBlinkInterval();
            QVERIFY2(ms >= 4500 && ms <= 8500, qPrintable(QString::number(ms)));
            view.setAwake(false);
            QCOMPARE(view.pendingBlinkInterval(), -1);
        }
        view.blink(); // asleep: nothing
        QVERIFY(!view.isBlinking());
    }

    void blinkLasts130ms()
    {
        IconView view(IconView::Face::Drawn);
        view.setAwake(true);
        QElapsedTimer t;
        t.start();
        view.blink();
        QVERIFY(view.isBlinking());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isBlinking(), 1000);
        // The bound is a little under 130 ms because timers may fire slightly early.
        QVERIFY(t.elapsed() >= 125);
        const int next = view.pendingBlinkInterval();
        QVERIFY(next >= 4500 && next <= 8500);
    }

    void blinkEndsAfterFallingAsleep()
    {
        IconView view(IconView::Face::Drawn);
        view.setAwake(true);
        view.blink();
        // Sleep must not cut off the end of a blink, or the eyes would stay shut. That end must
        // not schedule another blink either, which the last check covers.
        view.setAwake(false);
        QTRY_VERIFY_WITH_TIMEOUT(!view.isBlinking(), 1000);
        QCOMPARE(view.pendingBlinkInterval(), -1);
    }

    void refreshBadge()
    {
        IconView view(IconView::Face::Drawn);
        // The icon is awake if the count is above 0 or the flag is set; it sleeps only when
        // neither holds.
        view.refreshBadge(0, false);
        QVERIFY(!view.isAwake());
        view.refreshBadge(0, true);
        QVERIFY(view.isAwake());
        view.refreshBadge(3, false);
        QVERIFY(view.isAwake());
        QCOMPARE(view.count(), 3);
    }

    // ---- the liquid face

    void liquidDragGrowsAndShrinksBack()
    {
        IconView view(IconView::Face::Liquid);
        const QRectF f = visible();
        view.move(int(f.right() - 92), 200);
        view.show();
        LiquidIconModel *m = view.liquid();
        QVERIFY(m);
        QSignalSpy moved(&view, &IconView::moved), started(&view, &IconView::dragStarted);
        const QPointF at = centreOf(view);
        mouse(view, QEvent::MouseButtonPress, at);
        // The squish follows the gesture: 0.93 while pressed, 1.05 once dragging, 0.9 at the
        // release and 1.0 after the landing.
        QCOMPARE(m->squish(), 0.93);
        mouse(view, QEvent::MouseMove, at + QPointF(-3, -1));
        QCOMPARE(started.count(), 1);
        QVERIFY(view.isExpanded());
        // The window grows from 90 to 300 to make room for the stretch. Its top left must shift by
        // (300 - 90) / 2 = 105 each way on top of the drag, or the face would jump from under the
        // pointer.
        QCOMPARE(view.size(), QSize(300, 300));
        QCOMPARE(centreOf(view), at + QPointF(-3, -1)); // the face stays under the pointer
        QCOMPARE(m->squish(), 1.05);
        QVERIFY(m->moving()); // a fast step
        QVERIFY(m->speed() > 0);
        QVERIFY(m->lag().width() > 0); // trailing to the right of a motion to the left
        mouse(view, QEvent::MouseMove, at + QPointF(-60, 30));
        QCOMPARE(centreOf(view), at + QPointF(-60, 30));
        for (int i = 0; i < 10; ++i)
            mouse(view, QEvent::MouseMove, at + QPointF(-60, 30));
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(-60, 30));
        QVERIFY(!m->moving()); // settled at once
        QCOMPARE(m->lag(), QSizeF(0, 0));
        QCOMPARE(m->squish(), 0.9);
        QVERIFY(view.isExpanded()); // until the icon has arrived
        QVERIFY(moved.wait(2000));
        QCOMPARE(moved.count(), 1);
        // Shrinking waits for the arrival and is done by the time moved has been received, so a
        // listener finds the small window at its final place.
        QVERIFY(!view.isExpanded());
        QTRY_COMPARE(m->squish(), 1.0);
        QCOMPARE(view.size(), QSize(90, 90));
        QCOMPARE(centreOf(view), QPointF(f.right() - 47, at.y() + 30));
    }

    void liquidStretchRelaxesAfterTheLastFastStep()
    {
        IconView view(IconView::Face::Liquid);
        view.move(400, 200);
        LiquidIconModel *m = view.liquid();
        const QPointF at = centreOf(view);
        mouse(view, QEvent::MouseButtonPress, at);
        mouse(view, QEvent::MouseMove, at + QPointF(20, 0));
        QVERIFY(m->moving());
        // No event follows the fast step, so a timer has to end the stretch; without one a pointer
        // held still would leave the face stretched.
        QTRY_VERIFY_WITH_TIMEOUT(!m->moving(), 1000); // 0.09 s after the last fast sample
        QCOMPARE(m->speed(), 0.0);
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(20, 0));
    }

    void liquidMotionOffLeavesTheStretchAlone()
    {
        IconView view(IconView::Face::Liquid);
        view.move(400, 200);
        view.setLiquidMotion(false);
        LiquidIconModel *m = view.liquid();
        QCOMPARE(m->motion(), false);
        // The spies are attached after the motion is switched off, so they count only what the
        // gesture itself causes.
        QSignalSpy lag(m, &LiquidIconModel::lagChanged), moving(m, &LiquidIconModel::movingChanged);
        const QPointF at = centreOf(view);
        mouse(view, QEvent::MouseButtonPress, at);
        mouse(view, QEvent::MouseMove, at + QPointF(30, 0));
        mouse(view, QEvent::MouseMove, at + QPointF(80, 0));
        QCOMPARE(lag.count(), 0);
        QCOMPARE(moving.count(), 0);
        QVERIFY(view.isExpanded()); // the icon still moves
        mouse(view, QEvent::MouseButtonRelease, at + QPointF(80, 0));
        // The release settles the model even with motion off, so this signal comes although the
        // drag itself sent none.
        QCOMPARE(moving.count(), 1); // the release settles
    }

    void liquidForwardsInputs()
    {
        IconView view(IconView::Face::Liquid);
        LiquidIconModel *m = view.liquid();
        view.setCount(4);
        view.setAwake(true);
        view.setBodyColor(QColor(0xF5, 0xC8, 0x4C));
        view.setHat(Hat::Beanie);
        QCOMPARE(m->count(), 4);
        QCOMPARE(m->awake(), true);
        // The hex form has six upper-case digits and no leading hash sign.
        QCOMPARE(m->bodyHex(), QStringLiteral("F5C84C"));
        QCOMPARE(m->hat(), Hat::Beanie);
        // A sleeping icon ignores blink(), so this depends on the setAwake(true) above.
        view.blink();
        QCOMPARE(m->blinking(), true);
        QTRY_COMPARE(m->blinking(), false);
        IconView drawn(IconView::Face::Drawn);
        QVERIFY(!drawn.liquid());
    }

    void stretchGeometry()
    {
        const QPointF c(45, 45);
        // The face at full speed to the right: 1.192 wide, 0.872 tall.
        const QTransform face = liquid::stretch(0.8, 0, c);
        // Both cases fit 1 + 0.24 × amount along the motion and 1 - 0.16 × amount across it. An
        // amount of 0.8 gives 1.192 and 0.872, so a point 10 from the centre lands 11.92 or 8.72
        // away; an amount of 1 gives 12.4 and 8.4.
        QVERIFY(qFuzzyCompare(face.map(QPointF(55, 45)).x() - 45, 11.92));
        QVERIFY(qFuzzyCompare(face.map(QPointF(45, 55)).y() - 45, 8.72));
        // Moving straight down stretches vertically.
        const QTransform down = liquid::stretch(1, std::numbers::pi / 2, c);
        QVERIFY(qFuzzyCompare(down.map(QPointF(45, 55)).y() - 45, 12.4));
        QVERIFY(qFuzzyCompare(down.map(QPointF(55, 45)).x() - 45, 8.4));
        // With no stretch the angle must not matter: the point comes back unchanged.
        QCOMPARE(liquid::stretch(0, 1.0, c).map(QPointF(10, 20)), QPointF(10, 20));
    }

    void dropletOffsets()
    {
        const QPointF last = liquid::dropletOffset(3, QSizeF(-34, 0), false, 0);
        // The last droplet trails furthest, at 2.9 times the lag: 34 × 2.9 = 98.6.
        QVERIFY(qFuzzyCompare(last.x(), -98.6));
        QCOMPARE(last.y(), 0.0);
        // While moving they sag with the speed and the square of their number.
        const QPointF first = liquid::dropletOffset(0, QSizeF(0, 0), true, 0.6);
        QCOMPARE(first, QPointF(0, 3));
        // Droplets are counted from 0, so the square is taken of the index plus one: the first
        // sags by 3 and the fourth by 4 × 4 × 3 = 48.
        QCOMPARE(liquid::dropletOffset(3, QSizeF(0, 0), true, 0.6).y(), 48.0);
    }

    void liquidSpringsSettle()
    {
        LiquidIconModel m;
        LiquidIconView view(&m);
        view.resize(300, 300);
        QVERIFY(!view.glassVisible()); // at rest the glass hides behind the body
        m.setSpeed(1);
        m.setAngle(0);
        m.setLag(QSizeF(-30, 0));
        m.setMoving(true);
        // Brings the model's new values to the view at once, so the springs already have their
        // targets when the animator is checked.
        view.syncNow();
        QVERIFY(view.animator()->isRunning());
        // Stepping the animator by hand makes the result independent of real time and of the event
        // loop.
        view.animator()->advance(0.2);
        QVERIFY(view.glassVisible());
        view.finishAnimations();
        QVERIFY(qFuzzyCompare(view.shownFaceStretch(), 0.8));
        QVERIFY(qFuzzyCompare(view.shownBlobScale(), 1.16));
        m.setMotion(false); // motion off: nothing stretches even while moving
        view.syncNow();
        view.finishAnimations();
        QCOMPARE(view.shownFaceStretch(), 0.0);
        // 0.62 is the blob's resting scale, small enough to hide behind the body, against 1.16
        // when stretched. The model still says it is moving, so motion being off must take
        // precedence.
        QCOMPARE(view.shownBlobScale(), 0.62);
        QVERIFY(!view.animator()->isRunning()); // idle: no frame timer
    }

    // ---- hats

    void hatNames_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("hat"); // -1: none
        QTest::newRow("none") << "none" << int(Hat::Off);
        QTest::newRow("crown") << "crown" << int(Hat::Crown);
        QTest::newRow("santa") << "santa" << int(Hat::Santa);
        // The lookup is case-sensitive and gives no value for names it does not know; it does not
        // fall back to Off.
        QTest::newRow("other case") << "Crown" << -1;
        QTest::newRow("unknown") << "hat" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void hatNames()
    {
        QFETCH(QString, raw);
        QFETCH(int, hat);
        const std::optional<Hat> h = hatFromRawValue(raw);
        // Off is a real hat value, so "none" must give a filled optional. Only a -1 row expects an
        // empty one.
        QCOMPARE(h.has_value(), hat >= 0);
        if (h)
            QCOMPARE(int(*h), hat);
    }

    void hatOrderAndRoundTrip()
    {
        QStringList names;
        for (Hat h : kAllHats) {
            names << hatRawValue(h);
            QCOMPARE(hatFromRawValue(hatRawValue(h)), std::optional<Hat>(h));
        }
        // Pins both the order of kAllHats and the spelling of each name. Off is written as "none",
        // so that is the text that has to be read back.
        QCOMPARE(names, QStringList({"none", "santa", "party", "beanie", "crown", "cap"}));
    }

    void hatPlacement()
    {
        // Off draws nothing; a wide canvas keeps the hat at unit scale in its left part.
        auto coverage = [](Hat hat, QSize size, QRect area) {
            QImage img(size, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, so it must be cleared or the count would
            // include leftovers.
            img.fill(Qt::transparent);
            QPainter p(&img);
            paintHat(p, hat, size);
            // Painting has to end before the pixels are read and before the image goes away.
            p.end();
            int covered = 0;
            // QRect's bottom() and right() are the last row and column inside the area, hence the
            // inclusive comparison.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    covered += qAlpha(img.pixel(x, y)) > 0;
            return covered;
        };
        QCOMPARE(coverage(Hat::Off, {60, 52}, QRect(0, 0, 60, 52)), 0);
        QVERIFY(coverage(Hat::Beanie, {60, 26}, QRect(0, 0, 30, 26)) > 200);
        // Columns 33 to 59 must stay empty: the height of 26 limits the scale, so extra width
        // neither stretches nor centres the hat.
        QCOMPARE(coverage(Hat::Beanie, {60, 26}, QRect(33, 0, 27, 26)), 0);
        // At 60 × 52 it fills the canvas: the cuff reaches well past the middle.
        QVERIFY(coverage(Hat::Beanie, {60, 52}, QRect(40, 30, 20, 22)) > 50);
    }
};

// Creates the application object that the widgets and the screen lookup need, then runs the slots.
// The moc output is included after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestIconView)
#include "tst_iconview.moc"
