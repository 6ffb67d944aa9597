// The popover with real clicks under a window manager: it opens above an always-on-top window,
// a click outside closes it without reaching what lies under the pointer, and a click on its
// own button closes it and leaves it closed.

#include "harness/DesktopTestMain.h"
#include "harness/TestDesktop.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"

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
    void click(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        sync();
        QTest::qWait(30);
        for (bool down : {true, false}) {
            xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            sync();
            QTest::qWait(30);
        }
    }

private:
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

QPoint middleOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

class Flag : public QObject
{
    Q_OBJECT
public:
    bool on() const { return m_on; }
    void setOn(bool on)
    {
        m_on = on;
        emit onChanged(on);
    }
signals:
    void onChanged(bool on);

private:
    bool m_on = false;
};

class TestPopoverX11 : public QObject
{
    Q_OBJECT
private slots:
    void realClicks();
};

void TestPopoverX11::realClicks()
{
    // A frameless always-on-top window like the board panel, with the popover's button and
    // another button beside it.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel.setGeometry(100, 100, 360, 260);
    auto *button = new ToolButton(&panel);
    button->setText(QStringLiteral("Draw"));
    button->setGeometry(20, 20, 60, 24);
    auto *other = new ToolButton(&panel);
    other->setText(QStringLiteral("Other"));
    other->setGeometry(20, 200, 60, 24);
    Flag flag;
    QObject::connect(button, &QAbstractButton::clicked, &flag, [&] { flag.setOn(!flag.on()); });
    Popover popover(&panel, 210);
    popover.setAnchor(button);
    auto *row = new ToolButton;
    row->setText(QStringLiteral("Pen"));
    popover.addWidget(row);
    popover.bind(&flag, &Flag::on, &Flag::setOn, &Flag::onChanged);
    QSignalSpy rowClicks(row, &QAbstractButton::clicked);
    QSignalSpy otherClicks(other, &QAbstractButton::clicked);

    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The window manager may report a frameless window at its frame's origin until it is
    // moved once more.
    panel.move(100, 100);
    QTRY_COMPARE(panel.pos(), QPoint(100, 100));
    QTest::qWait(200);
    Pointer pointer;

    // Opened by its button, it lies above the always-on-top window: its row takes the click.
    pointer.click(middleOf(button));
    QTRY_VERIFY(popover.isVisible());
    QVERIFY(flag.on());
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QTest::qWait(100);
    pointer.click(middleOf(row));
    QTRY_COMPARE(rowClicks.count(), 1);

    // A click outside closes it and reaches nothing under the pointer.
    QVERIFY(popover.isVisible());
    pointer.click(middleOf(other));
    QTRY_VERIFY(!popover.isVisible());
    QVERIFY(!flag.on());
    QTest::qWait(150);
    QCOMPARE(otherClicks.count(), 0);

    // A click on its own button while open closes it and leaves it closed.
    pointer.click(middleOf(button));
    QTRY_VERIFY(popover.isVisible());
    QTest::qWait(100);
    pointer.click(middleOf(button));
    QTRY_VERIFY(!popover.isVisible());
    QTest::qWait(200);
    QVERIFY(!popover.isVisible());
    QVERIFY(!flag.on());

    // And the next click opens it again.
    pointer.click(middleOf(button));
    QTRY_VERIFY(popover.isVisible());
}

CORKLE_DESKTOP_TEST_MAIN(TestPopoverX11, QApplication, corkle::test::TestDesktop::Display, true)

#include "tst_popover_x11.moc"
