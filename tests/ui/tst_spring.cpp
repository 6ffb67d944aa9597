// The spring animator: the motion of one spring for a response and a damping fraction, and
// the frame timer that runs only while something moves.

#include "ui/Spring.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace corkle;

namespace {

// Steps the spring in 1 ms steps for `seconds`; returns the largest value seen.
double run(Spring &s, double seconds)
{
    double peak = s.value();
    for (int i = 0; i < int(seconds * 1000); ++i) {
        s.step(0.001);
        peak = std::max(peak, s.value());
    }
    return peak;
}

} // namespace

class TestSpring : public QObject
{
    Q_OBJECT
private slots:
    void damping_data()
    {
        QTest::addColumn<double>("damping");
        QTest::addColumn<bool>("overshoots");
        QTest::newRow("bouncy 0.32") << 0.32 << true;
        QTest::newRow("0.55") << 0.55 << true;
        QTest::newRow("critical 1") << 1.0 << false;
        QTest::newRow("overdamped 1.5") << 1.5 << false;
    }
    void damping()
    {
        QFETCH(double, damping);
        QFETCH(bool, overshoots);
        Spring s(0);
        s.animateTo(1, {0.4, damping});
        const double peak = run(s, 3);
        QCOMPARE(peak > 1.0001, overshoots);
        QVERIFY(s.atRest(0.001));
        QVERIFY(std::abs(s.value() - 1) < 0.001);
    }

    void responseSetsThePace()
    {
        // An undamped spring of response r comes back to its start after r seconds.
        Spring s(0);
        s.animateTo(1, {0.5, 0});
        run(s, 0.25);
        QVERIFY(std::abs(s.value() - 2) < 1e-3); // half way round: the far turning point
        run(s, 0.25);
        QVERIFY(std::abs(s.value()) < 1e-3);
    }

    void stepsAreExact()
    {
        // One long step lands where many short ones do.
        Spring a(0), b(0);
        a.animateTo(10, {0.55, 0.55});
        b.animateTo(10, {0.55, 0.55});
        a.step(0.3);
        for (int i = 0; i < 300; ++i)
            b.step(0.001);
        QVERIFY(std::abs(a.value() - b.value()) < 1e-9);
        QVERIFY(std::abs(a.velocity() - b.velocity()) < 1e-9);
    }

    void retargetKeepsVelocity()
    {
        Spring s(0);
        s.animateTo(100, {0.4, 0.8});
        s.step(0.05);
        const double v = s.velocity();
        QVERIFY(v > 0);
        s.animateTo(-100, {0.3, 1});
        QCOMPARE(s.velocity(), v);
    }

    void degenerateParameters()
    {
        Spring s(3);
        s.animateTo(5, {0, 0.5}); // no response time: there at once
        QCOMPARE(s.value(), 5.0);
        s.animateTo(std::nan(""), {0.4, 0.5}); // never a non-finite value
        QCOMPARE(s.value(), 5.0);
        QCOMPARE(s.target(), 5.0);
    }

    void animatorRunsOnlyWhileMoving()
    {
        SpringAnimator anim;
        const int x = anim.addChannel(0, 0.01);
        const int y = anim.addChannel(5, 0.01);
        QSignalSpy finished(&anim, &SpringAnimator::finished);
        anim.animateTo(y, 5, {0.3, 1}); // already there
        QVERIFY(!anim.isRunning());
        anim.animateTo(x, 50, {0.3, 1});
        QVERIFY(anim.isRunning());
        QVERIFY(anim.isMoving(x));
        QVERIFY(!anim.isMoving(y));
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!anim.isRunning());
        QCOMPARE(anim.value(x), 50.0);
    }

    void animatorStopAndFinish()
    {
        SpringAnimator anim;
        const int x = anim.addChannel(0);
        QSignalSpy finished(&anim, &SpringAnimator::finished), stepped(&anim, &SpringAnimator::stepped);
        anim.animateTo(x, 10, {0.5, 0.7});
        anim.advance(0.1);
        const double mid = anim.value(x);
        QVERIFY(mid > 0 && mid < 10);
        anim.stop(); // stays where it is, quietly
        QVERIFY(!anim.isRunning());
        QCOMPARE(anim.value(x), mid);
        QCOMPARE(finished.count(), 0);
        anim.animateTo(x, 20, {0.5, 0.7});
        anim.finish(); // jumps to the end
        QCOMPARE(anim.value(x), 20.0);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!anim.isRunning());
    }
};

QTEST_MAIN(TestSpring)
#include "tst_spring.moc"
