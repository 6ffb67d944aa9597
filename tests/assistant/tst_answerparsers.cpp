// Readers of the model's answers: the documented examples, untrusted numbers, list markers, and a
// seeded fuzz run that checks every result stays within its bounds.

#include "assistant/AnswerParsers.h"
#include "model/ReminderTime.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QtTest>

using namespace corkle;
using namespace corkle::answer;

namespace {

using Groups = QList<Group>;

int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

// A fixed "now" well before the dates in the examples.
const QDateTime kNow = local(2026, 3, 4, 10, 30);

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the one
// it is named after, which then runs once per row. checkBounds() is no slot, so it runs only when
// fuzz() calls it.
class TestAnswerParsers : public QObject
{
    Q_OBJECT

private slots:
    // --- parseGroups --------------------------------------------------------------------

    void groups_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("count");
        // The answer numbers the notes from 1 to count, while the expected indexes start at 0.
        // Notes that no line claimed are gathered in a last group titled with an ellipsis.
        QTest::addColumn<Groups>("expected");
        const QString ellipsis = QStringLiteral("\u2026");
        // Home takes 1 and 3, so Work, which asks for 2 and 3, gets only index 1. Notes 4 and 5
        // are named nowhere and become the leftovers 3 and 4; the line without a colon adds
        // nothing.
        QTest::newRow("taken by an earlier group, leftovers")
            << "Home: 1, 3\nWork: 2, 3\nNo colon here\n" << 5
            << Groups{{"Home", {0, 2}}, {"Work", {1}}, {ellipsis, {3, 4}}};
        QTest::newRow("marks around the title") << "- **Shopping**: 1" << 1 << Groups{{"Shopping", {0}}};
        QTest::newRow("quoted title") << "\"Trips\": 2" << 2 << Groups{{"Trips", {1}}, {ellipsis, {0}}};
        // The title ends at the last colon, so an earlier one stays part of it.
        QTest::newRow("last colon") << "Work: urgent: 2, 4" << 4
                                    << Groups{{"Work: urgent", {1, 3}}, {ellipsis, {0, 2}}};
        // Written twice on one line: kept once (a repeated index made a hole in its column).
        QTest::newRow("twice on one line") << "Ideas: 2, 2" << 2 << Groups{{"Ideas", {1}}, {ellipsis, {0}}};
        // A line without a usable number makes no group, and when no group is left the leftovers
        // are not gathered either: the result is empty, not one big ellipsis group.
        QTest::newRow("out of range") << "Ideas: 7" << 5 << Groups{};
        QTest::newRow("no numbers") << "Ideas:" << 5 << Groups{};
        QTest::newRow("nothing usable") << "Sure, here you go!\n\n" << 3 << Groups{};
        // Blank, slash and hyphen all just separate numbers. "4-5" gives both notes only because
        // they are neighbours; the next row shows that nothing between the ends of a range is
        // filled in.
        QTest::newRow("separators") << "A: 1 2/3\nB: 4-5" << 5 << Groups{{"A", {0, 1, 2}}, {"B", {3, 4}}};
        QTest::newRow("range gives its ends") << "A: 1-3" << 3 << Groups{{"A", {0, 2}}, {ellipsis, {1}}};
        // Of the four numbers only the last lies within 1 to 2. The long ones have more digits
        // than a 64-bit integer can hold and must be dropped, not wrapped round.
        QTest::newRow("zero and huge") << "A: 0, 99999999999999999999, 18446744073709551617, 1" << 2
                                       << Groups{{"A", {0}}, {ellipsis, {1}}};
        QTest::newRow("non-ASCII digits dropped") << "A: \u0661, 2" << 2 << Groups{{"A", {1}}, {ellipsis, {0}}};
        // The fraction sign belongs to the same run as the 1, so the whole run is dropped instead
        // of being read as note 1.
        QTest::newRow("fraction run dropped") << "A: 1\u00bd, 2" << 2 << Groups{{"A", {1}}, {ellipsis, {0}}};
        // The line without a title is dropped before it claims its number, so note 1 is still free
        // for B.
        QTest::newRow("empty title") << "- : 1\nB: 1" << 1 << Groups{{"B", {0}}};
        QTest::newRow("tab and carriage return") << "\tHome:\t1\r\n" << 1 << Groups{{"Home", {0}}};
        QTest::newRow("count zero") << "A: 1" << 0 << Groups{};
        QTest::newRow("title cut to 40")
            << QString(QString(60, QLatin1Char('t')) + QStringLiteral(": 1")) << 1
            << Groups{{QString(40, QLatin1Char('t')), {0}}};
        // The fortieth character is the blank, so a plain cut would leave it at the end of the
        // title. It is trimmed after the cut, which leaves 39.
        QTest::newRow("cut before a blank")
            << QString(QString(39, QLatin1Char('t')) + QStringLiteral(" more: 1")) << 1
            << Groups{{QString(39, QLatin1Char('t')), {0}}};
        // Here the cut falls after the opening quotation mark. Both the mark and the blank before
        // it go, and 38 characters remain.
        QTest::newRow("cut before a quotation")
            << QString(QString(38, QLatin1Char('t')) + QStringLiteral(" \"Quoted\": 1")) << 1
            << Groups{{QString(38, QLatin1Char('t')), {0}}};
        QTest::newRow("cut before a tab")
            << QString(QString(39, QLatin1Char('t')) + QStringLiteral("\tmore: 1")) << 1
            << Groups{{QString(39, QLatin1Char('t')), {0}}};
        // Blanks after a list mark or before the colon are no part of the title, so the cut
        // never leaves a title of blanks.
        QTest::newRow("blanks around the title")
            << QString(QStringLiteral("-") + QStringLiteral("\t ").repeated(25) + QStringLiteral("word: 1, 2")) << 2
            << Groups{{"word", {0, 1}}};
        QTest::newRow("tab before the colon") << "- Home\t: 1" << 1 << Groups{{"Home", {0}}};
        // The limit counts grapheme clusters: 39 letters and one e with two accents make 40,
        // although that is 42 UTF-16 units. Only the x is cut, and the accents stay with their
        // letter.
        QTest::newRow("title cut keeps clusters")
            << QString(QString(39, QLatin1Char('t')) + QStringLiteral("e\u0301\u0301x: 1")) << 1
            << Groups{{QString(39, QLatin1Char('t')) + QStringLiteral("e\u0301\u0301"), {0}}};
    }

