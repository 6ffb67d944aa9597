// The boards file is read by its own reader at start-up; whatever it gives must be exactly what
// Qt's JSON parser and boardFromJson() give for the same bytes: the same boards, or no value.
#include "model/BoardJson.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace corkle;

namespace {

// Turns a result into text, so that a failed comparison prints both files. The text for no value
// has no braces, so it cannot be mistaken for an encoded map.
QByteArray describe(const std::optional<BoardMap> &boards)
{
    return boards ? encodeBoards(*boards) : QByteArray("(unreadable)");
}

// The cases patch this text with replace(), which changes nothing when its pattern is not found.
// Keep the spacing and the values, such as `"x": 1`, in step with those patterns, or a case will
// quietly test the plain item.
const QByteArray kItem =
    R"({"id": "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B", "kind": "note", "x": 1, "y": 2, "w": 3, "h": 4, "text": "T", "color": "F5C84C", "created": 0})";
// Its `"created": 2.5` differs from the item's `"created": 0`, so a replace() on the whole file
// can reach the stroke alone. The point `[3.25, -4.5]` is also a pattern that cases look for.
const QByteArray kStroke =
    R"({"id": "6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b", "color": "1E2A27", "created": 2.5, "points": [[1, 2], [3.25, -4.5]]})";

// Puts one item and kStroke into one board. `boardExtra` goes in after the title and must bring
// its own leading comma; `key` must bring its own quotes, so that a case can pass a key with
// escapes in it.
QByteArray file(const QByteArray &item, const QByteArray &boardExtra = {}, const QByteArray &key = "\"k\"")
{
    return "{" + key + R"(: {"items": [)" + item + R"(], "strokes": [)" + kStroke + R"(], "title": "t")"
           + boardExtra + "}}";
}

// Drops the item's closing brace, adds the member and closes the object again. The member is not
// checked, so it can be broken JSON on purpose.
QByteArray itemWith(const QByteArray &member)
{
    return kItem.chopped(1) + ", " + member + "}";
}

// A file with every member, text that needs escapes, several boards: what mutations start from.
QByteArray sampleFile()
{
    BoardMap boards;
    Board board;
    BoardItem item;
    item.id = QUuid::fromString(u"6f1c2e3a-0b4d-4e5f-8a9b-0c1d2e3f4a5b");
    item.kind = BoardItem::Kind::Shape;
    // A fraction, a negative, a whole number and a very small one, so that the damaged copies also
    // hit signs, points and exponents.
    item.x = 10.5, item.y = -3, item.w = 150, item.h = 1e-7;
    // Holds quotes, a line break, a backslash and characters of two, three and four UTF-8 bytes,
    // so that edits can land inside an escape or a sequence.
    item.text = QStringLiteral("**Buy** \"milk\"\n☐ eggs 😀 \\ é");
    item.color = QStringLiteral("F5C84C");
    item.created = 789012345.25;
    item.image = QStringLiteral("ABC.png");
    item.shape = QStringLiteral("arrow");
    item.fx = true, item.fy = false;
    item.font = QStringLiteral("script");
    item.fs = 18.5;
    item.file = QStringLiteral("/home/u/doc.pdf");
    item.tc = QStringLiteral("1E2A27");
    item.block = QStringLiteral("toggle");
    item.open = false;
    item.icon = QStringLiteral("💡");
    item.fh = 240, item.remind = 800000000.125;
    item.remindVisit = true, item.deco = true;
    item.align = QStringLiteral("center");
    // Both items carry all the optional members; they differ in kind alone.
    board.items = {item, item};
    board.items[1].kind = BoardItem::Kind::Note;
    Stroke stroke;
    stroke.id = item.id;
    stroke.color = QStringLiteral("000000");
    stroke.points = {QPointF(1, 2), QPointF(-0.5, 1e21)};
    board.strokes = {stroke};
    board.title = QStringLiteral("Page — title");
    // An empty custom title is a value of its own, different from an absent one.
    board.customTitle = QStringLiteral("");
    board.refW = 640, board.refH = 480.5;
    boards.insert(QStringLiteral("web:example.com/a?b=\"1\""), board);
    // The second board has no strokes and leaves its custom title and reference size unset, so
    // both forms of a board are in the file.
    boards.insert(QStringLiteral("today"), Board{{item}, {}, "Today", {}, {}, {}});
    return encodeBoards(boards);
}

// Forms the JSON parser reads in its own way, strings and numbers of every kind, broken files.
// (Outside the test class: moc does not follow raw strings with backslashes.)
void addCases()
{
    QTest::newRow("as written") << sampleFile();
    // The same content without the writer's indentation and line breaks.
    QTest::newRow("compact") << QJsonDocument::fromJson(sampleFile()).toJson(QJsonDocument::Compact);
    // Space, tab, carriage return and line feed are all the whitespace JSON allows.
    QTest::newRow("empty object") << QByteArray(" {\r\n\t} \n");
    QTest::newRow("plain file") << file(kItem);
    // Strings
    QTest::newRow("escapes") << file(itemWith(R"("font": "a\"b\\c\/d\be\ff\ng\rh\ti\u00e9\u0000j")"));
    // The two escapes are the halves of one character, U+1F600, and have to be joined.
    QTest::newRow("escaped pair") << file(itemWith(R"("icon": "\ud83d\ude00")"));
    // Here neither escape has a partner: a space follows the high half and another comes before
    // the low one.
    QTest::newRow("lone surrogates") << file(itemWith(R"("icon": "\ud800 \udfff x")"));
    QTest::newRow("unknown escape") << file(itemWith(R"("font": "\a\q")"));
    QTest::newRow("short \\u") << file(itemWith(R"("font": "\u12")"));
    QTest::newRow("raw control characters") << file(itemWith("\"font\": \"a\x01\x1f\x7f b\""));
    // The length is given because the text holds a NUL, at which a plain C string would end. It
    // counts 13 bytes: 8 up to the space, then the quote, a, NUL, b and the quote.
    QTest::newRow("raw nul") << file(itemWith(QByteArray("\"font\": \"a\0b\"", 13)));
    // Sequences of two, three and four bytes; the last is U+10FFFF, the highest code point there
    // is.
    QTest::newRow("utf-8 of all lengths") << file(itemWith("\"font\": \"\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\""));
    // U+FFFF, U+FFFE and U+FDD0: well-formed UTF-8 for code points that are set aside as
    // noncharacters.
    QTest::newRow("noncharacters") << file(itemWith("\"font\": \"\xef\xbf\xbf\xef\xbf\xbe\xef\xb7\x90\""));
    // The mark stands at the start of a string, once in a plain one and once in one that also has
    // an escape.
    QTest::newRow("byte order mark in text") << file(itemWith("\"font\": \"\xef\xbb\xbfx\", \"tc\": \"\xef\xbb\xbfx\\n\""));
    // C0 AF spells "/" (2F) in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong") << file(itemWith("\"font\": \"\xc0\xaf\""));
    // ED A0 80 would be U+D800, a surrogate, which has no valid UTF-8 form.
    QTest::newRow("utf-8 surrogate") << file(itemWith("\"font\": \"\xed\xa0\x80\""));
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << file(itemWith("\"font\": \"\xf4\x90\x80\x80\""));
    // The first two bytes of the three-byte check mark, with the closing quote where the third
    // should be.
    QTest::newRow("cut sequence") << file(itemWith("\"font\": \"\xe2\x9c\""));
    QTest::newRow("latin-1 byte") << file(itemWith("\"font\": \"\xe9\""));
    QTest::newRow("escaped key") << file(itemWith(R"("\u0066ont": "a")"));
    QTest::newRow("escaped required key") << file(QByteArray(kItem).replace("\"x\"", "\"\\u0078\""));
    QTest::newRow("escaped board key") << file(kItem, {}, R"("a\"b\u00e9\/\n")");
    QTest::newRow("escaped uuid") << file(QByteArray(kItem).replace("\"6F1C", "\"\\u00361C"));
    QTest::newRow("escaped kind") << file(QByteArray(kItem).replace("\"note\"", "\"n\\u006fte\""));
    // Numbers
    for (const char *n : {"-0", "-0.0", "0e5", "1.", ".5", "01", "-", "+1", "1e", "1e+", "1E+2", "1.0", "0.1",
                          "1e-7", "123456789012345678901", "9007199254740993", "-9223372036854775808",
                          "9223372036854775808", "1234567890123456", "12345678901234567", "4.9e-324",
                          "2.2250738585072014e-308", "2.2250738585072011e-308", "1e-400", "0e-400",
                          "1e400", "1.7976931348623157e308", "1.7976931348623159e308", "0.000000",
                          "1e0000000000000000000001", "Infinity", "NaN", "0x10", "0e400", "123.456e-3",
                          "-1.5E+10", "1e22", "1e23", "9007199254740993e-5", "4503599627370497.5",
                          "0.000001", "1.0000000000000000000001", "0.30000000000000004", "1e99999999999"})
        QTest::addRow("number %s", n) << file(QByteArray(kItem).replace("\"x\": 1", "\"x\": " + QByteArray(n)));
    // Structure
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + file(kItem);
    // The wrong type comes first here and last in the next case, so the pair pins down which of
    // two equal keys counts.
    QTest::newRow("duplicate item member") << file(QByteArray(kItem).replace("\"x\": 1", "\"x\": \"a\", \"x\": 1"));
    QTest::newRow("duplicate item member, last bad") << file(QByteArray(kItem).replace("\"x\": 1", "\"x\": 1, \"x\": \"a\""));
    QTest::newRow("duplicate optional member") << file(itemWith(R"("fs": null, "fs": 3)"));
    QTest::newRow("duplicate unknown member") << file(itemWith(R"("z": 1, "z": [2])"));
    QTest::newRow("duplicate board member") << file(kItem, R"(, "title": "u")");
    QTest::newRow("duplicate items") << file(kItem, ", \"items\": [" + kItem + "]");
    QTest::newRow("duplicate board key") << QByteArray(R"({"k": {"items": [], "strokes": [], "title": "a"}, "k": {"items": [], "strokes": [], "title": "b"}})");
    // The first value is not a board at all, so this shows whether a value that is replaced later
    // can still spoil the file.
    QTest::newRow("duplicate bad board key") << QByteArray(R"({"k": 1, "k": {"items": [], "strokes": [], "title": "b"}})");
    QTest::newRow("unknown members") << file(itemWith(R"("z": {"a": [true, false, null, -1.5e3, "s", {}, []]})"), R"(, "future": {"x": [[]]})");
    // Only the stroke has `"created": 2.5`, so the item stays as it was.
    QTest::newRow("unknown stroke member") << file(kItem, {}).replace("\"created\": 2.5", "\"created\": 2.5, \"w\": [1]");
    // 200 levels are well within what Qt's parser accepts. It gives up beyond 1024, which the 1100
    // levels of the next case exceed.
    QTest::newRow("deep unknown member") << file(itemWith("\"z\": " + QByteArray(200, '[') + QByteArray(200, ']')));
    QTest::newRow("too deep") << file(itemWith("\"z\": " + QByteArray(1100, '[') + QByteArray(1100, ']')));
    QTest::newRow("nulls") << file(itemWith(R"("image": null, "fx": null, "fs": null, "align": null)"), R"(, "customTitle": null, "refW": null)");
    QTest::newRow("null required") << file(QByteArray(kItem).replace("\"text\": \"T\"", "\"text\": null"));
    QTest::newRow("bool as number") << file(itemWith(R"("fx": 0)"));
    QTest::newRow("misspelt literal") << file(itemWith(R"("fx": tru)"));
    QTest::newRow("literal in capitals") << file(itemWith(R"("fx": True)"));
    QTest::newRow("trailing comma in object") << file(itemWith(R"("fx": true,)"));
    QTest::newRow("trailing comma in array") << file(kItem + ",");
    QTest::newRow("missing comma") << file(QByteArray(kItem).replace(", \"y\"", " \"y\""));
    QTest::newRow("garbage after") << file(kItem) + "x";
    QTest::newRow("nul after") << file(kItem) + QByteArray(1, '\0');
    // A form feed is not JSON whitespace, though C's isspace() counts it as such.
    QTest::newRow("form feed as space") << file(kItem).replace(": {", ":\f{");
    QTest::newRow("point of three") << file(kItem).replace("[3.25, -4.5]", "[3.25, -4.5, 1]");
    QTest::newRow("point of a string") << file(kItem).replace("[3.25, -4.5]", "[\"3\", -4.5]");
    QTest::newRow("no points") << file(kItem).replace("[[1, 2], [3.25, -4.5]]", "[]");
    QTest::newRow("lower-case uuid") << file(QByteArray(kItem).replace("6F1C2E3A", "6f1c2e3a"));
    QTest::newRow("braced uuid") << file(QByteArray(kItem).replace("\"6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B\"", "\"{6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B}\""));
    // The plain item is a note; together with the four replacements this covers all five kinds.
    QTest::newRow("every kind") << file(kItem + ", " + QByteArray(kItem).replace("note", "text") + ", "
                                         + QByteArray(kItem).replace("note", "image") + ", "
                                         + QByteArray(kItem).replace("note", "shape") + ", "
                                         + QByteArray(kItem).replace("note", "file"));
    {
        // Numbers of every size, in the writer's shortest forms.
        BoardMap boards;
        Stroke stroke;
        // A fixed seed gives the same numbers on each run, so a failure can be repeated.
        QRandomGenerator random(20261216);
        for (int i = 0; i < 4000; ++i) {
            // The upper bound is exclusive: scales run from 1e-30 to 1e29.
            const double scale = std::pow(10.0, random.bounded(-30, 30));
            // x takes arbitrary digits at that scale. y is a multiple of 1/64, which a double
            // holds exactly and which needs at most six decimals.
            stroke.points.append(QPointF((random.generateDouble() - 0.5) * scale, random.bounded(100000) / 64.0));
        }
        boards.insert(QStringLiteral("k"), Board{{}, {stroke}, "t", {}, {}, {}});
        QTest::newRow("random numbers") << encodeBoards(boards);
    }
    QTest::newRow("array at top") << QByteArray("[]");
    QTest::newRow("empty") << QByteArray();
}

} // namespace

class TestBoardFileReader : public QObject
{
    Q_OBJECT
private slots:
    void sameAsJsonParser_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        addCases();
    }
    void sameAsJsonParser()
    {
        QFETCH(QByteArray, bytes);
        // The texts come first because they show where two results differ. The check below
        // compares the boards themselves, so the outcome does not rest on the writer alone.
        QCOMPARE(describe(decodeBoards(bytes)), describe(decodeBoardsFromJsonTree(bytes)));
        QVERIFY(decodeBoards(bytes) == decodeBoardsFromJsonTree(bytes));
    }

