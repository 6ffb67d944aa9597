// Grips without a view: which grip a point hits, and the frames and letter sizes a drag gives.

#include "canvas/Grips.h"

#include <QTest>

using namespace corkle;
using namespace corkle::canvas;

// Checks the pure geometry of the grips: which grip a point hits, and which frames and letter
// sizes result from dragging one. The data functions fill tables of rows, and the test functions
// of the same name fetch a row, call into Grips and compare. Drag tests go through two steps,
// startDrag to record the starting state and applyDrag to write new values into a list of items
// for a given offset. The grip and kind types must be declared as metatypes here, at global scope,
// because the tables store them as columns.
Q_DECLARE_METATYPE(std::optional<corkle::canvas::Grip>)
Q_DECLARE_METATYPE(corkle::canvas::Grip)
Q_DECLARE_METATYPE(corkle::BoardItem::Kind)

namespace {

// Leaving out the letter size keeps it unset rather than zero, so the code under test has to
// supply its own default for the kind. The fresh id keeps two items apart even when their frames
// are equal.
BoardItem itemAt(QRectF r, BoardItem::Kind kind, std::optional<double> fs = std::nullopt)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.x = r.x();
    item.y = r.y();
    item.w = r.width();
    item.h = r.height();
    item.fs = fs;
    return item;
}

QRectF frameOf(const BoardItem &i)
{
    return QRectF(i.x, i.y, i.w, i.h);
}

} // namespace

class TestGrips : public QObject
{
    Q_OBJECT
private slots:
    void hitTest_data();
    void hitTest();
    void tolerance();
    void single_data();
    void single();
    void group_data();
    void group();
    void dragUsesStartFrames();
};

void TestGrips::hitTest_data()
{
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<bool>("edges");
    QTest::addColumn<double>("tol");
    QTest::addColumn<std::optional<Grip>>("expected");
    // The rectangle is (100, 100, 200, 100); corners reach 1.3 × tol.
    QTest::newRow("top left") << QPointF(105, 105) << true << 8.0 << std::optional(Grip::TL);
    // The corner reach is a distance, not a box: with tol 8 it is 10.4, and 7 right and 7 down of
    // (300, 200) is 9.9 away. The next row's 8 and 8 would fit a box of 10.4, but is 11.3 away and
    // misses.
    QTest::newRow("bottom right inside radius") << QPointF(307, 207) << true << 8.0 << std::optional(Grip::BR);
    QTest::newRow("corner just outside radius") << QPointF(308, 208) << true << 8.0 << std::optional<Grip>();
    // Corners are hit even with the sides switched off.
    QTest::newRow("top right") << QPointF(300, 100) << false << 8.0 << std::optional(Grip::TR);
    QTest::newRow("bottom left") << QPointF(100, 200) << true << 8.0 << std::optional(Grip::BL);
    // Left of the edge by 6 and below the middle (y 150) by 10, both within reach at tol 8. The
    // next row sits right on the edge but 13 from the middle, and hits nothing.
    QTest::newRow("left middle") << QPointF(94, 160) << true << 8.0 << std::optional(Grip::L);
    QTest::newRow("left, too far from the middle") << QPointF(100, 163) << true << 8.0 << std::optional<Grip>();
    // The reach along a side grows with tol: 20 from the middle is a hit at 15, while 13 was too
    // far at 8. The corner at (300, 200) is 30 away, beyond its reach of 19.5.
    QTest::newRow("right middle, wide band at large tol") << QPointF(300, 170) << true << 15.0 << std::optional(Grip::R);
    QTest::newRow("top") << QPointF(210, 96) << true << 8.0 << std::optional(Grip::T);
    // Exactly 8 below the edge still counts, so the limit itself belongs to the band.
    QTest::newRow("bottom") << QPointF(190, 208) << true << 8.0 << std::optional(Grip::B);
    QTest::newRow("side without edges") << QPointF(94, 150) << false << 8.0 << std::optional<Grip>();
    QTest::newRow("inside") << QPointF(200, 150) << true << 8.0 << std::optional<Grip>();
    // A tiny rectangle: the corners win over the sides, in their order.
    QTest::newRow("tiny: top left first") << QPointF(101, 101) << true << 8.0 << std::optional(Grip::TL);
}

