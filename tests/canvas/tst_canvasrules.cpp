// The canvas's rules without a view: extent, content frame, landing point, click-made items,
// shapes, the eraser, outlines and their hit band, click selection, moves, text blocks and
// opening file cards.

#include "canvas/CanvasRules.h"
#include "canvas/FileOpening.h"
#include "canvas/TextBlock.h"
#include "harness/TestEnv.h"
#include "model/BoardUI.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corkle;
using namespace corkle::canvas;

namespace {

// Block, open, fh and the reminder fields keep their defaults, so a test sets just those it is
// about.
BoardItem itemAt(double x, double y, double w, double h, BoardItem::Kind kind = BoardItem::Kind::Note)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    return item;
}

Stroke strokeThrough(QList<QPointF> points)
{
    Stroke s;
    s.id = QUuid::createUuid();
    s.points = std::move(points);
    return s;
}

} // namespace

class TestCanvasRules : public QObject
{
    Q_OBJECT
private slots:
    void extentAndFrame();
    void selectionGeometry();
    void dropPointAndCascade();
    void clickMadeItems();
    void shapesFromDrags();
    void eraser_data();
    void eraser();
    void arrowOutline();
    void shapeHitBand();
    void pickRule_data();
    void pickRule();
    void movesStopAtZero();
    void reminderBadges();
    void toggles();
    void calloutIcons();
    void growth();
    void fileOpening();
    void boardContrast_data();
    void boardContrast();
};

void TestCanvasRules::extentAndFrame()
{
    Board board;
    // An empty board has a zero extent rather than an invalid or infinite one.
    QCOMPARE(contentExtent(board), QSizeF(0, 0));
    board.items << itemAt(900, 100, 100, 200);
    board.strokes << strokeThrough({{10, 300}, {20, 40}});
    // The width comes from the item's right edge, 900 + 100. The height is 300 both from its
    // bottom edge, 100 + 200, and from the stroke's lowest point, with nothing added for the pen's
    // width.
    QCOMPARE(contentExtent(board), QSizeF(1000, 300));
    // Zoom 1, fit off, area 800 x 600, content to (1000, 300).
    QCOMPARE(contentFrame({800, 600}, {800, 600}, {1000, 300}, 1, 1), QSizeF(1080, 600));
    // Zoomed out to 0.5 the frame covers at least twice the area.
    const QSizeF half = contentFrame({800, 600}, {800, 600}, {1000, 300}, 0.5, 1);
    // 800 / 0.5 = 1600 and 600 / 0.5 = 1200.
    QVERIFY(half.width() >= 1600 && half.height() >= 1200);
    // With fitting off the sizes don't matter and the scale is 1.
    QCOMPARE(fitScale(false, {400, 300}, {800, 600}), 1.0);
    QCOMPARE(fitScale(true, {400, 300}, {800, 600}), 0.5);
    // 100 / 800 = 0.125 would be the fit, but the scale doesn't go below 0.2.
    QCOMPARE(fitScale(true, {100, 100}, {800, 600}), 0.2);
    // 0 / 0 compares false with everything, so the lower limit has to be applied in a way that
    // still yields 0.2.
    QCOMPARE(fitScale(true, {0, 0}, {0, 0}), 0.2); // not a number
}

void TestCanvasRules::selectionGeometry()
{
    Board board;
    const BoardItem a = itemAt(0, 0, 100, 100), b = itemAt(200, 0, 100, 100), c = itemAt(0, 300, 50, 50);
    board.items << a << b << c;
    // The rectangle spans x 50 to 250 and y 50 to 60. It overlaps a and b only in part, which is
    // enough; c begins at y 300.
    QCOMPARE(itemsIn(board, QRectF(50, 50, 200, 10)), (QSet<QUuid>{a.id, b.id}));
    QCOMPARE(itemsIn(board, QRectF(400, 400, 10, 10)), QSet<QUuid>());
    // One id makes no group, so there is no box. What counts is the number of ids passed in, not
    // of items found: the last check has three ids and one item, and still gets a box.
    QCOMPARE(groupBounds(board, {a.id}), std::nullopt);
    QCOMPARE(groupBounds(board, {a.id, b.id}), QRectF(0, 0, 300, 100));
    // Two of three removed: the box surrounds the one left.
    QCOMPARE(groupBounds(board, {c.id, QUuid::createUuid(), QUuid::createUuid()}), QRectF(0, 300, 50, 50));
}

