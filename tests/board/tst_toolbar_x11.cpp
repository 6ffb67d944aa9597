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
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"
#include "update/Updater.h"

#include <QApplication>
#include <QTest>

using namespace corkle;
using test::note;

namespace {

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
    test::DesktopUser user;
    QTRY_VERIFY(user.placed(panel->windowHandle()));
    QTRY_VERIFY(!view->animating());
    Toolbar *bar = view->toolbar();
    QVERIFY(bar && bar->isVisible());

    // The note tool, lit; the draw popover opened by its button.
    QVERIFY(user.clickAndWait(middleOf(bar->toolButton(Tool::Note))));
    QTRY_COMPARE(ui.tool(), Tool::Note);
    QVERIFY(user.clickAndWait(middleOf(bar->drawButton())));
    QTRY_VERIFY(bar->drawPopover()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(bar->drawPopover()));
    QTRY_VERIFY(user.placed(bar->drawPopover()->windowHandle()));
    bar->finishHighlight();
    const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
    const QRect area = panel->frameGeometry().adjusted(-16, -16, 16, 16);
    if (!path.isEmpty())
        save(path, user.still(area));

    // A click outside on the board closes it and reaches nothing there: no note is made.
    const int items = int(state.board().items.size());
    const QPoint onBoard = view->board().mapToGlobal(QPoint(view->board().width() - 60, view->board().height() - 40));
    QVERIFY(user.clickAndWait(onBoard));
    QVERIFY(!bar->drawPopover()->isVisible());
    QVERIFY(!ui.showDraw());
    QCOMPARE(int(state.board().items.size()), items);

    // The more menu lies above the always-on-top window: its row takes the click.
    int showAll = 0;
    ui.onShowAll = [&showAll] { ++showAll; };
    QVERIFY(user.clickAndWait(middleOf(bar->moreGroup())));
    QTRY_VERIFY(bar->morePopover()->isVisible());
    QTRY_VERIFY(user.placed(bar->morePopover()->windowHandle()));
    QVERIFY(user.clickAndWait(middleOf(bar->row(QStringLiteral("All notes and search  Ctrl+K")))));
    QTRY_COMPARE(showAll, 1);
    QVERIFY(!bar->morePopover()->isVisible());

    // A click on the open menu's own button closes it and leaves it closed.
    QVERIFY(user.clickAndWait(middleOf(bar->moreGroup())));
    QTRY_VERIFY(bar->morePopover()->isVisible());
    QTRY_VERIFY(user.placed(bar->morePopover()->windowHandle()));
    QVERIFY(user.clickAndWait(middleOf(bar->moreGroup())));
    QVERIFY(!bar->morePopover()->isVisible());
    QVERIFY(!ui.showMore());

    // The file dialog stands above the board window once the window manager has stacked it.
    bar->pickImage();
    QFileDialog *dialog = bar->fileDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    qsizetype panelAt = -1, dialogAt = -1;
    QTRY_VERIFY2((panelAt = user.stacking().indexOf(quint32(panel->winId())),
                  dialogAt = user.stacking().indexOf(quint32(dialog->winId())), panelAt >= 0 && dialogAt > panelAt),
                 qPrintable(QStringLiteral("panel at %1, dialog at %2").arg(panelAt).arg(dialogAt)));
    dialog->reject();

    ui.setCompact(true);
    QTRY_VERIFY(!bar->isVisible());
    QTRY_VERIFY(!view->animating());
    if (!path.isEmpty())
        save(path.chopped(4) + QStringLiteral("-compact.png"), user.still(area));
    delete panel;
}

CORKLE_DESKTOP_TEST_MAIN(TestToolbarX11, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_toolbar_x11.moc"
