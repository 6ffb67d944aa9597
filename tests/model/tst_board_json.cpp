/*
 * Checks how boards become JSON text and come back, from single members up to whole files. Sample
 * items and boards go through the encoder and are compared with Qt's own JSON writer or with the
 * board they came from, while hand-written texts go through the decoder to fix what it accepts and
 * what it refuses. The rejection cases patch a small valid file, so each differs from a readable
 * one in a single respect. Further tests cover what the format rests on: exact equality, ids,
 * dates, kind names and the handling of numbers that are not finite.
 */
#include "model/BoardJson.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace corkle;

namespace {

// The same id as in kGoodItem, here in lower case. lenientReading() relies on the two being equal
// after decoding.
const QUuid kId = QUuid::fromString(u"6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b");

// Sets the nine required members and leaves each optional one unset.
BoardItem bareItem()
{
    BoardItem item;
    item.id = kId;
    item.kind = BoardItem::Kind::Note;
    item.x = 10.5;
    item.y = -3;
    item.w = 150;
    item.h = 120;
    item.text = QStringLiteral("**Buy** milk\n☐ eggs");
    item.color = QStringLiteral("F5C84C");
    item.created = 789012345.25;
    return item;
}

// Adds all sixteen optional members to the bare item. A new optional member belongs here too, and
// the count in fullItemWritesEveryMember() has to follow.
BoardItem fullItem()
{
    BoardItem item = bareItem();
    item.kind = BoardItem::Kind::Shape;
    item.image = QStringLiteral("ABC.png");
    item.shape = QStringLiteral("arrow");
    item.fx = true;
    // Some flags are false on purpose: a flag that is set to false must be told apart from one
    // that is absent.
    item.fy = false;
    item.font = QStringLiteral("script");
    item.fs = 18.5;
    item.file = QStringLiteral("/home/u/doc \"x\".pdf");
    item.tc = QStringLiteral("1E2A27");
    item.block = QStringLiteral("toggle");
    item.open = false;
    item.icon = QStringLiteral("💡");
    item.fh = 240;
    item.remind = 800000000.125;
    item.remindVisit = false;
    item.deco = true;
    item.align = QStringLiteral("center");
    return item;
}

// The strokes get new random ids on each call, so two calls give boards that are not equal. A test
// that needs equal boards must copy one.
Board sampleBoard()
{
    Board board;
    board.items = {bareItem(), fullItem()};
    Stroke stroke;
    stroke.id = QUuid::createUuid();
    stroke.color = QStringLiteral("1E2A27");
    // equality() changes the third point, whose x is tiny, to show that small differences count.
    stroke.points = {QPointF(1, 2), QPointF(3.25, -4.5), QPointF(1e-7, 12345.678)};
    stroke.created = 12.5;
    // A stroke without points is valid and has to survive as an empty array.
    Stroke empty = stroke;
    empty.id = QUuid::createUuid();
    empty.points.clear();
    board.strokes = {stroke, empty};
    board.title = QStringLiteral("Example — page");
    // Set but empty, which has to be written and read as something other than no custom title.
    board.customTitle = QStringLiteral("");
    board.refW = 640;
    board.refH = 480.5;
    return board;
}

// Text that does not parse gives an empty object and no error, so a broken input shows up in the
// checks as missing members.
QJsonObject parseObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// A readable file whose one item is `itemJson` (a JSON object text).
QByteArray fileWithItem(const QByteArray &itemJson)
{
    return R"({"k": {"items": [)" + itemJson + R"(], "strokes": [], "title": ""}})";
}

// A minimal readable item. Cases edit it with replace(), which does nothing if the pattern is
// absent, so spacing and values must stay as those patterns expect.
const QByteArray kGoodItem =
    R"({"id": "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B", "kind": "note", "x": 1, "y": 2, "w": 3, "h": 4, "text": "", "color": "F5C84C", "created": 0})";

// Takes the item by value, so cutting off the closing brace leaves the caller's text alone. The
// item must end with that brace, with nothing after it.
QByteArray withMember(QByteArray item, const QByteArray &member)
{
    item.chop(1);
    return item + ", " + member + "}";
}

// Goes through Qt's parser, so the result is compact and its members may be in another order. That
// does no harm, since the decoder takes members in any order.
QByteArray withoutMember(const QByteArray &item, const QString &key)
{
    QJsonObject o = parseObject(item);
    o.remove(key);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

class TestBoardJson : public QObject
{
    Q_OBJECT
private slots:
    void bareItemHasNineMembers()
    {
        const QJsonObject o = itemToJson(bareItem());
        QStringList keys = o.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"color", "created", "h", "id", "kind", "text", "w", "x", "y"}));
        // Ids are written in upper case, although kId was made from lower-case text.
        QCOMPARE(o.value("id").toString(), QStringLiteral("6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B"));
        QCOMPARE(o.value("kind").toString(), QStringLiteral("note"));
        QCOMPARE(o.value("created").toDouble(), 789012345.25);
    }

    void fullItemWritesEveryMember()
    {
        const QJsonObject o = itemToJson(fullItem());
        // Nine required members and sixteen optional ones.
        QCOMPARE(o.size(), 25);
        // False is a value and has to be written; leaving it out would read back as not set.
        QCOMPARE(o.value("remindVisit"), QJsonValue(false));
        QCOMPARE(o.value("open"), QJsonValue(false));
        QCOMPARE(o.value("kind").toString(), QStringLiteral("shape"));
    }

    void boardMembers()
    {
        const QJsonObject o = boardToJson(sampleBoard());
        QCOMPARE(o.value("customTitle"), QJsonValue(QString("")));
        QCOMPARE(o.value("refH").toDouble(), 480.5);
        const QJsonArray strokes = o.value("strokes").toArray();
        // A point is written as a bare pair [x, y], without member names.
        QCOMPARE(strokes.at(0).toObject().value("points").toArray().at(1), QJsonValue(QJsonArray{3.25, -4.5}));
        QCOMPARE(strokes.at(1).toObject().value("points"), QJsonValue(QJsonArray()));

        // A default board still writes its two lists and its title, since a file without them is
        // unreadable. The optional members stay out.
        const QJsonObject bare = boardToJson(Board());
        QStringList keys = bare.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"items", "strokes", "title"}));
    }

    void roundTrip()
    {
        BoardMap boards;
        boards.insert(QStringLiteral("web:example.com/a?b=1"), sampleBoard());
        Board other;
        other.items = {bareItem()};
        other.title = QStringLiteral("other");
        boards.insert(QStringLiteral("today:2026-12-16#2"), other);
        const auto decoded = decodeBoards(encodeBoards(boards));
        QVERIFY(decoded);
        QCOMPARE(decoded->size(), 2);
        QVERIFY(*decoded == boards);
        const BoardItem &back = decoded->value("web:example.com/a?b=1").items.at(1);
        // Checks by hand two values that are easily lost: a flag that is false, and a character
        // that takes two UTF-16 units.
        QCOMPARE(back.remindVisit, std::optional<bool>(false));
        QCOMPARE(back.icon, std::optional<QString>(QStringLiteral("💡")));
    }

    // The file has its own writer (it is rewritten on every change); it must write exactly
    // what Qt's JSON writer writes for the same map: member order, strings, numbers.
    void fileWriterMatchesJsonWriter()
    {
        BoardMap boards;
        boards.insert(QStringLiteral("web:a.com/\"quoted\"\\path"), sampleBoard());
        boards.insert(QStringLiteral("desktop"), Board{{bareItem()}, {}, "Desktop", {}, {}, {}});

        Board tricky = sampleBoard();
        // Units that cannot be written as they are or that invite mistakes: a high surrogate
        // followed by "x", a low one with no partner, a noncharacter, DEL and two control
        // characters. The last is NUL, so the length 7 must be passed along wherever the array is
        // used.
        const QChar lone[] = {QChar(0xD83D), u'x', QChar(0xDE00), QChar(0xFFFF), QChar(0x7F), QChar(0x1F), QChar(0)};
        tricky.items[0].text = QStringLiteral("tab\there\r\n\b\f é ✓ 😀 ") + QString(lone, 7);
        tricky.items[1].icon = QString(QChar(0xDC00)); // a lone low surrogate
        tricky.customTitle = QStringLiteral("\\ \" /");
        // Values at which number formatting tends to change: negative zero, whole numbers on both
        // sides of 2^53 (9007199254740992), the smallest double above zero (5e-324), and sizes
        // where plain digits and exponents meet.
        const double special[] = {-0.0, 9007199254740992.0, 9007199254740994.0, -9007199254740992.0,
                                  -9007199254740994.0, 1e-7, 0.0001, 0.001, 1e21, 1e20, 1e300, 5e-324,
                                  0.1, 1.0 / 3, -150, 123456789012.5, 2.5e-5, 1e16, 1.5e16};
        Stroke numbers;
        numbers.id = QUuid::createUuid();
        // Each value is used with both signs, which also gives plain zero next to -0.0.
        for (double d : special)
            numbers.points.append(QPointF(d, -d));
        QRandomGenerator random(20261216);
        // Random values between the chosen ones, at scales from 1e-12 to 1e23. The fixed seed
        // makes a failure repeatable.
        for (int i = 0; i < 3000; ++i) {
            const double scale = std::pow(10.0, random.bounded(-12, 24));
            numbers.points.append(QPointF((random.generateDouble() - 0.5) * scale, random.generateDouble() * 2000));
        }
        // A whole number far above 2^53 that a double still holds exactly, being a power of two.
        numbers.created = std::pow(2.0, 60);
        tricky.strokes.append(numbers);
        tricky.refW = 1e-9;
        // The awkward characters go into a board key as well, since keys need the same escaping as
        // values.
        boards.insert(QString(lone, 7) + QStringLiteral("key ✓\n"), tricky);

        // The reference is built with boardToJson() and Qt's writer, without encodeBoards(), so a
        // mistake in the file writer cannot appear on both sides.
        QJsonObject whole;
        for (auto it = boards.cbegin(); it != boards.cend(); ++it)
            whole.insert(it.key(), boardToJson(it.value()));
        const QByteArray ours = encodeBoards(boards);
        const QByteArray qts = QJsonDocument(whole).toJson(QJsonDocument::Indented);
        if (ours != qts) {
            // Finds the first byte that differs and prints some 80 bytes around it, because two
            // whole files would be too long to compare by eye.
            qsizetype i = 0;
            while (i < ours.size() && i < qts.size() && ours[i] == qts[i])
                ++i;
            QFAIL(qPrintable("differs at " + QString::number(i) + ": " + ours.mid(i - 40, 80) + " | " + qts.mid(i - 40, 80)));
        }
        QCOMPARE(encodeBoards(BoardMap()), QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented));
    }

    // A member encoded again after an edit copies the text of the strokes that stayed the
    // same: whatever the edit, its text must be what a fresh encoding gives, and the file it
    // makes must read back as the board.
    void memberReusesOnlyUnchangedStrokes()
    {
        // Derives colour, date and points from `n`, so that strokes with different numbers have
        // different text. The id is new on each call.
        const auto stroke = [](int n) {
            Stroke s;
            s.id = QUuid::createUuid();
            s.color = QStringLiteral("1E2A27");
            s.created = 787000000.5 + n;
            for (int p = 0; p < 5; ++p)
                s.points.append(QPointF(n + p * 0.1, -n * 1.25 + p));
            return s;
        };
        Board board;
        board.title = QStringLiteral("strokes");
        for (int n = 0; n < 6; ++n)
            board.strokes.append(stroke(n));
        const QString key = QStringLiteral("web:example.com/");
        // Lives across all the edits: each encoding starts from the text the previous one left
        // here, which is where strokes are reused.
        EncodedMember member;
        QByteArray scratch;
        using Edit = std::function<void(Board &)>;
        // The edits add up, each working on the board the one before has left, so their order and
        // indexes belong together. The strokes go from 6 to 7 (appended), 6 (removed), 7
        // (inserted), later 0 (all removed) and 1. An edit put in between must leave enough
        // strokes for those after it.
        const QList<std::pair<const char *, Edit>> edits{
            {"first", [](Board &) {}},
            {"unchanged", [](Board &) {}},
            {"point moved", [](Board &b) { b.strokes[2].points[1].setX(99.5); }},
            {"colour", [](Board &b) { b.strokes[3].color = QStringLiteral("FF0000"); }},
            {"date", [](Board &b) { b.strokes[4].created = -0.0; }},
            {"id", [](Board &b) { b.strokes[1].id = QUuid::createUuid(); }},
            {"appended", [&](Board &b) { b.strokes.append(stroke(7)); }},
            {"middle removed", [](Board &b) { b.strokes.removeAt(2); }},
            {"first inserted", [&](Board &b) { b.strokes.prepend(stroke(8)); }},
            {"reversed", [](Board &b) { std::reverse(b.strokes.begin(), b.strokes.end()); }},
            {"same points in two strokes", [](Board &b) { b.strokes[0].points = b.strokes[1].points; }},
            {"points emptied", [](Board &b) { b.strokes[0].points.clear(); }},
            {"item added", [](Board &b) { b.items.append(BoardItem()); }},
            {"all removed", [](Board &b) { b.strokes.clear(); }},
            {"one again", [&](Board &b) { b.strokes.append(stroke(9)); }},
        };
        for (const auto &[name, edit] : edits) {
            edit(board);
            encodeBoardMember(key, board, member, scratch);
            // The two-argument form has no earlier member to copy from, so it gives the fresh text
            // to compare with.
            QVERIFY2(member.text == encodeBoardMember(key, board), name);
            EncodedMembers members;
            members[key] = member;
            // Reads back through Qt's parser and not the file's own reader, so that an error in
            // the writer is not covered by a matching one in the reader.
            const auto back = decodeBoardsFromJsonTree(joinBoardMembers(members));
            QVERIFY2(back && back->value(key) == board, name);
        }
    }

    void uuidTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B" << true;
        QTest::newRow("lower") << "6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b" << true;
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        // QUuid itself accepts braces, so uuidFromText() has to be stricter than the Qt class.
        QTest::newRow("braces") << "{6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B}" << false;
        QTest::newRow("no hyphens") << "6F1C2E3A0B4D4E5F8A9B0C1D2E3F4A5B" << false;
        // Still 36 characters long with four hyphens, so a check of length or count alone would
        // let it pass.
        QTest::newRow("hyphen moved") << "6F1C2E3A0-B4D-4E5F-8A9B-0C1D2E3F4A5B" << false;
        QTest::newRow("not hex") << "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5G" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuidTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto id = uuidFromText(text);
        QCOMPARE(bool(id), valid);
        // Lower-case input is accepted but comes back in upper case, the one form that is written.
        if (valid)
            QCOMPARE(uuidText(*id), text.toUpper());
    }

    void createdZeroIsStartOf2001()
    {
        QCOMPARE(dateTimeFromDate(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
        // Dates are seconds since the start of 2001 in UTC, with fractions: 1 s and 500 ms make
        // 1.5.
        QCOMPARE(dateFromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC)), 1.5);
        const auto boards = decodeBoards(fileWithItem(kGoodItem));
        QVERIFY(boards);
        const Date created = boards->value("k").items.at(0).created;
        QCOMPARE(dateTimeFromDate(created).date(), QDate(2001, 1, 1));
    }

    void lenientReading()
    {
        // Unknown members are dropped, null optional members read as absent, order is free.
        const QByteArray item = withMember(withMember(kGoodItem, R"("future": [1, {"a": 2}])"), R"("fs": null)");
        const auto boards = decodeBoards(R"({"k": {"title": "t", "strokes": [], "extra": 1, "items": [)" + item + "]}}");
        QVERIFY(boards);
        const BoardItem read = boards->value("k").items.at(0);
        QVERIFY(!read.fs);
        QCOMPARE(read.id, kId);
        // Back to the nine required members: the unknown one was not kept, and the null `fs` is
        // not written again.
        QCOMPARE(itemToJson(read).size(), 9);
        // An object without boards is a readable file that gives an empty map. A file of zero
        // bytes is unreadable, as unreadableFiles() checks; callers can tell the two apart.
        QVERIFY(decodeBoards("{}"));
        QVERIFY(decodeBoards("{}")->isEmpty());
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // Cuts off the title's value and both closing braces, so the text ends right after
        // `"title":`.
        QTest::newRow("truncated") << fileWithItem(kGoodItem).chopped(5);
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("board not an object") << QByteArray(R"({"k": []})");
        QTest::newRow("unknown kind") << fileWithItem(QByteArray(kGoodItem).replace("\"note\"", "\"sticker\""));
        // Kind names are matched with case, unlike the hex digits of an id.
        QTest::newRow("kind upper case") << fileWithItem(QByteArray(kGoodItem).replace("\"note\"", "\"Note\""));
        // Takes out one required member at a time, which gives nine rows; none of them has a
        // default to fall back on.
        for (const char *key : {"id", "kind", "x", "y", "w", "h", "text", "color", "created"})
            QTest::addRow("missing %s", key) << fileWithItem(withoutMember(kGoodItem, QString::fromLatin1(key)));
        QTest::newRow("x is a string") << fileWithItem(QByteArray(kGoodItem).replace("\"x\": 1", "\"x\": \"1\""));
        QTest::newRow("x is null") << fileWithItem(QByteArray(kGoodItem).replace("\"x\": 1", "\"x\": null"));
        QTest::newRow("text is a number") << fileWithItem(QByteArray(kGoodItem).replace("\"text\": \"\"", "\"text\": 5"));
        QTest::newRow("created is a string") << fileWithItem(QByteArray(kGoodItem).replace("\"created\": 0", "\"created\": \"2001-01-01\""));
        // A number is not taken for a flag, nor text for a number: optional members may be absent
        // or null, but otherwise need the right type.
        QTest::newRow("fx is a number") << fileWithItem(withMember(kGoodItem, R"("fx": 1)"));
        QTest::newRow("fs is a string") << fileWithItem(withMember(kGoodItem, R"("fs": "16")"));
        QTest::newRow("image is a number") << fileWithItem(withMember(kGoodItem, R"("image": 3)"));
        QTest::newRow("bad uuid") << fileWithItem(QByteArray(kGoodItem).replace("-0B4D-", "-0B4X-"));
        // 1e400 is beyond the largest double, about 1.8e308, so it has no finite value to store.
        QTest::newRow("huge number") << fileWithItem(QByteArray(kGoodItem).replace("\"x\": 1", "\"x\": 1e400"));
        QTest::newRow("item not an object") << QByteArray(R"({"k": {"items": [1], "strokes": [], "title": ""}})");
        QTest::newRow("items missing") << QByteArray(R"({"k": {"strokes": [], "title": ""}})");
        QTest::newRow("title missing") << QByteArray(R"({"k": {"items": [], "strokes": []}})");
        QTest::newRow("customTitle a number") << QByteArray(R"({"k": {"items": [], "strokes": [], "title": "", "customTitle": 1}})");
        QTest::newRow("refW a string") << QByteArray(R"({"k": {"items": [], "strokes": [], "title": "", "refW": "1"}})");
        // POINTS is a mark that fileWithStroke() replaces with the JSON text of a points array.
        const QByteArray stroke = R"({"id": "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B", "color": "000000", "created": 0, "points": POINTS})";
        // Works on a copy of the template, because replace() changes the array it is called on and
        // the template serves several rows.
        auto fileWithStroke = [&](const QByteArray &points) {
            return R"({"k": {"items": [], "title": "", "strokes": [)" + QByteArray(stroke).replace("POINTS", points) + "]}}";
        };
        QTest::newRow("point of one number") << fileWithStroke("[[1]]");
        QTest::newRow("point of three numbers") << fileWithStroke("[[1, 2, 3]]");
        QTest::newRow("point of a string") << fileWithStroke(R"([["1", 2]])");
        QTest::newRow("point as object") << fileWithStroke(R"([{"x": 1, "y": 2}])");
        QTest::newRow("points missing") << QByteArray(R"({"k": {"items": [], "title": "", "strokes": [{"id": "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B", "color": "000000", "created": 0}]}})");
        // One bad board among good ones spoils the whole file.
        QTest::newRow("one bad board of two")
            << QByteArray(R"({"good": {"items": [], "strokes": [], "title": ""}, "bad": {"items": [], "strokes": [], "title": 0}})");
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decodeBoards(bytes));
    }

    void strokePointsRead()
    {
        // Mixes whole, fractional and negative numbers, and checks that the points keep their
        // order and that x comes before y.
        const auto boards = decodeBoards(R"({"k": {"items": [], "title": "", "strokes": [{"id": "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B", "color": "000000", "created": 0, "points": [[1, 2.5], [-3, 4]]}]}})");
        QVERIFY(boards);
        QCOMPARE(boards->value("k").strokes.at(0).points, QList<QPointF>({QPointF(1, 2.5), QPointF(-3, 4)}));
    }

    void equality()
    {
        const Board a = sampleBoard();
        Board b = a;
        QVERIFY(a == b);
        b.refW = 641;
        QVERIFY(a != b);
        // The undo history compares with title and reference size blanked out on both sides.
        Board a2 = a, b2 = b;
        // Only refW was different (640 against 641), so the boards are equal again once these
        // three members are blank.
        a2.title.clear(), b2.title.clear();
        a2.refW.reset(), b2.refW.reset(), a2.refH.reset(), b2.refH.reset();
        QVERIFY(a2 == b2);

        Board nan = a;
        // NaN is not equal to itself, so a board that holds one differs even from a board with the
        // same contents.
        nan.items[0].x = std::numeric_limits<double>::quiet_NaN();
        // Changed separately, so that its item list has data of its own. QList takes two lists
        // that share their data for equal without looking at the elements, which would hide the
        // NaN.
        Board nan2 = a;
        nan2.items[0].x = nan.items[0].x;
        QVERIFY(nan != nan2);

        // Points compare exactly, not within a tolerance.
        Board moved = a;
        // QPointF's own == allows a small tolerance and could take such points for equal, so the
        // board comparison cannot rely on it.
        moved.strokes[0].points[2].setX(1.0000000000001e-7);
        QVERIFY(a != moved);
        moved = a;
        moved.strokes[0].points[0].setY(2 + 1e-13);
        QVERIFY(a != moved);
    }

    void emptyForStorage()
    {
        Board board;
        board.title = QStringLiteral("a title alone does not count");
        board.refW = 5;
        QVERIFY(board.isEmptyForStorage());
        // The string is empty, but the optional now has a value, and that is enough to make the
        // board worth storing.
        board.customTitle = QString();
        QVERIFY(!board.isEmptyForStorage());
    }

    // A number that is not finite never reaches the text: required ones are written as 0,
    // optional ones are left out, exactly what makeFinite() makes of the board.
    void nonFiniteNumbersNeverWritten()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        Board board = sampleBoard();
        // First three required numbers of an item, then three optional ones, since the two groups
        // are treated differently.
        board.items[1].x = nan;
        board.items[1].h = -inf;
        board.items[1].created = inf;
        board.items[1].fs = nan;
        board.items[1].fh = inf;
        board.items[1].remind = nan;
        board.strokes[0].points[1] = QPointF(inf, nan);
        board.strokes[0].created = nan;
        board.refW = inf;
        BoardMap boards{{QStringLiteral("k"), board}};
        const QByteArray bytes = encodeBoards(boards);
        // Qt's JSON writer puts null for such a number, and a null in a required member would make
        // the whole file unreadable.
        QVERIFY(!bytes.contains("null"));
        const auto decoded = decodeBoards(bytes);
        QVERIFY(decoded);

        Board finite = board;
        // The result tells whether anything was changed: true for this board, false on the second
        // call, when nothing is left to repair.
        QVERIFY(makeFinite(finite));
        QVERIFY(!makeFinite(finite));
        QCOMPARE(finite.items[1].x, 0.0);
        QCOMPARE(finite.items[1].h, 0.0);
        QVERIFY(!finite.items[1].fs && !finite.items[1].fh && !finite.items[1].remind);
        QCOMPARE(finite.strokes[0].points[1], QPointF(0, 0));
        QVERIFY(!finite.refW);
        // A finite neighbour keeps its value; only refW is dropped.
        QCOMPARE(finite.refH, std::optional<double>(480.5));
        // Writing the board as it was and repairing it first must lead to the same result, or the
        // board in memory and the one in the file would drift apart.
        QVERIFY(decoded->value("k") == finite);
    }

    void kindNames()
    {
        const QStringList names{"note", "text", "image", "shape", "file"};
        for (const QString &name : names)
            QCOMPARE(kindName(*kindFromName(name)), name);
        QVERIFY(!kindFromName(u""));
        // A longer word that begins with a valid name must not match, so the whole text has to be
        // compared.
        QVERIFY(!kindFromName(u"notes"));
    }
};

QTEST_APPLESS_MAIN(TestBoardJson)
#include "tst_board_json.moc"