void TestCanvasRules::dropPointAndCascade()
{
    test::TempHome home;
    BoardUI ui;
    ui.lastBoardSize = QSizeF(200, 100);
    // The middle of the visible board is (100, 50), raised on each axis to the minimum of (120,
    // 90).
    QCOMPARE(dropPoint(ui), QPointF(120, 90));
    ui.lastBoardSize = QSizeF(1000, 800);
    QCOMPARE(dropPoint(ui), QPointF(500, 400));
    ui.boardScale = 0.01; // treated as 0.05
    // 500 / 0.05 = 10000 and 400 / 0.05 = 8000: the middle is divided by the scale to give board
    // coordinates. The lower limit keeps a tiny scale from throwing the point far away.
    QCOMPARE(dropPoint(ui), QPointF(10000, 8000));
    QCOMPARE(cascade({100, 100}, 0), QPointF(100, 100));
    // Each step moves 24 right and 24 down, so step 2 adds 48.
    QCOMPARE(cascade({100, 100}, 2), QPointF(148, 148));
}

void TestCanvasRules::clickMadeItems()
{
    const BoardItem corner = noteAt({10, 10}, QStringLiteral("F5C84C"), 5);
    // A note is 150 wide and centred on the click, which lands 18 below its top. Here that gives
    // 10 - 75 and 10 - 18, both negative and so held at 0.
    QCOMPARE(QRectF(corner.x, corner.y, corner.w, corner.h), QRectF(0, 0, 150, 120));
    const BoardItem note = noteAt({300, 200}, QStringLiteral("F5C84C"), 5);
    QCOMPARE(QPointF(note.x, note.y), QPointF(225, 182));
    QCOMPARE(note.created, 5.0);
    // font and fs are optionals, so this checks that they are unset, not that they are zero.
    QVERIFY(note.text.isEmpty() && !note.font && !note.fs);
    const BoardItem text = textAt({300, 200}, QStringLiteral("F5C84C"), 5);
    // A text box starts 8 left of the click and 14 above it, instead of being centred.
    QCOMPARE(QRectF(text.x, text.y, text.w, text.h), QRectF(292, 186, 220, 48));
    QCOMPARE(text.kind, BoardItem::Kind::Text);
}

void TestCanvasRules::shapesFromDrags()
{
    const BoardItem arrow = makeShape({200, 100}, {100, 150}, ShapeKind::Arrow, QStringLiteral("FFFFFF"), 0);
    // The drag runs leftwards, yet the box has its origin at the top left and a positive size. The
    // direction survives in fx, true because the end lies left of the start, and fy, false because
    // it lies below.
    QCOMPARE(QRectF(arrow.x, arrow.y, arrow.w, arrow.h), QRectF(100, 100, 100, 50));
    QCOMPARE(arrow.fx, std::optional<bool>(true));
    QCOMPARE(arrow.fy, std::optional<bool>(false));
    QCOMPARE(arrow.shape, QStringLiteral("arrow"));
    const BoardItem line = makeShape({50, 50}, {50, 80}, ShapeKind::Rect, QStringLiteral("FFFFFF"), 0);
    // A drag straight down has no width; it is widened to 1 so that the box isn't empty.
    QCOMPARE(QSizeF(line.w, line.h), QSizeF(1, 30));
    // Only the presence of the flags is tested: a rectangle has no direction, so they stay unset
    // rather than false.
    QVERIFY(!line.fx && !line.fy);
    const BoardItem tiny = makeShape({50, 50}, {53, 54}, ShapeKind::Oval, QStringLiteral("FFFFFF"), 0);
    // makeShape returns an item even for a 3 by 4 drag. The size test is left to its caller, and
    // one side above kMinShape is enough, as the 1 by 30 line shows.
    QVERIFY(!(tiny.w > kMinShape || tiny.h > kMinShape));
    QVERIFY(line.h > kMinShape);
}

