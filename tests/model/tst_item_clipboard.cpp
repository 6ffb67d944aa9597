/*
 * Exercises the clipboard form of board items, from encoding through decoding to the copy that
 * gets pasted, along with file names, file URLs and text cuts. Encoded items carry a private JSON
 * format and, where it makes sense, plain text, a URL or a picture for other programs. Decoding
 * checks structure and refuses the whole payload if one element is bad, while pastedCopy repairs
 * the values of a decoded item. A paste therefore needs both steps, in that order.
 */
#include "model/BoardJson.h"
#include "model/FileTypes.h"
#include "model/ItemClipboard.h"
#include "model/TextCut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace corkle;

namespace {

// Builds an item with fixed geometry, colour and creation time, so expected values can be worked
// out by hand. The id is new on each call, so two items from here never compare equal unless one
// is copied from the other.
BoardItem item(BoardItem::Kind kind, const QString &text = QString())
{
    BoardItem it;
    it.id = QUuid::createUuid();
    it.kind = kind;
    it.x = 10;
    it.y = 20;
    it.w = 160;
    it.h = 130;
    it.text = text;
    it.color = QStringLiteral("F5C84C");
    it.created = 1000;
    return it;
}

// Puts raw bytes under the private type without going through encode, which lets a test present
// data that encode would not write.
std::unique_ptr<QMimeData> itemsMime(const QByteArray &json)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(ItemClipboard::itemType, json);
    return mime;
}

} // namespace

class TestItemClipboard : public QObject
{
    Q_OBJECT
private slots:
    void copiedTextDropsMarkersAndBlanks()
    {
        const QList<BoardItem> items{item(BoardItem::Kind::Note, QStringLiteral("buy **milk**\n")),
                                     item(BoardItem::Kind::Shape),
                                     item(BoardItem::Kind::Text, QStringLiteral("  call ==Anna==")),
                                     item(BoardItem::Kind::Note, QStringLiteral(" \n\t "))};
        std::unique_ptr<QMimeData> mime(ItemClipboard::encode(items));
        // The first note loses its markers and trailing break, the shape has no text, the third
        // loses its leading spaces, and the blank note is skipped. The two remaining texts are
        // joined by one empty line.
        QCOMPARE(mime->text(), QStringLiteral("buy milk\n\ncall Anna"));
        QVERIFY(!mime->hasUrls());
        QVERIFY(!mime->hasImage());

        std::unique_ptr<QMimeData> blank(ItemClipboard::encode({item(BoardItem::Kind::Note, QStringLiteral("  "))}));
        // With nothing readable to offer, the text format is absent altogether rather than present
        // and empty, but the items themselves can still be pasted.
        QVERIFY(!blank->hasText());
        QVERIFY(blank->hasFormat(ItemClipboard::itemType));
    }

    void privateFormatRoundTrips()
    {
        BoardItem note = item(BoardItem::Kind::Note, QStringLiteral("a"));
        note.fs = 20;
        note.remind = 5000;
        BoardItem shape = item(BoardItem::Kind::Shape);
        shape.shape = QStringLiteral("arrow");
        shape.fx = true;
        std::unique_ptr<QMimeData> mime(ItemClipboard::encode({note, shape}));
        // Compact JSON, one array, items as in the boards file.
        const QByteArray data = mime->data(ItemClipboard::itemType);
        // An indented JSON document would contain line breaks, so their absence shows the compact
        // form.
        QVERIFY(!data.contains('\n'));
        QVERIFY(QJsonDocument::fromJson(data).isArray());
        const auto decoded = ItemClipboard::decodeItems(mime.get());
        QVERIFY(decoded);
        // Whole items are compared, so the optional fields set above (fs, remind, shape, fx) must
        // survive, and so must the order of the list.
        QCOMPARE(*decoded, QList<BoardItem>({note, shape}));

        // A number that is not finite never makes the whole copy unreadable.
        BoardItem odd = note;
        // JSON has no way to write infinity. The field is lost on the way and reads back as 0,
        // while the item around it stays valid.
        odd.x = std::numeric_limits<double>::infinity();
        std::unique_ptr<QMimeData> oddMime(ItemClipboard::encode({odd}));
        const auto oddDecoded = ItemClipboard::decodeItems(oddMime.get());
        QVERIFY(oddDecoded);
        QCOMPARE(oddDecoded->first().x, 0.0);
    }

