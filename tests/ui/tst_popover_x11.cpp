// The popover with real clicks under a window manager: it opens above an always-on-top window,
// a click outside closes it without reaching what lies under the pointer, and a click on its
// own button closes it and leaves it closed.

#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;

namespace {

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
    test::DesktopUser user;
    QTRY_VERIFY(user.placed(panel.windowHandle()));

    // Opened by its button, it lies above the always-on-top window: its row takes the click.
    QVERIFY(user.clickAndWait(middleOf(button)));
    QTRY_VERIFY(popover.isVisible());
    QVERIFY(flag.on());
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QTRY_VERIFY(user.placed(popover.windowHandle()));
    QVERIFY(user.clickAndWait(middleOf(row)));
    QTRY_COMPARE(rowClicks.count(), 1);

    // A click outside closes it and reaches nothing under the pointer.
    QVERIFY(popover.isVisible());
    QVERIFY(user.clickAndWait(middleOf(other)));
    QVERIFY(!popover.isVisible());
    QVERIFY(!flag.on());
    QCOMPARE(otherClicks.count(), 0);

    // A click on its own button while open closes it and leaves it closed.
    QVERIFY(user.clickAndWait(middleOf(button)));
    QTRY_VERIFY(popover.isVisible());
    QTRY_VERIFY(user.placed(popover.windowHandle()));
    QVERIFY(user.clickAndWait(middleOf(button)));
    QVERIFY(!popover.isVisible());
    QVERIFY(!flag.on());

    // And the next click opens it again.
    QVERIFY(user.clickAndWait(middleOf(button)));
    QTRY_VERIFY(popover.isVisible());
}

CORKLE_DESKTOP_TEST_MAIN(TestPopoverX11, QApplication, corkle::test::TestDesktop::Display, true)

#include "tst_popover_x11.moc"
