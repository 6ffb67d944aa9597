// The board window's root view as it stands before the canvas: title, close button, and the
// grow and shrink of the window out of the face icon.

#include "assistant/CorkleAI.h"
#include "board/BoardHeader.h"
#include "board/BoardView.h"
#include "board/FrameWidgets.h"
#include "canvas/BoardCanvas.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "update/Updater.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;

// Tests that build a BoardUI or a store create a TempHome first and build everything else anew, so
// settings and boards written by one test do not decide the result of another.
class TestBoardView : public QObject
{
    Q_OBJECT
private slots:
    void lookSettings();
    void titleAndClose();
    void growAndShrink();
    void focusAndReferenceSize();
    void cornerPressReachesCanvas_data();
    void cornerPressReachesCanvas();
};

// Covers three states of the settings: nothing stored, an unusable value, and values written by an
// earlier BoardUI. Each step constructs a new BoardUI, since that is when the stored values are
// picked up.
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
    // Text that is no boolean has to leave the motion on, which is also the default checked above.
    test::SettingsOnDisk().setValue("liquidMotion", "yes please");
    QVERIFY(BoardUI().liquidMotion());
    {
        // The scope ends this object before the next one is built, so the values can only reach it
        // through the settings.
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
    CorkleAI ai;
    BoardView view(state, ui, ai, Updater::shared());
    view.resize(540, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Before any switch the state already has a board, titled "Desktop".
    QCOMPARE(view.title(), QStringLiteral("Desktop"));
    state.switchTo({QStringLiteral("app:editor"), QStringLiteral("Editor"), {}, {}, {}});
    QCOMPARE(view.title(), QStringLiteral("Editor"));
    // A custom title takes precedence over the name given in switchTo, and title() returns the
    // markup characters as they were typed.
    state.updateBoard([](Board &b) { b.customTitle = QStringLiteral("Plans <b>"); });
    QCOMPARE(view.title(), QStringLiteral("Plans <b>"));
    int closed = 0;
    ui.onClose = [&closed] { ++closed; };
    view.header()->closeButton()->click();
    QCOMPARE(closed, 1);
    // With no handler set, a click on the close button does nothing, so the count stays at 1.
    ui.onClose = nullptr;
    view.header()->closeButton()->click();
    QCOMPARE(closed, 1);
}

// Follows reveal(), which runs from 0 for hidden to 1 for fully shown. A change without a motion
// jumps to its end at once; with a motion it starts from the present value and gets there over
// time.
void TestBoardView::growAndShrink()
{
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    CorkleAI ai;
    BoardView view(state, ui, ai, Updater::shared());
    // Replaces the view's own check, so the animated path is taken whatever platform the test runs
    // on. It has to be set before the first setShown with a motion.
    view.compositing = [] { return true; };
    QCOMPARE(view.reveal(), 1.0);

    ui.setShown(false);
    QCOMPARE(view.reveal(), 0.0);
    ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
    // Still 0 straight after the call: the spring starts from the hidden state and does not jump.
    QCOMPARE(view.reveal(), 0.0);
    QTRY_VERIFY(view.reveal() > 0.5);
    QTRY_COMPARE(view.reveal(), 1.0);

    // The ease-in starts where the window is and runs to hidden, whatever the machine's speed.
    ui.setShown(false, BoardUI::Motion::easeIn(0.14));
    QVERIFY(view.animating());
    QCOMPARE(view.reveal(), 1.0);
    QTRY_COMPARE(view.reveal(), 0.0);
    QTRY_VERIFY(!view.animating());
}

void TestBoardView::focusAndReferenceSize()
{
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    CorkleAI ai;
    BoardView view(state, ui, ai, Updater::shared());
    QSignalSpy editing(&ui, &BoardUI::editingChanged);
    // A null id equals the initial state of no focus, so nothing is signalled. Below, setting the
    // same id twice signals once.
    view.setFocused(QUuid());
    QCOMPARE(editing.count(), 0);
    const QUuid id = QUuid::createUuid();
    view.setFocused(id);
    view.setFocused(id);
    QCOMPARE(editing.count(), 1);
    QCOMPARE(view.focused(), id);

    // A width of 10 is too small to be a real board area, so the whole size is ignored although
    // the height of 500 would do; lastBoardSize keeps its initial value.
    view.syncRef(QSizeF(10, 500));
    QCOMPARE(ui.lastBoardSize, QSizeF());
    view.syncRef(QSizeF(500, 400));
    QCOMPARE(state.board().refW, std::optional<double>(500));
    QCOMPARE(state.board().refH, std::optional<double>(400));
    ui.setFit(true);
    // In fit mode the new size is still remembered in lastBoardSize, but the stored 500 × 400
    // stays, and refSize returns that instead of the 700 × 600 passed in.
    view.syncRef(QSizeF(700, 600));
    QCOMPARE(ui.lastBoardSize, QSizeF(700, 600));
    QCOMPARE(state.board().refW, std::optional<double>(500)); // fit mode keeps the reference
    QCOMPARE(view.refSize(QSizeF(700, 600)), QSizeF(500, 400));
    // A stored height of 8 makes the pair unusable. Both dimensions then come from the argument,
    // so the result is 700 × 600 and not a mix such as 500 × 600.
    state.updateBoard([](Board &b) { b.refH = 8; });
    QCOMPARE(view.refSize(QSizeF(700, 600)), QSizeF(700, 600));
}

void TestBoardView::cornerPressReachesCanvas_data()
{
    QTest::addColumn<int>("corner"); // bit 0: right, bit 1: bottom
    QTest::newRow("top left") << 0;
    QTest::newRow("top right") << 1;
    QTest::newRow("bottom left") << 2;
    QTest::newRow("bottom right") << 3;
}

void TestBoardView::cornerPressReachesCanvas()
{
    // The rounded corner pieces lie over the canvas; a drag started under one still draws a marquee.
    QFETCH(int, corner);
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    CorkleAI ai;
    BoardView view(state, ui, ai, Updater::shared());
    view.resize(540, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget *canvas = view.board().viewport();
    const QSize size = canvas->size();
    // Two pixels in from the edges on either side, since the last pixel is at size - 1. Corner 1,
    // for example, gives x = width - 3 and y = 2.
    const QPoint inCanvas((corner & 1) ? size.width() - 3 : 2, (corner & 2) ? size.height() - 3 : 2);
    QWidget *top = view.window();
    // childAt names the widget that would receive the mouse at this point, so this fails if a
    // corner piece catches it.
    QCOMPARE(top->childAt(canvas->mapTo(top, inCanvas)), canvas);
    const QPoint press = canvas->mapTo(top, inCanvas);
    const QPoint toward = canvas->mapTo(top, QPoint(size.width() / 2, size.height() / 2));
    // The events go to the native window and not to the canvas, so Qt itself has to find the
    // widget under the pointer, as with a real press.
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, press);
    QTest::mouseMove(top->windowHandle(), (press + toward) / 2);
    QTest::mouseMove(top->windowHandle(), toward);
    // The marquee exists only during the drag: it is there after the moves and gone after the
    // release.
    QVERIFY(ui.marquee().has_value());
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, toward);
    QVERIFY(!ui.marquee().has_value());
}

QTEST_MAIN(TestBoardView)
#include "tst_boardview.moc"
