// The toolbar in a real always-on-top window on a private X11 desktop with a window manager,
// clicked through XTest: its popovers open above the window and close on a click outside
// without that click reaching the board; a click on the open menu's own button leaves it
// closed; the file dialog stands above the window.
// With CORKLE_SCREENSHOT=path the window is saved there as PNG (the note tool lit and the draw
// popover open), and path-compact.png with the compact bar.

#include "BoardFixtures.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "board/Toolbar.h"
#include "harness/DesktopTestMain.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"
#include "update/Updater.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

using namespace corkle;
using test::note;

namespace {

// The X server seen directly: a pointer driven through XTest, and the stacking order.
class Server
{
public:
    Server() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Server() { xcb_disconnect(m_c); }
    void click(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        sync();
        QTest::qWait(40);
        for (bool down : {true, false}) {
            xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            sync();
            QTest::qWait(40);
        }
    }
    // The client windows from bottom to top, as the window manager stacks them.
    QList<quint32> stacking()
    {
        const char name[] = "_NET_CLIENT_LIST_STACKING";
        auto *atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof name - 1, name), nullptr);
        QList<quint32> result;
        if (!atom)
            return result;
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        std::free(atom);
        if (!reply)
            return result;
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            result << windows[i];
        std::free(reply);
        return result;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

QPoint middleOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

void save(const QString &path, const QImage &image)
{
    if (!path.isEmpty())
        image.save(path);
}

} // namespace

class TestToolbarX11 : public QObject
{
    Q_OBJECT
private slots:
    void toolbarOnADesktop();
};

void TestToolbarX11::toolbarOnADesktop()
{
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    CorkleAI ai;
    state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Summer trip"),
                    QStringLiteral("example.com"), QStringLiteral("example.com"),
                    QStringLiteral("https://example.com/trip")});
    state.updateBoard([](Board &b) {
        b.items << note(QStringLiteral("Book the train"), QStringLiteral("F5C84C"), 20, 20)
                << note(QStringLiteral("Pack sunscreen"), QStringLiteral("9BD3F5"), 210, 40);
    });
    state.addTab();
    state.selectTab(0);
    state.setVisitReminder(QStringLiteral("Check the tent before Friday"));

    // Like the board panel: frameless, above other windows.
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto *view = new BoardView(state, ui, ai, Updater::shared(), panel);
    panel->setGeometry(60, 60, 620, 480);
    view->setGeometry(panel->rect());
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // The window manager may report a frameless window at its frame's origin until it is
    // moved once more.
    panel->move(60, 60);
    QTRY_COMPARE(panel->pos(), QPoint(60, 60));
    QTRY_VERIFY(!view->animating());
    QTest::qWait(300);
    Toolbar *bar = view->toolbar();
    QVERIFY(bar && bar->isVisible());
    Server server;

    // The note tool, lit; the draw popover opened by its button.
    server.click(middleOf(bar->toolButton(Tool::Note)));
    QTRY_COMPARE(ui.tool(), Tool::Note);
    server.click(middleOf(bar->drawButton()));
    QTRY_VERIFY(bar->drawPopover()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(bar->drawPopover()));
    bar->finishHighlight();
    QTest::qWait(300);
    const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = panel->frameGeometry().adjusted(-16, -16, 16, 16);
    save(path, screen->grabWindow(0).toImage().copy(area));

    // A click outside on the board closes it and reaches nothing there: no note is made.
    const int items = int(state.board().items.size());
    const QPoint onBoard = view->board().mapToGlobal(QPoint(view->board().width() - 60, view->board().height() - 40));
    server.click(onBoard);
    QTRY_VERIFY(!bar->drawPopover()->isVisible());
    QVERIFY(!ui.showDraw());
    QTest::qWait(200);
    QCOMPARE(int(state.board().items.size()), items);

    // The more menu lies above the always-on-top window: its row takes the click.
    int showAll = 0;
    ui.onShowAll = [&showAll] { ++showAll; };
    server.click(middleOf(bar->moreGroup()));
    QTRY_VERIFY(bar->morePopover()->isVisible());
    QTest::qWait(150);
    server.click(middleOf(bar->row(QStringLiteral("All notes and search  Ctrl+K"))));
    QTRY_COMPARE(showAll, 1);
    QVERIFY(!bar->morePopover()->isVisible());

    // A click on the open menu's own button closes it and leaves it closed.
    server.click(middleOf(bar->moreGroup()));
    QTRY_VERIFY(bar->morePopover()->isVisible());
    QTest::qWait(150);
    server.click(middleOf(bar->moreGroup()));
    QTRY_VERIFY(!bar->morePopover()->isVisible());
    QTest::qWait(250);
    QVERIFY(!bar->morePopover()->isVisible());
    QVERIFY(!ui.showMore());

    // The file dialog stands above the board window.
    bar->pickImage();
    QFileDialog *dialog = bar->fileDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(300);
    const QList<quint32> stack = server.stacking();
    const qsizetype panelAt = stack.indexOf(quint32(panel->winId()));
    const qsizetype dialogAt = stack.indexOf(quint32(dialog->winId()));
    QVERIFY2(panelAt >= 0 && dialogAt > panelAt,
             qPrintable(QStringLiteral("panel at %1, dialog at %2").arg(panelAt).arg(dialogAt)));
    dialog->reject();

    ui.setCompact(true);
    QTest::qWait(300);
    if (!path.isEmpty())
        save(path.chopped(4) + QStringLiteral("-compact.png"), screen->grabWindow(0).toImage().copy(area));
    QVERIFY(!bar->isVisible());
    delete panel;
}

CORKLE_DESKTOP_TEST_MAIN(TestToolbarX11, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_toolbar_x11.moc"
