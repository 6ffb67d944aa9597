// Item edits and the item clipboard of the central state.
#include "AppStateFixture.h"
#include "harness/LargePicture.h"

#include "model/ItemClipboard.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// The test clock returns this fixed instant (see init), so the creation date of a new item can be
// compared exactly instead of within a tolerance.
const QDateTime kNow(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Returns the path it was given so that a call can sit inside QUrl::fromLocalFile. The QFile
// closes as it leaves scope, so the content is on disk before the caller goes on.
QString writeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// The format is always PNG, whatever the extension says: "two.jpg" in
// dropWithPicturesLandsOnItsBoard holds PNG data under a JPEG name and still has to become a
// picture.
QString writePicture(const QString &path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path, "PNG");
    return path;
}

// The result points into the item list of the given board, so it holds only until that board
// changes; look the item up again after each edit. Null means the id is not on the board, which is
// what the waiting tests poll for while a picture is still being stored.
const BoardItem *findItem(const Board &board, const QUuid &id)
{
    for (const BoardItem &item : board.items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// One rectangle lets a test compare position and size together, and QRectF compares with a small
// tolerance, which absorbs the rounding of sizes such as 160.0 / 3.
QRectF frame(const BoardItem &item)
{
    return QRectF(item.x, item.y, item.w, item.h);
}

} // namespace

// Each test drives an AppState owned by its own StateFixture and then reads back the board, the
// store or the system clipboard. Calls that involve a picture return an id at once while the item
// lands later from a worker, so those tests wait for the id to appear; notes and other files are
// on the board when the call returns.
class TestAppStateItems : public QObject
{
    Q_OBJECT

    std::unique_ptr<StateFixture> m_f;
    AppState &state() { return m_f->state(); }
    // Goes through the real system clipboard, as a user's paste does. The returned ids may belong
    // to pictures that have not landed yet, and a drop of several files yields only the last id.
    QList<QUuid> pasteClipboard(QPointF at = {})
    {
        return state().paste(QGuiApplication::clipboard()->mimeData(), at);
    }
    QString dropFolder() const { return m_f->home.path(); }

private slots:
    // The fixture comes first because state() dereferences it, and the clock is set before a test
    // can create an item. The clipboard belongs to the application, not to the fixture, so without
    // the clear one test would paste what the previous one copied.
    void init()
    {
        m_f = std::make_unique<StateFixture>();
        state().setClock([] { return kNow; });
        QGuiApplication::clipboard()->clear();
    }
    // Qt Test runs this after a failed test too, so a half-finished state with its pending work
    // does not live on into the next test.
    void cleanup() { m_f.reset(); }

    // A note is 160 x 130 and its corner lies 75 left of and 50 above the point, but never below
    // zero. (200, 300) gives (125, 250); (30, 20) would give (-45, -30) and becomes (0, 0); (60,
    // 300) clamps x alone.
    void notePlacement_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("near the corner") << QPointF(30, 20) << QRectF(0, 0, 160, 130);
        QTest::newRow("inside") << QPointF(200, 300) << QRectF(125, 250, 160, 130);
        QTest::newRow("one side clamped") << QPointF(60, 300) << QRectF(0, 250, 160, 130);
    }
    void notePlacement()
    {
        QFETCH(QPointF, at);
        QFETCH(QRectF, expected);
        // The spy is made before the edit, so the count of one shows that adding a note publishes
        // the board once, not once for each field it sets.
        QSignalSpy changes(&state(), &AppState::boardChanged);
        const QUuid id = state().addNote(QStringLiteral("hello"), at);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(state().board().items.size(), 1);
        const BoardItem &note = state().board().items.last();
        QCOMPARE(note.id, id);
        QCOMPARE(note.kind, BoardItem::Kind::Note);
        QCOMPARE(frame(note), expected);
        QCOMPARE(note.text, QStringLiteral("hello"));
        QCOMPARE(note.color, QStringLiteral("F5C84C"));
        QCOMPARE(note.created, dateFromDateTime(kNow));
        // Every optional field absent: the nine members of a bare item.
        QCOMPARE(itemToJson(note).size(), 9);
    }

    // The limit is 2000 characters as a user counts them, not UTF-16 units. 2500 faces are 5000
    // units and the cut leaves 2000 faces, which is 4000 units; a limit on units would keep only
    // half as many. The 1999 letters stay below it and come back whole.
    void noteTextIsCutToUserCharacters()
    {
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two code units each
        QString longText;
        for (int i = 0; i < 2500; ++i)
            longText += face;
        const QUuid id = state().addNote(longText, QPointF(100, 100));
        QCOMPARE(findItem(state().board(), id)->text, longText.left(4000));
        const QString shortText(1999, u'a');
        QCOMPARE(findItem(state().board(), state().addNote(shortText, {}))->text, shortText);
    }

    void filesCascade()
    {
        // The third path is never created, yet it still becomes a file item: a file item records a
        // path and a name, and the drop does not need the file to exist.
        const QList<QUrl> urls{QUrl::fromLocalFile(writeFile(dropFolder() + "/a.txt")),
                               QUrl::fromLocalFile(writeFile(dropFolder() + "/b.pdf")),
                               QUrl::fromLocalFile(dropFolder() + "/c")};
        const auto last = state().add(urls, QPointF(300, 200));
        const QList<BoardItem> &items = state().board().items;
        QCOMPARE(items.size(), 3);
        QCOMPARE(last, std::optional<QUuid>(items.last().id));
        // A file item is 220 x 64 and centred on the point: 300 - 110 = 190 and 200 - 32 = 168.
        // Each further file moves 24 right and 24 down, giving 214, 192 and then 238, 216.
        const QList<QRectF> frames{{190, 168, 220, 64}, {214, 192, 220, 64}, {238, 216, 220, 64}};
        const QStringList names{"a.txt", "b.pdf", "c"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(items[i].kind, BoardItem::Kind::File);
            QCOMPARE(frame(items[i]), frames[i]);
            QCOMPARE(items[i].text, names[i]);
            QCOMPARE(items[i].file, std::optional<QString>(urls[i].toLocalFile()));
        }
        QSignalSpy changes(&state(), &AppState::boardChanged);
        // An empty drop returns no id and must not publish the board either, since there is
        // nothing to redraw or save.
        QCOMPARE(state().add({}, QPointF(1, 1)), std::nullopt);
        QCOMPARE(changes.count(), 0);
    }

    // Pictures become image items showing a copy in the pictures folder, at most 1600 pixels
    // long; anything that does not read as a picture by its name and content becomes a file
    // item.
    void picturesAndFiles_data()
    {
        // The "size" column is the frame on the board and "stored" the pixels of the copy on disk;
        // the two are scaled separately.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QSize>("pixels"); // empty: not a picture, or the content below
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QSize>("stored");
        // The frame is scaled down to 220 wide, 1000 x 500 becoming 220 x 110, while the stored
        // copy keeps its pixels because it is under 1600. The next rows show the lower bound, 50 x
        // 50 growing to 80 x 80, and a size between the bounds left as it is.
        QTest::newRow("wide picture") << "wide.png" << QSize(1000, 500) << QByteArray() << true << QSizeF(220, 110) << QSize(1000, 500);
        QTest::newRow("small picture") << "small.png" << QSize(50, 50) << QByteArray() << true << QSizeF(80, 80) << QSize(50, 50);
        QTest::newRow("middle picture") << "mid.png" << QSize(100, 200) << QByteArray() << true << QSizeF(100, 200) << QSize(100, 200);
        // Both limits apply here: the copy on disk shrinks to 1600 x 1200, and the frame keeps the
        // same 4:3 shape at 220 x 165.
        QTest::newRow("48 MP photo") << "phone.jpg" << QSize() << phonePhotoJpeg() << true << QSizeF(220, 165) << QSize(1600, 1200);
        QTest::newRow("8000 x 8000 picture") << "huge.png" << QSize() << hugePng() << true << QSizeF(220, 220) << QSize(1600, 1600);
        // The extension promises a picture, but one of this size is not taken in as one; the drop
        // still succeeds as a plain file item.
        QTest::newRow("30,000 x 30,000 picture") << "bomb.png" << QSize() << pngBomb() << false << QSizeF(220, 64) << QSize();
        // The file holds real PNG data, so only the missing extension makes it a file item. The
        // row after it is the reverse case: the right extension over content that does not read.
        QTest::newRow("picture without extension") << "photo" << QSize(50, 50) << QByteArray() << false << QSizeF(220, 64) << QSize();
        QTest::newRow("unreadable picture") << "broken.png" << QSize() << QByteArray() << false << QSizeF(220, 64) << QSize();
        QTest::newRow("text file") << "notes.txt" << QSize() << QByteArray() << false << QSizeF(220, 64) << QSize();
    }
    void picturesAndFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QSize, pixels);
        QFETCH(QByteArray, content);
        QFETCH(bool, image);
        QFETCH(QSizeF, size);
        QFETCH(QSize, stored);
        const QString path = dropFolder() + u'/' + fileName;
        // A default QSize is -1 x -1 and therefore invalid, which sends those rows to writeFile.
        // Rows without content of their own get a short text that no image reader accepts.
        if (pixels.isValid())
            QVERIFY(QImage(pixels, QImage::Format_RGB32).save(path, "PNG"));
        else
            writeFile(path, content.isEmpty() ? QByteArray("not a picture") : content);

        // The id is promised before the item exists. The same id must serve whether the file turns
        // out to be a picture or falls back to a file item.
        const auto id = state().add({QUrl::fromLocalFile(path)}, QPointF(400, 400));
        QVERIFY(id);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(state().board(), *id), 30000); // pictures are stored on a worker first
        QCOMPARE(state().picturesPending(), 0);
        const BoardItem *item = findItem(state().board(), *id);
        QCOMPARE(item->kind, image ? BoardItem::Kind::Image : BoardItem::Kind::File);
        QCOMPARE(QSizeF(item->w, item->h), size);
        QCOMPARE(item->x, 400 - size.width() / 2);
        if (image) {
            QVERIFY(item->image);
            // The copy gets a name of its own in the pictures folder, so it cannot be mistaken for
            // the dropped file or collide with another drop of the same name.
            QVERIFY(*item->image != fileName);
            const QString file = m_f->store().imagesFolder() + u'/' + *item->image;
            QCOMPARE(QImage(file).size(), stored);
            QVERIFY(!item->file);
        } else {
            QCOMPARE(item->file, std::optional<QString>(path));
            QCOMPARE(item->text, fileName);
        }
    }

    // Some programs put the host "localhost" into file URLs. QUrl::toLocalFile keeps a host as a
    // leading "//localhost", so the path stored in the item is checked to be the plain one.
    void localhostFileUrls()
    {
        const QString picture = writePicture(dropFolder() + "/shot.png", 100, 50);
        const QString text = writeFile(dropFolder() + "/notes.txt");
        const auto localhost = [](const QString &path) { return QUrl(QStringLiteral("file://localhost") + path); };

        const auto pictureId = state().add({localhost(picture)}, QPointF(400, 400));
        QTRY_VERIFY(findItem(state().board(), *pictureId));
        const BoardItem *image = findItem(state().board(), *pictureId);
        QCOMPARE(image->kind, BoardItem::Kind::Image);
        QVERIFY(image->image);

        const auto fileId = state().add({localhost(text)}, QPointF(400, 400));
        // No wait here: a drop without a picture is on the board when add returns.
        const BoardItem *file = findItem(state().board(), *fileId);
        QCOMPARE(file->kind, BoardItem::Kind::File);
        QCOMPARE(file->file, std::optional<QString>(text));
        QCOMPARE(file->text, QStringLiteral("notes.txt"));
    }

    // The items of a drop with pictures come together, in order, when the pictures are
    // stored: on the board that was open at the drop, even when another one is open by then.
    void dropWithPicturesLandsOnItsBoard()
    {
        const QList<QUrl> urls{QUrl::fromLocalFile(writePicture(dropFolder() + "/one.png", 400, 200)),
                               QUrl::fromLocalFile(writeFile(dropFolder() + "/notes.txt")),
                               QUrl::fromLocalFile(writePicture(dropFolder() + "/two.jpg", 100, 100))};
        state().switchTo(app(QStringLiteral("Viewer")));
        const auto last = state().add(urls, QPointF(300, 200));
        QVERIFY(last);
        // The count is of drops and not of pictures: this one holds two pictures and still counts
        // as one.
        QCOMPARE(state().picturesPending(), 1);
        QVERIFY(state().board().items.isEmpty()); // nothing before the pictures are stored
        // The switch happens while the pictures are still being stored, so the items have to find
        // their board by its key and not by what is open when they land.
        state().switchTo(app(QStringLiteral("Other")));
        QTRY_COMPARE(state().picturesPending(), 0);
        QVERIFY(state().board().items.isEmpty());

        const Board viewer = m_f->store().board(QStringLiteral("app:Viewer"));
        QCOMPARE(viewer.items.size(), 3);
        QCOMPARE(viewer.items[0].kind, BoardItem::Kind::Image);
        QCOMPARE(viewer.items[1].kind, BoardItem::Kind::File);
        QCOMPARE(viewer.items[2].kind, BoardItem::Kind::Image);
        QCOMPARE(viewer.items[2].id, *last);
        // 400 x 200 shrinks to 220 x 110 and is centred on (300, 200), giving (190, 145).
        QCOMPARE(frame(viewer.items[0]), QRectF(190, 145, 220, 110));
        // The third entry is two steps along, 48 right and down, so its centre is (348, 248) and
        // its corner (298, 198). The text file between the pictures takes a step as well.
        QCOMPARE(frame(viewer.items[2]), QRectF(298, 198, 100, 100));
        for (const qsizetype i : {0, 2})
            QVERIFY(QFile::exists(m_f->store().imagePath(*viewer.items[i].image)));
    }

    // The name is looked up in the pictures folder; if no picture is there, nothing is added or
    // published. For p.png the frame is 220 x 110, so x would be 50 - 110 = -60 and is clamped to
    // 0, while y is 500 - 55 = 445.
    void placeImageNeedsAPicture()
    {
        QSignalSpy changes(&state(), &AppState::boardChanged);
        QCOMPARE(state().placeImage(QStringLiteral("missing.png"), QPointF(10, 10)), std::nullopt);
        QCOMPARE(changes.count(), 0);
        writePicture(m_f->store().imagesFolder() + "/p.png", 300, 150);
        const auto id = state().placeImage(QStringLiteral("p.png"), QPointF(50, 500));
        QVERIFY(id);
        QCOMPARE(frame(*findItem(state().board(), *id)), QRectF(0, 445, 220, 110));
    }

    void removing()
    {
        Board b = boardWith({"a", "b", "c", "d"});
        b.strokes.append(Stroke{QUuid::createUuid(), QStringLiteral("000000"), {{1, 2}}, 0});
        state().setBoard(b);
        state().removeItem(b.items[1].id);
        QCOMPARE(texts(state().board()), QStringList({"a", "c", "d"}));
        // The last id is on no board. Unknown ids are skipped and do not stop the others from
        // being removed.
        state().removeItems({b.items[0].id, b.items[3].id, QUuid::createUuid()});
        QCOMPARE(texts(state().board()), QStringList({"c"}));
        QSignalSpy changes(&state(), &AppState::boardChanged);
        state().removeItem(QUuid::createUuid());
        QCOMPARE(changes.count(), 1); // still one published change
        QCOMPARE(texts(state().board()), QStringList({"c"}));
        QCOMPARE(state().board().strokes.size(), 1);
    }

    void clearAllKeepsTitleAndSizeAndUndoes()
    {
        Board b = boardWith({"a", "b"});
        b.strokes.append(Stroke{QUuid::createUuid(), QStringLiteral("000000"), {{1, 2}}, 0});
        b.customTitle = QStringLiteral("Mine");
        b.refW = 800;
        b.refH = 600;
        state().setBoard(b); // not yet recorded
        // The board set above is still a pending change, so clearing has to record it as a step
        // first. Otherwise the single undo below would go back past it to the empty board.
        state().clearAll();
        QVERIFY(state().board().items.isEmpty());
        QVERIFY(state().board().strokes.isEmpty());
        QCOMPARE(state().board().customTitle, std::optional<QString>("Mine"));
        QCOMPARE(state().board().refW, std::optional<double>(800));
        state().undo();
        QCOMPARE(state().board(), b);
    }

    // A factor that is within rounding of 1, not positive or not a number must leave the board
    // equal to what it was. NaN has its own row because each ordered comparison with it is false,
    // so a plain test for "zero or less" lets it through.
    void scaling_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("changes");
        QTest::newRow("almost 1") << 1.0005 << false;
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("negative") << -2.0 << false;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("double") << 2.0 << true;
    }
    void scaling()
    {
        QFETCH(double, factor);
        QFETCH(bool, changes);
        Board b;
        b.items = {noteItem("n", 10, 20, 160, 130), noteItem("t", 0, 0, 100, 50, BoardItem::Kind::Text),
                   noteItem("", 5, 5, 80, 60, BoardItem::Kind::Image)};
        b.strokes.append(Stroke{QUuid::createUuid(), QStringLiteral("000000"), {{1, 2}, {3, 4}}, 0});
        b.refW = 500;
        state().setBoard(b);
        state().scaleAll(factor);
        if (!changes) {
            QCOMPARE(state().board(), b);
            return;
        }
        const Board &s = state().board();
        QCOMPARE(frame(s.items[0]), QRectF(20, 40, 320, 260));
        // The test gives the items no letter size, so scaling starts from a default that depends
        // on the kind: doubling leaves 32 on a note and 36 on a text. A picture has no letters and
        // stays without a size.
        QCOMPARE(s.items[0].fs, std::optional<double>(32));
        QCOMPARE(s.items[1].fs, std::optional<double>(36));
        QVERIFY(!s.items[2].fs);
        QCOMPARE(s.strokes[0].points, QList<QPointF>({{2, 4}, {6, 8}}));
        // The reference width describes the space the board was laid out for and not its content,
        // so it stays at 500 while items and strokes double.
        QCOMPARE(s.refW, std::optional<double>(500));
    }

    // 15 x 0.5 is 7.5 and becomes 8; cutting off the fraction would give 7.
    void letterSizeRoundsHalvesAway()
    {
        Board b;
        b.items = {noteItem("n")};
        b.items[0].fs = 15;
        state().setBoard(b);
        state().scaleAll(0.5);
        QCOMPARE(state().board().items[0].fs, std::optional<double>(8));
    }

    // Loading a board starts the reads of its pictures and gives pictures that failed before
    // another chance; between loads a broken picture is not read again.
    void loadingPrefetchesPictures()
    {
        // The file is there but unreadable, so the first read really runs and fails instead of
        // finding no file.
        const QString path = m_f->store().imagesFolder() + "/late.png";
        writeFile(path, "not yet a picture");
        BoardItem picture = noteItem("", 0, 0, 80, 60, BoardItem::Kind::Image);
        picture.image = QStringLiteral("late.png");
        m_f->store().set(Board{{picture}, {}, {}, {}, {}, {}}, QStringLiteral("app:Viewer"));

        AppState &s = state();
        QSignalSpy loaded(&s, &AppState::imagesLoadedChanged);
        s.switchTo(app(QStringLiteral("Viewer")));
        // The read is already running although no one has asked for the picture yet; opening the
        // board is what started it.
        QVERIFY(s.pictures().isLoading(QStringLiteral("late.png")));
        QTRY_VERIFY(!s.pictures().isLoading(QStringLiteral("late.png")));
        QVERIFY(s.cachedImage(QStringLiteral("late.png")).isNull());
        // Asking for a failed picture gives a null image and starts no new read. A view that asks
        // on every repaint would otherwise read the broken file over and over.
        QVERIFY(!s.pictures().isLoading(QStringLiteral("late.png")));

        writePicture(path, 10, 10);
        // The board has to be left and opened again, because only a load forgets the earlier
        // failure. The good file alone would not be noticed.
        s.switchTo(app(QStringLiteral("Other")));
        s.switchTo(app(QStringLiteral("Viewer")));
        QTRY_COMPARE(s.imagesLoaded(), 1);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(s.cachedImage(QStringLiteral("late.png")).size(), QSize(10, 10));
    }

    // --- Clipboard ----------------------------------------------------------------------

    void copyOfNothingChangesNothing()
    {
        state().setBoard(boardWith({"a"}));
        QVERIFY(state().copyItems({state().board().items[0].id}));
        pasteClipboard(); // pasteCount 1
        QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
        QVERIFY(!state().copyItems({QUuid::createUuid()}));
        QVERIFY(!state().copyItems({}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from elsewhere"));
        QCOMPARE(state().pasteCount(), 1);
    }

    void copyThenPasteCascades()
    {
        Board b = boardWith({"one", "two"});
        // The originals carry reminders so that the checks below can tell that the pasted items
        // drop them; otherwise one reminder would go off once for each copy.
        b.items[0].remind = 5000;
        b.items[1].remindVisit = true;
        b.items.append(noteItem("not copied", 500, 500));
        state().setBoard(b);
        const QList<QUuid> copied{b.items[1].id, b.items[0].id}; // pasted in board order
        QVERIFY(state().copyItems(copied));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\n\ntwo"));
        QCOMPARE(state().pasteCount(), 0);

        // Starts with the ids of the originals, so a pasted item may share an id neither with them
        // nor with an item of an earlier paste.
        QSet<QUuid> seen{b.items[0].id, b.items[1].id, b.items[2].id};
        for (int n = 1; n <= 3; ++n) {
            const QList<QUuid> ids = pasteClipboard(QPointF(900, 900)); // the point is not used
            QCOMPARE(ids.size(), 2);
            QCOMPARE(state().pasteCount(), n);
            for (int i = 0; i < 2; ++i) {
                const BoardItem *pasted = findItem(state().board(), ids[i]);
                QVERIFY(pasted);
                QVERIFY(!seen.contains(pasted->id));
                seen.insert(pasted->id);
                QCOMPARE(pasted->text, b.items[i].text);
                // The offset is counted from the copied position, not from the last paste: 24, 48
                // and 72 for the three pastes. The count that drives it goes up once per paste,
                // not once per item.
                QCOMPARE(pasted->x, b.items[i].x + 24 * n);
                QCOMPARE(pasted->y, b.items[i].y + 24 * n);
                QVERIFY(!pasted->remind);
                QVERIFY(!pasted->remindVisit);
                QCOMPARE(pasted->created, dateFromDateTime(kNow));
            }
        }
        // Three items to begin with and three pastes of two.
        QCOMPARE(state().board().items.size(), 9);

        // A new copy starts again one step away.
        QVERIFY(state().copyItems({b.items[2].id}));
        const QList<QUuid> again = pasteClipboard();
        QCOMPARE(findItem(state().board(), again.value(0))->x, 524.0);
    }

    void copyOneFileOrPicture()
    {
        BoardItem file = noteItem("plan.pdf", 0, 0, 220, 64, BoardItem::Kind::File);
        file.file = QStringLiteral("/home/me/plan.pdf");
        writePicture(m_f->store().imagesFolder() + "/pic.png", 30, 20);
        BoardItem picture = noteItem("", 0, 0, 80, 60, BoardItem::Kind::Image);
        picture.image = QStringLiteral("pic.png");
        state().setBoard(Board{{file, picture}, {}, {}, {}, {}, {}});

        QVERIFY(state().copyItems({file.id}));
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(mime->urls(), QList<QUrl>({QUrl::fromLocalFile("/home/me/plan.pdf")}));
        // A single file offers its full path as text, where the item's own text is just
        // "plan.pdf". The URL lets other programs take the file itself, and the private format
        // keeps a paste back into a board exact.
        QCOMPARE(mime->text(), QStringLiteral("/home/me/plan.pdf"));
        QVERIFY(mime->hasFormat(AppState::itemType));

        QVERIFY(state().copyItems({picture.id}));
        // The clipboard gets the stored picture at its own 30 x 20 pixels and not at the 80 x 60
        // of its frame.
        QCOMPARE(qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData()).size(), QSize(30, 20));
    }

    // Items in the private format may come from any program on the desktop.
    void foreignItemsAreNeutralised()
    {
        // setMimeData hands the object to the clipboard, which deletes it, so it is made with new
        // and not freed here.
        auto *mime = new QMimeData;
        // Each odd value checks one rule: a picture name that leads out of the folder is dropped,
        // a huge coordinate is limited, the reminders are removed and the id is replaced by a new
        // one.
        mime->setData(AppState::itemType, R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"image",
            "x":1e308,"y":5,"w":100,"h":80,"text":"","color":"F5C84C","created":0,"image":"../x",
            "remind":1,"remindVisit":true}])");
        QGuiApplication::clipboard()->setMimeData(mime);
        const QList<QUuid> ids = pasteClipboard();
        QCOMPARE(ids.size(), 1);
        const BoardItem *item = findItem(state().board(), ids[0]);
        QVERIFY(!item->image);
        // The coordinate is limited first and then moved by the usual paste step of 24, so the
        // result lies just beyond the limit.
        QCOMPARE(item->x, ItemClipboard::maxExtent + 24);
        QVERIFY(item->id != QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
        QVERIFY(!item->remind && !item->remindVisit);

        // Malformed private data falls back to the text beside it.
        auto *broken = new QMimeData;
        broken->setData(AppState::itemType, "[{\"kind\":\"note\"}]");
        broken->setText(QStringLiteral("plain"));
        QGuiApplication::clipboard()->setMimeData(broken);
        const QList<QUuid> fallback = pasteClipboard(QPointF(200, 300));
        QCOMPARE(findItem(state().board(), fallback.value(0))->text, QStringLiteral("plain"));
        // Still 1 from the first paste: text taken as a fallback becomes an ordinary note and does
        // not count as a paste of items.
        QCOMPARE(state().pasteCount(), 1);
    }

    void pasteFromOtherPrograms()
    {
        // Two files: two items cascading from the point, only the last id returned.
        auto *files = new QMimeData;
        // The web address in the middle is not a local file. It adds no item and takes no cascade
        // step, so c.txt lies one step of 24 from the first file, at (214, 192).
        files->setUrls({QUrl::fromLocalFile(writeFile(dropFolder() + "/a.txt")),
                        QUrl(QStringLiteral("https://example.com/b.png")),
                        QUrl::fromLocalFile(writeFile(dropFolder() + "/c.txt"))});
        QGuiApplication::clipboard()->setMimeData(files);
        QList<QUuid> ids = pasteClipboard(QPointF(300, 200));
        QCOMPARE(ids.size(), 1);
        QCOMPARE(state().board().items.size(), 2);
        QCOMPARE(ids[0], state().board().items[1].id);
        QCOMPARE(frame(state().board().items[1]), QRectF(214, 192, 220, 64));
        QCOMPARE(state().board().items[1].text, QStringLiteral("c.txt"));

        // A picture: stored and centred on the point.
        QImage image(60, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QGuiApplication::clipboard()->setImage(image);
        ids = pasteClipboard(QPointF(100, 100));
        QCOMPARE(ids.size(), 1);
        QTRY_VERIFY(findItem(state().board(), ids[0]));
        const BoardItem *picture = findItem(state().board(), ids[0]);
        // 60 x 40 grows by 4/3 to 80 wide and 160/3 high, then is centred on (100, 100); the
        // thirds are why the expected values are written as divisions.
        QCOMPARE(frame(*picture), QRectF(60, 100 - 80.0 / 3, 80, 160.0 / 3));
        QVERIFY(QFile::exists(m_f->store().imagesFolder() + u'/' + *picture->image));

        // A picture as another program encodes it: read on the worker, then stored and placed
        // the same way.
        QImage drawn(90, 60, QImage::Format_RGB32);
        drawn.fill(Qt::darkCyan);
        auto *encoded = new QMimeData;
        encoded->setData(QStringLiteral("image/png"), test::pngBytes(drawn));
        QGuiApplication::clipboard()->setMimeData(encoded);
        ids = pasteClipboard(QPointF(100, 100));
        QCOMPARE(ids.size(), 1);
        // The bytes are decoded on the worker too, so the paste counts as pending although its id
        // is already known.
        QCOMPARE(state().picturesPending(), 1);
        QTRY_VERIFY(findItem(state().board(), ids[0]));
        const BoardItem *read = findItem(state().board(), ids[0]);
        // 90 x 60 is within the bounds and keeps its size: 100 - 45 = 55 and 100 - 30 = 70.
        QCOMPARE(frame(*read), QRectF(55, 70, 90, 60));
        QCOMPARE(state().image(*read->image).size(), QSize(90, 60));

        // A picture that does not read, with text beside it: the text, as a note at the point.
        auto *broken = new QMimeData;
        // A valid eight-byte PNG signature followed by ten bytes of text: the data passes for a
        // PNG by its start and fails only when it is decoded. The length is given so that the
        // array has exactly these 18 bytes.
        broken->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
        broken->setText(QStringLiteral("caption"));
        QGuiApplication::clipboard()->setMimeData(broken);
        ids = pasteClipboard(QPointF(200, 300));
        QCOMPARE(ids.size(), 1);
        // That the picture does not read is known only after the worker has tried, so the note
        // arrives late as well, under the id already returned.
        QTRY_VERIFY(findItem(state().board(), ids[0]));
        QCOMPARE(findItem(state().board(), ids[0])->kind, BoardItem::Kind::Note);
        QCOMPARE(findItem(state().board(), ids[0])->text, QStringLiteral("caption"));

        // Text: a note at the point, untrimmed; blanks add nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("  https://example.com \n"));
        ids = pasteClipboard(QPointF(200, 300));
        const BoardItem *note = findItem(state().board(), ids.value(0));
        QCOMPARE(note->text, QStringLiteral("  https://example.com \n"));
        QCOMPARE(QPointF(note->x, note->y), QPointF(125, 250));

        // Blank text and an empty clipboard must both return no ids and leave the number of items
        // as it is here.
        const int count = int(state().board().items.size());
        QGuiApplication::clipboard()->setText(QStringLiteral(" \n\t "));
        QVERIFY(pasteClipboard().isEmpty());
        QGuiApplication::clipboard()->clear();
        QVERIFY(pasteClipboard().isEmpty());
        QCOMPARE(state().board().items.size(), count);
        // Files, pictures and text never raise the count; only items in the private format do,
        // since only they are offset by it.
        QCOMPARE(state().pasteCount(), 0);
    }
};

// The clipboard needs a QGuiApplication. QTEST_GUILESS_MAIN, which is enough for the history
// tests, creates only a QCoreApplication.
QTEST_MAIN(TestAppStateItems)
#include "tst_appstate_items.moc"