    void oneFileOrPictureAddsItsPlainForm()
    {
        BoardItem file = item(BoardItem::Kind::File, QStringLiteral("plan 1.pdf"));
        file.file = QStringLiteral("/home/me/plan 1.pdf");
        std::unique_ptr<QMimeData> fileMime(ItemClipboard::encode({file}));
        QCOMPARE(fileMime->urls(), QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/home/me/plan 1.pdf"))}));
        // The plain text is the full path from the file field, not the display name held in the
        // item's text.
        QCOMPARE(fileMime->text(), QStringLiteral("/home/me/plan 1.pdf"));

        // Two files: only the items themselves.
        std::unique_ptr<QMimeData> twoFiles(ItemClipboard::encode({file, file}));
        QVERIFY(!twoFiles->hasUrls());

        BoardItem picture = item(BoardItem::Kind::Image);
        picture.image = QStringLiteral("P.png");
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The item holds only a picture name, so the caller passes the pixels separately. With a
        // null image, as below, no picture format is offered.
        std::unique_ptr<QMimeData> pictureMime(ItemClipboard::encode({picture}, image));
        QVERIFY(pictureMime->hasImage());
        QCOMPARE(ItemClipboard::picture(pictureMime.get()).image.size(), QSize(8, 6));
        std::unique_ptr<QMimeData> noPicture(ItemClipboard::encode({picture}, QImage()));
        QVERIFY(!noPicture->hasImage());
    }

    void malformedPrivateDataIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("[{");
        QTest::newRow("object") << QByteArray("{}");
        QTest::newRow("empty array") << QByteArray("[]");
        // The syntax is valid, but the number overflows a double, and the element is not an object
        // either.
        QTest::newRow("number beyond double") << QByteArray("[1e400]");
        const QJsonObject good = itemToJson(item(BoardItem::Kind::Note, QStringLiteral("ok")));
        // Starting from a valid item and spoiling one field ensures that the refusal comes from
        // that field. The valid element beside it must not be returned on its own.
        QJsonObject badKind = good;
        badKind[QStringLiteral("kind")] = QStringLiteral("sticker");
        QTest::newRow("one bad element")
            << QJsonDocument(QJsonArray{good, badKind}).toJson(QJsonDocument::Compact);
        QJsonObject noId = good;
        noId.remove(QStringLiteral("id"));
        QTest::newRow("missing id") << QJsonDocument(QJsonArray{noId}).toJson(QJsonDocument::Compact);
    }
    void malformedPrivateDataIsRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!ItemClipboard::decodeItems(itemsMime(json).get()));
    }

    // Items of the private format may come from any program: they are neutralised.
    void foreignItemsAreNeutralised()
    {
        const QByteArray json = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"image",
            "x":1e308,"y":-1e308,"w":1e308,"h":-5,"text":"","color":"F5C84C","created":0,
            "image":"../boards.json","fs":1e300,"fh":1e308,"remind":10,"remindVisit":true}])";
        // The temporary mime object is destroyed at the end of this statement, so the decoded
        // items must not depend on it afterwards.
        const auto decoded = ItemClipboard::decodeItems(itemsMime(json).get());
        QVERIFY(decoded);
        const BoardItem pasted = ItemClipboard::pastedCopy(decoded->first(), 24, 777);
        // The name points outside the picture folder, so the pasted item loses its picture but is
        // still pasted.
        QVERIFY(!pasted.image);
        // Clamping comes before the offset: 1e308 is cut to maxExtent and then moved by 24. The
        // other order would end at exactly maxExtent.
        QCOMPARE(pasted.x, ItemClipboard::maxExtent + 24);
        QCOMPARE(pasted.y, -ItemClipboard::maxExtent + 24);
        QCOMPARE(pasted.w, ItemClipboard::maxExtent);
        // A negative size becomes 0 and is not mirrored to 5.
        QCOMPARE(pasted.h, 0.0);
        QCOMPARE(pasted.fs, std::optional<double>(ItemClipboard::maxLetterSize));
        QCOMPARE(pasted.fh, std::optional<double>(ItemClipboard::maxExtent));
        // Reminders don't travel with a paste, so the copy has neither the time nor the visit
        // flag.
        QVERIFY(!pasted.remind);
        QVERIFY(!pasted.remindVisit);
        // A fresh id keeps the copy distinct from its source, which may still be on the board.
        QVERIFY(pasted.id != decoded->first().id);
        QCOMPARE(pasted.created, 777.0);
    }

    void pictureNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        // A bare file name is kept. Names with a separator, the parent directory and the empty
        // name are dropped, since each could lead to something other than a stored picture.
        QTest::newRow("stored picture") << "6F9619FF-8B86-D011-B42D-00C04FC964FF.png" << true;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("path") << "a/b.png" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("empty") << "" << false;
    }
    void pictureNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        BoardItem picture = item(BoardItem::Kind::Image);
        picture.image = name;
        QCOMPARE(bool(ItemClipboard::pastedCopy(picture, 0, 0).image), kept);
    }

    void pastedCopyKeepsEverythingElse()
    {
        BoardItem note = item(BoardItem::Kind::Note, QStringLiteral("keep"));
        note.font = QStringLiteral("script");
        note.fs = 18;
        note.block = QStringLiteral("callout");
        note.tc = QStringLiteral("1E2A27");
        BoardItem pasted = ItemClipboard::pastedCopy(note, 48, 2000);
        // The offset of 48 is added to both coordinates: 10 + 48 = 58 and 20 + 48 = 68.
        QCOMPARE(pasted.x, 58.0);
        QCOMPARE(pasted.y, 68.0);
        // The four fields that a paste is meant to change are set back, so the comparison below
        // covers the remaining ones at once.
        pasted.id = note.id;
        pasted.x = note.x;
        pasted.y = note.y;
        pasted.created = note.created;
        QCOMPARE(pasted, note);

        // Not-a-number from a program that bypassed JSON: brought back to safe values.
        BoardItem odd = note;
        odd.x = std::numeric_limits<double>::quiet_NaN();
        odd.w = std::numeric_limits<double>::infinity();
        odd.fs = std::numeric_limits<double>::quiet_NaN();
        const BoardItem safe = ItemClipboard::pastedCopy(odd, 0, 0);
        // NaN fails ordinary range comparisons, so a plain clamp can let it through. A position
        // falls back to 0, while the optional letter size is unset.
        QCOMPARE(safe.x, 0.0);
        QVERIFY(std::isfinite(safe.w));
        QVERIFY(!safe.fs);
    }

    void onlyLocalFileUrlsAreFiles()
    {
        QMimeData mime;
        mime.setUrls({QUrl(QStringLiteral("https://example.com/a.png")), QUrl(QStringLiteral("file:///tmp/a.txt")),
                      QUrl(QStringLiteral("file://otherhost/share/b.txt")),
                      QUrl(QStringLiteral("file://localhost/tmp/c.txt")), QUrl(QStringLiteral("ftp://x/y"))});
        // The file scheme alone is not enough: a URL naming another host is left out, while an
        // empty host and localhost both mean this machine. The order of the input is kept.
        QCOMPARE(ItemClipboard::fileUrls(&mime), QList<QUrl>({QUrl(QStringLiteral("file:///tmp/a.txt")),
                                                              QUrl(QStringLiteral("file://localhost/tmp/c.txt"))}));
        QMimeData text;
        text.setText(QStringLiteral("file:///tmp/a.txt"));
        // Text that looks like a file URL is not a file; only the URL list counts.
        QVERIFY(ItemClipboard::fileUrls(&text).isEmpty());
    }

    void pictureFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("picture");
        QTest::newRow("png") << "a.png" << true;
        // The extension is matched without regard to case.
        QTest::newRow("upper-case jpeg") << "IMG_1.JPG" << true;
        QTest::newRow("webp") << "x.webp" << true;
        QTest::newRow("text") << "notes.txt" << false;
        QTest::newRow("pdf") << "plan.pdf" << false;
        QTest::newRow("no extension") << "photo" << false;
        QTest::newRow("archive") << "pics.tar.gz" << false;
    }
    void pictureFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, picture);
        QCOMPARE(isPictureFileName(name), picture);
    }

    void graphemeCuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        const QString accent = QStringLiteral("e\u0301");         // e + combining acute
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one surrogate pair
        // Three emoji joined by two zero-width joiners take 3 * 2 + 2 = 8 UTF-16 units but are
        // seen as one character, so a count of 1 must keep all eight.
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        QTest::newRow("short stays") << "abc" << 5 << "abc";
        QTest::newRow("plain") << "abcdef" << 3 << "abc";
        // Each accented letter is two units, so two graphemes mean four units. Cutting by units
        // would return a single letter.
        QTest::newRow("combining mark") << accent + accent + accent << 2 << accent + accent;
        QTest::newRow("surrogate pair") << face + face + face << 2 << face + face;
        QTest::newRow("joined emoji") << family + QStringLiteral("x") << 1 << family;
        QTest::newRow("zero") << "abc" << 0 << "";
    }
    void graphemeCuts()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(leftGraphemes(text, count), expected);
    }
};

QTEST_MAIN(TestItemClipboard)
#include "tst_item_clipboard.moc"
