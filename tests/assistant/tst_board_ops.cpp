/*
 * Runs batches of board operations through BoardOps::applyOps and checks the board, the undo
 * history and the change signals that result. Each test loads a start board into the fixture's
 * AppState, parses the operations with opsOf, and passes them on with the ids that item numbers
 * refer to, a layout width and the user's request text. It then reads the board back from the
 * state. Rules for single keys are driven by tables in the _data slots, while numbering, undo and
 * size limits are checked on whole batches. The tests share just the fixture pointer, and a start
 * board has to be loaded before operations are applied.
 */
#include "BoardOpsFixture.h"

#include "assistant/BoardOps.h"

#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Five notes numbered 1...5, one above the other.
Board fiveNotes()
{
    return boardWith({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                      QStringLiteral("four"), QStringLiteral("five")});
}

} // namespace

// Qt Test pairs a slot with its table by name: foo_data fills the rows, then foo runs once per row
// and reads the columns with QFETCH. A renamed test therefore needs its _data slot renamed too,
// and the name and type in each QFETCH must match the addColumn call.
class TestBoardOps : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and for table tests around
    // each row, so no board, undo step or signal carries over from one row to the next.
    void init() { fx = std::make_unique<OpsFixture>(); }
    void cleanup() { fx.reset(); }

    void addsFollowTheNextPlace()
    {
        fx->start(Board{});
        // The operations use single quotes where JSON has double ones, which keeps the C++
        // literals readable. The id list is empty because the start board has no items to number.
        const auto r = BoardOps::applyOps(fx->state(), opsOf("["
            "{'op':'add','text':'a'},{'op':'add','text':'b'},{'op':'add','text':'c'},"
            "{'op':'add','text':'d','kind':'TEXT'}]"), {}, 800, {});
        QVERIFY(!r.refused);
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 4);
        // Columns are 220 apart (width 200 plus 20). A fourth note at x 684 would end at 884, past
        // the 800 passed in, so it wraps to x 24. The row step is 190 and does not depend on the
        // real note height of 70.
        const QList<QPointF> expected{{24, 24}, {244, 24}, {464, 24}, {24, 214}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QPointF(b.items[i].x, b.items[i].y), expected[i]);
        QCOMPARE(b.items[0].w, 200.0);
        QCOMPARE(b.items[0].h, 70.0); // a short note takes the minimum
        QCOMPARE(b.items[0].color, QStringLiteral("F5C84C"));
        // The kind was given as 'TEXT', so this also checks that kinds are matched without regard
        // to case.
        QCOMPARE(b.items[3].kind, BoardItem::Kind::Text);
        QCOMPARE(b.items[3].w, 240.0);
        QVERIFY(b.items[3].h >= 40);
        // Exact equality needs the state's clock to give the same value here as it did while the
        // batch ran.
        QCOMPARE(b.items[0].created, dateFromDateTime(fx->state().now()));

        // Below the lowest item of any kind.
        Board low;
        // This item spans y 100 to 300, so the next place is 300 + 24 = 324. It starts again at
        // the left margin of 24, although the item itself stands at x 500.
        low.items << noteItem(QStringLiteral("x"), 500, 100, 50, 200);
        fx->start(low);
        BoardOps::applyOps(fx->state(), opsOf("[{'op':'add','text':'next'}]"), {}, 800, {});
        QCOMPARE(QPointF(fx->state().board().items[1].x, fx->state().board().items[1].y), QPointF(24, 324));
    }

    // Each row is one add operation on an empty board. A count of 0 means that nothing may be
    // added, and the other columns of that row are then not compared.
    void addReadsItsKeys_data()
    {
        QTest::addColumn<QByteArray>("op");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("tc"); // "-" absent
        QTest::addColumn<double>("fs");  // 0 absent
        QTest::newRow("blank") << QByteArray("{'op':'add','text':' \\t '}") << 0 << QString() << QString() << QString() << 0.0;
        QTest::newRow("not text") << QByteArray("{'op':'add','text':5}") << 0 << QString() << QString() << QString() << 0.0;
        // Two spellings of a line break are covered. After C++ and JSON unescaping the text holds
        // the character U+23CE and a literal backslash followed by n, and both become a newline.
        // Spaces around the U+23CE and at both ends are dropped.
        QTest::newRow("line breaks") << QByteArray("{'op':'add','text':'  a \\u23CE b\\\\nc  '}") << 1
                                     << QStringLiteral("a\nb\nc") << QStringLiteral("F5C84C") << QStringLiteral("-") << 0.0;
        // A dark paper colour brings its own light ink, F3F0E6, because the operation names no
        // ink. The light paper in the next row leaves tc absent.
        QTest::newRow("dark note") << QByteArray("{'op':'add','text':'x','color':'#1e1e1e'}") << 1
                                   << QStringLiteral("x") << QStringLiteral("1E1E1E") << QStringLiteral("F3F0E6") << 0.0;
        QTest::newRow("light note") << QByteArray("{'op':'add','text':'x','color':'9CD3F5'}") << 1
                                    << QStringLiteral("x") << QStringLiteral("9CD3F5") << QStringLiteral("-") << 0.0;
        QTest::newRow("colour name ignored") << QByteArray("{'op':'add','text':'x','color':'red'}") << 1
                                             << QStringLiteral("x") << QStringLiteral("F5C84C") << QStringLiteral("-") << 0.0;
        // For a text item the colour goes to the letters (tc), and the item's own color field
        // keeps the default F5C84C.
        QTest::newRow("text item ink") << QByteArray("{'op':'add','text':'x','kind':'text','color':'112233'}") << 1
                                       << QStringLiteral("x") << QStringLiteral("F5C84C") << QStringLiteral("112233") << 0.0;
        QTest::newRow("size clamped low") << QByteArray("{'op':'add','text':'x','size':5}") << 1
                                          << QStringLiteral("x") << QStringLiteral("F5C84C") << QStringLiteral("-") << 10.0;
        // Letter sizes are held between 10 and 60, and a numeric string counts as a number: '99'
        // becomes 60.
        QTest::newRow("size as string") << QByteArray("{'op':'add','text':'x','size':'99'}") << 1
                                        << QStringLiteral("x") << QStringLiteral("F5C84C") << QStringLiteral("-") << 60.0;
        // A number this large is treated as no number at all, not as a big one to clamp, so the
        // size stays absent instead of becoming 60.
        QTest::newRow("size 1e300") << QByteArray("{'op':'add','text':'x','size':1e300}") << 1
                                    << QStringLiteral("x") << QStringLiteral("F5C84C") << QStringLiteral("-") << 0.0;
    }
    void addReadsItsKeys()
    {
        QFETCH(QByteArray, op);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QFETCH(QString, tc);
        QFETCH(double, fs);
        fx->start(Board{});
        BoardOps::applyOps(fx->state(), opsOf(("[" + op + "]").constData()), {}, 800, {});
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), count);
        // The board is empty in these rows, so reading items[0] below would be out of range.
        if (!count)
            return;
        QCOMPARE(b.items[0].text, text);
        QCOMPARE(b.items[0].color, color);
        QCOMPARE(b.items[0].tc.value_or(QStringLiteral("-")), tc);
        QCOMPARE(b.items[0].fs.value_or(0), fs);
    }

    // Text is cut to 2000 characters and the item is still added; an overlong text does not cause
    // the operation to be dropped.
    void addCutsLongText()
    {
        fx->start(Board{});
        const QByteArray op = "[{'op':'add','text':'" + QByteArray(2500, 'w') + "'}]";
        BoardOps::applyOps(fx->state(), opsOf(op.constData()), {}, 800, {});
        QCOMPARE(fx->state().board().items[0].text.size(), 2000);
    }

    // Covers the forms the 'i' key can take. Item numbers in operations count from 1, while the
    // expected positions count from 0, so '3' colours position 2. A form that names no item leaves
    // the board's colours alone.
    void itemNumbers_data()
    {
        QTest::addColumn<QByteArray>("i");
        QTest::addColumn<QList<int>>("coloured"); // positions, 0-based
        QTest::newRow("string") << QByteArray("'3'") << QList<int>{2};
        QTest::newRow("signed string") << QByteArray("'+3'") << QList<int>{2};
        QTest::newRow("spaced string") << QByteArray("' 3'") << QList<int>{};
        // Fractions are cut, not rounded: 2.7 names item 2, which is position 1.
        QTest::newRow("fraction") << QByteArray("2.7") << QList<int>{1};
        QTest::newRow("zero") << QByteArray("0") << QList<int>{};
        QTest::newRow("negative") << QByteArray("-1") << QList<int>{};
        QTest::newRow("past the list") << QByteArray("6") << QList<int>{};
        // Bad entries in a list are skipped one by one. Here 99 and null drop out, while 5 and '1'
        // still take effect.
        QTest::newRow("list") << QByteArray("[5, '1', 99, null]") << QList<int>{0, 4};
        QTest::newRow("all") << QByteArray("'ALL'") << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("1e300") << QByteArray("1e300") << QList<int>{};
        QTest::newRow("-1e300") << QByteArray("-1e300") << QList<int>{};
        // Just above the largest signed 64-bit integer (about 9.22e18), so a plain cast from
        // double to such an integer would be undefined. The 20-digit string below is beyond that
        // range as well.
        QTest::newRow("9.3e18") << QByteArray("9.3e18") << QList<int>{};
        QTest::newRow("long digits") << QByteArray("'99999999999999999999'") << QList<int>{};
        QTest::newRow("boolean") << QByteArray("true") << QList<int>{};
        // A list is read one level deep, so an inner list does not name item 1.
        QTest::newRow("nested list") << QByteArray("[[1]]") << QList<int>{};
        QTest::newRow("object") << QByteArray("{'n':1}") << QList<int>{};
    }
    void itemNumbers()
    {
        QFETCH(QByteArray, i);
        QFETCH(QList<int>, coloured);
        const Board board = fiveNotes();
        fx->start(board);
        const QByteArray op = "[{'op':'color','color':'112233','i':" + i + "}]";
        BoardOps::applyOps(fx->state(), opsOf(op.constData()), idsOf(board), 800, {});
        // Positions are collected in board order, so the expected lists are ascending even where
        // the operation names the items in another order.
        QList<int> got;
        const Board &b = fx->state().board();
        for (int k = 0; k < b.items.size(); ++k) {
            if (b.items[k].color == u"112233")
                got << k;
        }
        QCOMPARE(got, coloured);
    }

    // One batch in which later operations refer to the results of earlier ones. The added note
    // becomes number 6 at once, so both 'i':6 and 'all' reach it within the same batch.
    void addedItemsTakeTheNextNumbers()
    {
        const Board board = fiveNotes();
        fx->start(board);
        BoardOps::applyOps(fx->state(), opsOf("[{'op':'add','text':'six'},"
            "{'op':'color','i':6,'color':'AA0000'},"
            "{'op':'textcolor','i':'all','color':'00BB00'},"
            "{'op':'duplicate','i':[2,2]},"
            "{'op':'color','i':8,'color':'0000CC'}]"),
                           idsOf(board), 800, {});
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 8);
        QCOMPARE(b.items[5].color, QStringLiteral("AA0000"));
        for (int k = 0; k < 6; ++k)
            QCOMPARE(b.items[k].tc, std::optional<QString>(QStringLiteral("00BB00")));
        // Copies of item 2, 24 points further, not numbered (so 8 names nothing).
        for (int k : {6, 7}) {
            QCOMPARE(b.items[k].text, QStringLiteral("two"));
            QCOMPARE(b.items[k].x, b.items[1].x + 24);
            QCOMPARE(b.items[k].y, b.items[1].y + 24);
            QVERIFY(b.items[k].id != b.items[1].id);
            // Had the copies been numbered 7 and 8, the last operation would have turned the
            // second one into 0000CC.
            QCOMPARE(b.items[k].color, QStringLiteral("F5C84C"));
        }
    }

    // Numbers keep their meaning for the whole batch: after item 1 is deleted, 2 still means the
    // second note and does not slide down to the third. Both rows must end with the same four
    // items, whether or not a layout runs between the delete and the edits.
    void deleteThenEdit_data()
    {
        QTest::addColumn<bool>("arrange");
        QTest::newRow("edit finds the item") << false;
        QTest::newRow("arrange removes it first") << true;
    }
    void deleteThenEdit()
    {
        QFETCH(bool, arrange);
        const Board board = fiveNotes();
        fx->start(board);
        const char *json = arrange
            ? "[{'op':'delete','i':1},{'op':'arrange'},{'op':'edit','i':1,'text':'new'},{'op':'edit','i':2,'text':'two!'}]"
            : "[{'op':'delete','i':1},{'op':'edit','i':1,'text':'new'},{'op':'edit','i':2,'text':'two!'}]";
        // Created after start so that signals from loading the board are not counted. The batch
        // has to reach the state as a single change, however many operations it holds.
        QSignalSpy changes(&fx->state(), &AppState::boardChanged);
        BoardOps::applyOps(fx->state(), opsOf(json), idsOf(board), 1000, {});
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 4);
        // Looked up by id and not by position, because deleting an item shifts the positions of
        // those after it.
        QVERIFY(!itemWith(b, board.items[0].id));
        QCOMPARE(itemWith(b, board.items[1].id)->text, QStringLiteral("two!"));
        QCOMPARE(changes.size(), 1);
        if (arrange)
            QCOMPARE(itemWith(b, board.items[1].id)->x, 20.0);
    }

    // Each row applies one operation to the same 160 x 130 note and lists the width, height and
    // letter size that must come out. A size of 0 can stand for absent because real sizes start at
    // 10.
    void numbersAreClamped_data()
    {
        QTest::addColumn<QByteArray>("op");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("fs"); // 0: absent
        // The item: a note 160 x 130, letter size absent (16).
        QTest::newRow("textsize low") << QByteArray("{'op':'textsize','size':5}") << 160.0 << 130.0 << 10.0;
        QTest::newRow("textsize high") << QByteArray("{'op':'textsize','size':99}") << 160.0 << 130.0 << 60.0;
        QTest::newRow("textsize 1e300") << QByteArray("{'op':'textsize','size':1e300}") << 160.0 << 130.0 << 0.0;
        QTest::newRow("textsize missing") << QByteArray("{'op':'textsize'}") << 160.0 << 130.0 << 0.0;
        // Scale is capped at 4, giving 160 * 4 = 640 and 130 * 4 = 520. Letters scale from the
        // implied 16 to 64 and are then held at 60.
        QTest::newRow("scale 10 uses 4") << QByteArray("{'op':'resize','scale':10}") << 640.0 << 520.0 << 60.0;
        // Letters would shrink to 8 and are raised to 10, while the box itself follows the scale
        // exactly.
        QTest::newRow("scale half") << QByteArray("{'op':'resize','scale':0.5}") << 80.0 << 65.0 << 10.0;
        QTest::newRow("scale 0 keeps only w and h") << QByteArray("{'op':'resize','scale':0,'w':300,'h':200}") << 300.0 << 200.0 << 0.0;
        QTest::newRow("scale -1") << QByteArray("{'op':'resize','scale':-1,'w':300}") << 300.0 << 130.0 << 0.0;
        // The string forms differ by key: scale accepts real numbers only, whereas h below is read
        // from the string '5000' and then held at 1600.
        QTest::newRow("scale as string ignored") << QByteArray("{'op':'resize','scale':'2'}") << 160.0 << 130.0 << 0.0;
        QTest::newRow("w 10 gives 60") << QByteArray("{'op':'resize','w':10}") << 60.0 << 130.0 << 0.0;
        QTest::newRow("h huge") << QByteArray("{'op':'resize','h':'5000'}") << 160.0 << 1600.0 << 0.0;
        QTest::newRow("w 1e300 no number") << QByteArray("{'op':'resize','w':1e300,'h':-1e300}") << 160.0 << 130.0 << 0.0;
        // The scale is applied first, giving 320 x 260 with letters of 32. The explicit w then
        // replaces the width alone, so the height and the letter size keep their scaled values.
        QTest::newRow("w overrides scale") << QByteArray("{'op':'resize','scale':2,'w':100}") << 100.0 << 260.0 << 32.0;
        // An item listed twice is resized twice: 160 to 320 to 640, with letters going 16, 32, 64
        // and then held at 60. The cap of 4 applies to each step, not to a batch total.
        QTest::newRow("scale twice") << QByteArray("{'op':'resize','scale':2,'i':[1,1]}") << 640.0 << 520.0 << 60.0;
    }
    void numbersAreClamped()
    {
        QFETCH(QByteArray, op);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, fs);
        Board board;
        board.items << noteItem(QStringLiteral("x"));
        fx->start(board);
        QByteArray json = op;
        if (!json.contains("'i'"))
            json.insert(json.size() - 1, ",'i':1");
        BoardOps::applyOps(fx->state(), opsOf(("[" + json + "]").constData()), idsOf(board), 800, {});
        const BoardItem &item = fx->state().board().items[0];
        QCOMPARE(item.w, w);
        QCOMPARE(item.h, h);
        QCOMPARE(item.fs.value_or(0), fs);
    }

    // Shows how a colour is routed by item kind, and how the ink follows the paper so that letters
    // stay readable. The op column holds just the keys of the operation; the test wraps them with
    // the name and the target.
    void colours_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tcBefore"); // "-" absent
        QTest::addColumn<QByteArray>("op");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("tc");
        const int note = int(BoardItem::Kind::Note), text = int(BoardItem::Kind::Text);
        const int shape = int(BoardItem::Kind::Shape), image = int(BoardItem::Kind::Image);
        const QString dash = QStringLiteral("-");
        // FF0000 counts as dark paper, so light ink is set. A leading hash is dropped and the
        // stored form is upper case.
        QTest::newRow("hash and lower case") << note << dash << QByteArray("'color':'#ff0000'")
                                             << QStringLiteral("FF0000") << QStringLiteral("F3F0E6");
        QTest::newRow("name skipped") << note << dash << QByteArray("'color':'red'") << QStringLiteral("F5C84C") << dash;
        QTest::newRow("short skipped") << note << dash << QByteArray("'color':'FF00'") << QStringLiteral("F5C84C") << dash;
        QTest::newRow("dark paper light ink") << note << dash << QByteArray("'color':'1E1E1E'")
                                              << QStringLiteral("1E1E1E") << QStringLiteral("F3F0E6");
        // 9A9A9A counts as light paper. Light ink on it would be hard to read, so the stored ink
        // is removed and the default applies again; dark ink, as in the next row, is kept.
        QTest::newRow("light ink removed") << note << QStringLiteral("F3F0E6") << QByteArray("'color':'9A9A9A'")
                                           << QStringLiteral("9A9A9A") << dash;
        QTest::newRow("dark ink stays") << note << QStringLiteral("1E1E1E") << QByteArray("'color':'9A9A9A'")
                                        << QStringLiteral("9A9A9A") << QStringLiteral("1E1E1E");
        // The old ink cannot be parsed as a colour and is handled like light ink, so it goes
        // instead of lingering on the item.
        QTest::newRow("unreadable ink counts as white") << note << QStringLiteral("zz") << QByteArray("'color':'9A9A9A'")
                                                        << QStringLiteral("9A9A9A") << dash;
        QTest::newRow("ink given") << note << dash << QByteArray("'color':'1E1E1E','text':'#abcdef'")
                                   << QStringLiteral("1E1E1E") << QStringLiteral("ABCDEF");
        QTest::newRow("text item ink") << text << dash << QByteArray("'color':'123456'")
                                       << QStringLiteral("F5C84C") << QStringLiteral("123456");
        // 123456 is dark, and on a note it would bring light ink. A shape has no letters, so tc
        // stays absent.
        QTest::newRow("shape outline") << shape << dash << QByteArray("'color':'123456'")
                                       << QStringLiteral("123456") << dash;
        QTest::newRow("image unchanged") << image << dash << QByteArray("'color':'123456'")
                                         << QStringLiteral("F5C84C") << dash;
    }
    void colours()
    {
        QFETCH(int, kind);
        QFETCH(QString, tcBefore);
        QFETCH(QByteArray, op);
        QFETCH(QString, color);
        QFETCH(QString, tc);
        Board board;
        board.items << noteItem(QStringLiteral("x"), 10, 10, 160, 130, BoardItem::Kind(kind));
        // The dash marks an absent value and must not be stored, since tc would then hold a string
        // that is not a colour.
        if (tcBefore != u"-")
            board.items[0].tc = tcBefore;
        fx->start(board);
        const QByteArray json = "[{'op':'color','i':1," + op + "}]";
        BoardOps::applyOps(fx->state(), opsOf(json.constData()), idsOf(board), 800, {});
        const BoardItem &item = fx->state().board().items[0];
        QCOMPARE(item.color, color);
        QCOMPARE(item.tc.value_or(QStringLiteral("-")), tc);
    }

    // Each row gives a note's text before and after one operation. Without 'words' or 'part', bold
    // and highlight act on the title, which is the first line that is not blank, and list markers
    // stay outside the added marks.
    void textEdits_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QByteArray>("op");
        QTest::addColumn<QString>("after");
        const QString todo = QStringLiteral("☐ buy milk\nbread");
        QTest::newRow("highlight title") << todo << QByteArray("{'op':'highlight'}")
                                         << QStringLiteral("☐ ==buy milk==\nbread");
        QTest::newRow("highlight all") << todo << QByteArray("{'op':'highlight','part':'ALL'}")
                                       << QStringLiteral("☐ ==buy milk==\n==bread==");
        QTest::newRow("highlight again is stable") << QStringLiteral("☐ ==buy milk==")
                                                   << QByteArray("{'op':'highlight'}") << QStringLiteral("☐ ==buy milk==");
        // The blank lines survive, but the space before "1." is dropped when the line is rebuilt.
        // The check operation further down keeps its indent instead.
        QTest::newRow("title skips blank lines") << QStringLiteral("\n  \n 1. first\nsecond")
                                                 << QByteArray("{'op':'bold'}") << QStringLiteral("\n  \n1. **first**\nsecond");
        // The words are trimmed and matched without regard to case, and the text keeps its own
        // spelling, MILK. When the words are not found the note stays as it was; there is no
        // fallback to the title.
        QTest::newRow("bold words") << QStringLiteral("Buy MILK now") << QByteArray("{'op':'bold','words':' milk '}")
                                    << QStringLiteral("Buy **MILK** now");
        QTest::newRow("bold missing words") << QStringLiteral("Buy MILK now")
                                            << QByteArray("{'op':'bold','words':'eggs'}") << QStringLiteral("Buy MILK now");
        // A list under 'words' is not read by bold, so the operation behaves as if the key were
        // absent and marks the title. The check operation does accept a list.
        QTest::newRow("words as list ignored") << QStringLiteral("a\nb") << QByteArray("{'op':'bold','words':['b']}")
                                               << QStringLiteral("**a**\nb");
        QTest::newRow("plain bold") << QStringLiteral("**a** ==b==") << QByteArray("{'op':'plain','mark':'bold'}")
                                    << QStringLiteral("a ==b==");
        QTest::newRow("plain highlight") << QStringLiteral("**a** ==b==") << QByteArray("{'op':'plain','mark':'highlight'}")
                                         << QStringLiteral("**a** b");
        QTest::newRow("plain all") << QStringLiteral("**a** ==b==") << QByteArray("{'op':'plain'}") << QStringLiteral("a b");
        const QString list = QStringLiteral("☐ milk\n  ☐ eggs\nnot a task\n☑ bread");
        QTest::newRow("check words") << list << QByteArray("{'op':'check','words':'MILK'}")
                                     << QStringLiteral("☑ milk\n  ☐ eggs\nnot a task\n☑ bread");
        QTest::newRow("check line 2 keeps indent") << list << QByteArray("{'op':'check','lines':[2]}")
                                                   << QStringLiteral("☐ milk\n  ☑ eggs\nnot a task\n☑ bread");
        // A bare number is not a list, so it sets no filter and every task is ticked. The empty
        // list in the next row is a filter that matches nothing.
        QTest::newRow("lines as number is no filter") << list << QByteArray("{'op':'check','lines':2}")
                                                      << QStringLiteral("☑ milk\n  ☑ eggs\nnot a task\n☑ bread");
        QTest::newRow("empty lines changes none") << list << QByteArray("{'op':'check','lines':[]}") << list;
        // The numbers in 'lines' count task lines only. "not a task" is passed over, so 3 means
        // the bread line, which is the fourth line of the text.
        QTest::newRow("untick") << list << QByteArray("{'op':'check','done':false,'lines':[3]}")
                                << QStringLiteral("☐ milk\n  ☐ eggs\nnot a task\n☐ bread");
        // Matching ignores accents as well as case, so cafe finds Café. The entry 3 is not a
        // string and is skipped.
        QTest::newRow("check words with accents") << QStringLiteral("☐ Café") << QByteArray("{'op':'check','words':['cafe', 3]}")
                                                  << QStringLiteral("☑ Café");
        QTest::newRow("edit") << QStringLiteral("old") << QByteArray("{'op':'edit','text':' new⏎line '}")
                              << QStringLiteral("new\nline");
        // Blank text empties the note here, whereas an add with blank text is ignored. Text that
        // is not a string, such as null in the next row, leaves the note unchanged.
        QTest::newRow("edit to empty") << QStringLiteral("old") << QByteArray("{'op':'edit','text':'  '}") << QString();
        QTest::newRow("edit needs text") << QStringLiteral("old") << QByteArray("{'op':'edit','text':null}")
                                         << QStringLiteral("old");
    }
    void textEdits()
    {
        QFETCH(QString, before);
        QFETCH(QByteArray, op);
        QFETCH(QString, after);
        Board board;
        board.items << noteItem(before);
        fx->start(board);
        QByteArray json = op;
        json.insert(json.size() - 1, ",'i':1");
        BoardOps::applyOps(fx->state(), opsOf(("[" + json + "]").constData()), idsOf(board), 800, {});
        QCOMPARE(fx->state().board().items[0].text, after);
    }

    // Unknown fonts and colour names are skipped and known values are stored in lower case. Item 2
    // is first aligned right and then given an align without a value, which clears the setting.
    void styleOps()
    {
        Board board = fiveNotes();
        board.items[4].kind = BoardItem::Kind::Shape;
        fx->start(board);
        BoardOps::applyOps(fx->state(), opsOf("["
            "{'op':'font','i':1,'font':'CLASSIC'},{'op':'font','i':2,'font':'comic'},"
            "{'op':'align','i':1,'align':'Center'},{'op':'align','i':2,'align':'right'},{'op':'align','i':2},"
            "{'op':'align','i':3,'align':'right'},{'op':'textcolor','i':[3,5],'color':'#00ff00'},"
            "{'op':'textcolor','i':4,'color':'green'}]"),
                           idsOf(board), 800, {});
        const Board &b = fx->state().board();
        QCOMPARE(b.items[0].font, std::optional<QString>(QStringLiteral("classic")));
        QVERIFY(!b.items[1].font);
        QCOMPARE(b.items[0].align, std::optional<QString>(QStringLiteral("center")));
        QVERIFY(!b.items[1].align);
        QCOMPARE(b.items[2].align, std::optional<QString>(QStringLiteral("right")));
        QCOMPARE(b.items[2].tc, std::optional<QString>(QStringLiteral("00FF00")));
        QVERIFY(!b.items[3].tc);
        QVERIFY(!b.items[4].tc); // a shape has no letters
    }

    // Heights here may exceed the 1600 that a resize allows: the first note keeps its 3000,
    // because an edit raises the height to what the text needs and leaves a taller item alone.
    void editGrowsButNeverShrinks()
    {
        Board board;
        board.items << noteItem(QStringLiteral("short"), 10, 10, 160, 3000) << noteItem(QStringLiteral("short"), 10, 400, 160, 70);
        fx->start(board);
        const QString longText = QStringLiteral("many words ").repeated(40);
        const QByteArray json = "[{'op':'edit','i':[1,2],'text':'" + longText.toUtf8() + "'}]";
        BoardOps::applyOps(fx->state(), opsOf(json.constData()), idsOf(board), 800, {});
        const Board &b = fx->state().board();
        QCOMPARE(b.items[0].h, 3000.0);
        QVERIFY(b.items[1].h > 200);
        // Measured from the stored text and not from longText, whose trailing space an edit trims.
        // Script and 16 stand for the font and size of a note that has set neither.
        QCOMPARE(b.items[1].h, BoardOps::neededHeight(b.items[1].text, 160, BoardItem::Kind::Note, FontChoice::Script, 16));
    }

    // The rows depend on the fixture's clock: "past time" must lie before it, and "friday" must
    // mean the Friday given in the expected value. Where the text holds no usable future time, the
    // old reminder stays.
    void reminders_data()
    {
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("remind"); // ISO local; empty: absent; "same": unchanged
        QTest::addColumn<bool>("visit");
        QTest::newRow("next visit") << QByteArray("'at':'Next VISIT'") << QString() << QString() << true;
        QTest::newRow("null clears") << QByteArray("'at':null") << QString() << QString() << false;
        // The key 'x' is a filler that keeps the operation well formed when 'at' is left out. A
        // missing 'at' clears the reminder just as null does.
        QTest::newRow("absent clears") << QByteArray("'x':1") << QString() << QString() << false;
        QTest::newRow("past time") << QByteArray("'at':'2026-03-01 10:00'") << QString() << QStringLiteral("same") << false;
        QTest::newRow("exact time") << QByteArray("'at':'2026-03-06 17:00 please'") << QString()
                                    << QStringLiteral("2026-03-06T17:00:00") << false;
        QTest::newRow("phrase") << QByteArray("'at':'friday 5 pm'") << QString()
                                << QStringLiteral("2026-03-06T17:00:00") << false;
        // The day in the user's own request wins over the one in the operation: 'at' says
        // Thursday, the request says Friday, and the reminder lands on Friday at 17:00.
        QTest::newRow("request names the day") << QByteArray("'at':'2026-03-05 17:00'")
                                               << QStringLiteral("remind me friday at 5")
                                               << QStringLiteral("2026-03-06T17:00:00") << false;
        QTest::newRow("no day in phrase") << QByteArray("'at':'17:00'") << QString() << QStringLiteral("same") << false;
    }
    void reminders()
    {
        QFETCH(QByteArray, at);
        QFETCH(QString, request);
        QFETCH(QString, remind);
        QFETCH(bool, visit);
        Board board;
        board.items << noteItem(QStringLiteral("x"));
        // Both fields start out set, so the rows can tell a cleared reminder from one that was
        // left alone.
        board.items[0].remind = 12345;
        board.items[0].remindVisit = true;
        fx->start(board);
        const QByteArray json = "[{'op':'remind','i':1," + at + "}]";
        BoardOps::applyOps(fx->state(), opsOf(json.constData()), idsOf(board), 800, request);
        const BoardItem &item = fx->state().board().items[0];
        if (remind == u"same") {
            QCOMPARE(item.remind, board.items[0].remind);
            QCOMPARE(item.remindVisit, board.items[0].remindVisit);
            return;
        }
        if (remind.isEmpty())
            QVERIFY(!item.remind);
        else
            QCOMPARE(item.remind, std::optional<Date>(dateFromDateTime(QDateTime::fromString(remind, Qt::ISODate))));
        QCOMPARE(item.remindVisit.value_or(false), visit);
        // Not being a visit reminder has to be stored as absent. A stored false would pass the
        // value_or check above but fail here.
        if (!visit)
            QVERIFY(!item.remindVisit);
    }

    void followUpAndMove()
    {
        const Board board = fiveNotes();
        fx->start(board);
        // A later follow-up replaces an earlier one, and the name comes back in lower case. The
        // unknown name and the number after it are skipped without clearing it, and none of the
        // four touches the board.
        auto r = BoardOps::applyOps(fx->state(), opsOf("[{'op':'organize'},{'op':'VISUAL'},{'op':'bogus'},{'op':5}]"),
                                    idsOf(board), 800, {});
        QCOMPARE(r.followUp, std::optional<QString>(QStringLiteral("visual")));
        QCOMPARE(fx->state().board(), board);

        // The ids from the start board still fit, because the first batch changed nothing.
        r = BoardOps::applyOps(fx->state(), opsOf("[{'op':'move','i':[5],'to':'LEFT'}]"), idsOf(board), 800, {});
        QVERIFY(!r.followUp);
        const Board &b = fx->state().board();
        QCOMPARE(QPointF(b.items[4].x, b.items[4].y), QPointF(10, 10));
        // The moved note takes the top left corner, and the others are pushed right by its width
        // of 160 plus a gap of 18, which puts the first note at x 188.
        QCOMPARE(b.items[0].x, 10 + 160 + 18.0);
    }

    // Mixes six kinds of change in one batch, so a kind that wrote to the state by itself would
    // show up as an extra signal or an extra undo step.
    void oneUndoStepAndOneAssignment()
    {
        const Board board = fiveNotes();
        fx->start(board);
        const int undoBefore = fx->state().undoCount();
        QSignalSpy changes(&fx->state(), &AppState::boardChanged);
        BoardOps::applyOps(fx->state(), opsOf("[{'op':'add','text':'new'},{'op':'delete','i':2},"
            "{'op':'bold','i':1},{'op':'arrange','layout':'grid'},{'op':'resize','i':3,'scale':2},"
            "{'op':'remind','i':4,'at':'tomorrow 10:00'}]"),
                           idsOf(board), 900, QStringLiteral("tidy up"));
        QCOMPARE(changes.size(), 1);
        // A copy and not a reference, since the undo and redo below change the state's board.
        const Board after = fx->state().board();
        QVERIFY(after != board);
        fx->state().undo();
        QCOMPARE(fx->state().board(), board);
        // One undo brings back both the old board and the old count, which shows that the batch
        // added exactly one step.
        QCOMPARE(fx->state().undoCount(), undoBefore);
        fx->state().redo();
        QCOMPARE(fx->state().board(), after);
    }

    // The limits cover the number of operations, the items created and the items targeted.
    // Operations with unknown names count towards the first one as well, although they would
    // change nothing.
    void floodsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("refused");
        const auto repeat = [](const QByteArray &op, int n) {
            QByteArrayList ops;
            for (int k = 0; k < n; ++k)
                ops << op;
            return "[" + ops.join(',') + "]";
        };
        QTest::newRow("200 ops") << repeat("{'op':'bold','i':1}", 200) << false;
        QTest::newRow("201 ops") << repeat("{'op':'bold','i':1}", 201) << true;
        QTest::newRow("201 unknown ops") << repeat("{'op':'nothing'}", 201) << true;
        // 25 operations with 20 targets each create exactly 500 items, which is accepted. The five
        // notes already on the board do not count. In the next row 24 * 21 = 504 is refused.
        QTest::newRow("500 copies") << repeat("{'op':'duplicate','i':[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}", 25)
                                    << false;
        QTest::newRow("duplicates past 500") << repeat("{'op':'duplicate','i':[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}", 24)
                                             << true;
        QByteArray targets = "[{'op':'bold','i':[";
        for (int k = 0; k < 10001; ++k)
            targets += k ? ",1" : "1";
        targets += "]}]";
        QTest::newRow("10,001 targets") << targets << true;
        // 200 operations on five notes make 1000 targets, so a batch at the operation limit still
        // passes when it spreads over the whole board.
        QTest::newRow("targets over many ops") << repeat("{'op':'bold','i':'all'}", 200) << false;
    }
    void floodsAreRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, refused);
        const Board board = fiveNotes();
        fx->start(board);
        QSignalSpy changes(&fx->state(), &AppState::boardChanged);
        const int undoBefore = fx->state().undoCount();
        const auto r = BoardOps::applyOps(fx->state(), opsOf(json.constData()), idsOf(board), 800, {});
        QCOMPARE(r.refused, refused);
        // A refusal covers the whole batch. In the 504 copies row the first 23 operations would
        // fit with 483 copies, yet not even those may reach the board, the undo history or the
        // signal.
        if (refused) {
            QCOMPARE(changes.size(), 0);
            QCOMPARE(fx->state().board(), board);
            QCOMPARE(fx->state().undoCount(), undoBefore);
        } else {
            QCOMPARE(changes.size(), 1);
        }
    }

    // Adds and copies share one limit. 199 + 302 = 501 new items are refused although neither
    // group is over 500 by itself.
    void manyAddsPastTheLimit()
    {
        fx->start(Board{});
        QByteArrayList ops;
        for (int k = 0; k < 200; ++k)
            ops << "{'op':'add','text':'x'}";
        // 200 adds fit; 199 adds and 302 copies do not.
        auto r = BoardOps::applyOps(fx->state(), opsOf(("[" + ops.join(',') + "]").constData()), {}, 800, {});
        QVERIFY(!r.refused);
        QCOMPARE(fx->state().board().items.size(), 200);
        const Board before = fx->state().board();
        QByteArray copies = "{'op':'duplicate','i':[";
        for (int k = 0; k < 302; ++k)
            copies += k ? ",1" : "1";
        copies += "]}";
        // The duplicate takes the place of the last add, which keeps the batch at 200 operations.
        // The refusal can then come only from the number of new items, not from the operation
        // limit.
        ops.removeLast();
        ops << copies;
        r = BoardOps::applyOps(fx->state(), opsOf(("[" + ops.join(',') + "]").constData()), idsOf(before), 800, {});
        QVERIFY(r.refused);
        QCOMPARE(fx->state().board(), before);
    }

private:
    // Set between init and cleanup and null otherwise, so it can be used inside test bodies but
    // not in the _data slots, which Qt Test runs before init.
    std::unique_ptr<OpsFixture> fx;
};

// QTEST_MAIN supplies main and the application object. Because the Q_OBJECT class is defined in a
// .cpp, the moc output has to be included here, after the class definition, or the build lacks its
// meta-object code.
QTEST_MAIN(TestBoardOps)
#include "tst_board_ops.moc"
