// Dragging the empty area behind a bar moves the borderless window under a real window manager;
// a control above the area keeps its own clicks, and a click on the area moves nothing.

#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "ui/ToolButtonStyle.h"
#include "ui/WindowDragArea.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;

namespace {

// A frameless window whose top 40 points are its drag area, with a button at the given height.
struct DragWindow
{
    explicit DragWindow(int buttonY) : window(nullptr, Qt::FramelessWindowHint)
    {
        window.setGeometry(100, 100, 300, 200);
        (new WindowDragArea(&window))->setGeometry(0, 0, 300, 40);
        button = new ToolButton(&window);
        button->setText(QStringLiteral("Close"));
        button->setGeometry(240, buttonY, 50, 28);
    }
    QWidget window;
    ToolButton *button = nullptr;
};

} // namespace

class TestWindowDragArea : public QObject
{
    Q_OBJECT
private slots:
    void dragMovesWindow();
    void instantClickMovesNothing();
};

void TestWindowDragArea::dragMovesWindow()
{
    DragWindow w(6);
    QWidget &window = w.window;
    ToolButton *button = w.button;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::DesktopUser user;
    QTRY_VERIFY(user.placed(window.windowHandle()));
    const QPoint start = window.geometry().topLeft();

    // The button above the area takes its own click and the window stays.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    user.click(start + QPoint(260, 20));
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(window.geometry().topLeft(), start);

    // A drag on the empty area moves the window with the pointer. The window manager follows the
    // pointer once the window has handled the press and asked it to; should it have taken over
    // only after the last step, the hand moves on the spot once more before letting go.
    const QPoint from = start + QPoint(50, 20), to = from + QPoint(120, 80);
    const int presses = user.handled().presses();
    user.move(from);
    user.button(true);
    QTRY_COMPARE(user.handled().presses(), presses + 1);
    user.moveAlong(from, to, 10, 20);
    // Where the X server has the window, against where the drag should have brought it.
    const auto off = [&] {
        const std::optional<QPoint> at = user.origin(quint32(window.winId()));
        return at ? (*at - start - (to - from)).manhattanLength() : -1;
    };
    if (!QTest::qWaitFor([&] { return off() >= 0 && off() <= 4; }, 3000)) {
        user.move(to - QPoint(1, 1));
        user.move(to);
    }
    QTRY_VERIFY2(off() >= 0 && off() <= 4, qPrintable(QStringLiteral("%1 away").arg(off())));
    user.button(false);
    QTRY_VERIFY2((window.geometry().topLeft() - start - QPoint(120, 80)).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("window at %1,%2 from %3,%4")
                                .arg(window.geometry().x()).arg(window.geometry().y())
                                .arg(start.x()).arg(start.y())));
    QCOMPARE(clicked.count(), 1);
}

void TestWindowDragArea::instantClickMovesNothing()
{
    DragWindow w(150);
    QWidget &window = w.window;
    ToolButton *button = w.button;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::DesktopUser user;
    QTRY_VERIFY(user.placed(window.windowHandle()));
    const QPoint start = window.geometry().topLeft();
    const std::optional<QPoint> origin = user.origin(quint32(window.winId()));
    QVERIFY(origin);

    // Press and release reach the window together (this program reads neither before both are
    // sent): the release has gone by when the press is handled.
    QVERIFY(user.clickAndWait(start + QPoint(50, 20)));
    // The pointer moves on with no button held, then clicks the button: the window stays where
    // it was and the click reaches the button (no window move holds the pointer).
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    user.moveAlong(start + QPoint(50, 20), start + QPoint(160, 120), 8, 20);
    user.click(start + QPoint(265, 164));
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(user.origin(quint32(window.winId())), origin);
    QCOMPARE(window.geometry().topLeft(), start);
}

CORKLE_DESKTOP_TEST_MAIN(TestWindowDragArea, QApplication, corkle::test::TestDesktop::Display, true)

#include "tst_windowdragarea.moc"
