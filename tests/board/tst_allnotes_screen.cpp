// The all-notes view in a real window on a private X11 desktop with a window manager: the
// board window shows the bar and the card grid over a fixture store, then a search.
// With CORKLE_SCREENSHOT=path the screen is saved there as PNG (path-results.png for the search).

#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "notes/AllNotesModel.h"
#include "notes/AllNotesPanel.h"
#include "notes/CardGrid.h"
#include "update/Updater.h"

#include <QApplication>
#include <QTest>

using namespace corkle;

namespace {

// Builds an item with a fresh id and a fixed size of 160 × 120. The callers place items 170 apart
// across and 140 down, which leaves gaps of 10 and 20 between them.
BoardItem note(const QString &text, const QString &color, double x, double y,
               BoardItem::Kind kind = BoardItem::Kind::Note)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.w = 160;
    item.h = 120;
    item.text = text;
    item.color = color;
    return item;
}

// Stores five boards under keys with different prefixes, each with content of another shape. The
// test relies on this set: the number of boards, the trip board's key and the word "the" in some
// of the notes are all used again there.
void fillStore(BoardStore &store)
{
    Board trip;
    trip.title = QStringLiteral("Summer trip planning");
    trip.items << note(QStringLiteral("Book the train\n\u2610 seats\n\u2611 bikes"), QStringLiteral("F5C84C"), 0, 0)
               << note(QStringLiteral("Pack sunscreen <b>and</b> hats"), QStringLiteral("9BD3F5"), 170, 0)
               << note(QStringLiteral("Budget: 1200"), QStringLiteral("F59B9B"), 340, 0)
               << note(QStringLiteral("Ask Ann about the tent"), QStringLiteral("B8E986"), 0, 140)
               << note(QStringLiteral("Camp sites"), QStringLiteral("F5C84C"), 170, 140);
    store.set(trip, QStringLiteral("web:example.com/trip"));
    Board report;
    report.title = QStringLiteral("Quarterly report.odt");
    // The second item is of kind Text and has an empty colour, so the cards also have to cope with
    // an item that is not a coloured note.
    report.items << note(QStringLiteral("Check the figures in table 3"), QStringLiteral("F5C84C"), 0, 0)
                 << note(QStringLiteral("Summary first"), QString(), 170, 0, BoardItem::Kind::Text);
    store.set(report, QStringLiteral("file:/home/ann/Documents/report.odt"));
    Board today;
    today.title = QStringLiteral("Today");
    today.items << note(QStringLiteral("\u2610 call the garage\n\u2610 milk"), QStringLiteral("F5C84C"), 0, 0);
    store.set(today, QStringLiteral("today:2026-12-16"));
    Board sketch;
    sketch.title = QStringLiteral("Sketches");
    // This board has a single stroke and no items, and it still counts as one of the five rows
    // expected in the grid.
    sketch.strokes << Stroke{QUuid::createUuid(), QStringLiteral("F5C84C"), {QPointF(0, 0), QPointF(10, 10)}, 0};
    store.set(sketch, QStringLiteral("app:org.gimp.GIMP"));
    Board site;
    // No title is set here, so this board reaches the view with an empty one.
    site.items << note(QStringLiteral("Docs are at /guide"), QStringLiteral("D6B8F5"), 0, 0);
    store.set(site, QStringLiteral("site:docs.example.org#2"));
}

} // namespace

class TestAllNotesScreen : public QObject
{
    Q_OBJECT
private slots:
    // Walks one window through grid, search results and an opened board. The store is filled
    // before the state and the model are built on it, and the view is declared last so that it is
    // destroyed before the objects it refers to.
    void allNotesView()
    {
        test::TempHome home;
        BoardStore store;
        fillStore(store);
        AppState state(store);
        BoardUI ui;
        AllNotesModel model(store, state);
        ui.allNotes = &model;
        ui.onClose = [] {};
        CorkleAI ai;
        BoardView view(state, ui, ai, Updater::shared());
        view.setWindowFlag(Qt::FramelessWindowHint);
        view.setGeometry(40, 40, 760, 560);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The model is loaded before the view is switched over, because the row count below is
        // compared at once and not waited for.
        model.reload();
        ui.setShowAll(true);
        QVERIFY(view.allNotesPanel() && view.allNotesPanel()->isVisible());
        QCOMPARE(view.allNotesPanel()->grid()->rows(), 5);
        test::DesktopUser user;
        // Screen pixels are read from here on, so the window has to be in its place first.
        QTRY_VERIFY(user.placed(view.windowHandle()));

        // The panel is painted on the board colour.
        const QPoint inPanel = view.mapToGlobal(view.allNotesPanel()->geometry().bottomLeft() + QPoint(30, -6));
        // Every call grabs the screen anew. QTRY_COMPARE evaluates it repeatedly, so a panel that
        // is painted a little late is still seen.
        const auto colourThere = [&] { return user.grab(QRect(inPanel, QSize(1, 1))).pixelColor(0, 0).rgb(); };
        QTRY_COMPARE(colourThere(), colorFromHex(ui.boardColor()).rgb());
        const QByteArray path = qgetenv("CORKLE_SCREENSHOT");
        // The area reaches 20 pixels beyond the window on each side: a 760 × 560 window at (40,
        // 40) gives an 800 × 600 picture that starts at (20, 20).
        const QRect area = QRect(view.pos(), view.size()).adjusted(-20, -20, 20, 20);
        if (!path.isEmpty())
            user.still(area).save(QString::fromLocal8Bit(path));

        // The word occurs in notes of the trip, report and today boards, but not in the sketch or
        // the site board.
        model.setSearch(QStringLiteral("the"));
        QTRY_COMPARE(view.allNotesPanel()->page(), AllNotesPanel::Page::Results);
        // The page is already Results while the change to it may still be animating; a picture
        // taken then could show a mixed colour at the tested point.
        QTRY_VERIFY(!view.animating());
        const QImage results = user.still(area);
        QVERIFY(!results.isNull());
        // The point is in screen coordinates and the picture starts at the area's corner, hence
        // the subtraction: with a corner at (20, 20), screen point (100, 500) is pixel (80, 480).
        QCOMPARE(results.pixelColor(inPanel - area.topLeft()).rgb(), colorFromHex(ui.boardColor()).rgb());
        // The window's painting keeps the cards it drew, to copy them when they are drawn again.
        QVERIFY(view.allNotesPanel()->results()->keptCells() > 0);
        if (!path.isEmpty())
            results.save(QString::fromLocal8Bit(path) + QStringLiteral("-results.png"));
        model.setSearch(QString());
        // The search is cleared first, then a board is opened by the key it was stored under in
        // fillStore.
        model.setOpenKey(QStringLiteral("web:example.com/trip"));
        if (!path.isEmpty())
            user.still(area).save(QString::fromLocal8Bit(path) + QStringLiteral("-detail.png"));
    }
};

CORKLE_DESKTOP_TEST_MAIN(TestAllNotesScreen, QApplication, corkle::test::TestDesktop::All, true)
#include "tst_allnotes_screen.moc"