void TestGrips::hitTest()
{
    QFETCH(QPointF, p);
    QFETCH(bool, edges);
    QFETCH(double, tol);
    QFETCH(std::optional<Grip>, expected);
    // The row's name picks the rectangle: names beginning with "tiny" get the 4 by 4 one. Renaming
    // such a row changes what it tests.
    const QRectF r = QString(QTest::currentDataTag()).startsWith("tiny") ? QRectF(100, 100, 4, 4)
                                                                         : QRectF(100, 100, 200, 100);
    QCOMPARE(grip(p, r, edges, tol), expected);
}

void TestGrips::tolerance()
{
    // 8 screen points in board points: 4 at scale 2; the scale is taken as at least 0.05.
    QCOMPARE(gripTolerance(2), 4.0);
    QCOMPARE(gripTolerance(1), 8.0);
    // Zero and negative scales are both raised to 0.05, giving 8 / 0.05 = 160 and no division by
    // zero.
    QCOMPARE(gripTolerance(0), 160.0);
    QCOMPARE(gripTolerance(-3), 160.0);

    // The group box takes clicks 6 points outside the union; its corners are those of the grown box.
    const QRectF box(100, 100, 200, 100);
    // Growing the box by 6 gives (94, 94, 212, 112), so this point is exactly its top-left corner.
    QCOMPARE(groupGrip(QPointF(94, 94), box, 4), std::optional(Grip::TL));
    // The union's own corner is 8.5 from the grown one, past the reach of 1.3 × 4 = 5.2, and so it
    // moves the group.
    QCOMPARE(groupGrip(QPointF(100, 100), box, 4), std::optional(Grip::Move));
    // The grown box ends at x = 306: 305 is inside it, 307 in the next check is outside.
    QCOMPARE(groupGrip(QPointF(305, 150), box, 4), std::optional(Grip::Move));
    QCOMPARE(groupGrip(QPointF(307, 150), box, 4), std::optional<Grip>());
    QCOMPARE(groupGrip(QPointF(306, 206), box, 4), std::optional(Grip::BR));
}

