// Board window state: settings defaults and persistence, closed sets, item look defaults, zoom,
// pan clamping, zoom steps and showing everything.

#include "harness/TestEnv.h"
#include "model/BoardUI.h"
#include "model/ItemLook.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;

// Checks the board window's state object on its own, with no window: what it reads from and writes
// to the settings, and how it works out zoom and pan. The tests that build a BoardUI declare a
// TempHome first, so the home is destroyed after the objects that use it. View tests put the
// canvas size and content extent in by hand before they ask for a zoom or pan. The name lookups,
// item looks and zoom steps are called directly and need no BoardUI.
class TestBoardUI : public QObject
{
    Q_OBJECT
private slots:
    void settingsDefaultsAndPersistence();
    void lateRead();
    void closedSetsReadExactNames();
    void itemLookDefaults();
    void zoomLimitsAndAnchor();
    void clampKeepsContentReachable();
    void zoomSteps_data();
    void zoomSteps();
    void showWhole();
};

void TestBoardUI::settingsDefaultsAndPersistence()
{
    test::TempHome home;
    {
        // Each object here lives in its own scope, so the values checked at the end can only have
        // come through the stored settings.
        const BoardUI fresh;
        QCOMPARE(fresh.exportOpenWith(), QStringLiteral("finder"));
        QVERIFY(!fresh.compact());
        QVERIFY(!fresh.fit());
        QCOMPARE(fresh.boardColor(), QStringLiteral("22312D"));
        QCOMPARE(fresh.windowColor(), QStringLiteral("151D1B"));
        QCOMPARE(fresh.iconColor(), QStringLiteral("1E2A27"));
        QVERIFY(fresh.liquidMotion());
        QCOMPARE(fresh.hat(), QStringLiteral("none"));
        QVERIFY(fresh.mergeDismissed().isEmpty());
        QCOMPARE(fresh.tool(), Tool::Select);
        QCOMPARE(fresh.color(), QStringLiteral("F5C84C"));
        QCOMPARE(fresh.zoom(), 1.0);
        // Reading the settings writes nothing back.
        QVERIFY(test::SettingsOnDisk().allKeys().isEmpty());
    }
    {
        BoardUI ui;
        ui.setCompact(true);
        ui.setFit(true);
        ui.setExportOpenWith(QStringLiteral("none"));
        QSignalSpy dismissed(&ui, &BoardUI::mergeDismissedChanged);
        ui.dismissMerge(QStringLiteral("example.org"));
        ui.dismissMerge(QStringLiteral("example.org")); // unchanged set, still published and written
        QCOMPARE(dismissed.count(), 2);
    }
    const BoardUI reread;
    QVERIFY(reread.compact());
    QVERIFY(reread.fit());
    QCOMPARE(reread.exportOpenWith(), QStringLiteral("none"));
    QCOMPARE(reread.mergeDismissed(), QSet<QString>{QStringLiteral("example.org")});
}

// The settings read late (a slow disk): the stored look shows once the read comes, published,
// but what was set meanwhile holds; a merge hint closed meanwhile joins those closed before.
void TestBoardUI::lateRead()
{
    test::TempHome home;
    {
        test::SettingsOnDisk file;
        file.setValue(QStringLiteral("boardColor"), QStringLiteral("AA3344"));
        file.setValue(QStringLiteral("hat"), QStringLiteral("crown"));
        file.setValue(QStringLiteral("compactBar"), true);
        file.setValue(QStringLiteral("mergeDismissed"), QStringList{"a.example", "b.example"});
    }
    // The hold has to be in place before the BoardUI is built, and the expected warning registered
    // before it too; Qt Test fails the test if that warning never comes.
    test::HeldSettingsRead held;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("were not read within")));
    BoardUI ui;
    QCOMPARE(ui.boardColor(), QStringLiteral("22312D"));
    // The spies start after construction and before the release, so a count of 1 is the late
    // read's own signal.
    QSignalSpy color(&ui, &BoardUI::boardColorChanged);
    QSignalSpy compact(&ui, &BoardUI::compactChanged);
    // A single value set during the wait replaces the stored one ("cap" over "crown"), while the
    // dismissed hints are joined: two stored and one new give three.
    ui.setHat(QStringLiteral("cap"));
    ui.dismissMerge(QStringLiteral("127.0.0.1"));

    held.letGo();
    // Waits with the event loop running; the plain checks after it rely on the rest of the read
    // having been applied by then.
    QTRY_COMPARE(ui.boardColor(), QStringLiteral("AA3344"));
    QCOMPARE(color.count(), 1);
    QVERIFY(ui.compact());
    QCOMPARE(compact.count(), 1);
    QCOMPARE(ui.hat(), QStringLiteral("cap"));
    const QSet<QString> dismissed{"a.example", "b.example", "127.0.0.1"};
    QCOMPARE(ui.mergeDismissed(), dismissed);
    const test::SettingsOnDisk file;
    const QStringList stored = file.value(QStringLiteral("mergeDismissed")).toStringList();
    // A set has no fixed order, so the stored list is compared as a set.
    QCOMPARE(QSet<QString>(stored.begin(), stored.end()), dismissed);
    QCOMPARE(file.value(QStringLiteral("hat")).toString(), QStringLiteral("cap"));
    QCOMPARE(file.value(QStringLiteral("boardColor")).toString(), QStringLiteral("AA3344"));
}

