// Dragging the empty area behind a bar moves the borderless window under a real window manager;
// a control above the area keeps its own clicks.

#include "harness/DesktopTestMain.h"
#include "harness/TestDesktop.h"
#include "ui/ToolButtonStyle.h"
#include "ui/WindowDragArea.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>

using namespace corkle;

namespace {

// A pointer driven through XTest, as a user's mouse would be.
class Pointer
{
public:
    Pointer() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Pointer() { xcb_disconnect(m_c); }
    void moveTo(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        sync();
    }
    void button(bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        sync();
    }

private:
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

} // namespace

class TestWindowDragArea : public QObject
{
    Q_OBJECT
private slots:
    void dragMovesWindow();
};

void TestWindowDragArea::dragMovesWindow()
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 300, 200);
    auto *area = new WindowDragArea(&window);
    area->setGeometry(0, 0, 300, 40);
    auto *button = new ToolButton(&window);
    button->setText(QStringLiteral("Close"));
    button->setGeometry(240, 6, 50, 28);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.windowHandle()->isExposed());
    QTest::qWait(200);
    const QPoint start = window.geometry().topLeft();

    Pointer pointer;
    // The button above the area takes its own click and the window stays.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    pointer.moveTo(start + QPoint(260, 20));
    pointer.button(true);
    pointer.button(false);
    QTRY_COMPARE(clicked.count(), 1);
    QCOMPARE(window.geometry().topLeft(), start);

    // A drag on the empty area moves the window with the pointer.
    pointer.moveTo(start + QPoint(50, 20));
    pointer.button(true);
    QTest::qWait(150);
    for (int step = 1; step <= 10; ++step) {
        pointer.moveTo(start + QPoint(50 + 12 * step, 20 + 8 * step));
        QTest::qWait(20);
    }
    pointer.button(false);
    QTRY_VERIFY2((window.geometry().topLeft() - start - QPoint(120, 80)).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("window at %1,%2 from %3,%4")
                                .arg(window.geometry().x()).arg(window.geometry().y())
                                .arg(start.x()).arg(start.y())));
    QCOMPARE(clicked.count(), 1);
}

CORKLE_DESKTOP_TEST_MAIN(TestWindowDragArea, QApplication, corkle::test::TestDesktop::Display, true)

#include "tst_windowdragarea.moc"
