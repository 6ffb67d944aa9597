// The board window shows the all-notes bar and panel in place of the board area.

#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "notes/AllNotesBar.h"
#include "notes/AllNotesModel.h"
#include "notes/AllNotesPanel.h"
#include "notes/NotesButton.h"
#include "update/Updater.h"

#include <QTest>

using namespace corkle;

class TestBoardViewAllNotes : public QObject
{
    Q_OBJECT
private slots:
    // Takes one window through the switch to all notes and back, then through hiding and showing,
    // and last through the animated switch. The order matters, as each part starts from the state
    // the previous one left.
    void barAndPanelReplaceTheBoard()
    {
        test::TempHome home;
        BoardStore store;
        AppState state(store);
        BoardUI ui;
        AllNotesModel model(store, state);
        ui.allNotes = &model;
        int closed = 0;
        ui.onClose = [&] { ++closed; };
        CorkleAI ai;
        BoardView view(state, ui, ai, Updater::shared());
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The bar is not created until all notes are first shown. After that it is kept and only
        // hidden, which is why the later checks can still call isVisible() on it.
        QVERIFY(!view.allNotesBar());

        ui.setShowAll(true);
        QVERIFY(view.allNotesBar() && view.allNotesPanel());
        QVERIFY(view.allNotesBar()->isVisible());
        QVERIFY(view.allNotesPanel()->isVisible());
        QCOMPARE(view.allNotesBar()->mapTo(&view, QPoint()).y(), BoardView::kMargin);
        // The point at y = height() lies just below the panel's last row, so it equals the window
        // height minus the margin exactly, with no correction by one.
        QCOMPARE(view.allNotesPanel()->mapTo(&view, QPoint(0, view.allNotesPanel()->height())).y(),
                 view.height() - BoardView::kMargin);

        // Close only calls onClose and leaves the view as it is, so the back button can still be
        // clicked; that one turns showAll off.
        view.allNotesBar()->closeButton()->click();
        QCOMPARE(closed, 1);
        view.allNotesBar()->backButton()->click();
        QVERIFY(!ui.showAll());
        QVERIFY(!view.allNotesBar()->isVisible());
        QVERIFY(!view.allNotesPanel()->isVisible());

        // Hidden while the window shrinks into the icon or grows out of it.
        ui.setShowAll(true);
        ui.setShown(false, BoardUI::Motion::spring(0.35, 0.85));
        QVERIFY(!view.allNotesPanel()->isVisible());
        ui.setShown(true, BoardUI::Motion::spring(0.35, 0.85));
        // Hiding takes effect at once, but on the way back the panel appears only later in the
        // motion, so this check has to wait.
        QTRY_VERIFY(view.allNotesPanel()->isVisible());

        // With a compositor the switch cross-fades from snapshots: nothing live meanwhile.
        view.compositing = [] { return true; };
        ui.setShowAll(false);
        QVERIFY(view.animating());
        QVERIFY(!view.board().isVisible());
        QTRY_VERIFY(!view.animating());
        QVERIFY(view.board().isVisible());
        QVERIFY(!view.allNotesPanel()->isVisible());
    }
};

QTEST_MAIN(TestBoardViewAllNotes)
#include "tst_boardview_allnotes.moc"
