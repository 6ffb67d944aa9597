// The style bar's actions over the central state and the board window state: colours and their
// targets, deleting the multi-selection, font, size and block, alignment, reminders, the
// settings wheel, zoom steps, and the colour wheel's arithmetic.
#include "model/AppStateFixture.h"
#include "model/BoardUI.h"
#include "model/Date.h"
#include "style/ColorWheelPicker.h"
#include "style/StyleActions.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace corkle;
using namespace corkle::test;

namespace {

using Kind = BoardItem::Kind;

// The starting colour 111111 differs from the colours the tests pick and from BoardUI's starting
// F5C84C, so an item that no action touched can be told apart.
BoardItem item(Kind kind, const QString &text = {})
{
    BoardItem i = noteItem(text, 10, 10, 160, 130, kind);
    i.color = QStringLiteral("111111");
    return i;
}

const BoardItem &at(const AppState &s, qsizetype i) { return s.board().items[i]; }

// Members are built in declaration order: the state and the window state come before `actions`,
// which is constructed from both. `s` is only a shorthand and is bound after `actions`, so the
// initializer of `actions` has to go through `f.state()` instead.
struct Fixture
{
    StateFixture f;
    BoardUI ui;
    StyleActions actions{f.state(), ui};
    AppState &s = f.state();
    // Items are appended in the order of `kinds`, so the index a test uses is the position in its
    // braces: in {Note, Shape} the shape is 1.
    Fixture(std::initializer_list<Kind> kinds)
    {
        Board b;
        for (Kind k : kinds)
            b.items.append(item(k, QStringLiteral("line")));
        s.setBoard(b);
    }
    // Looks the id up in the board as it is now, so after a deletion the same index can name
    // another item. The index must be on the board.
    QUuid id(qsizetype i) const { return s.board().items[i].id; }
    // Replaces the multi-selection with the items at these indexes. A QSet keeps no order, so a
    // result in board order has to get that order from the board.
    void multi(std::initializer_list<qsizetype> indexes)
    {
        QSet<QUuid> ids;
        for (qsizetype i : indexes)
            ids.insert(id(i));
        ui.setMulti(ids);
    }
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in `_data` fills the table
// for the slot of the same name, which then runs once per row. The tests build their own state, so
// no row depends on an earlier one.
class TestStyleActions : public QObject
{
    Q_OBJECT
private slots:
    void pickColor_data();
    void pickColor();
    void activeSwatch();
    void multiSelectionTargets();
    void deleteMultiWhileEditing();
    void sizes_data();
    void sizes();
    void shownSize();
    void blocks_data();
    void blocks();
    void alignment();
    void multiActionsWriteOnce();
    void reminders();
    void setMoment();
    void zoom_data();
    void zoom();
    void wheelMaths();
};

// The board is note, shape, image, file, text. `select` picks the single item, `multi` the
// multi-selection; `coloured` the items whose colour becomes the picked one; `tc` whether
// item 0's text colour is set; `uiColor` whether BoardUI.color follows.
void TestStyleActions::pickColor_data()
{
    QTest::addColumn<int>("select");
    QTest::addColumn<QList<int>>("multi");
    QTest::addColumn<bool>("textTarget");
    QTest::addColumn<QList<int>>("coloured");
    QTest::addColumn<bool>("tc");
    QTest::addColumn<bool>("uiColor");

    // With no target on the board the pick still lands in BoardUI.color.
    QTest::newRow("nothing selected") << -1 << QList<int>{} << false << QList<int>{} << false << true;
    QTest::newRow("note, paper") << 0 << QList<int>{} << false << QList<int>{0} << false << true;
    // The text target writes only the note's `tc`: the paper colour and BoardUI.color both keep
    // their old values.
    QTest::newRow("note, text only") << 0 << QList<int>{} << true << QList<int>{} << true << false;
    // The text target of the selected note wins over the multi-selection: items 1 and 2 are in the
    // group but keep 111111.
    QTest::newRow("note, text only, with a multi-selection")
        << 0 << QList<int>{0, 1, 2} << true << QList<int>{} << true << false;
    // An image takes no colour, so the pick goes to BoardUI.color alone.
    QTest::newRow("lone image") << 2 << QList<int>{} << false << QList<int>{} << false << true;
    QTest::newRow("lone shape") << 1 << QList<int>{} << false << QList<int>{1} << false << true;
    // A file takes the colour when it is the single selection, unlike in the last row, where the
    // same file is part of a group and is passed over.
    QTest::newRow("lone file") << 3 << QList<int>{} << false << QList<int>{3} << false << true;
    // A shape has no separate text colour, so the pick falls back to the shape's own colour and
    // BoardUI.color follows.
    QTest::newRow("text target on a shape") << 1 << QList<int>{} << true << QList<int>{1} << false << true;
    QTest::newRow("note, shape, image, file")
        << -1 << QList<int>{0, 1, 2, 3} << false << QList<int>{0, 1} << false << true;
}

void TestStyleActions::pickColor()
{
    QFETCH(int, select);
    QFETCH(QList<int>, multi);
    QFETCH(bool, textTarget);
    QFETCH(QList<int>, coloured);
    QFETCH(bool, tc);
    QFETCH(bool, uiColor);

    // The order here fixes what the indexes in the rows mean: 0 note, 1 shape, 2 image, 3 file, 4
    // text.
    Fixture x{Kind::Note, Kind::Shape, Kind::Image, Kind::File, Kind::Text};
    if (select >= 0)
        x.ui.setSelected(x.id(select));
    QSet<QUuid> ids;
    for (int i : multi)
        ids.insert(x.id(i));
    x.ui.setMulti(ids);
    x.ui.setColorTarget(textTarget ? ColorTarget::Text : ColorTarget::Note);
    const QString hex = QStringLiteral("9CD3F5");
    x.actions.pickColor(hex);

    // Goes through all five items, so a colour that spills over to an item outside `coloured`
    // fails as well as one that is missing.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(at(x.s, i).color, coloured.contains(i) ? hex : QStringLiteral("111111"));
    QCOMPARE(at(x.s, 0).tc, tc ? std::optional<QString>(hex) : std::nullopt);
    // F5C84C is what BoardUI starts with; seeing it here means the pick left that colour alone.
    QCOMPARE(x.ui.color(), uiColor ? hex : QStringLiteral("F5C84C"));
}

void TestStyleActions::activeSwatch()
{
    Fixture x{Kind::Note, Kind::Shape};
    QCOMPARE(x.actions.activeHex(), QStringLiteral("F5C84C"));
    QVERIFY(isPaletteColor(x.actions.activeHex()));
    x.ui.setSelected(x.id(0));
    x.ui.setColorTarget(ColorTarget::Text);
    QCOMPARE(x.actions.activeHex(), QStringLiteral("1E2A27")); // automatic ink: the custom swatch
    QVERIFY(!isPaletteColor(x.actions.activeHex()));
    // Once the note has a text colour of its own, that replaces the automatic ink as the active
    // colour.
    x.s.updateBoard([](Board &b) { b.items[0].tc = QStringLiteral("F7A8C4"); });
    QCOMPARE(x.actions.activeHex(), QStringLiteral("F7A8C4"));
    // The text target means nothing for a shape.
    x.ui.setSelected(x.id(1));
    // The shape itself is stored as 111111, so getting f5c84c back shows that the active colour
    // comes from BoardUI here and not from the item.
    x.ui.setColor(QStringLiteral("f5c84c"));
    QCOMPARE(x.actions.activeHex(), QStringLiteral("f5c84c"));
    QVERIFY(!isPaletteColor(QStringLiteral("f5c84c"))); // a stored colour in lower case is custom
}

void TestStyleActions::multiSelectionTargets()
{
    Fixture x{Kind::Shape, Kind::Note, Kind::Image, Kind::File, Kind::Text};
    x.multi({0, 1, 2, 3});
    QCOMPARE(x.actions.fontTargets(), QList<QUuid>{x.id(1)}); // "4 selected": the note alone
    x.multi({1, 4});
    // The ids went through an unordered set, so this order can only come from walking the board.
    QCOMPARE(x.actions.fontTargets(), (QList<QUuid>{x.id(1), x.id(4)})); // board order
    QCOMPARE(StyleActions::fontTitle(1), QStringLiteral("FONT"));
    QCOMPARE(StyleActions::fontTitle(3), QStringLiteral("FONT · 3 ITEMS"));
    // A shape and an image carry no text, so a group of them has no font targets at all.
    x.multi({0, 2});
    QVERIFY(x.actions.fontTargets().isEmpty());
    // One id in the multi-selection with a selected text item: the single item.
    x.multi({0});
    x.ui.setSelected(x.id(4));
    QCOMPARE(x.actions.fontTargets(), QList<QUuid>{x.id(4)});
}

void TestStyleActions::deleteMultiWhileEditing()
{
    Fixture x{Kind::Note, Kind::Note, Kind::Shape, Kind::Text};
    // A short delay keeps the wait for the pending save below brief.
    x.s.setSaveDelay(10);
    // Commits the starting board first, so that the undo at the end has this state to return to.
    x.s.commit();
    const Board before = x.s.board();
    x.multi({0, 1, 2});
    // The item being edited is itself in the group, the case where editing must end before its
    // item disappears.
    x.ui.setSelected(x.id(1));
    x.ui.setEditing(x.id(1));
    QStringList order;
    // The three handlers write to one list, so the comparison below checks the order of the
    // signals and also that each came exactly once.
    connect(&x.ui, &BoardUI::editingChanged, [&] { order << "editing"; });
    connect(&x.ui, &BoardUI::multiChanged, [&] { order << "multi"; });
    connect(&x.s, &AppState::boardChanged, [&] { order << "board"; });
    int released = 0;
    x.actions.clearFirstResponder = [&] { ++released; };
    x.actions.deleteMulti();
    // Editing ends while the item still exists, then the group is cleared, and only then does the
    // board lose its items. Listeners to the board change therefore find no selection that points
    // at a deleted item.
    QCOMPARE(order, (QStringList{"editing", "multi", "board"}));
    QCOMPARE(released, 1);
    QVERIFY(x.ui.selected().isNull() && x.ui.editing().isNull() && x.ui.multi().isEmpty());
    QCOMPARE(x.s.board().items.size(), 1);
    // Lets the delayed save finish before undoing.
    QTRY_VERIFY(!x.s.savePending());
    x.s.undo(); // one step restores all three
    QCOMPARE(x.s.board(), before);
}

// A step is 2 points, and each direction checks only its own limit: going down stops at 8, going
// up stops at 96. Unset sizes start from 16 for a note and 18 for a text item.
void TestStyleActions::sizes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("fs"); // NaN: unset
    QTest::addColumn<double>("smaller");
    QTest::addColumn<double>("bigger");
    const double unset = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("note unset") << int(Kind::Note) << unset << 14.0 << 18.0;
    QTest::newRow("text unset") << int(Kind::Text) << unset << 16.0 << 20.0;
    // 9 − 2 = 7 is raised to 8, while 9 + 2 = 11 is in range.
    QTest::newRow("9") << int(Kind::Note) << 9.0 << 8.0 << 11.0;
    QTest::newRow("8 stays") << int(Kind::Note) << 8.0 << 8.0 << 10.0;
    // Below the range already: 5 − 2 = 3 becomes 8, but 5 + 2 = 7 stays 7, since a step up does
    // not apply the lower limit.
    QTest::newRow("5") << int(Kind::Note) << 5.0 << 8.0 << 7.0;
    QTest::newRow("95") << int(Kind::Note) << 95.0 << 93.0 << 96.0;
    // Above the range: 120 − 2 = 118 is kept although it exceeds 96, while 120 + 2 = 122 is cut to
    // 96.
    QTest::newRow("120") << int(Kind::Note) << 120.0 << 118.0 << 96.0;
    QTest::newRow("15.5") << int(Kind::Note) << 15.5 << 13.5 << 17.5;
    QTest::newRow("infinite counts as unset") << int(Kind::Text) << std::numeric_limits<double>::infinity() << 16.0 << 20.0;
}

void TestStyleActions::sizes()
{
    QFETCH(int, kind);
    QFETCH(double, fs);
    QFETCH(double, smaller);
    QFETCH(double, bigger);
    // Two equal items, one for each direction, so the second step does not start from the result
    // of the first.
    Fixture x{Kind(kind), Kind(kind)};
    x.s.updateBoard([&](Board &b) {
        for (BoardItem &i : b.items)
            i.fs = std::isnan(fs) ? std::nullopt : std::optional<double>(fs);
    });
    // Created after the sizes are set up, so it counts only the two steps.
    QSignalSpy published(&x.s, &AppState::boardChanged);
    x.actions.stepSize({x.id(0)}, -1);
    x.actions.stepSize({x.id(1), QUuid::createUuid()}, +1); // an id no longer on the board is skipped
    QCOMPARE(published.count(), 2); // "8 stays" is written again
    QCOMPARE(at(x.s, 0).fs, std::optional<double>(smaller));
    QCOMPARE(at(x.s, 1).fs, std::optional<double>(bigger));
}

void TestStyleActions::shownSize()
{
    BoardItem i = item(Kind::Note);
    QCOMPARE(StyleActions::shownSize(i), 16);
    i.kind = Kind::Text;
    QCOMPARE(StyleActions::shownSize(i), 18);
    i.fs = 15.5;
    // The fraction is cut off, not rounded: 15.5 shows as 15.
    QCOMPARE(StyleActions::shownSize(i), 15);
    // Converting a double outside the range of int is undefined in C++, so the value has to be
    // limited before the conversion.
    i.fs = 1e300;
    QCOMPARE(StyleActions::shownSize(i), std::numeric_limits<int>::max());
    i.fs = -1e300;
    QCOMPARE(StyleActions::shownSize(i), std::numeric_limits<int>::min());
    // NaN counts as unset, and the item is a text by now, hence 18 and not 16.
    i.fs = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(StyleActions::shownSize(i), 18);
}

void TestStyleActions::blocks_data()
{
    QTest::addColumn<QString>("block"); // stored block text ("" none)
    QTest::addColumn<int>("open");      // -1 none, 0 false, 1 true
    QTest::addColumn<double>("fh");     // 0: none
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("h");
    QTest::addColumn<QString>("newBlock");
    QTest::addColumn<int>("newOpen");
    // Leaving a collapsed toggle gives the item its full height back: `h` goes from 34 to the 180
    // kept in `fh`.
    QTest::newRow("collapsed toggle to plain") << "toggle" << 0 << 180.0 << int(BlockKind::Plain) << 180.0 << "" << -1;
    // Choosing toggle again on a collapsed toggle opens it, with the same return to full height.
    QTest::newRow("collapsed toggle to toggle") << "toggle" << 0 << 180.0 << int(BlockKind::Toggle) << 180.0 << "toggle" << 1;
    // With no `fh` there is no height to return to, so `h` stays 34.
    QTest::newRow("collapsed toggle without fh to callout") << "toggle" << 0 << 0.0 << int(BlockKind::Callout) << 34.0 << "callout" << -1;
    // An open toggle already has its real height in `h`, so the stored `fh` of 180 must not
    // replace it.
    QTest::newRow("open toggle keeps h") << "toggle" << 1 << 180.0 << int(BlockKind::Plain) << 34.0 << "" << -1;
    QTest::newRow("unknown block to callout") << "fancy" << -1 << 0.0 << int(BlockKind::Callout) << 34.0 << "callout" << -1;
}

void TestStyleActions::blocks()
{
    QFETCH(QString, block);
    QFETCH(int, open);
    QFETCH(double, fh);
    QFETCH(int, kind);
    QFETCH(double, h);
    QFETCH(QString, newBlock);
    QFETCH(int, newOpen);
    BoardItem i = item(Kind::Note);
    i.h = 34;
    if (!block.isEmpty())
        i.block = block;
    // −1 leaves `open` unset, which is a different state from a stored false.
    if (open >= 0)
        i.open = open == 1;
    if (fh > 0)
        i.fh = fh;
    StyleActions::applyBlock(i, BlockKind(kind));
    QCOMPARE(i.h, h);
    QCOMPARE(i.block.value_or(QString()), newBlock);
    QCOMPARE(i.open, newOpen < 0 ? std::nullopt : std::optional<bool>(newOpen == 1));
    QCOMPARE(i.fh, fh > 0 ? std::optional<double>(fh) : std::nullopt); // never touched
    // Turning an item without an icon into a callout supplies the default one.
    if (BlockKind(kind) == BlockKind::Callout)
        QCOMPARE(i.icon, std::optional<QString>(QStringLiteral("\U0001F4A1")));

    // An existing callout icon stays.
    i.icon = QStringLiteral("★");
    StyleActions::applyBlock(i, BlockKind::Callout);
    QCOMPARE(i.icon, std::optional<QString>(QStringLiteral("★")));
}

void TestStyleActions::alignment()
{
    Fixture x{Kind::Note, Kind::Text, Kind::Shape};
    QStringList icons;
    for (int step = 0; step < 4; ++step) {
        // The icon is read before each step, so the list shows none, center, right and none again;
        // the fourth step then leaves "center", checked below.
        icons << StyleActions::alignIcon(at(x.s, 0).align);
        x.actions.cycleAlign(at(x.s, 0));
    }
    QCOMPARE(icons, (QStringList{"text.alignleft", "text.aligncenter", "text.alignright", "text.alignleft"}));
    QCOMPARE(at(x.s, 0).align, std::optional<QString>(QStringLiteral("center")));
    // "justify" shows the left icon (highlighted: an alignment is set) and goes to none.
    x.s.updateBoard([](Board &b) { b.items[0].align = QStringLiteral("justify"); });
    QCOMPARE(StyleActions::alignIcon(at(x.s, 0).align), QStringLiteral("text.alignleft"));
    x.actions.cycleAlign(at(x.s, 0));
    QVERIFY(!at(x.s, 0).align);
    // A multi-selection gets the value after the given item's, whatever its own.
    x.s.updateBoard([](Board &b) { b.items[1].align = QStringLiteral("right"); });
    x.multi({0, 1, 2});
    // Item 0 has no alignment here, so everyone gets "center". Item 1 stood at "right" and would
    // have gone to none by its own cycle.
    x.actions.cycleAlign(at(x.s, 0));
    QCOMPARE(at(x.s, 0).align, std::optional<QString>(QStringLiteral("center")));
    QCOMPARE(at(x.s, 1).align, std::optional<QString>(QStringLiteral("center")));
    QVERIFY(!at(x.s, 2).align); // shapes are not text
}

// Several targets are one board write, one undo step.
void TestStyleActions::multiActionsWriteOnce()
{
    Fixture x{Kind::Note, Kind::Note, Kind::Text, Kind::Shape};
    x.s.setSaveDelay(10);
    x.s.commit();
    const Board before = x.s.board();
    x.multi({0, 1, 2, 3});
    const QList<QUuid> ids = x.actions.fontTargets();
    // The shape is in the group but is no font target; it still takes the colour, as checked
    // below.
    QCOMPARE(ids.size(), 3);
    QSignalSpy published(&x.s, &AppState::boardChanged);
    x.actions.pickColor(QStringLiteral("A7E3B5"));
    x.actions.stepSize(ids, +1);
    x.actions.setBlock(ids, BlockKind::Callout);
    x.actions.setFont(ids, FontChoice::Classic);
    x.actions.cycleAlign(at(x.s, 0));
    // Five actions over three or four items each give five signals: one per action, not one per
    // item.
    QCOMPARE(published.count(), 5);
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(at(x.s, i).font, std::optional<QString>(QStringLiteral("classic")));
        QCOMPARE(at(x.s, i).block, std::optional<QString>(QStringLiteral("callout")));
    }
    QCOMPARE(at(x.s, 3).color, QStringLiteral("A7E3B5"));
    QVERIFY(!at(x.s, 3).font);
    // All five writes were made before the delayed save ran, and the single undo below takes them
    // back together.
    QTRY_VERIFY(!x.s.savePending());
    x.s.undo();
    QCOMPARE(x.s.board(), before);
}