    void groups()
    {
        QFETCH(QString, answer);
        QFETCH(int, count);
        QFETCH(Groups, expected);
        QCOMPARE(parseGroups(answer, count), expected);
    }

    // --- json -----------------------------------------------------------------------------

    void jsonObject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("with prose") << "Sure! {\"a\": 1} Hope this helps" << true;
        QTest::newRow("array") << "[1, 2]" << false;
        QTest::newRow("reversed") << "}{" << false;
        // With two objects in the text neither is taken; the reader does not settle for the first.
        QTest::newRow("two objects") << "{\"a\":1} and {\"b\":2}" << false;
        QTest::newRow("nested") << "x {\"a\": {\"b\": [1, {\"c\": 2}]}} y" << true;
        QTest::newRow("no close") << "{\"a\": 1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("brace in string at end") << "{\"a\": \"}\"}" << true;
    }

    void jsonObject()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(json(text).has_value(), found);
    }

    // The table above only tells whether an object was found; this checks that its content comes
    // through the surrounding prose intact.
    void jsonValue()
    {
        const auto object = json(QStringLiteral("Sure! {\"a\": 1} Hope this helps"));
        QVERIFY(object);
        QCOMPARE(object->keys(), QStringList{"a"});
        QCOMPARE(object->value("a").toInt(), 1);
    }

    // --- parseVisual ----------------------------------------------------------------------

    void visualDefaults()
    {
        // The title is trimmed and the colour loses its # and turns to capitals, but the text of a
        // note is kept to the letter, blanks and asterisks included. A missing center becomes
        // "Ideas".
        const auto map = parseVisual(QStringLiteral(R"(Here: {"branches":[{"title":" Food ","color":"#a7e3b5",)"
                                                    R"("notes":[{"from":1,"text":" **milk** "}]}]} done)"), 1);
        QVERIFY(map);
        QCOMPARE(map->center, QStringLiteral("Ideas"));
        QCOMPARE(map->branches.size(), 1);
        QCOMPARE(map->branches[0].title, QStringLiteral("Food"));
        QCOMPARE(map->branches[0].color, QStringLiteral("A7E3B5"));
        QCOMPARE(map->branches[0].notes, (QList<VisualMap::Note>{{1, " **milk** "}}));

        // An empty center is not a missing one: it stays empty. A note without text is kept with
        // an empty one, as its number is enough.
        const auto empty = parseVisual(QStringLiteral(R"({"center":"","branches":[{"title":"A","notes":[{"from":1}]}]})"), 1);
        QVERIFY(empty);
        QCOMPARE(empty->center, QString());
        QCOMPARE(empty->branches[0].notes[0].text, QString());
    }

    void visualColours_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        // The first branch keeps its colour. The later two ask for one that is taken and get the
        // first free palette colours, in palette order.
        QTest::newRow("same colour thrice") << QStringList{"#f5c84c", "#f5c84c", "#f5c84c"}
                                            << QStringList{"F5C84C", "9CD3F5", "F7A8C4"};
        QTest::newRow("not a palette colour") << QStringList{"F7A8C4", "red"} << QStringList{"F7A8C4", "9CD3F5"};
        // With all four colours in use a repeated one is no longer replaced, so the fifth branch
        // keeps what it asked for.
        QTest::newRow("fifth keeps its colour") << QStringList{"9CD3F5", "F7A8C4", "A7E3B5", "F5C84C", "F7A8C4"}
                                                << QStringList{"9CD3F5", "F7A8C4", "A7E3B5", "F5C84C", "F7A8C4"};
        // Branches without a colour walk through the palette in order, and the fifth and sixth
        // start over from its beginning.
        QTest::newRow("fifth without colour") << QStringList{"", "", "", "", "", ""}
                                              << QStringList{"9CD3F5", "F7A8C4", "A7E3B5", "F5C84C", "9CD3F5", "F7A8C4"};
    }

    void visualColours()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        QJsonArray branches;
        for (const QString &colour : given) {
            // Each branch needs a title and a valid note, or it would be dropped and the list of
            // colours would come out shorter. An empty entry in given stands for a branch without
            // the color key.
            QJsonObject branch{{"title", "T"}, {"notes", QJsonArray{QJsonObject{{"from", 1}, {"text", "x"}}}}};
            if (!colour.isEmpty())
                branch.insert("color", colour);
            branches.append(branch);
        }
        const QString answer = QString::fromUtf8(QJsonDocument(QJsonObject{{"branches", branches}}).toJson());
        const auto map = parseVisual(answer, 1);
        QVERIFY(map);
        QStringList colours;
        for (const auto &branch : map->branches)
            colours << branch.color;
        QCOMPARE(colours, expected);
    }

    // Surplus entries are cut off, not a reason to refuse the map: of 10 branches and 12 notes the
    // first 8 stay, which the last kept name, "7", confirms. Several notes may point to the same
    // source number.
    void visualLimits()
    {
        QJsonArray notes;
        for (int i = 0; i < 12; ++i)
            notes.append(QJsonObject{{"from", 1}, {"text", QString::number(i)}});
        QJsonArray branches;
        for (int i = 0; i < 10; ++i)
            branches.append(QJsonObject{{"title", QString::number(i)}, {"notes", notes}});
        const auto map = parseVisual(QString::fromUtf8(QJsonDocument(QJsonObject{{"branches", branches}}).toJson()), 1);
        QVERIFY(map);
        QCOMPARE(map->branches.size(), 8);
        QCOMPARE(map->branches.last().title, QStringLiteral("7"));
        QCOMPARE(map->branches[0].notes.size(), 8);
        QCOMPARE(map->branches[0].notes.last().text, QStringLiteral("7"));

        const QString longText(500, QLatin1Char('n'));
        const auto cut = parseVisual(QString::fromUtf8(QJsonDocument(QJsonObject{
            {"center", QString(60, QLatin1Char('c'))},
            {"branches", QJsonArray{QJsonObject{{"title", QString(40, QLatin1Char('t'))},
                                                {"notes", QJsonArray{QJsonObject{{"from", 1}, {"text", longText}}}}}}}}).toJson()), 1);
        QVERIFY(cut);
        // The texts are plain ASCII, so size() equals the number of characters the limits count.
        QCOMPARE(cut->center.size(), 48);
        QCOMPARE(cut->branches[0].title.size(), 32);
        QCOMPARE(cut->branches[0].notes[0].text.size(), 400);
    }

    void visualNoteNumbers_data()
    {
        QTest::addColumn<QString>("note");
        // 0 can stand for a dropped note because valid numbers start at 1; the test passes a count
        // of 5, so they end at 5.
        QTest::addColumn<int>("from"); // 0: dropped
        QTest::newRow("from as text") << R"({"from":"3","text":"x"})" << 3;
        // A sign before the digits is accepted, a blank is not, as the next row shows.
        QTest::newRow("from with sign") << R"({"from":"+3"})" << 3;
        QTest::newRow("from text with space") << R"({"from":" 3"})" << 0;
        QTest::newRow("i") << R"({"i":2})" << 2;
        QTest::newRow("from 3.0") << R"({"from":3.0})" << 3;
        QTest::newRow("from 0") << R"({"from":0})" << 0;
        QTest::newRow("from 6") << R"({"from":6})" << 0;
        QTest::newRow("from 2.5") << R"({"from":2.5})" << 0;
        // i is used when from is no whole number, here 2.5, or is null as in the last row. A whole
        // number out of range, such as the 0 in the next row, is final: i is not looked at and the
        // note is dropped.
        QTest::newRow("from 2.5, i 2") << R"({"from":2.5,"i":2})" << 2;
        QTest::newRow("from 0 wins over i") << R"({"from":0,"i":2})" << 0;
        // Untrusted numbers are range-checked before any conversion.
        QTest::newRow("from 1e300") << R"({"from":1e300})" << 0;
        QTest::newRow("from -1e300") << R"({"from":-1e300})" << 0;
        QTest::newRow("i 1e300") << R"({"i":1e300})" << 0;
        // Just above the largest signed 64-bit value, about 9.22e18, where converting the double
        // first would already be undefined.
        QTest::newRow("from 9.3e18") << R"({"from":9.3e18})" << 0;
        QTest::newRow("from huge text") << R"({"from":"99999999999999999999999"})" << 0;
        QTest::newRow("from -2 text") << R"({"from":"-2"})" << 0;
        QTest::newRow("from true") << R"({"from":true})" << 0;
        QTest::newRow("from null, i 4") << R"({"from":null,"i":4})" << 4;
    }

    void visualNoteNumbers()
    {
        QFETCH(QString, note);
        QFETCH(int, from);
        const auto map = parseVisual(QStringLiteral(R"({"branches":[{"title":"T","notes":[%1]}]})").arg(note), 5);
        if (from == 0) {
            // The only note was dropped, which leaves its branch without notes, and so the branch
            // and with it the whole map are gone.
            QVERIFY(!map);
        } else {
            QVERIFY(map);
            QCOMPARE(map->branches[0].notes[0].from, from);
        }
    }

    void visualRejected_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no object") << "no map today";
        QTest::newRow("no branches") << R"({"center":"x"})";
        QTest::newRow("branches not an array") << R"({"branches":{"title":"T"}})";
        QTest::newRow("branches empty") << R"({"branches":[]})";
        // An entry of the wrong type refuses the whole map, although the first branch is good. A
        // note whose number is unusable is treated more mildly: only that note goes.
        QTest::newRow("a branch not an object") << R"({"branches":[{"title":"T","notes":[{"from":1}]}, 3]})";
        // The entries are all objects, but each lacks a title or notes; a title of blanks counts
        // as none. With every branch dropped there is no map.
        QTest::newRow("no title, no notes") << R"({"branches":[{"notes":[{"from":1}]},{"title":"T"},{"title":" \n ","notes":[{"from":1}]}]})";
        QTest::newRow("notes hold a number") << R"({"branches":[{"title":"T","notes":[{"from":1}, 2]}]})";
    }

    void visualRejected()
    {
        QFETCH(QString, answer);
        QVERIFY(!parseVisual(answer, 3));
    }

    // The first branch has no title and is dropped, but its 9CD3F5 counts as taken by then, so B,
    // which asks for the same colour, gets the next one in the palette.
    void visualDroppedBranchStillTakesColour()
    {
        const auto map = parseVisual(
            QStringLiteral(R"({"branches":[{"title":"","color":"9CD3F5","notes":[{"from":1}]},)"
                           R"({"title":"B","color":"9CD3F5","notes":[{"from":1}]}]})"),
            1);
        QVERIFY(map);
        QCOMPARE(map->branches.size(), 1);
        QCOMPARE(map->branches[0].color, QStringLiteral("F7A8C4"));
    }

    // --- checklistLines -------------------------------------------------------------------

    void checklist_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("mixed") << "Here are your to-dos:\n- Buy milk\n\u2610 Call Anna\n\n2. Pay rent"
                               << QStringList{"\u2610 Here are your to-dos:", "\u2610 Buy milk", "\u2610 Call Anna",
                                              "\u2610 Pay rent"};
        // Markers are removed only at the start (the end lost "5" and "." before).
        QTest::newRow("number at the end") << "Call back at 5" << QStringList{"\u2610 Call back at 5"};
        QTest::newRow("full stop kept") << "1. Buy milk." << QStringList{"\u2610 Buy milk."};
        // A number is a list marker only with a mark such as "." or ")" after it, and in "1.5" the
        // digit behind the point rules that out too.
        QTest::newRow("leading number kept") << "3 eggs" << QStringList{"\u2610 3 eggs"};
        QTest::newRow("decimal kept") << "1.5 kg flour" << QStringList{"\u2610 1.5 kg flour"};
        // Markers are removed again and again until the text starts with something else.
        QTest::newRow("nested markers") << "- 1) * \u2022 Pay" << QStringList{"\u2610 Pay"};
        QTest::newRow("bold kept") << "**Buy** milk" << QStringList{"\u2610 **Buy** milk"};
        QTest::newRow("marker only") << "- 1." << QStringList{};
        // A line that brings its own box needs more than two grapheme clusters. Here the box and
        // the letter are just two; in "lone mark" below, the accent joins the blank before it,
        // which again makes two.
        QTest::newRow("box and one letter") << "\u2610x" << QStringList{};
        QTest::newRow("box and one accented letter") << "\u2610e\u0301" << QStringList{};
        QTest::newRow("box and a lone mark") << "\u2610 \u0301" << QStringList{};
        // A single letter is enough when the box is added here: box, blank and letter make three.
        QTest::newRow("one accented letter") << "- e\u0301" << QStringList{"\u2610 e\u0301"};
        // A line with its own box is trimmed at both ends but keeps the blanks inside as they
        // were.
        QTest::newRow("box line unchanged") << "  \u2610  Call  " << QStringList{"\u2610  Call"};
        QTest::newRow("done mark") << "\u2611 Done" << QStringList{"\u2610 \u2611 Done"};
        QTest::newRow("carriage returns") << "- a\r\n- b\r" << QStringList{"\u2610 a\r", "\u2610 b\r"};
        QTest::newRow("blank lines") << "\n \n\t\n" << QStringList{};
    }

    void checklist()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        QCOMPARE(checklistLines(answer), expected);
    }

    // --- parseSplit -----------------------------------------------------------------------

    void split()
    {
        // Each line holds a text, a bar and a date, with "-" for no date. The last line has no
        // text before its bar and yields no note.
        const SplitList list = parseSplit(QStringLiteral("Buy milk | 2030-05-02 18:30\nCall mum | -\n| x"), kNow);
        QCOMPARE(list.notes, (QList<SplitNote>{{"Buy milk", local(2030, 5, 2, 18, 30)}, {"Call mum", std::nullopt}}));
        QVERIFY(!list.cut);
    }

    void splitDates_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: none
        // A day without a readable time is set to 9:00, also when words follow it, as in the next
        // row.
        QTest::newRow("day only") << "Dentist | 2030-05-02" << "Dentist" << local(2030, 5, 2, 9, 0);
        QTest::newRow("day and words") << "Dentist | 2030-05-02 at noon" << "Dentist" << local(2030, 5, 2, 9, 0);
        // A moment before kNow is left out, but the note stays; the same goes for dates that
        // cannot be read.
        QTest::newRow("past") << "Dentist | 2020-05-02 10:00" << "Dentist" << QDateTime();
        QTest::newRow("no time") << "Dentist" << "Dentist" << QDateTime();
        QTest::newRow("nonsense") << "Dentist | soon" << "Dentist" << QDateTime();
        QTest::newRow("bad month") << "Dentist | 2030-13-02 10:00" << "Dentist" << QDateTime();
        QTest::newRow("leading bars") << "|| Dentist | 2030-05-02" << "Dentist" << local(2030, 5, 2, 9, 0);
        QTest::newRow("more bars") << "Dentist | 2030-05-02 | x" << "Dentist" << local(2030, 5, 2, 9, 0);
        QTest::newRow("list marker") << "1. Buy milk. | -" << "Buy milk." << QDateTime();
        QTest::newRow("number kept") << "3 eggs | -" << "3 eggs" << QDateTime();
        QTest::newRow("time kept") << "Call back at 5 | -" << "Call back at 5" << QDateTime();
    }

    void splitDates()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const SplitList list = parseSplit(line, kNow);
        QCOMPARE(list.notes.size(), 1);
        QCOMPARE(list.notes[0].text, text);
        // The table uses an invalid QDateTime for "no date", which is turned into an empty
        // optional here to match the parser's result.
        QCOMPARE(list.notes[0].date, date.isValid() ? std::optional<QDateTime>(date) : std::nullopt);
    }

    void splitSkips_data()
    {
        QTest::addColumn<QString>("answer");
        // A note needs at least two characters; the same x with one more letter would count.
        QTest::newRow("one character") << "x | -";
        QTest::newRow("marker only") << "- | 2030-05-02";
        QTest::newRow("bars only") << "|||";
        QTest::newRow("empty") << "\n\n";
    }

    void splitSkips()
    {
        QFETCH(QString, answer);
        QVERIFY(parseSplit(answer, kNow).notes.isEmpty());
    }

    void splitAtMostTwelve()
    {
        QStringList lines;
        for (int i = 1; i <= 15; ++i)
            lines << QStringLiteral("Note %1 | -").arg(i);
        const SplitList list = parseSplit(lines.join(u'\n'), kNow);
        QCOMPARE(list.notes.size(), 12);
        QCOMPARE(list.notes.last().text, QStringLiteral("Note 12"));
        QVERIFY(list.cut);
        // Exactly twelve notes fit, so cut must be false here; it is set only when a note had to
        // be left out.
        lines.resize(12);
        QVERIFY(!parseSplit(lines.join(u'\n'), kNow).cut);
        // Skipped lines do not count.
        QVERIFY(!parseSplit(lines.join(u'\n') + QStringLiteral("\nx\n| -"), kNow).cut);
    }

    void splitTextCut()
    {
        const SplitList list = parseSplit(QString(500, QLatin1Char('w')) + QStringLiteral(" | -"), kNow);
        QCOMPARE(list.notes[0].text.size(), 400);
    }

    void splitInDaylightSavingGap()
    {
        // A wall-clock time that does not exist reads as the first moment after the change.
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Madrid");
        // Changing the variable alone is not enough: tzset() makes the C library read it again.
        // The "now" passed in is built after that, so it lies in the same zone.
        tzset();
        const SplitList list = parseSplit(QStringLiteral("Call | 2030-03-31 02:30"), local(2030, 1, 1, 0, 0));
        QCOMPARE(list.notes.size(), 1);
        QVERIFY(list.notes[0].date);
        QVERIFY(list.notes[0].date->isValid());
        QCOMPARE(*list.notes[0].date, localMoment(QDate(2030, 3, 31), QTime(2, 30)));
        // On that night the clock jumps from 2:00 to 3:00. 2:30 becomes 3:00, the moment of the
        // change, and not 3:30.
        QCOMPARE(list.notes[0].date->toLocalTime().time(), QTime(3, 0));
        // qgetenv() gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing; the two are restored differently.
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    }

    // --- Fuzz -----------------------------------------------------------------------------

    void fuzz()
    {
        // The fixed seed makes every run try the same answers, so a failure can be repeated.
        QRandomGenerator random(20261216);
        QStringList pieces = {
            "{", "}", "[", "]", ":", ",", "\"", "\n", " ", "|", "-", "\u2022", "*", "1.", "2)", "\u2610",
            "\u2611", "#", "from", "i", "text", "title", "notes", "branches", "center", "color", "1e300",
            "-1e300", "9.3e18", "2.5", "0", "3", "99999999999999999999", "true", "null", "2030-05-02",
            "18:30", "e\u0301", "\U0001F600", "\u0661", "\u00bd", "\u2028", "\r", "\t", "\u00a0",
            "F5C84C", "#9cd3f5", "red"};
        // Half of a surrogate pair is no valid character and cannot be written in the string
        // literals above, so it is built from its code unit.
        pieces << QString(QChar(char16_t(0xD800))); // a lone surrogate
        const QString seedMap = QStringLiteral(
            R"({"center":"c","branches":[{"title":"A","color":"F5C84C","notes":[{"from":1,"text":"x"},{"i":2}]},)"
            R"({"title":"B","notes":[{"from":"3","text":"y"}]}]})");
        const QString seedLines = QStringLiteral("Home: 1, 3\n- Buy milk | 2030-05-02 18:30\n\u2610 Call | -\n");
        for (int round = 0; round < 3000; ++round) {
            QString answer;
            const int kind = random.bounded(3);
            // One kind of answer is glued together from up to 59 pieces, or none. The other two
            // start from a valid answer and get one to six edits, so they stay close enough to the
            // format to reach the deeper parts of the readers.
            if (kind == 0) {
                const int n = random.bounded(60);
                for (int i = 0; i < n; ++i)
                    answer += pieces[random.bounded(int(pieces.size()))];
            } else {
                answer = kind == 1 ? seedMap : seedLines;
                const int edits = 1 + random.bounded(6);
                // Removals can empty the answer. The loop then stops, as there is no position left
                // to draw.
                for (int e = 0; e < edits && !answer.isEmpty(); ++e) {
                    const int at = random.bounded(int(answer.size()));
                    switch (random.bounded(3)) {
                    case 0: answer.remove(at, 1 + random.bounded(4)); break;
                    case 1: answer.insert(at, pieces[random.bounded(int(pieces.size()))]); break;
                    // Puts in any UTF-16 unit, control characters and lone surrogates included.
                    default: answer[at] = QChar(char16_t(random.bounded(0x10000))); break;
                    }
                }
            }
            const int count = random.bounded(8);
            checkBounds(answer, count);
            // A failed QVERIFY returns only from checkBounds(), not from here. Without this check
            // the loop would go on, and the answer that caused the failure would not be printed.
            if (QTest::currentTestFailed()) {
                qWarning() << "answer" << answer << "count" << count;
                return;
            }
        }
    }