void TestCanvasRules::eraser_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("removed");
    // The reach is 12 and exclusive, so exactly 12 away misses.
    QTest::newRow("11.9 away") << QPointF(11.9, 0) << true;
    QTest::newRow("12 away") << QPointF(12, 0) << false;
    // The point lies on the line itself but 500 from either end: distance is measured to the
    // stroke's points, not to the segments between them.
    QTest::newRow("middle of a long segment") << QPointF(500, 0) << false;
}

void TestCanvasRules::eraser()
{
    QFETCH(QPointF, at);
    QFETCH(bool, removed);
    Board board;
    board.strokes << strokeThrough({{0, 0}, {1000, 0}}) << strokeThrough({{0, 500}});
    // Copied before erase() changes the list. This stroke is at least 500 away from each tested
    // point, so it must survive in every row.
    const QUuid kept = board.strokes[1].id;
    QCOMPARE(erase(board, at), removed);
    QCOMPARE(board.strokes.size(), removed ? 1 : 2);
    QVERIFY(std::any_of(board.strokes.begin(), board.strokes.end(), [&](const Stroke &s) { return s.id == kept; }));
}

void TestCanvasRules::arrowOutline()
{
    const QPainterPath path = itemShape(ShapeKind::Arrow, false, false, QRectF(0, 0, 100, 100));
    // Two elements for the shaft and two for each leg of the head, so the legs end at elements 3
    // and 5.
    QCOMPARE(path.elementCount(), 6);
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 0));
    QCOMPARE(QPointF(path.elementAt(1)), QPointF(100, 100));
    const QPointF leg1 = path.elementAt(3), leg2 = path.elementAt(5);
    // Each leg is about 14 long and turned some 26 degrees from the shaft. For leg 1, the offset
    // from the tip at (100, 100) is (-13.21, -4.62); leg 2 mirrors it across the diagonal.
    QVERIFY(qAbs(leg1.x() - 86.79) < 0.01 && qAbs(leg1.y() - 95.38) < 0.01);
    QVERIFY(qAbs(leg2.x() - 95.38) < 0.01 && qAbs(leg2.y() - 86.79) < 0.01);
    // fx swaps the x of the two ends and fy swaps the y, so together they reverse the arrow.
    const auto ends = [](bool fx, bool fy) {
        const QPainterPath p = itemShape(ShapeKind::Arrow, fx, fy, QRectF(0, 0, 100, 100));
        return std::pair(QPointF(p.elementAt(0)), QPointF(p.elementAt(1)));
    };
    QCOMPARE(ends(true, false), std::pair(QPointF(100, 0), QPointF(0, 100)));
    QCOMPARE(ends(false, true), std::pair(QPointF(0, 100), QPointF(100, 0)));
    QCOMPARE(ends(true, true), std::pair(QPointF(100, 100), QPointF(0, 0)));
}

void TestCanvasRules::shapeHitBand()
{
    // Only a band along the outline takes the click. Points 5 inside an edge hit, while the middle
    // and a point 20 below the top edge miss, so a click there can reach what lies behind the
    // shape.
    const QPainterPath hit = hitShape(itemShape(ShapeKind::Rect, false, false, QRectF(0, 0, 200, 100)));
    QVERIFY(hit.contains(QPointF(5, 50)));
    QVERIFY(hit.contains(QPointF(100, 95)));
    QVERIFY(!hit.contains(QPointF(100, 50)));
    QVERIFY(!hit.contains(QPointF(100, 20)));
    const QPainterPath oval = hitShape(itemShape(ShapeKind::Oval, false, false, QRectF(0, 0, 200, 100)));
    // The oval's outline touches the box at (0, 50), so this is 4 inside it.
    QVERIFY(oval.contains(QPointF(4, 50)));
    QVERIFY(!oval.contains(QPointF(100, 50)));
}