void TestStyleActions::reminders()
{
    Fixture x{Kind::Note};
    const QDateTime now = QDateTime::currentDateTime();
    // A frozen clock makes the expected times exact instead of a few milliseconds off.
    x.s.setClock([now] { return now; });
    int asked = 0;
    x.ui.onAskPermission = [&] { ++asked; };
    const QUuid id = x.id(0);

    x.ui.setShowRemind(true);
    // Also closes the popover by clearing its flag, and stores only a flag, since there is no time
    // to notify at.
    x.actions.remindNextVisit(id); // never asks
    QCOMPARE(at(x.s, 0).remindVisit, std::optional<bool>(true));
    QVERIFY(!x.ui.showRemind());
    QVERIFY(StyleActions::hasReminder(at(x.s, 0)));

    // A timed reminder and the next-visit flag exclude each other, so setting the time has to
    // reset `remindVisit`.
    x.actions.remindPreset(id, ReminderTime::Hour); // clears the visit
    QCOMPARE(asked, 1);
    QCOMPARE(at(x.s, 0).remind, std::optional<Date>(dateFromDateTime(now.addSecs(3600))));
    QVERIFY(!at(x.s, 0).remindVisit);

    x.ui.setRemindPick(now.addSecs(-3600)); // Set in the past: one minute from now
    x.actions.remindPicked(id);
    QCOMPARE(asked, 2);
    QCOMPARE(at(x.s, 0).remind, std::optional<Date>(dateFromDateTime(now.addSecs(60))));

    x.actions.removeReminder(id);
    // Removing a reminder needs no permission, so the count stays at 2.
    QCOMPARE(asked, 2);
    QVERIFY(!StyleActions::hasReminder(at(x.s, 0)));
    x.s.updateBoard([](Board &b) { b.items[0].remindVisit = false; });
    QVERIFY(!StyleActions::hasReminder(at(x.s, 0))); // a stored false counts as none

    QVERIFY(x.actions.offersNextVisit());
    // On Today's board the next-visit choice is not offered.
    x.s.toggleToday();
    QVERIFY(!x.actions.offersNextVisit());
}