private:
    void checkBounds(const QString &answer, int count)
    {
        const Groups groups = parseGroups(answer, count);
        // Shared by all groups, so an index that turns up in two different groups is caught as
        // well as one repeated within a group.
        QSet<int> seen;
        for (const Group &g : groups) {
            QVERIFY(!g.title.isEmpty());
            QVERIFY(graphemes(g.title) <= 40);
            QVERIFY(!g.indexes.isEmpty());
            for (int index : g.indexes) {
                QVERIFY(index >= 0 && index < count);
                QVERIFY(!seen.contains(index));
                seen.insert(index);
            }
        }
        // As soon as there is one group, the leftovers group must have taken what the others did
        // not, so every index from 0 to count - 1 has been seen. No groups at all is also a valid
        // result.
        if (!groups.isEmpty())
            QCOMPARE(int(seen.size()), count);

        if (const auto map = parseVisual(answer, count)) {
            QVERIFY(graphemes(map->center) <= 48);
            QVERIFY(map->branches.size() >= 1 && map->branches.size() <= 8);
            for (const auto &branch : map->branches) {
                QVERIFY(!branch.title.isEmpty());
                QVERIFY(graphemes(branch.title) <= 32);
                QVERIFY(visualPalette().contains(branch.color));
                QVERIFY(branch.notes.size() >= 1 && branch.notes.size() <= 8);
                for (const auto &note : branch.notes) {
                    // Numbers of the map start at 1, unlike the indexes of the groups. With a
                    // count of 0 no note can pass, so no map may come back.
                    QVERIFY(note.from >= 1 && note.from <= count);
                    QVERIFY(graphemes(note.text) <= 400);
                }
            }
        }

        for (const QString &line : checklistLines(answer)) {
            QVERIFY(line.startsWith(u'\u2610'));
            // The box and the blank after it make two, so something must follow them.
            QVERIFY(graphemes(line) > 2);
            QVERIFY(!line.contains(u'\n'));
        }

        const SplitList list = parseSplit(answer, kNow);
        QVERIFY(list.notes.size() <= 12);
        for (const SplitNote &note : list.notes) {
            QVERIFY(graphemes(note.text) >= 2 && graphemes(note.text) <= 400);
            if (note.date) {
                QVERIFY(note.date->isValid());
                // A date equal to kNow is allowed; only earlier ones must have been left out.
                QVERIFY(*note.date >= kNow);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerParsers)
#include "tst_answerparsers.moc"