void TestCanvasRules::pickRule_data()
{
    QTest::addColumn<QString>("case_");
    QTest::newRow("shift-click on the single selection") << "single";
    QTest::newRow("shift-click on a second item") << "second";
    QTest::newRow("shift-click on one of two") << "oneOfTwo";
    QTest::newRow("plain click in a multi-selection") << "plain";
}

void TestCanvasRules::pickRule()
{
    QFETCH(QString, case_);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // A Selection holds either a single id with an empty set, or a null id with a set of two or
    // more. Shift-click moves between the two forms: adding b to a fills the set, and taking a out
    // of {a, b} leaves b as the single id. A plain click drops the set.
    if (case_ == "single")
        QCOMPARE(pick({a, {}}, a, true), (Selection{QUuid(), {}}));
    else if (case_ == "second")
        QCOMPARE(pick({a, {}}, b, true), (Selection{QUuid(), {a, b}}));
    else if (case_ == "oneOfTwo")
        QCOMPARE(pick({QUuid(), {a, b}}, a, true), (Selection{b, {}}));
    else
        QCOMPARE(pick({QUuid(), {a, b}}, a, false), (Selection{a, {}}));
}

void TestCanvasRules::movesStopAtZero()
{
    // Each axis is held at 0 by itself: 30 - 50 becomes 0 while 40 + 10 still moves to 50.
    QCOMPARE(movedOrigin({30, 40}, {-50, 10}), QPointF(0, 50));
    QCOMPARE(movedOrigin({30, 40}, {5, -100}), QPointF(35, 0));
}

void TestCanvasRules::reminderBadges()
{
    for (const auto kind : {BoardItem::Kind::Note, BoardItem::Kind::Text, BoardItem::Kind::Image,
                            BoardItem::Kind::Shape, BoardItem::Kind::File}) {
        BoardItem item = itemAt(0, 0, 100, 100, kind);
        QVERIFY(!showsReminderBadge(item));
        item.remindVisit = true;
        QCOMPARE(showsReminderBadge(item), item.carriesText());
        // Cleared so that the next check depends on remind alone; either field is enough for a
        // badge.
        item.remindVisit = false;
        item.remind = 1000;
        QCOMPARE(showsReminderBadge(item), item.carriesText());
    }
}

void TestCanvasRules::toggles()
{
    BoardItem note = itemAt(0, 0, 150, 200);
    note.block = QStringLiteral("toggle");
    // An unset open counts as open, so the first call folds: the height 200 goes to fh and h
    // becomes 52. The second call takes the height back from fh.
    toggleOpen(note);
    QCOMPARE(note.h, 52.0);
    QCOMPARE(note.open, std::optional<bool>(false));
    QCOMPARE(note.fh, std::optional<double>(200));
    toggleOpen(note);
    QCOMPARE(note.h, 200.0);
    QCOMPARE(note.open, std::optional<bool>(true));

    BoardItem folded = itemAt(0, 0, 150, 52);
    folded.open = false;
    // A stored height of 60 would leave hardly any room below the 52 of the folded note, so
    // opening gives 102 instead.
    folded.fh = 60;
    toggleOpen(folded);
    QCOMPARE(folded.h, 102.0);
    BoardItem text = itemAt(0, 0, 220, 34, BoardItem::Kind::Text);
    // No fh was stored, so opening falls back to a height of 140.
    text.open = false;
    toggleOpen(text);
    QCOMPARE(text.h, 140.0);

    // The line break turns into a space. Kept, it would end the title early and push "words" into
    // the body.
    QCOMPARE(withToggleTitle(QStringLiteral("old"), QStringLiteral("two\nwords")), QStringLiteral("two words"));
    QCOMPARE(withToggleTitle(QStringLiteral("old\nbody"), QStringLiteral("new")), QStringLiteral("new\nbody"));
    // The break stays even with an empty body, and a new body replaces everything after the first
    // break, not just the second line.
    QCOMPARE(withToggleBody(QStringLiteral("title"), QString()), QStringLiteral("title\n"));
    QCOMPARE(withToggleBody(QStringLiteral("title\nold\nrest"), QStringLiteral("b")), QStringLiteral("title\nb"));
    QCOMPARE(toggleTitleLine(QString()), QString());
    QCOMPARE(toggleBodyText(QStringLiteral("a\nb\nc")), QStringLiteral("b\nc"));
}

