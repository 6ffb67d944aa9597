// The board window's root view as it stands before the canvas: title, close button, and the
// grow and shrink of the window out of the face icon.

#include "board/BoardUI.h"
#include "board/BoardView.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "update/Updater.h"

#include <QSettings>
#include <QTest>

using namespace corkle;

class TestBoardView : public QObject
{
    Q_OBJECT
private slots:
    void lookSettings();
    void titleAndClose();
    void growAndShrink();
};

void TestBoardView::lookSettings()
{
    test::TempHome home;
    {
        const BoardUI fresh;
        QCOMPARE(fresh.windowColor(), QStringLiteral("151D1B"));
        QCOMPARE(fresh.iconColor(), QStringLiteral("1E2A27"));
        QCOMPARE(fresh.boardColor(), QStringLiteral("22312D"));
        QCOMPARE(fresh.hat(), QStringLiteral("none"));
        QVERIFY(fresh.liquidMotion());
    }
    QSettings().setValue("liquidMotion", "yes please");
    QVERIFY(BoardUI().liquidMotion());
    {
        BoardUI ui;
        ui.setLiquidMotion(false);
        ui.setHat(QStringLiteral("crown"));
    }
    const BoardUI reread;
    QVERIFY(!reread.liquidMotion());
    QCOMPARE(reread.hat(), QStringLiteral("crown"));
}

void TestBoardView::titleAndClose()
{
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    BoardView view(state, ui, Updater::shared());
    view.resize(540, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.title(), QStringLiteral("Desktop"));
    state.switchTo({QStringLiteral("app:editor"), QStringLiteral("Editor"), {}, {}, {}});
    QCOMPARE(view.title(), QStringLiteral("Editor"));
    state.updateBoard([](Board &b) { b.customTitle = QStringLiteral("Plans <b>"); });
    QCOMPARE(view.title(), QStringLiteral("Plans <b>"));
    QCOMPARE(ui.boardFrame, QRectF(0, BoardView::kHeaderHeight, 540, 420 - BoardView::kHeaderHeight));

    int closed = 0;
    ui.onClose = [&closed] { ++closed; };
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.closeButtonRect().center());
    QCOMPARE(closed, 1);
    // A press that leaves the button before release does not close.
    QTest::mousePress(&view, Qt::LeftButton, {}, view.closeButtonRect().center());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 200));
    QCOMPARE(closed, 1);
}

void TestBoardView::growAndShrink()
{
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    BoardView view(state, ui, Updater::shared());
    QCOMPARE(view.reveal(), 1.0);

    ui.setShown(false);
    QCOMPARE(view.reveal(), 0.0);
    ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
    QCOMPARE(view.reveal(), 0.0);
    QTRY_VERIFY(view.reveal() > 0.5);
    QTRY_COMPARE(view.reveal(), 1.0);

    ui.setShown(false, BoardUI::Motion::easeIn(0.14));
    QTest::qWait(40);
    QVERIFY(view.reveal() > 0 && view.reveal() < 1);
    QTRY_COMPARE(view.reveal(), 0.0);
}

QTEST_MAIN(TestBoardView)
#include "tst_boardview.moc"