void TestStyleActions::setMoment()
{
    // UTC has no daylight-saving jumps, so the added seconds are plain arithmetic whatever zone
    // the test runs in.
    const QDateTime now(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC);
    QCOMPARE(StyleActions::setMoment(now.addSecs(3600), now), now.addSecs(3600));
    // Exactly one minute ahead is the earliest moment kept as it is; 30 seconds ahead is already
    // moved to 60.
    QCOMPARE(StyleActions::setMoment(now.addSecs(60), now), now.addSecs(60));
    QCOMPARE(StyleActions::setMoment(now.addSecs(30), now), now.addSecs(60));
    QCOMPARE(StyleActions::setMoment(now.addDays(-400), now), now.addSecs(60));
    // An invalid moment would read as 1970: it counts as past.
    QCOMPARE(StyleActions::setMoment(QDateTime(), now), now.addSecs(60));
}

void TestStyleActions::zoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("out");
    QTest::addColumn<double>("in");
    QTest::addColumn<bool>("canOut");
    QTest::addColumn<bool>("canIn");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<bool>("dimmed");
    QTest::newRow("1") << 1.0 << 0.75 << 1.25 << true << true << "100%" << true;
    QTest::newRow("0.9") << 0.9 << 0.75 << 1.0 << true << true << "90%" << false;
    // A stop has to be more than 0.01 away to count. From 1.011 the stop at 1 is 0.011 below and
    // is taken; from 1.009 in the next row it is too near and is skipped for 0.75. The same
    // distance decides `dimmed`.
    QTest::newRow("1.011") << 1.011 << 1.0 << 1.25 << true << true << "101%" << false;
    QTest::newRow("1.009") << 1.009 << 0.75 << 1.25 << true << true << "101%" << true;
    // 1.005 has no exact binary form and is stored slightly below, so times 100 it falls just
    // short of 100.5 and rounds to 100.
    QTest::newRow("1.005") << 1.005 << 0.75 << 1.25 << true << true << "100%" << true;
    // Within 0.01 of the lowest stop the button is disabled, though calling zoomOut directly still
    // lands on 0.25.
    QTest::newRow("0.26") << 0.26 << 0.25 << 0.5 << false << true << "26%" << false;
    QTest::newRow("0.5") << 0.5 << 0.25 << 0.75 << true << true << "50%" << false;
    QTest::newRow("2.99") << 2.99 << 2.0 << 3.0 << true << false << "299%" << false;
    QTest::newRow("2.995") << 2.995 << 2.0 << 3.0 << true << false << "300%" << false;
    // 12.5 rounds up to 13. The zoom is below the lowest stop, so both directions lead to 0.25.
    QTest::newRow("0.125 rounds up") << 0.125 << 0.25 << 0.25 << false << true << "13%" << false;
}