void TestCanvasRules::calloutIcons()
{
    // An unset icon and one that isn't in the cycle both lead to the pin.
    QCOMPARE(nextCalloutIcon(std::nullopt), QStringLiteral("📌"));
    QCOMPARE(nextCalloutIcon(QStringLiteral("📝")), QStringLiteral("💡"));
    QCOMPARE(nextCalloutIcon(QStringLiteral("🦆")), QStringLiteral("📌"));
    // This icon is two code points, the sign and the U+FE0F that asks for its emoji form, and must
    // be matched with both.
    QCOMPARE(nextCalloutIcon(QStringLiteral("⚠\uFE0F")), QStringLiteral("✅"));
}

void TestCanvasRules::growth()
{
    BoardItem note = itemAt(0, 0, 150, 120);
    // The result tells whether the height changed; 120 + 30 = 150.
    QVERIFY(grow(note, 30));
    QCOMPARE(note.h, 150.0);
    note.h = 1390;
    QVERIFY(grow(note, 30));
    // 1390 + 30 would be 1420, so growth stops at 1400 and still reports a change.
    QCOMPARE(note.h, 1400.0);
    // Made taller than 1400 by its handles: growth leaves it alone instead of shrinking it.
    note.h = 1600;
    QVERIFY(!grow(note, 10));
    QCOMPARE(note.h, 1600.0);
}

void TestCanvasRules::fileOpening()
{
    QTemporaryDir dir;
    const auto make = [&](const QString &name, const QByteArray &data, bool exec) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        f.close();
        // Only the tool gets the executable bit; the script, the desktop entry and the exe go
        // without it and must be revealed all the same.
        if (exec)
            f.setPermissions(f.permissions() | QFile::ExeOwner);
        return path;
    };
    const QString doc = make(QStringLiteral("plan.txt"), "hello", false);
    const QString tool = make(QStringLiteral("run"), "#!/bin/sh\necho hi\n", true);
    const QString script = make(QStringLiteral("setup.sh"), "echo hi\n", false);
    const QString entry = make(QStringLiteral("app.desktop"), "[Desktop Entry]\nExec=x\n", false);
    const QString exe = make(QStringLiteral("setup.exe"), "MZ", false);

    QList<QUrl> opened;
    QStringList revealed;
    // The fake records the calls, so the test launches nothing.
    const FileOpener fake{[&](const QUrl &u) { opened << u; }, [&](const QString &p) { revealed << p; }};
    for (const QString &path : {QString(), QStringLiteral("relative/plan.txt"), doc, tool, script, entry, exe,
                                dir.filePath(QStringLiteral("gone.pdf"))})
        openFileItem(path, fake);
    // The empty and the relative path appear in neither list. The PDF that doesn't exist is still
    // handed to open. Both lists are compared in call order.
    QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(doc), QUrl::fromLocalFile(dir.filePath("gone.pdf"))}));
    QCOMPARE(revealed, (QStringList{tool, script, entry, exe}));
}

void TestCanvasRules::boardContrast_data()
{
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("drawn");
    // White on a light board and black on a dark one are replaced so that they stay visible; the
    // other rows come back unchanged.
    QTest::newRow("white on light board") << "FFFFFF" << "F0F0F0" << "1E2A27";
    QTest::newRow("black on dark board") << "000000" << "22312D" << "F3F0E6";
    QTest::newRow("accent anywhere") << "F5C84C" << "22312D" << "F5C84C";
    QTest::newRow("black on light board") << "000000" << "F0F0F0" << "000000";
}

void TestCanvasRules::boardContrast()
{
    QFETCH(QString, color);
    QFETCH(QString, board);
    QFETCH(QString, drawn);
    // The namespace is needed: inside this class the plain name finds the test slot, which hides
    // the free function.
    QCOMPARE(canvas::boardContrast(color, board), drawn);
}

// No widgets or windows are made here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCanvasRules)
#include "tst_canvasrules.moc"
