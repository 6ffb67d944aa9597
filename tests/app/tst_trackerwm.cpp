// The tracker under a real window manager (openbox on a private Xvfb): the manager, not the
// test, decides which window is active and reparents the windows.
#include "FakePlatform.h"
#include "app/ContextTracker.h"
#include "harness/TestDesktop.h"
#include "harness/TestX11Client.h"
#include "platform/linux/X11FrontWindowSource.h"

#include <QtTest>

#include <memory>

using namespace corkle;
using namespace corkle::test;

// Puts a ContextTracker over a live X11 source and compares the keys it reports with the windows
// that were asked to the front. The desktop and its window manager are started once for the class.
// The test opens its own client and source on them, then goes through a first window, a second
// one, a rename and a switch back. The accessibility reader and status are fakes, so only the
// window side is real.
class TestTrackerWm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheManagersActiveWindow();

private:
    TestDesktop m_desktop;
};

void TestTrackerWm::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, TestDesktop::Display);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestTrackerWm::followsTheManagersActiveWindow()
{
    TestX11Client x;
    QVERIFY(x.isValid());
    auto source = X11FrontWindowSource::open();
    QVERIFY(source);
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(*source, reader, status);
    int changes = 0;
    tracker.onChange = [&] { ++changes; };
    tracker.watch();

    // No context becomes an empty string, so the polling comparisons can go on while nothing is in
    // front.
    auto key = [&] {
        const auto ctx = tracker.current();
        return ctx ? ctx->key : QString();
    };
    const uint32_t a = x.createWindow(QStringLiteral("NotesPad"), QStringLiteral("first"), 4242);
    x.requestActive(a);
    QTRY_COMPARE(key(), QStringLiteral("win:NotesPad|first"));
    QTRY_VERIFY(changes > 0);

    const uint32_t b = x.createWindow(QStringLiteral("Calc"), QStringLiteral("second"), 4343);
    x.requestActive(b);
    QTRY_COMPARE(key(), QStringLiteral("win:Calc|second"));

    // Changes already counted for the two activations would satisfy the next wait at once, so the
    // count restarts before the rename.
    changes = 0;
    x.setTitle(b, QStringLiteral("second, renamed"));
    QTRY_VERIFY(changes > 0);
    QTRY_COMPARE(key(), QStringLiteral("win:Calc|second, renamed"));

    changes = 0;
    x.requestActive(a);
    QTRY_VERIFY(changes > 0);
    QTRY_COMPARE(key(), QStringLiteral("win:NotesPad|first"));
}

QTEST_GUILESS_MAIN(TestTrackerWm)
#include "tst_trackerwm.moc"
