/*
 * Checks where board operations put notes, groups, mind maps and strokes, by running them on small
 * hand-made boards and comparing exact coordinates. Operations that go through the fixture's
 * AppState start from a local Board, and the result is read back from board(); several tests then
 * undo and compare with that local copy. Others, such as layout and move, change a plain Board in
 * place and need no state. Expected positions are sums of widths, gaps and margins, so changing
 * one such constant in BoardOps shifts several tables here. Where a height depends on font
 * measurement, neededHeight supplies the expected value instead of a fixed number.
 */
#include "BoardOpsFixture.h"

#include "assistant/BoardOps.h"

#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Built on a text item with empty text, so only the kind and the file name set it apart. The name
// is a plain string; these tests compare geometry and load no picture.
BoardItem imageItem(double x, double y, double w, double h)
{
    BoardItem item = noteItem(QString(), x, y, w, h, BoardItem::Kind::Image);
    item.image = QStringLiteral("a.png");
    return item;
}

// Takes the points by value and moves them in, so a braced list can be passed directly. Each call
// gives the stroke a fresh id, so two strokes from equal points still differ.
Stroke strokeAt(QList<QPointF> points)
{
    Stroke s;
    s.id = QUuid::createUuid();
    s.color = QStringLiteral("000000");
    s.points = std::move(points);
    return s;
}