void TestGrips::single_data()
{
    QTest::addColumn<BoardItem::Kind>("kind");
    QTest::addColumn<double>("fs"); // 0: none
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<Grip>("g");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QRectF>("expected");
    QTest::addColumn<double>("expectedFs"); // 0: none
    using K = BoardItem::Kind;
    // The width gives the scale here: 240 / 160 = 1.5, so the height becomes 195. The unset letter
    // size starts from 16 and is written out as 24.
    QTest::newRow("note corner grows, height follows")
        << K::Note << 0.0 << QRectF(10, 20, 160, 130) << Grip::BR << QPointF(80, 0)
        << QRectF(10, 20, 240, 195) << 24.0;
    // The width stops at 40, a scale of 0.25, which makes the height 32.5. The letters would be 4
    // but stop at 6.
    QTest::newRow("note corner shrinks to its minimum width")
        << K::Note << 0.0 << QRectF(10, 20, 160, 130) << Grip::BR << QPointF(-200, -200)
        << QRectF(10, 20, 40, 32.5) << 6.0;
    // The larger of the two ratios wins: 150 / 100 = 1.5 against 60 / 50 = 1.2. The corner at
    // (200, 150) stays, which puts the origin at (50, 75).
    QTest::newRow("top-left corner keeps the bottom-right corner")
        << K::Text << 20.0 << QRectF(100, 100, 100, 50) << Grip::TL << QPointF(-50, -10)
        << QRectF(50, 75, 150, 75) << 30.0;
    QTest::newRow("corner scale stops at 8 times")
        << K::Note << 10.0 << QRectF(0, 0, 50, 40) << Grip::BR << QPointF(1000, 0)
        << QRectF(0, 0, 400, 320) << 80.0;
    // The frame still grows 6 times; just the letters are held, at 160 instead of 240.
    QTest::newRow("letter size stops at 160")
        << K::Note << 40.0 << QRectF(0, 0, 100, 100) << Grip::BR << QPointF(500, 0)
        << QRectF(0, 0, 600, 600) << 160.0;
    QTest::newRow("picture corner keeps its proportions")
        << K::Image << 0.0 << QRectF(0, 0, 200, 100) << Grip::TR << QPointF(0, -50)
        << QRectF(0, -50, 300, 150) << 0.0;
    QTest::newRow("shape corner is free, without a bound")
        << K::Shape << 0.0 << QRectF(10, 10, 50, 50) << Grip::BL << QPointF(-1000, 5)
        << QRectF(-990, 10, 1050, 55) << 0.0;
    // Both sides would become -50 and stop at 8. The bottom-left corner (10, 60) is the fixed one,
    // hence y = 52.
    QTest::newRow("shape corner stops at 8")
        << K::Shape << 0.0 << QRectF(10, 10, 50, 50) << Grip::TR << QPointF(-100, 100)
        << QRectF(10, 52, 8, 8) << 0.0;
    // The height would be -40 and stops at 24; the bottom stays at 160, so y is 136. A side drag
    // leaves an unset letter size unset.
    QTest::newRow("text top side, bottom stays")
        << K::Text << 0.0 << QRectF(0, 100, 200, 60) << Grip::T << QPointF(0, 100)
        << QRectF(0, 136, 200, 24) << 0.0;
    QTest::newRow("file left side stops at 140")
        << K::File << 0.0 << QRectF(100, 0, 200, 60) << Grip::L << QPointF(150, 0)
        << QRectF(160, 0, 140, 60) << 0.0;
    // A side follows one axis: the 9 downwards has no effect.
    QTest::newRow("file right side stops at 140")
        << K::File << 0.0 << QRectF(100, 0, 200, 60) << Grip::R << QPointF(-150, 9)
        << QRectF(100, 0, 140, 60) << 0.0;
    QTest::newRow("note bottom side")
        << K::Note << 0.0 << QRectF(0, 0, 160, 130) << Grip::B << QPointF(30, -200)
        << QRectF(0, 0, 160, 36) << 0.0;
}

void TestGrips::single()
{
    QFETCH(BoardItem::Kind, kind);
    QFETCH(double, fs);
    QFETCH(QRectF, frame);
    QFETCH(Grip, g);
    QFETCH(QPointF, offset);
    QFETCH(QRectF, expected);
    QFETCH(double, expectedFs);
    const BoardItem item = itemAt(frame, kind, fs ? std::optional(fs) : std::nullopt);
    const BoardItem other = itemAt(QRectF(500, 500, 30, 30), BoardItem::Kind::Note);
    // The dragged item stands second, so a drag that wrote by position in its own one-item list
    // would change the wrong item.
    QList<BoardItem> items{other, item};
    const Drag drag = startDrag(g, false, QPointF(), frame, {item});
    applyDrag(drag, offset.x(), offset.y(), items);
    QCOMPARE(frameOf(items[1]), expected);
    QCOMPARE(items[1].fs.value_or(0), expectedFs);
    // Only the dragged item and only its frame and letter size change.
    QCOMPARE(items[0], other);
    BoardItem rest = items[1];
    // Putting the five changeable fields back must give the original item, which shows that the
    // other compared fields were left alone.
    rest.x = item.x, rest.y = item.y, rest.w = item.w, rest.h = item.h, rest.fs = item.fs;
    QCOMPARE(rest, item);
}