    // Damaged copies of a real file: removed, doubled, swapped and replaced bytes.
    void sameAsJsonParserOnDamagedFiles()
    {
        const QByteArray good = sampleFile();
        // Mostly bytes that mean something to a JSON parser: brackets, digits, signs, letters of
        // literals and escapes. The last four are a whole two-byte character and two bytes that
        // are not valid UTF-8 by themselves.
        const QByteArray alphabet = QByteArray("{}[]:,\"\\/ \n\t\r0123456789.-+eEtrufalsnbx") + "\xc3\xa9\xff\x80";
        QRandomGenerator random(1216);
        int readable = 0;
        for (int n = 0; n < 4000; ++n) {
            QByteArray bytes = good;
            // One to three edits for each copy, each made on the result of the one before. They
            // remove nine bytes at most, so the sample never runs empty and bounded() always has a
            // range.
            for (int edits = 1 + random.bounded(3); edits > 0; --edits) {
                const qsizetype at = random.bounded(bytes.size());
                switch (random.bounded(4)) {
                case 0: bytes.remove(at, 1 + random.bounded(3)); break;
                case 1: bytes.insert(at, alphabet.at(random.bounded(alphabet.size()))); break;
                case 2: bytes[at] = alphabet.at(random.bounded(alphabet.size())); break;
                // Copies up to 11 bytes from one place to another, which can double members,
                // brackets or parts of numbers.
                default: bytes.insert(at, bytes.mid(random.bounded(bytes.size()), random.bounded(12)));
                }
            }
            const auto expected = decodeBoardsFromJsonTree(bytes);
            readable += expected ? 1 : 0;
            // Percent-encoding keeps bytes that are not text visible in the message, while the
            // JSON punctuation stays readable.
            if (decodeBoards(bytes) != expected)
                QFAIL(qPrintable("differs for: " + QString::fromUtf8(bytes.toPercentEncoding(" {}[]:,\"\n"))));
        }
        QVERIFY(readable > 100); // the damage left enough files readable to compare boards, too
    }
};

// Decoding needs no event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestBoardFileReader)
#include "tst_board_file_reader.moc"