void TestStyleActions::zoom()
{
    QFETCH(double, zoom);
    QFETCH(double, out);
    QFETCH(double, in);
    QFETCH(bool, canOut);
    QFETCH(bool, canIn);
    QFETCH(QString, percent);
    QFETCH(bool, dimmed);
    // Declared before `ui`, so it is destroyed after it and stays in place for the whole life of
    // the window state.
    TempHome home;
    BoardUI ui;
    ui.lastBoardSize = QSizeF(800, 600);
    ui.setZoomDirect(zoom);
    StyleActions::zoomOut(ui);
    QCOMPARE(ui.zoom(), std::max(out, zoom < 0.25 ? 0.25 : 0.0));
    // zoomOut has moved the zoom, so it is set again to let zoomIn start from the row's value.
    ui.setZoomDirect(zoom);
    StyleActions::zoomIn(ui);
    QCOMPARE(ui.zoom(), in);
    QCOMPARE(StyleActions::canZoomOut(zoom), canOut);
    QCOMPARE(StyleActions::canZoomIn(zoom), canIn);
    QCOMPARE(StyleActions::zoomPercent(zoom), percent);
    QCOMPARE(StyleActions::zoomDimmed(zoom), dimmed);
    // Back to 100 %: exactly 1 and pan zero, also at 1.
    ui.setZoomDirect(zoom);
    ui.setPan(QPointF(-40, -30));
    QSignalSpy zooms(&ui, &BoardUI::zoomChanged);
    StyleActions::zoomReset(ui);
    QCOMPARE(ui.zoom(), 1.0);
    QCOMPARE(ui.pan(), QPointF(0, 0));
    // One signal is expected in the row that starts at 1 too, where the zoom value itself does not
    // change.
    QCOMPARE(zooms.count(), 1);
}