void TestGrips::group_data()
{
    QTest::addColumn<Grip>("g");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QList<QRectF>>("expected");
    QTest::addColumn<QList<double>>("expectedFs");
    // A note (50, 40, 100, 80) with fs 20, a text item (200, 40, 100, 80) without fs (18), and
    // a shape (50, 200, 250, 100).
    QTest::newRow("move")
        << Grip::Move << QPointF(10, 5)
        << QList<QRectF>{{60, 45, 100, 80}, {210, 45, 100, 80}, {60, 205, 250, 100}}
        << QList<double>{20, 0, 0};
    // The items are held at 0 one by one, so the group's spacing can change: the note stops at x =
    // 0 instead of -70, while the text item moves the full 120 to 80.
    QTest::newRow("move against the edges stops each item at 0")
        << Grip::Move << QPointF(-120, -100)
        << QList<QRectF>{{0, 0, 100, 80}, {80, 0, 100, 80}, {0, 100, 250, 100}}
        << QList<double>{20, 0, 0};
    // The scale is 375 / 250 = 1.5 from the box's top-left corner: the text item goes to 50 + 150
    // × 1.5 = 275. The shape keeps its proportions here, unlike when dragged alone.
    QTest::newRow("bottom-right corner scales everything, shape too")
        << Grip::BR << QPointF(125, 0)
        << QList<QRectF>{{50, 40, 150, 120}, {275, 40, 150, 120}, {50, 280, 375, 150}}
        << QList<double>{30, 27, 0};
    QTest::newRow("top-left corner anchors the bottom right")
        << Grip::TL << QPointF(125, 130)
        << QList<QRectF>{{175, 170, 50, 40}, {250, 170, 50, 40}, {175, 250, 125, 50}}
        << QList<double>{10, 9, 0};
    // The scale stops at 20 / 250 = 0.08. Single-item minimums do not apply: the note gets 8 wide,
    // not 40. Letters still stop at 6.
    QTest::newRow("box keeps 20 wide")
        << Grip::BR << QPointF(-1000, -1000)
        << QList<QRectF>{{50, 40, 8, 6.4}, {62, 40, 8, 6.4}, {50, 52.8, 20, 8}}
        << QList<double>{6, 6, 0};
}

void TestGrips::group()
{
    QFETCH(Grip, g);
    QFETCH(QPointF, offset);
    QFETCH(QList<QRectF>, expected);
    QFETCH(QList<double>, expectedFs);
    QList<BoardItem> items{itemAt({50, 40, 100, 80}, BoardItem::Kind::Note, 20.0),
                           itemAt({200, 40, 100, 80}, BoardItem::Kind::Text),
                           itemAt({50, 200, 250, 100}, BoardItem::Kind::Shape)};
    // The union of the three frames above; it has to be changed together with them.
    const QRectF box(50, 40, 250, 260);
    const Drag drag = startDrag(g, true, QPointF(70, 60), box, items);
    applyDrag(drag, offset.x(), offset.y(), items);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(frameOf(items[i]), expected[i]);
        QCOMPARE(items[i].fs.value_or(0), expectedFs[i]);
    }
}

void TestGrips::dragUsesStartFrames()
{
    // Every event starts from the recorded frames: going back to the start restores them.
    const BoardItem item = itemAt({10, 10, 160, 130}, BoardItem::Kind::Note);
    QList<BoardItem> items{item};
    const Drag drag = startDrag(Grip::BR, false, QPointF(170, 140), frameOf(item), items);
    applyDrag(drag, 80, 0, items);
    // Offsets count from the start, not from the last event: 160 + 40 = 200 wide, where adding to
    // the current 240 would give 280.
    applyDrag(drag, 40, 0, items);
    QCOMPARE(frameOf(items[0]), QRectF(10, 10, 200, 162.5));
    applyDrag(drag, 0, 0, items);
    QCOMPARE(frameOf(items[0]), frameOf(item));
    // The frame returns exactly, but the letter size that was unset is now written out as the
    // default 16.
    QCOMPARE(items[0].fs, std::optional(16.0));
}

QTEST_APPLESS_MAIN(TestGrips)
#include "tst_grips.moc"