// Top-left corners in item order, so a comparison also fails if an operation reorders, adds or
// drops items.
QList<QPointF> corners(const Board &b)
{
    QList<QPointF> out;
    for (const BoardItem &item : b.items)
        out << QPointF(item.x, item.y);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init, cleanup and the slots ending in
// _data. A _data slot fills the table for the test of the same name and is found by that name
// alone, so the two must be renamed together.
class TestBoardLayout : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and before each data row, so undo steps and items from
    // one row cannot leak into the next.
    void init() { fx = std::make_unique<OpsFixture>(); }
    void cleanup() { fx.reset(); }

    // --- Assistant notes and splits ------------------------------------------------------

    void aiNoteHeights_data()
    {
        // The heights fit 40 points plus 19 a line, with the line count held between 3 and 20: 40
        // + 3 * 19 = 97, 40 + 10 * 19 = 230 and 40 + 20 * 19 = 420. The break that ends the
        // ten-line text adds no eleventh line.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("h");
        QTest::newRow("empty") << QString() << 97.0;
        QTest::newRow("one line of 100") << QString(100, QLatin1Char('a')) << 97.0;
        QTest::newRow("ten short lines") << QStringLiteral("a\n").repeated(10) << 230.0;
        QTest::newRow("empty lines do not count") << QStringLiteral("a\n\n\n\n\n\n\nb") << 97.0;
        QTest::newRow("long text capped") << QString(5000, QLatin1Char('a')) << 420.0;
        // Each of these emoji takes two UTF-16 units, so size() reports 136 for 68 visible
        // characters. Counting units instead of graphemes would make the estimate twice as long.
        QTest::newRow("graphemes not code units") << QStringLiteral("🍎").repeated(68) << 97.0;
    }
    // The board already holds a note at (24, 24), the very place where the new one goes. The
    // expected rectangle therefore also shows that the operation does not look for a free spot.
    void aiNoteHeights()
    {
        QFETCH(QString, text);
        QFETCH(double, h);
        Board board;
        board.items << noteItem(QStringLiteral("under"), 24, 24);
        fx->start(board);
        BoardOps::addAINote(fx->state(), text, QStringLiteral("9CD3F5"));
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 2);
        const BoardItem &note = b.items.last(); // drawn above what lies there
        QCOMPARE(QRectF(note.x, note.y, note.w, note.h), QRectF(24, 24, 230, h));
        QCOMPARE(note.color, QStringLiteral("9CD3F5"));
        // The stored text is cut at 2000 characters, which matters for the 5000-character row; the
        // shorter rows pass through unchanged.
        QCOMPARE(note.text, text.left(2000));
        fx->state().undo();
        QCOMPARE(fx->state().board(), board);
    }

    // Pieces are 160 x 130 with gaps of 12, so columns step by 172 and rows by 142. Four pieces
    // make two columns and five make three, filled row by row from the replaced note's corner.
    void splitGrid_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QList<QPointF>>("places");
        QTest::newRow("four") << 4 << false
                              << QList<QPointF>{{300, 200}, {472, 200}, {300, 342}, {472, 342}};
        QTest::newRow("five") << 5 << false
                              << QList<QPointF>{{300, 200}, {472, 200}, {644, 200}, {300, 342}, {472, 342}};
        // The kept note still occupies (300, 200), so the grid starts one row step lower, at 200 +
        // 142 = 342.
        QTest::newRow("keep the original") << 2 << true << QList<QPointF>{{300, 342}, {472, 342}};
    }
    // The note to split is the second item, with an unrelated one before it. This way the test
    // notices if the wrong item is removed or if the pieces are not appended at the end.
    void splitGrid()
    {
        QFETCH(int, pieces);
        QFETCH(bool, keep);
        QFETCH(QList<QPointF>, places);
        Board board;
        board.items << noteItem(QStringLiteral("other"), 0, 0) << noteItem(QStringLiteral("all of it"), 300, 200, 160, 130);
        fx->start(board);
        QList<BoardOps::Piece> list;
        // Only the piece at index 1 gets a reminder, so a date that is lost, shifted to a
        // neighbour or copied to all pieces shows up below.
        for (int k = 0; k < pieces; ++k)
            list << BoardOps::Piece{QStringLiteral("piece %1").arg(k), k == 1 ? std::optional<Date>(900000000) : std::nullopt};
        BoardOps::replaceWithNotes(fx->state(), board.items[1].id, list, QStringLiteral("7EE0A1"), keep);
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 1 + (keep ? 1 : 0) + pieces);
        QCOMPARE(bool(itemWith(b, board.items[1].id)), keep);
        // Skips what was on the board before: the unrelated note, and the original too when it is
        // kept.
        const QList<BoardItem> made = b.items.mid(keep ? 2 : 1);
        for (int k = 0; k < pieces; ++k) {
            QCOMPARE(QPointF(made[k].x, made[k].y), places[k]);
            QCOMPARE(QSizeF(made[k].w, made[k].h), QSizeF(160, 130));
            QCOMPARE(made[k].color, QStringLiteral("7EE0A1"));
            QCOMPARE(made[k].remind, k == 1 ? std::optional<Date>(900000000) : std::nullopt);
        }
        // One undo must bring back the original and remove the pieces together, so the replacement
        // has to be a single undo step.
        fx->state().undo();
        QCOMPARE(fx->state().board(), board);
    }

    // An id that is not on the board does not stop the operation: the pieces are still added,
    // starting at (24, 24), and the existing note stays, which makes 1 + 2 = 3 items.
    void splitOfAMissingNote()
    {
        Board board;
        board.items << noteItem(QStringLiteral("other"), 300, 300);
        fx->start(board);
        BoardOps::replaceWithNotes(fx->state(), QUuid::createUuid(),
                                   {{QStringLiteral("a"), std::nullopt}, {QStringLiteral("b"), std::nullopt}},
                                   QStringLiteral("F5C84C"));
        QCOMPARE(fx->state().board().items.size(), 3);
        QCOMPARE(QPointF(fx->state().board().items[1].x, fx->state().board().items[1].y), QPointF(24, 24));
        // Created after the first call so that it counts the second alone. With no pieces the
        // board must not be written, as listeners would otherwise be told of a change that did not
        // happen.
        QSignalSpy changes(&fx->state(), &AppState::boardChanged);
        BoardOps::replaceWithNotes(fx->state(), std::nullopt, {}, QStringLiteral("F5C84C"));
        QCOMPARE(changes.size(), 0);
    }

    // --- Groups --------------------------------------------------------------------------

    void groupColumns()
    {
        // Five groups at width 1000 give four columns and a second row. The sixth note and the
        // image are named by no group, so they show what happens to items left out.
        Board board;
        for (int k = 0; k < 6; ++k)
            board.items << noteItem(QStringLiteral("n%1").arg(k), 500, 500 + k);
        board.items << imageItem(900, 900, 40, 40);
        fx->start(board);
        QList<BoardOps::Group> groups;
        for (int k = 0; k < 5; ++k)
            groups << BoardOps::Group{QStringLiteral("G%1").arg(k), {board.items[k].id}};
        groups[0].ids << QUuid::createUuid(); // not on the board
        BoardOps::arrangeGroups(fx->state(), groups, 1000);
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 12);
        // The six notes and the image keep indices 0 to 6, and the five titles are appended after
        // them in group order. The unknown id in the first group adds no item.
        const QList<BoardItem> titles = b.items.mid(7);
        // Columns start at 16 and step by 208, a width of 180 plus a gap of 28. The fifth group
        // wraps back to the first column.
        const QList<double> xs{16, 224, 432, 640, 16};
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(titles[k].x, xs[k]);
            QCOMPARE(titles[k].text, QStringLiteral("**G%1**").arg(k));
            QCOMPARE(titles[k].deco, std::optional<bool>(true));
            QCOMPARE(QSizeF(titles[k].w, titles[k].h), QSizeF(180, 52));
            QCOMPARE(titles[k].font, std::optional<QString>(QStringLiteral("clean")));
            const BoardItem &member = b.items[k];
            // Members take the column's width and start 58 below the title's top, which is its
            // height of 52 plus 6.
            QCOMPARE(QRectF(member.x, member.y, member.w, member.h), QRectF(xs[k], titles[k].y + 58, 180, 60));
        }
        QCOMPARE(titles[0].y, 16.0);
        // The fifth row starts 42 below the lowest member bottom of the first row.
        QCOMPARE(titles[4].y, b.items[0].y + b.items[0].h + 42);
        // Unnamed items stay where they were.
        QCOMPARE(QPointF(b.items[5].x, b.items[5].y), QPointF(500, 505));
        QCOMPARE(QPointF(b.items[6].x, b.items[6].y), QPointF(900, 900));

        // A second run replaces the titles.
        BoardOps::arrangeGroups(fx->state(), groups.mid(0, 2), 1000);
        QCOMPARE(fx->state().board().items.size(), 9);
        // Each arrangeGroups call is one undo step, so two calls need two undos to reach the
        // starting board.
        fx->state().undo();
        fx->state().undo();
        QCOMPARE(fx->state().board(), board);
    }

    // A row of n columns needs 16 + 180n + 28(n - 1) + 16 points. Two columns need 420 and three
    // need 628, so the rows test both sides of those limits. A width that is not a number falls
    // back to one column.
    void groupWrapWidths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("perRow");
        QTest::newRow("419") << 419.0 << 1;
        QTest::newRow("420") << 420.0 << 2;
        QTest::newRow("627") << 627.0 << 2;
        QTest::newRow("628") << 628.0 << 3;
        QTest::newRow("836") << 836.0 << 4;
        QTest::newRow("1044") << 1044.0 << 5;
        QTest::newRow("nan") << std::nan("") << 1;
    }
    // Six groups without members on an empty board leave nothing but titles, one for each group.
    // An empty group still gets its title, otherwise there would be nothing to count.
    void groupWrapWidths()
    {
        QFETCH(double, width);
        QFETCH(int, perRow);
        fx->start(Board{});
        QList<BoardOps::Group> groups;
        for (int k = 0; k < 6; ++k)
            groups << BoardOps::Group{QStringLiteral("G"), {}};
        BoardOps::arrangeGroups(fx->state(), groups, width);
        const Board &b = fx->state().board();
        // Titles follow in group order and the first row sits at y = 16, so the length of the
        // leading run at that height is the number of columns.
        int first = 0;
        while (first < b.items.size() && b.items[first].y == 16)
            ++first;
        QCOMPARE(first, std::min(perRow, 6));
    }

    // The item "a" is named twice in the first group and again in the second. Its first mention
    // decides its place, and later ones are skipped without using up room.
    void groupPlacesAnItemOnce()
    {
        Board board;
        board.items << noteItem(QStringLiteral("a")) << noteItem(QStringLiteral("b")) << noteItem(QStringLiteral("c"));
        fx->start(board);
        const QUuid a = board.items[0].id, b = board.items[1].id, c = board.items[2].id;
        BoardOps::arrangeGroups(fx->state(), {{QStringLiteral("One"), {a, b, a}}, {QStringLiteral("Two"), {a, c}}}, 1000);
        const Board &out = fx->state().board();
        QCOMPARE(QPointF(itemWith(out, a)->x, itemWith(out, a)->y), QPointF(16, 74));
        // The second member follows the first at 74 + 60 + 14 = 148: the member height of 60 plus
        // a gap of 14.
        QCOMPARE(QPointF(itemWith(out, b)->x, itemWith(out, b)->y), QPointF(16, 148));
        // "c" heads the second column: no hole where the repeated "a" would have gone.
        QCOMPARE(QPointF(itemWith(out, c)->x, itemWith(out, c)->y), QPointF(224, 74));
    }

    // An empty group list still removes items marked as decoration, here an old title, and leaves
    // the ordinary note. One undo brings the title back.
    void groupsOfNothingOnlyClearDecorations()
    {
        Board board;
        board.items << noteItem(QStringLiteral("a"), 5, 5);
        board.items << noteItem(QStringLiteral("**old title**"), 5, 200, 180, 52, BoardItem::Kind::Text);
        board.items[1].deco = true;
        fx->start(board);
        BoardOps::arrangeGroups(fx->state(), {}, 800);
        QCOMPARE(texts(fx->state().board()), QStringList{QStringLiteral("a")});
        fx->state().undo();
        QCOMPARE(fx->state().board(), board);
    }

    // --- Mind map --------------------------------------------------------------------------

    void mapOneBlock()
    {
        // Follows the smallest map through in full: one block with one note gives a centre, a
        // title, a note and an arrow, in that order in the item list.
        Board board;
        board.items << noteItem(QStringLiteral("pack the tent"), 400, 400);
        fx->start(board);
        // The 1 is a position in the id list passed to applyVisual, counted from 1, and the text
        // beside it is the new wording for that note.
        VisualMap map{QStringLiteral("Trip"), {{QStringLiteral("Gear"), QStringLiteral("9CD3F5"),
                                                {{1, QStringLiteral("Pack the tent")}}}}};
        BoardOps::applyVisual(fx->state(), map, idsOf(board));
        const Board &b = fx->state().board();
        // centre, title, reworded note, arrow; everything 20 right and down of the map's corner
        QCOMPARE(b.items.size(), 4);
        const BoardItem &centre = b.items[0];
        QCOMPARE(centre.text, QStringLiteral("**Trip**"));
        QCOMPARE(centre.x, 20.0);
        QCOMPARE(centre.w, 250.0);
        QCOMPARE(centre.h, 76.0);
        QCOMPARE(centre.deco, std::optional<bool>(true));
        QCOMPARE(centre.color, QStringLiteral("F3F0E6"));
        QCOMPARE(centre.fs, std::optional<double>(24));
        const BoardItem &title = b.items[1];
        QCOMPARE(title.text, QStringLiteral("**Gear**"));
        // The centre ends at 20 + 250 = 270, and the block column starts 120 further right, at
        // 390.
        QCOMPARE(QPointF(title.x, title.y), QPointF(390, 20));
        QCOMPARE(title.w, 220.0);
        // The final tighten grows titles whose text needs more than 42 points.
        const double titleNeed = BoardOps::neededHeight(title.text, 220, BoardItem::Kind::Text, FontChoice::Clean, 19);
        // A title that needs at most one point more than 42 keeps its height, the same tolerance
        // that growToFitLeavesBlocksAlone checks. The expected value is measured because it
        // depends on the font.
        QCOMPARE(title.h, titleNeed > 43 ? titleNeed : 42.0);
        const BoardItem &note = b.items[2];
        QCOMPARE(note.text, QStringLiteral("Pack the tent"));
        // The rewording is placed as a new note with its own id, in the block's colour. The
        // original is gone from the board, since the count above leaves no room for it.
        QVERIFY(note.id != board.items[0].id);
        QCOMPARE(QRectF(note.x, note.y, note.w, note.h), QRectF(390, 68, 220, 70));
        QCOMPARE(note.color, QStringLiteral("9CD3F5"));
        // The decoration mark must stay off real notes, as the next run removes whatever carries
        // it.
        QVERIFY(!note.deco);
        // Block 48 + 70 + 12 = 130 high, the centre 76: centre at (130 - 76) / 2.
        QCOMPARE(centre.y, 20 + 27.0);
        const BoardItem &arrow = b.items[3];
        QCOMPARE(arrow.shape, std::optional<QString>(QStringLiteral("arrow")));
        QCOMPARE(arrow.kind, BoardItem::Kind::Shape);
        QCOMPARE(arrow.x, 270.0);
        // The arrow spans the gap of 120 less 6, so it ends at 384, just short of the title at
        // 390.
        QCOMPARE(arrow.w, 114.0);
        // From the title's middle (41) down to the centre's (47 + 38 = 85).
        QCOMPARE(arrow.y, 41.0);
        QCOMPARE(arrow.h, 44.0);
        // Width and height stay positive, so the two flags carry the direction: this arrow joins
        // the lower left (270, 85) and the upper right (384, 41) of its box.
        QCOMPARE(arrow.fx, std::optional<bool>(false));
        QCOMPARE(arrow.fy, std::optional<bool>(true));
        QCOMPARE(arrow.color, QStringLiteral("9CD3F5"));
        // Placing, growing and tightening all belong to one undo step, so a single undo restores
        // the old board.
        fx->state().undo();
        QCOMPARE(fx->state().board(), board);
    }

    // Covers both sides of the centre and what the map does not name: a numbered note missing from
    // the blocks, and an image and a stroke outside the numbered list.
    void mapTwoBlocksAndTheRest()
    {
        Board board;
        board.items << noteItem(QStringLiteral("alpha beta gamma"), 0, 0) << noteItem(QStringLiteral("delta epsilon"), 0, 200)
                    << noteItem(QStringLiteral("unnamed words"), 0, 400) << imageItem(700, 1000, 100, 80);
        board.items[2].color = QStringLiteral("ABCDEF");
        board.strokes << strokeAt({{700, 1000}, {720, 1010}});
        fx->start(board);
        VisualMap map{QStringLiteral("Map"),
                      {{QStringLiteral("A"), QStringLiteral("9CD3F5"), {{1, QStringLiteral("alpha beta gamma")}}},
                       {QStringLiteral("B"), QStringLiteral("7EE0A1"), {{2, QStringLiteral("delta epsilon")}}}}};
        // The image is left out of the ids, so it is not gathered into the rest block but moved as
        // a whole below the map.
        BoardOps::applyVisual(fx->state(), map, idsOf(board).mid(0, 3));
        const Board &b = fx->state().board();
        // The picture first, then the centre, the left column (B), the right column (A, then
        // the rest block "…").
        QCOMPARE(b.items.size(), 11);
        const BoardItem &image = b.items[0];
        const BoardItem &centre = b.items[1];
        // Left column 20 to 240, gap of 120, centre 360 to 610, gap of 120, right column from 730.
        // The shorter left column is centred against the right one.
        QCOMPARE(centre.x, 360.0);
        QCOMPARE(b.items[2].text, QStringLiteral("**B**"));
        QCOMPARE(QPointF(b.items[2].x, b.items[2].y), QPointF(20, 20 + 83.0)); // (296 - 130) / 2
        QCOMPARE(b.items[4].fx, std::optional<bool>(true));
        // On the left the arrow starts 6 after the column's edge, 20 + 220 + 6 = 246, and runs to
        // the centre at 360. Its fx is set because it points the other way.
        QCOMPARE(b.items[4].x, 246.0);
        QCOMPARE(b.items[5].text, QStringLiteral("**A**"));
        QCOMPARE(QPointF(b.items[5].x, b.items[5].y), QPointF(730, 20));
        QCOMPARE(b.items[7].fx, std::optional<bool>(false));
        QCOMPARE(b.items[7].x, 610.0);
        QCOMPARE(b.items[8].text, QStringLiteral("**…**"));
        QCOMPARE(b.items[8].color, QStringLiteral("F3F0E6"));
        // The second block of a column starts after the first block's 130 and a gap of 36, hence
        // 166.
        QCOMPARE(QPointF(b.items[8].x, b.items[8].y), QPointF(730, 20 + 166.0));
        QCOMPARE(b.items[9].id, board.items[2].id); // the unnamed note itself, its colour kept
        QCOMPARE(b.items[9].color, QStringLiteral("ABCDEF"));
        QCOMPARE(b.items[9].w, 220.0);
        // The right column is 130 + 36 + 130 = 296 high, the map's height; the rest lies 50 below.
        QCOMPARE(QPointF(image.x, image.y), QPointF(720, 20 + 296 + 50.0));
        // Image and stroke began at the same point (700, 1000), so they must still coincide:
        // whatever lies outside the map moves by one common offset and keeps its arrangement.
        QCOMPARE(b.strokes[0].points[0], QPointF(720, image.y));
    }

    // A rewording must not lose content. It replaces the note when enough of the note's words
    // survive, lines it does not cover are added as notes of their own, and otherwise the note
    // itself is placed.
    void mapRewording_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("wording");
        QTest::addColumn<QStringList>("texts"); // the block's notes
        QTest::addColumn<bool>("itself");       // the numbered note itself is placed
        // The first two lines have most of their words in the wording and count as covered. None
        // of "water", "garden" or "plants" occurs there, so the third line becomes a separate
        // note.
        QTest::newRow("third line left over")
            << QStringLiteral("buy fresh milk\ncall the bank today\nwater the garden plants")
            << QStringLiteral("Milk: buy fresh · call bank today")
            << QStringList{QStringLiteral("Milk: buy fresh · call bank today"), QStringLiteral("water the garden plants")}
            << false;
        // The wording shares no word with the note, so it is dropped and the original is placed
        // under its own id.
        QTest::newRow("too little kept") << QStringLiteral("renew the passport before summer")
                                         << QStringLiteral("Travel papers")
                                         << QStringList{QStringLiteral("renew the passport before summer")} << true;
        QTest::newRow("wordless lines are kept") << QStringLiteral("☐ oj\n☐ 🍎") << QStringLiteral("Orange juice")
                                                 << QStringList{QStringLiteral("Orange juice"), QStringLiteral("☐ oj"),
                                                                QStringLiteral("☐ 🍎")}
                                                 << false;
        // Letter case and the ** and == marks do not count in the comparison: "OJ" matches "oj"
        // and "**ok**" matches "==ok==", so no line is left over.
        QTest::newRow("wordless line in the wording") << QStringLiteral("☐ OJ\n**ok**") << QStringLiteral("☐ oj ==ok==")
                                                      << QStringList{QStringLiteral("☐ oj ==ok==")} << false;
        QTest::newRow("blank wording places the note") << QStringLiteral("keep this note") << QStringLiteral(" \t")
                                                       << QStringList{QStringLiteral("keep this note")} << true;
    }
    // The expected list holds the block's notes in order, the wording first and its left-over
    // lines after it. Whether the original id is still on the board tells a placed note from a
    // replaced one with equal text.
    void mapRewording()
    {
        QFETCH(QString, note);
        QFETCH(QString, wording);
        QFETCH(QStringList, texts);
        QFETCH(bool, itself);
        Board board;
        board.items << noteItem(note, 0, 0);
        fx->start(board);
        BoardOps::applyVisual(fx->state(), {QStringLiteral("C"), {{QStringLiteral("T"), QStringLiteral("FFB3C7"), {{1, wording}}}}},
                              idsOf(board));
        const Board &b = fx->state().board();
        QStringList got;
        for (const BoardItem &item : b.items) {
            // Skips the centre, title and arrow. What remains gets the block's colour and the
            // column width, whether it is a new note or the original.
            if (!item.deco.value_or(false)) {
                got << item.text;
                QCOMPARE(item.color, QStringLiteral("FFB3C7"));
                QCOMPARE(item.w, 220.0);
            }
        }
        QCOMPARE(got, texts);
        QCOMPARE(bool(itemWith(b, board.items[0].id)), itself);
    }

    // The wordings "x" and "y" share nothing with the notes, so both originals are placed and can
    // be found by id. The first is too tall for the minimum of 70, which shows that the second
    // follows its real height and not a fixed step.
    void mapNotesStackInTheBlock()
    {
        Board board;
        const QString tall = QStringLiteral("a long note with many words that wraps over several lines ").repeated(3);
        board.items << noteItem(tall, 0, 0) << noteItem(QStringLiteral("short"), 0, 200, 160, 130, BoardItem::Kind::Text);
        board.items[1].color = QStringLiteral("123456");
        fx->start(board);
        BoardOps::applyVisual(fx->state(), {QStringLiteral("C"), {{QStringLiteral("T"), QStringLiteral("FFB3C7"),
                                                                  {{1, QStringLiteral("x")}, {2, QStringLiteral("y")}}}}},
                              idsOf(board));
        const Board &b = fx->state().board();
        const BoardItem *first = itemWith(b, board.items[0].id);
        const BoardItem *second = itemWith(b, board.items[1].id);
        QVERIFY(first && second);
        QVERIFY(first->h > 70);
        // Measured at the column width of 220, since the note is narrowed or widened before its
        // height is set. Font and size here must match those the operation uses for this note.
        QCOMPARE(first->h, BoardOps::neededHeight(tall, 220, BoardItem::Kind::Note, FontChoice::Script, 16));
        QCOMPARE(second->y, first->y + first->h + 12);
        QCOMPARE(second->color, QStringLiteral("123456")); // a text item keeps its colour
    }

    // One note is reworded in two blocks. Its reminder and its visit flag go together to the first
    // wording in block order, so the split does not make the reminder fire twice.
    void mapReminderGoesWithTheFirstRewording()
    {
        Board board;
        board.items << noteItem(QStringLiteral("dentist appointment thursday"), 0, 0);
        board.items[0].remind = 800000000;
        board.items[0].remindVisit = true;
        fx->start(board);
        BoardOps::applyVisual(fx->state(),
                              {QStringLiteral("C"),
                               {{QStringLiteral("A"), QStringLiteral("9CD3F5"), {{1, QStringLiteral("Dentist thursday")}}},
                                {QStringLiteral("B"), QStringLiteral("7EE0A1"), {{1, QStringLiteral("Appointment")}}}}},
                              idsOf(board));
        QList<const BoardItem *> notes;
        for (const BoardItem &item : fx->state().board().items) {
            if (item.kind == BoardItem::Kind::Note && !item.deco.value_or(false))
                notes << &item;
        }
        QCOMPARE(notes.size(), 2);
        // Found by text rather than position, because the left column is added before the right
        // one and block B may come first in the item list.
        const BoardItem *a = notes[0]->text.startsWith(u"Dentist") ? notes[0] : notes[1];
        const BoardItem *b = a == notes[0] ? notes[1] : notes[0];
        QCOMPARE(a->remind, std::optional<Date>(800000000));
        QCOMPARE(a->remindVisit, std::optional<bool>(true));
        QVERIFY(!b->remind);
        QVERIFY(!b->remindVisit);
    }

    // Running the map again must not pile up centres, titles and arrows. The last part checks a
    // map in which no number can be used.
    void mapSecondRunAndNothingUsable()
    {
        Board board;
        board.items << noteItem(QStringLiteral("first topic words"), 0, 0) << noteItem(QStringLiteral("second topic words"), 0, 200);
        fx->start(board);
        const VisualMap map{QStringLiteral("C"), {{QStringLiteral("T"), QStringLiteral("9CD3F5"),
                                                    {{1, QStringLiteral("first topic")}, {2, QStringLiteral("second")}}}}};
        BoardOps::applyVisual(fx->state(), map, idsOf(board));
        // A copy, not a reference, because the second run changes the board while the ids from
        // this state are still needed.
        const Board once = fx->state().board();
        const int decos = std::count_if(once.items.cbegin(), once.items.cend(),
                                        [](const BoardItem &i) { return i.deco.value_or(false); });
        QCOMPARE(decos, 3);
        // The second run numbers the first run's notes and replaces its decorations.
        QList<QUuid> ids;
        for (const BoardItem &item : once.items) {
            if (!item.deco.value_or(false))
                ids << item.id;
        }
        BoardOps::applyVisual(fx->state(), map, ids);
        const Board twice = fx->state().board();
        // Centre, title and arrow, and the "…" block of the left-over note (title and arrow).
        QCOMPARE(std::count_if(twice.items.cbegin(), twice.items.cend(), [](const BoardItem &i) { return i.deco.value_or(false); }),
                 5);

        // Every number outside the list: only the decorations go.
        BoardOps::applyVisual(fx->state(), {QStringLiteral("C"), {{QStringLiteral("T"), QStringLiteral("9CD3F5"), {{7, QStringLiteral("x")}}}}},
                              ids);
        Board expected = twice;
        expected.items.removeIf([](const BoardItem &i) { return i.deco.value_or(false); });
        QCOMPARE(fx->state().board(), expected);
    }

    // --- Layout --------------------------------------------------------------------------

    void layoutColumns_data()
    {
        // Columns are 200 wide with gaps of 18 and a margin of 20 on each side, so two need 20 +
        // 200 + 18 + 200 + 20 = 458. The count stays between one and five, even for a huge width
        // or one that is not a number.
        QTest::addColumn<QString>("style");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<double>("w");
        QTest::newRow("four columns") << QStringLiteral("columns") << 1000.0 << QList<double>{20, 238, 456, 674} << 200.0;
        QTest::newRow("457: one") << QStringLiteral("columns") << 457.0 << QList<double>{20} << 200.0;
        QTest::newRow("458: two") << QStringLiteral("columns") << 458.0 << QList<double>{20, 238} << 200.0;
        // An unknown style name falls back to columns, so this row checks the fallback and the
        // limit of five at once.
        QTest::newRow("huge: five") << QStringLiteral("bogus") << 1e300 << QList<double>{20, 238, 456, 674, 892} << 200.0;
        QTest::newRow("nan: one") << QStringLiteral("grid") << std::nan("") << QList<double>{20} << 200.0;
        // A list has one column of the given width less 40 for the margins, held between 200 and
        // 420: 300 gives 260, 150 gives 200 and 2000 gives 420.
        QTest::newRow("list 300") << QStringLiteral("list") << 300.0 << QList<double>{20} << 260.0;
        QTest::newRow("list 150") << QStringLiteral("list") << 150.0 << QList<double>{20} << 200.0;
        QTest::newRow("list 2000") << QStringLiteral("list") << 2000.0 << QList<double>{20} << 420.0;
        // A row ignores the width: six notes stay side by side at steps of 218 although 300 would
        // hold one column.
        QTest::newRow("row") << QStringLiteral("row") << 300.0 << QList<double>{20, 238, 456, 674, 892, 1110} << 200.0;
    }
    void layoutColumns()
    {
        QFETCH(QString, style);
        QFETCH(double, width);
        QFETCH(QList<double>, xs);
        QFETCH(double, w);
        Board board;
        for (int k = 0; k < 6; ++k)
            board.items << noteItem(QStringLiteral("n"), 0, 100 * k);
        BoardOps::layout(board, width, style, {});
        // Comparing sets checks that each expected column is used and no other x occurs, without
        // fixing which note goes into which column.
        QSet<double> seen;
        for (const BoardItem &item : board.items) {
            seen.insert(item.x);
            QCOMPARE(item.w, w);
            QCOMPARE(item.h, 70.0);
        }
        QCOMPARE(seen, QSet<double>(xs.cbegin(), xs.cend()));
        QCOMPARE(QPointF(board.items[0].x, board.items[0].y), QPointF(20, 20));
        if (xs.size() == 1)
            QCOMPARE(board.items[1].y, 20 + 70 + 18.0);
    }

    // The expected order fits sorting by round(y / 60) and then by x, so notes at slightly
    // different heights still read as one row. The sequence lists item indices from the first
    // place to the last.
    void readingOrder_data()
    {
        QTest::addColumn<QList<QPointF>>("places");
        QTest::addColumn<QList<int>>("sequence");
        QTest::newRow("35 and 85 share a row") << QList<QPointF>{{300, 35}, {100, 85}} << QList<int>{1, 0};
        // 31 / 60 rounds to 1 and 29 / 60 to 0, so the second note comes first although they are 2
        // points apart. The next row swaps the x values to show that x does not decide between
        // rows.
        QTest::newRow("29 and 31 do not") << QList<QPointF>{{300, 31}, {100, 29}} << QList<int>{1, 0};
        QTest::newRow("29 and 31, x reversed") << QList<QPointF>{{100, 31}, {300, 29}} << QList<int>{1, 0};
        // 30 / 60 is exactly one half and must round up to row 1, which it shares with 89; x then
        // puts the second note first. Rounding the half down would put the first note in row 0 and
        // reverse the order.
        QTest::newRow("halves round away from zero") << QList<QPointF>{{300, 30}, {100, 89}} << QList<int>{1, 0};
        // -30 / 60 must round to -1. Rounded to 0 it would tie with the first note in both row and
        // x.
        QTest::newRow("negative rows") << QList<QPointF>{{0, 0}, {0, -30}} << QList<int>{1, 0};
    }
    void readingOrder()
    {
        QFETCH(QList<QPointF>, places);
        QFETCH(QList<int>, sequence);
        Board board;
        for (const QPointF &p : places)
            board.items << noteItem(QStringLiteral("n"), p.x(), p.y());
        // In the row style the k-th note stands at 20 + 218k, so x alone reveals the order the
        // layout has chosen.
        BoardOps::layout(board, 2000, QStringLiteral("row"), {});
        for (int k = 0; k < sequence.size(); ++k)
            QCOMPARE(board.items[sequence[k]].x, 20 + 218.0 * k);
    }

    // Mixes all the kinds in one grid to check the given order, the sizes by kind and what the
    // layout leaves alone. The width of 1200 holds five columns, so everything falls in one row.
    void layoutOrderGridAndKinds()
    {
        Board board;
        board.items << noteItem(QStringLiteral("a"), 0, 0) << noteItem(QStringLiteral("b"), 100, 0)
                    << noteItem(QStringLiteral("lots of words in a text item ").repeated(6), 200, 0, 160, 40, BoardItem::Kind::Text)
                    << imageItem(300, 0, 400, 300);
        BoardItem shape = noteItem(QString(), 55, 66, 77, 88, BoardItem::Kind::Shape);
        board.items << shape;
        board.strokes << strokeAt({{1, 2}});
        Board grid = board;
        // "b" first, "a" twice: it ends at its later place.
        BoardOps::layout(grid, 1200, QStringLiteral("grid"), {board.items[1].id, board.items[0].id, QUuid::createUuid(), board.items[0].id});
        // The unknown id takes no slot, but the repeated one does: "b" has slot 0, "a" moves from
        // slot 1 to slot 2, and slot 1 stays empty. Unlisted items follow in slots 3 and 4.
        QCOMPARE(grid.items[1].x, 20.0);
        QCOMPARE(grid.items[0].x, 20 + 2 * 218.0);
        QCOMPARE(grid.items[2].x, 20 + 3 * 218.0);
        QCOMPARE(grid.items[3].x, 20 + 4 * 218.0);
        const double textHeight = grid.items[2].h;
        QVERIFY(textHeight > 150);
        QCOMPARE(grid.items[0].h, textHeight); // notes take the row height
        // The image is scaled to the column width with its proportions kept: 400 x 300 becomes 200
        // x 150. Unlike a note it is not stretched to the row height.
        QCOMPARE(QSizeF(grid.items[3].w, grid.items[3].h), QSizeF(200, 150));
        QCOMPARE(grid.items[4], shape);
        QCOMPARE(grid.strokes, board.strokes);

        // Naming a shape in the order does not make it take part, and a board with nothing to lay
        // out comes back unchanged.
        Board shapes;
        shapes.items << shape;
        const Board before = shapes;
        BoardOps::layout(shapes, 800, QStringLiteral("columns"), {shape.id});
        QCOMPARE(shapes, before);
    }

    // Gaps are 18. The targets are 160 x 80 and 100 x 120: top and bottom set them side by side
    // (160 + 18 = 178), left and right stack them (80 + 18 = 98). Without other items the block
    // starts at (20, 20), and "right" still adds its gap, giving 38.
    void moves_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("others");
        QTest::addColumn<QList<QPointF>>("targets");
        QTest::addColumn<QPointF>("other");
        QTest::newRow("left alone") << QStringLiteral("left") << false << QList<QPointF>{{20, 20}, {20, 118}} << QPointF();
        QTest::newRow("right alone") << QStringLiteral("right") << false << QList<QPointF>{{38, 20}, {38, 118}} << QPointF();
        // The targets take over the corner of the others' bounds, (100, 50), and the others move
        // down by the tallest target plus the gap, 120 + 18 = 138.
        QTest::newRow("top") << QStringLiteral("top") << true << QList<QPointF>{{100, 50}, {278, 50}} << QPointF(100, 50 + 138);
        QTest::newRow("bogus is top") << QStringLiteral("up") << true << QList<QPointF>{{100, 50}, {278, 50}} << QPointF(100, 188);
        // Here the others stay and the targets start below them, at 50 + 100 + 18 = 168.
        QTest::newRow("bottom") << QStringLiteral("bottom") << true << QList<QPointF>{{100, 168}, {278, 168}} << QPointF(100, 50);
        // The others move right by the widest target plus the gap, 160 + 18 = 178.
        QTest::newRow("left") << QStringLiteral("left") << true << QList<QPointF>{{100, 50}, {100, 148}} << QPointF(100 + 178, 50);
        QTest::newRow("right") << QStringLiteral("right") << true << QList<QPointF>{{278, 50}, {278, 148}} << QPointF(100, 50);
    }
    // The targets are named by their index in items. They start far away from the other note, so
    // their old position cannot pass for the result by accident.
    void moves()
    {
        QFETCH(QString, to);
        QFETCH(bool, others);
        QFETCH(QList<QPointF>, targets);
        QFETCH(QPointF, other);
        Board board;
        board.items << noteItem(QStringLiteral("t1"), 900, 900, 160, 80) << noteItem(QStringLiteral("t2"), 700, 700, 100, 120);
        if (others)
            board.items << noteItem(QStringLiteral("o"), 100, 50, 160, 100);
        BoardOps::move(board, {0, 1}, to);
        QCOMPARE(QPointF(board.items[0].x, board.items[0].y), targets[0]);
        QCOMPARE(QPointF(board.items[1].x, board.items[1].y), targets[1]);
        if (others)
            QCOMPARE(QPointF(board.items[2].x, board.items[2].y), other);
        QCOMPARE(QSizeF(board.items[1].w, board.items[1].h), QSizeF(100, 120));
    }

    // Tighten shifts the whole board so that its contents start at the margin, and returns the
    // size of the contents with a margin on both sides. Strokes count towards the bounds as well
    // as items.
    void tightenAndGrow()
    {
        Board board;
        board.items << noteItem(QStringLiteral("x"), 100, 300, 160, 130);
        board.strokes << strokeAt({{50, 400}, {600, 500}});
        fx->start(board);
        // Bounds run from (50, 300) to (600, 500): the left edge comes from the stroke and the top
        // from the note. The shift is therefore (-30, -280), which takes the note from (100, 300)
        // to (70, 20).
        QCOMPARE(BoardOps::tighten(fx->state(), 20), QSizeF(40 + 550, 40 + 200));
        QCOMPARE(corners(fx->state().board()), QList<QPointF>{QPointF(70, 20)});
        QCOMPARE(fx->state().board().strokes[0].points, (QList<QPointF>{{20, 120}, {570, 220}}));
        // Within half a point: nothing written.
        QSignalSpy changes(&fx->state(), &AppState::boardChanged);
        // The contents start at 20 and would move by 0.4, so they stay. The returned size still
        // uses the requested margin, 2 * 20.4 = 40.8.
        QCOMPARE(BoardOps::tighten(fx->state(), 20.4), QSizeF(40.8 + 550, 40.8 + 200));
        QCOMPARE(changes.size(), 0);

        fx->start(Board{});
        QCOMPARE(BoardOps::tighten(fx->state(), 20), QSizeF(0, 0));
        QCOMPARE(changes.size(), 1); // the start only

        // The far corner counts from the origin at least.
        Board negative;
        negative.items << noteItem(QStringLiteral("x"), -300, -300, 100, 100);
        fx->start(negative);
        // The contents end at -200, but the far edge is taken as 0, so the extent is 300 on each
        // axis instead of 100.
        QCOMPARE(BoardOps::tighten(fx->state(), 10), QSizeF(20 + 300, 20 + 300));
    }

    // Five items with one reason each to grow or not: a note that is too low, two of the same text
    // with a block kind, one within the tolerance and an image. Only the first may change.
    void growToFitLeavesBlocksAlone()
    {
        const QString lots = QStringLiteral("several words on many lines\n").repeated(8);
        Board board;
        board.items << noteItem(lots, 0, 0, 160, 70) << noteItem(lots, 0, 0, 160, 70) << noteItem(lots, 0, 0, 160, 70)
                    << noteItem(QStringLiteral("x"), 0, 0, 160, 40) << imageItem(0, 0, 10, 10);
        board.items[1].block = QStringLiteral("callout");
        board.items[2].block = QStringLiteral("toggle");
        // Measured with the font and size that growToFit uses for this note; with others the item
        // would not sit exactly one point below its need.
        const double need = BoardOps::neededHeight(QStringLiteral("x"), 160, BoardItem::Kind::Note, FontChoice::Script, 16);
        board.items[3].h = need - 1; // within a point: unchanged
        fx->start(board);
        QVERIFY(BoardOps::growToFit(fx->state()));
        const Board &b = fx->state().board();
        QCOMPARE(b.items[0].h, BoardOps::neededHeight(lots, 160, BoardItem::Kind::Note, FontChoice::Script, 16));
        QVERIFY(b.items[0].h > 200);
        QCOMPARE(b.items[1].h, 70.0);
        QCOMPARE(b.items[2].h, 70.0);
        QCOMPARE(b.items[3].h, need - 1);
        QCOMPARE(b.items[4].h, 10.0);
        // Growing settles after one pass: the return value says whether anything changed, so a
        // second call must report false.
        QVERIFY(!BoardOps::growToFit(fx->state()));
    }

    // The tests compare measurements with each other where they can, as the exact line height
    // depends on the font installed. Fixed numbers appear only for the padding: 40 for a note and
    // 34 for a text item.
    void neededHeights()
    {
        const auto need = [](const QString &t, double w, BoardItem::Kind k) {
            return BoardOps::neededHeight(t, w, k, FontChoice::Clean, 16);
        };
        // Derives the height of one line by taking off the note's padding of 40. The wide range
        // beneath catches nonsense without tying the test to one font.
        const double line = need(QStringLiteral("x"), 200, BoardItem::Kind::Note) - 40;
        QVERIFY(line > 10 && line < 30);
        QCOMPARE(need(QString(), 200, BoardItem::Kind::Note), line + 40);
        // With the marks removed nothing is left, and empty text still takes one line.
        QCOMPARE(need(QStringLiteral("****===="), 200, BoardItem::Kind::Text), line + 34);
        QCOMPARE(need(QStringLiteral("**bold** ==mark=="), 200, BoardItem::Kind::Note),
                 need(QStringLiteral("bold mark"), 200, BoardItem::Kind::Note));
        QVERIFY(need(QStringLiteral("a\nb"), 200, BoardItem::Kind::Note) >= 2 * line - 1 + 40);
        // Insets: 22 for a note, 10 for the rest, at least 20 left for the text.
        const QString words = QStringLiteral("ab cd ef gh ij kl mn op");
        // 122 - 22 and 110 - 10 both leave 100 points for the text, so the lines must break alike
        // and differ in padding alone.
        QCOMPARE(need(words, 122, BoardItem::Kind::Note) - 40, need(words, 110, BoardItem::Kind::Text) - 34);
        // A width of 1 would leave -21 for the text, so the minimum of 20 applies, the same as 30
        // - 10 for a text item.
        QCOMPARE(need(words, 1, BoardItem::Kind::Note) - 40, need(words, 30, BoardItem::Kind::Text) - 34);
        // A huge width must give one unbroken line and not overflow in the text layout.
        QVERIFY(need(QString(200, QLatin1Char('w')), 1e300, BoardItem::Kind::Note) == line + 40);
        // Equal results show that an extreme font size is cut down, to 1000 or less, before
        // anything is measured.
        QCOMPARE(BoardOps::neededHeight(QStringLiteral("x"), 200, BoardItem::Kind::Note, FontChoice::Clean, 1e9),
                 BoardOps::neededHeight(QStringLiteral("x"), 200, BoardItem::Kind::Note, FontChoice::Clean, 1000));
    }

    // Line breaks may arrive as the return symbol, with or without spaces around it, or as a
    // backslash followed by n. Each becomes a real break, and the spaces beside the symbol go with
    // it.
    void aiText_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The doubled backslash puts two characters into the string, a backslash and an n, not a
        // line break.
        QTest::newRow("the three stand-ins") << QStringLiteral("  one \u23CE two\\nthree  ") << QStringLiteral("one\ntwo\nthree");
        QTest::newRow("bare symbol") << QStringLiteral("a\u23CEb") << QStringLiteral("a\nb");
        QTest::newRow("outer breaks trimmed") << QStringLiteral("\n\t a \n") << QStringLiteral("a");
    }
    void aiText()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(BoardOps::aiText(in), out);
    }

private:
    // Set by init before a test body runs and released by cleanup, so the tests use it without
    // checking for null.
    std::unique_ptr<OpsFixture> fx;
};

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here, after the class; without it the test does not link.
QTEST_MAIN(TestBoardLayout)
#include "tst_board_layout.moc"