void TestStyleActions::wheelMaths()
{
    const Hsb red = hsbOfHex(u"FF0000");
    QCOMPARE(red.h, 0.0);
    QCOMPARE(red.s, 1.0);
    QCOMPARE(red.b, 1.0);
    // A wheel of size 150 has its centre at (75, 75) and radius 75; hue 0 points right and
    // saturation 1 reaches the rim, giving x = 75 + 75.
    QCOMPARE(wheelKnobCenter(red, 150), QPointF(150, 75)); // rightmost
    // Text that is not six plain hex digits reads as black, even a valid colour with a leading #.
    // Black has no saturation, so the knob sits in the centre.
    for (const char16_t *unreadable : {u"", u"#FF0000", u"zz"}) {
        const Hsb black = hsbOfHex(unreadable);
        QCOMPARE(black.b, 0.0);
        QCOMPARE(wheelKnobCenter(black, 150), QPointF(75, 75));
    }
    QCOMPARE(hsbOfHex(u"808080").h, 0.0); // greys read hue 0
    // Hue grows clockwise on screen: below the centre is a quarter turn.
    QCOMPARE(wheelPick(QPointF(75, 150), 150, 1), QStringLiteral("80FF00"));
    // Above the centre is three quarters of a turn, 270°: blue is full and red is half.
    QCOMPARE(wheelPick(QPointF(75, 0), 150, 1), QStringLiteral("8000FF"));
    QCOMPARE(wheelPick(QPointF(300, 75), 150, 1), QStringLiteral("FF0000")); // beyond the rim: saturation 1
    QCOMPARE(wheelPick(QPointF(75, 75), 150, 1), QStringLiteral("FFFFFF"));  // centre: white
    // A drag on black picks brightness 0.15 (38.25 rounds to 38), never 0.
    QCOMPARE(wheelPick(QPointF(150, 75), 150, 0), QStringLiteral("260000"));
    QCOMPARE(hexOfHsb(1.0 / 3, 1, 1), QStringLiteral("00FF00"));
    // Half away from zero: 0.5 × 255 = 127.5 → 128 (80).
    QCOMPARE(hexOfHsb(0, 0, 0.5), QStringLiteral("808080"));
    // The slider keeps hue and saturation and never goes below 0.05.
    QCOMPARE(withBrightness(u"FF0000", 0), QStringLiteral("0D0000"));
    // Black has saturation 0, so raising its brightness gives white and not a red.
    QCOMPARE(withBrightness(u"000000", 1), QStringLiteral("FFFFFF"));
    QCOMPARE(withBrightness(u"00FF00", 0.5), QStringLiteral("008000"));
    // 74 from the centre is inside the radius of 75; the corner below is about 103 away and
    // outside.
    QVERIFY(onWheel(QPointF(75, 1), 150));
    QVERIFY(!onWheel(QPointF(2, 2), 150)); // a corner of the square
}

// Runs with a QCoreApplication: signals, timers and the QTRY waits work, but no widget can be
// created in this test.
QTEST_GUILESS_MAIN(TestStyleActions)
#include "tst_styleactions.moc"