void TestBoardUI::closedSetsReadExactNames()
{
    QCOMPARE(toolFromName(u"eraser"), Tool::Eraser);
    QCOMPARE(shapeKindFromName(u"arrow"), ShapeKind::Arrow);
    QCOMPARE(fontChoiceFromName(u"classic"), FontChoice::Classic);
    QCOMPARE(blockKindFromName(u"toggle"), BlockKind::Toggle);
    // Lookups are case-sensitive and give an empty result for an unknown name, even where only the
    // capital differs from the enumerator's stored name.
    QVERIFY(!toolFromName(u"Pen"));
    QVERIFY(!shapeKindFromName(u"Rect"));
    QVERIFY(!fontChoiceFromName(u"Script"));
    QVERIFY(!blockKindFromName(u"Callout"));
    QCOMPARE(toolName(Tool::Shape), QStringLiteral("shape"));
}

void TestBoardUI::itemLookDefaults()
{
    BoardItem text;
    text.kind = BoardItem::Kind::Text;
    // An unknown font name falls back to the default for the item's kind: Clean for text, Script
    // for the untouched item below.
    text.font = QStringLiteral("gothic");
    QCOMPARE(text.fontChoice(), FontChoice::Clean);
    QCOMPARE(text.fontSize(), 18.0);
    BoardItem note;
    QCOMPARE(note.fontChoice(), FontChoice::Script);
    BoardItem shape;
    shape.kind = BoardItem::Kind::Shape;
    QCOMPARE(shape.fontSize(), 16.0);
    shape.shape = QStringLiteral("hexagon");
    QCOMPARE(shapeKind(shape), ShapeKind::Rect);
    // Unlike the bare name lookup, which gives no value for "Callout", the item's look falls back
    // to Plain.
    note.block = QStringLiteral("Callout");
    QCOMPARE(blockKind(note), BlockKind::Plain);
}

void TestBoardUI::zoomLimitsAndAnchor()
{
    test::TempHome home;
    BoardUI ui;
    ui.lastBoardSize = QSizeF(800, 600);
    ui.contentExtent = [] { return QSizeF(4000, 3000); };
    ui.setZoom(5);
    QCOMPARE(ui.zoom(), 3.0);
    ui.setZoom(0.1);
    QCOMPARE(ui.zoom(), 0.25);

    ui.resetView();
    QSignalSpy zoomSpy(&ui, &BoardUI::zoomChanged);
    QSignalSpy panSpy(&ui, &BoardUI::panChanged);
    // A change this small is dropped whole: neither signal fires and the zoom stays exactly 1.
    ui.setZoom(1.00005);
    QCOMPARE(zoomSpy.count(), 0);
    QCOMPARE(panSpy.count(), 0);
    QCOMPARE(ui.zoom(), 1.0);

    // From pan 0 and zoom 1, the new pan is 100 - 2 * 100 = -100 on both axes; the large content
    // extent leaves room for it.
    ui.setZoom(2, QPointF(100, 100));
    QCOMPARE(ui.zoom(), 2.0);
    QCOMPARE(ui.pan(), QPointF(-100, -100));
    // The board point under the anchor stays there: (100 - pan) / zoom = 100 before and after.
    QCOMPARE((QPointF(100, 100) - ui.pan()) / ui.zoom(), QPointF(100, 100));
}

void TestBoardUI::clampKeepsContentReachable()
{
    test::TempHome home;
    BoardUI ui;
    ui.lastBoardSize = QSizeF(500, 400);
    // Content smaller than the area leaves nothing to pan to, so either direction comes back to 0.
    ui.contentExtent = [] { return QSizeF(300, 200); };
    QCOMPARE(ui.clamped(QPointF(-50, -70)), QPointF(0, 0));
    QCOMPARE(ui.clamped(QPointF(30, 40)), QPointF(0, 0));
    ui.contentExtent = [] { return QSizeF(1000, 900); };
    // The far edge plus 60 points can come to the area's far edge, no further.
    QCOMPARE(ui.clamped(QPointF(-5000, -5000)), QPointF(500 - 1060, 400 - 960));
}

void TestBoardUI::zoomSteps_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("down");
    QTest::newRow("1") << 1.0 << 1.25 << 0.75;
    // A zoom just off a step counts as being on it: down from 1.005 goes to 0.75, not to 1.
    QTest::newRow("1.005") << 1.005 << 1.25 << 0.75;
    // At either end of the range, a step outward returns the same zoom.
    QTest::newRow("3") << 3.0 << 3.0 << 2.0;
    QTest::newRow("0.25") << 0.25 << 0.5 << 0.25;
}

void TestBoardUI::zoomSteps()
{
    QFETCH(double, from);
    QFETCH(double, up);
    QFETCH(double, down);
    QCOMPARE(BoardUI::nextZoomStep(from, 1), up);
    QCOMPARE(BoardUI::nextZoomStep(from, -1), down);
}

void TestBoardUI::showWhole()
{
    test::TempHome home;
    BoardUI ui;
    ui.showWhole(QSizeF(2000, 1000)); // the canvas area is not measured yet
    QCOMPARE(ui.zoom(), 1.0);
    // 16 points are kept free on each axis: (1016 - 16) / 2000 and (516 - 16) / 1000 both give
    // 0.5.
    ui.lastBoardSize = QSizeF(1016, 516);
    ui.setPan(QPointF(-40, -40));
    ui.showWhole(QSizeF(2000, 1000));
    QCOMPARE(ui.zoom(), 0.5);
    QCOMPARE(ui.pan(), QPointF(0, 0));
    QCOMPARE(ui.viewMotion().kind, BoardUI::Motion::Kind::Spring);
    // Small content is not enlarged: 500 / 100 would allow 5, but the zoom stops at 1.
    ui.showWhole(QSizeF(100, 100));
    QCOMPARE(ui.zoom(), 1.0);
    // A width of 0 gives no usable ratio; the zoom must still be 1 afterwards.
    ui.showWhole(QSizeF(0, 100));
    QCOMPARE(ui.zoom(), 1.0);
}

QTEST_GUILESS_MAIN(TestBoardUI)
#include "tst_boardui.moc"
