/*
 * Tests the board store on a real file system: how it keeps boards in memory, writes them to
 * boards.json, reads them back at the next start, copes with unreadable files and failing writes,
 * and saves pictures. A typical test builds a store on a temporary folder, changes boards with
 * set(), waits with flush(), and compares the bytes on disk with encodeBoards() or reads them with
 * decodeBoards(). Destroying a store and building another on the same folder stands for a restart.
 * Reading the file before flush() could show an older state, so the checks on disk follow a flush,
 * a finish() or the store's end.
 */
#include "harness/TestEnv.h"
#include "model/BoardStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace corkle;

namespace {

// Each call makes a fresh id, so two notes with the same text still differ. Tests that compare
// boards therefore keep the Board they stored instead of building it again. The "wrong type" row
// of unreadableFileIsSetAside relies on the default x of 20.
BoardItem note(const QString &text, double x = 20)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.x = x;
    item.y = 30;
    item.w = 150;
    item.h = 120;
    item.text = text;
    item.color = QStringLiteral("F5C84C");
    item.created = 800000000;
    return item;
}

// Holds one note and a title, so it differs from Board() and the store keeps it; setting an empty
// board removes the key instead.
Board boardWith(const QString &text)
{
    Board board;
    board.items = {note(text)};
    board.title = QStringLiteral("Title");
    return board;
}

// Declared early because fileOf() uses it before its definition.
QByteArray readAll(const QString &path);

// The boards file once the store's writes are done.
QByteArray fileOf(BoardStore &store)
{
    // The result of flush() is dropped here; a test that cares whether the write worked checks
    // flush() itself.
    store.flush();
    return readAll(store.file());
}

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison can tell a
// missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Replaces the whole content. It returns void because QVERIFY and QCOMPARE leave the function with
// a bare return when a check fails.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Lists, sorted by name, the files the store moved out of the way because it could not read them.
// QDir::Files leaves out pipes, so the test with a pipe makes its own listing.
QStringList asideFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("boards.json.unreadable-*")}, QDir::Files, QDir::Name);
}

// Gives the permission bits with the set-id and sticky bits, following links. On failure it gives
// -1, which equals no mode a test expects.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Makes every write into the folder fail while it lives: a file size limit of 8 KiB (with
// SIGXFSZ ignored), the folder replaced by a file, or the boards file replaced by a folder.
class Fault
{
public:
    // The kind is "size", "folder" or anything else, which stands for the boards file; the tests
    // pass "file" for that. The change is made at once and lasts until the destructor undoes it,
    // so the block around a Fault decides which writes fail.
    Fault(const QString &kind, const QString &folder)
        : m_kind(kind), m_folder(folder)
    {
        if (kind == u"size") {
            // By default SIGXFSZ ends the process when a write passes the limit. Once it is
            // ignored, the write returns an error instead, which the store can report. This must
            // be in place before the limit drops.
            m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &m_old);
            // Only the soft limit changes and the hard one is copied, so the destructor may raise
            // the limit again without special rights. The limit counts for the whole process,
            // whichever thread does the writing.
            rlimit small = m_old;
            small.rlim_cur = 8192;
            setrlimit(RLIMIT_FSIZE, &small);
        } else if (kind == u"folder") {
            // The real folder waits under another name with its content intact. The plain file now
            // at its path makes every path below it invalid, even for root.
            QDir().rename(folder, folder + ".moved");
            writeAll(folder, "a file where the folder was");
        } else {
            // Only the boards file gives way here, so other files can still be created beside it.
            // The subfolder keeps the new folder from being empty, and a file cannot be renamed
            // over a folder.
            QFile::rename(folder + "/boards.json", folder + "/boards.moved");
            QDir().mkpath(folder + "/boards.json/inside");
        }
    }
    // Undoes the constructor's steps in reverse, so the store finds the earlier boards file again
    // and a retry can succeed.
    ~Fault()
    {
        if (m_kind == u"size") {
            // The limit goes back before the signal handler. In the other order, a write between
            // the two calls could meet the small limit with the default handler and end the test
            // program.
            setrlimit(RLIMIT_FSIZE, &m_old);
            std::signal(SIGXFSZ, m_oldHandler);
        } else if (m_kind == u"folder") {
            QFile::remove(m_folder);
            QDir().rename(m_folder + ".moved", m_folder);
        } else {
            QDir(m_folder + "/boards.json").removeRecursively();
            QFile::rename(m_folder + "/boards.moved", m_folder + "/boards.json");
        }
    }

private:
    QString m_kind;
    QString m_folder;
    // Filled and used only for the "size" kind, as is the handler below.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Puts sentinel bytes in place of the boards file, to see whether the store writes again.
const QByteArray kSentinel = "sentinel: written by the test";

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot of the same name. Each test makes its own temporary folder or home, so none depends on
// what another left on disk.
class TestBoardStore : public QObject
{
    Q_OBJECT
private slots:
    void defaultFolderIsInXdgData()
    {
        // Made before the store, because a store built without a path settles on its folder from
        // the environment.
        test::TempHome home;
        BoardStore store;
        QCOMPARE(store.folder(), home.dataDir() + "/Corkle");
        QCOMPARE(store.file(), home.dataDir() + "/Corkle/boards.json");
        QCOMPARE(store.imagesFolder(), home.dataDir() + "/Corkle/images");
        QVERIFY(QFileInfo(store.imagesFolder()).isDir());
    }

    void firstStartWritesNothingForEmptyBoard()
    {
        QTemporaryDir dir;
        // The folder does not exist yet; the store has to create it along with the pictures folder
        // inside it.
        BoardStore store(dir.path() + "/Corkle");
        QVERIFY(QFileInfo(store.imagesFolder()).isDir());
        // An empty board under an unknown key changes nothing, so not even an empty boards file
        // may appear.
        store.set(Board(), QStringLiteral("web:a.com/"));
        QVERIFY(!QFile::exists(store.file()));
        QVERIFY(store.boards().isEmpty());
        // Asking for an unknown key gives an empty board and adds no entry.
        QCOMPARE(store.board(QStringLiteral("never")), Board());
    }

    void setWritesAndNextStartReads()
    {
        QTemporaryDir dir;
        Board a = boardWith(QStringLiteral("first"));
        // The stroke makes the round trip cover drawings as well as notes.
        a.strokes = {Stroke{QUuid::createUuid(), QStringLiteral("1E2A27"), {QPointF(1, 2)}, 5}};
        Board b;
        // An optional that holds an empty string differs from one that holds nothing, so this
        // board does not count as empty. The file has to keep that difference.
        b.customTitle = QString(); // only an (empty) custom title: still stored
        {
            BoardStore store(dir.path());
            store.set(a, QStringLiteral("web:a.com/"));
            store.set(b, QStringLiteral("file:/tmp/x.txt#2"));
            QCOMPARE(store.boards().size(), 2);
            // The file is exactly the encoding of the store's boards.
            QCOMPARE(fileOf(store), encodeBoards(store.boards()));
        }
        // The first store is closed by the end of its block, so this one reads from disk alone, as
        // a new start does.
        BoardStore again(dir.path());
        QCOMPARE(again.boards().size(), 2);
        QCOMPARE(again.board(QStringLiteral("web:a.com/")), a);
        QCOMPARE(again.board(QStringLiteral("file:/tmp/x.txt#2")), b);
    }

    void writesOnlyWhatChanged()
    {
        QTemporaryDir dir;
        BoardStore store(dir.path());
        const QString key = QStringLiteral("app:Editor");
        Board board = boardWith(QStringLiteral("x"));
        store.set(board, key);
        store.set(boardWith(QStringLiteral("other")), QStringLiteral("desktop"));
        // Both writes must be finished before the sentinel goes in; a write still pending would
        // replace it and make the next checks fail.
        QVERIFY(store.flush());

        // The store works from memory and does not notice the swapped content. If the sentinel is
        // still there after a set(), no write took place.
        writeAll(store.file(), kSentinel);
        store.set(board, key);
        QCOMPARE(fileOf(store), kSentinel); // equal board: file untouched
        store.set(Board(), QStringLiteral("never stored"));
        QCOMPARE(fileOf(store), kSentinel); // empty board, no such key: untouched

        board.title = QStringLiteral("New title");
        store.set(board, key);
        QCOMPARE(fileOf(store), encodeBoards(store.boards()));

        // The sentinel goes back in so that a change to refW alone has to cause a write. If the
        // store's comparison missed that field, the sentinel would stay.
        writeAll(store.file(), kSentinel);
        board.refW = 800;
        store.set(board, key);
        QCOMPARE(fileOf(store), encodeBoards(store.boards()));
        QCOMPARE(store.board(key).refW, std::optional<double>(800));

        // An empty board removes its key and rewrites the file.
        store.set(Board(), key);
        QVERIFY(!store.boards().contains(key));
        QCOMPARE(store.board(key), Board());
        const auto onDisk = decodeBoards(fileOf(store));
        QVERIFY(onDisk);
        // The key set at the beginning is the only one left, which shows that removing one board
        // keeps the others.
        QCOMPARE(onDisk->keys(), QStringList{QStringLiteral("desktop")});

        // Removing the last board leaves an empty object, not a broken file.
        store.set(Board(), QStringLiteral("desktop"));
        // The file must still decode: an optional without a value would mean that the next start
        // treats it as unreadable.
        QCOMPARE(decodeBoards(fileOf(store))->size(), 0);
    }

    // Many edits in a row: the file assembled from per-board pieces always equals a fresh
    // encoding of every board.
    void fileFollowsEveryChange()
    {
        QTemporaryDir dir;
        auto store = std::make_unique<BoardStore>(dir.path());
        // Makes k0 to k5. The rounds below also reach k6 and k7, so they add new keys as well as
        // changing old ones.
        for (int i = 0; i < 6; ++i)
            store->set(boardWith(QString::number(i)), QStringLiteral("k%1").arg(i));
        store.reset();
        store = std::make_unique<BoardStore>(dir.path()); // pieces rebuilt after a start
        for (int round = 0; round < 20; ++round) {
            // Keys repeat every 8 rounds and every fifth round removes one, so removals fall on
            // different keys: round 4 removes k4, round 9 k1, round 14 k6 and round 19 k3. Round
            // 12 comes back to k4 and adds it again after its removal.
            const QString key = QStringLiteral("k%1").arg(round % 8);
            Board board = store->board(key);
            if (round % 5 == 4)
                board = Board();
            else
                board.items.append(note(QStringLiteral("round %1").arg(round), round));
            store->set(board, key);
            // Compared after every round, so a piece that is stale, missing or in the wrong place
            // shows up at the change that caused it and not at the end.
            QCOMPARE(fileOf(*store), encodeBoards(store->boards()));
        }
    }

    void nonFiniteNumbersNeverReachTheFile()
    {
        QTemporaryDir dir;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        Board board = boardWith(QStringLiteral("n"));
        // Required numbers (x, w, the points, the stroke's time) and optional ones (fs, remind,
        // refH) are both covered, because they end differently: required ones become 0, optional
        // ones are dropped.
        board.items[0].x = nan;
        board.items[0].w = inf;
        board.items[0].fs = nan;
        board.items[0].remind = -inf;
        board.strokes = {Stroke{QUuid::createUuid(), QStringLiteral("000000"), {QPointF(nan, 3), QPointF(4, inf)}, nan}};
        board.refH = nan;
        const QString key = QStringLiteral("web:nan.example/");
        {
            BoardStore store(dir.path());
            store.set(board, key);
            // JSON has no form for NaN or infinity, and a null in their place would not be a
            // number when read back.
            QVERIFY(!fileOf(store).contains("null"));
            // The stored board holds what the file holds, so the same board is not written again.
            writeAll(store.file(), kSentinel);
            // The board passed in still holds NaN, and NaN is not equal even to itself. The store
            // must therefore clean the numbers before it compares, or every set() of this board
            // would write again.
            store.set(board, key);
            QCOMPARE(fileOf(store), kSentinel);
            // Another board forces a real write that replaces the sentinel. Without it the next
            // store would find the sentinel, which is no boards file, and set it aside.
            store.set(boardWith(QStringLiteral("other")), QStringLiteral("desktop"));
        }
        BoardStore again(dir.path());
        QVERIFY(asideFiles(dir.path()).isEmpty());
        const Board read = again.board(key);
        QCOMPARE(read.items.size(), 1);
        QCOMPARE(read.items[0].x, 0.0);
        QCOMPARE(read.items[0].w, 0.0);
        QVERIFY(!read.items[0].fs && !read.items[0].remind && !read.refH);
        // Each coordinate is cleaned alone: (NaN, 3) becomes (0, 3) and (4, infinity) becomes (4,
        // 0), so the finite half of a point survives.
        QCOMPARE(read.strokes[0].points, QList<QPointF>({QPointF(0, 3), QPointF(4, 0)}));
        QCOMPARE(read.strokes[0].created, 0.0);
        QCOMPARE(read.items[0].text, QStringLiteral("n"));
    }

    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = encodeBoards({{QStringLiteral("k"), boardWith(QStringLiteral("old"))}});
        QTest::newRow("empty") << QByteArray();
        // Half of a valid file, as an interrupted copy would leave it.
        QTest::newRow("truncated") << good.left(good.size() / 2);
        // The replacement works on a copy because replace() changes the array in place. This row
        // and the next match the encoder's exact spelling and spacing; if that changed, nothing
        // would be replaced, the file would stay readable and the first check would fail.
        QTest::newRow("unknown kind") << QByteArray(good).replace("\"note\"", "\"sticker\"");
        QTest::newRow("wrong type") << QByteArray(good).replace("\"x\": 20", "\"x\": \"20\"");
        // The length is given because the fourth byte is zero; without it the array would end
        // after three bytes.
        QTest::newRow("not utf-8 json") << QByteArray("\xff\xfe{\0}", 5);
    }
    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString file = dir.path() + "/boards.json";
        writeAll(file, bytes);

        BoardStore store(dir.path());
        QVERIFY(store.boards().isEmpty());
        // Moving the file is put off until there is something to write, so starting and quitting
        // leaves the user's file where it was.
        QCOMPARE(readAll(file), bytes); // reading alone changes nothing
        store.set(Board(), QStringLiteral("k"));
        QCOMPARE(readAll(file), bytes); // nor does a set that writes nothing

        store.set(boardWith(QStringLiteral("new")), QStringLiteral("new"));
        QVERIFY(store.flush());
        const QStringList aside = asideFiles(dir.path());
        // The first real write moves the old bytes away under a name with the UTC time, then
        // writes a new file that holds only the new board.
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^boards\\.json\\.unreadable-\\d{8}T\\d{6}Z$")).match(aside[0]).hasMatch());
        // The set-aside file must match byte for byte, so its content can still be rescued by
        // hand.
        QCOMPARE(readAll(dir.path() + "/" + aside[0]), bytes);
        QCOMPARE(decodeBoards(readAll(file))->keys(), QStringList{QStringLiteral("new")});

        // Only once per run: later writes replace the new file as usual.
        store.set(boardWith(QStringLiteral("newer")), QStringLiteral("new"));
        QVERIFY(store.flush());
        // The store's own new file is readable, so a later write must not set it aside as well.
        QCOMPARE(asideFiles(dir.path()).size(), 1);
        QCOMPARE(store.board(QStringLiteral("new")).items[0].text, QStringLiteral("newer"));
    }

    void setAsideNeverReusesAName()
    {
        QTemporaryDir dir;
        // Occupy every name the store could pick in the next few seconds.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList taken;
        // Five names cover the seconds from now to now + 4, so the store's first choice is taken
        // as long as it gets to the write within that time.
        for (int s = 0; s < 5; ++s) {
            const QString name = "boards.json.unreadable-" + now.addSecs(s).toString(u"yyyyMMdd'T'HHmmss'Z'");
            writeAll(dir.path() + "/" + name, "older " + name.toUtf8());
            taken << name;
        }
        writeAll(dir.path() + "/boards.json", "{ broken");
        BoardStore store(dir.path());
        store.set(boardWith(QStringLiteral("new")), QStringLiteral("new"));
        QVERIFY(store.flush());
        // Each older file holds its own name, so overwriting any of them would show.
        for (const QString &name : taken)
            QCOMPARE(readAll(dir.path() + "/" + name), "older " + name.toUtf8());
        const QStringList aside = asideFiles(dir.path());
        QCOMPARE(aside.size(), taken.size() + 1);
        // Taking the five known names from the listing leaves the one the store added, whatever it
        // is called.
        const QString added = QSet<QString>(aside.begin(), aside.end()).subtract(QSet<QString>(taken.begin(), taken.end())).values().value(0);
        QCOMPARE(readAll(dir.path() + "/" + added), QByteArray("{ broken"));
        QVERIFY(decodeBoards(readAll(dir.path() + "/boards.json")));
    }

    // When the unreadable file cannot be moved aside, nothing is written over it, and the
    // failure is reported.
    void noWriteWhenFileCannotBeSetAside()
    {
        QTemporaryDir dir;
        // A folder whose path leaves room for "boards.json" and the writer's temporary file but
        // not for the longer name beside it (the system's path limit is 4096 bytes).
        QString folder = dir.path();
        // The set-aside name takes 40 bytes with its slash, and a path may have 4095 bytes plus
        // the ending zero. The folder gets 4095 - 40 + 4 = 4059 bytes, so the set-aside path is 4
        // bytes too long. With "/boards.json" (12 bytes) it comes to 4071, and with a temporary
        // name such as "/boards.json.corkle-partial-0123abcd" (36 bytes) to exactly 4095, which
        // still fits.
        const int wanted = 4096 - 1 - int(QByteArrayLiteral("/boards.json.unreadable-20261216T071200Z").size()) + 4;
        // The path grows by parts of at most 200 characters, because a single name is limited to
        // 255 bytes on common Linux file systems. The last part is shortened to reach the wanted
        // length exactly.
        while (folder.size() < wanted)
            folder += "/" + QString(std::min(200, int(wanted - folder.size() - 1)), u'd');
        QCOMPARE(folder.size(), wanted);
        {
            BoardStore store(folder);
            store.set(boardWith(QStringLiteral("fits")), QStringLiteral("k"));
            // Shows that the folder itself is usable, so the failure below comes from the longer
            // name alone.
            QVERIFY(decodeBoards(fileOf(store))); // a write in this folder works
        }
        writeAll(folder + "/boards.json", "{ broken");
        BoardStore store(folder);
        store.set(boardWith(QStringLiteral("new")), QStringLiteral("new"));
        store.set(boardWith(QStringLiteral("newer")), QStringLiteral("new"));
        // Two changes are pending and neither may reach the disk: as long as the broken file
        // cannot be moved, writing would destroy the only copy of it.
        QVERIFY(!store.flush());
        QVERIFY(store.saveError().contains(QStringLiteral("moved aside")));
        QCOMPARE(readAll(folder + "/boards.json"), QByteArray("{ broken"));
        // Memory goes on taking changes although saving fails, so the user's work stays visible.
        QCOMPARE(store.board(QStringLiteral("new")).items[0].text, QStringLiteral("newer"));
    }

    // A write that fails for real (the tests may run as root, so modes would not make one
    // fail) is reported, keeps the new state in memory and the previous file on disk, and is
    // tried again with the next change or by the timer.
    void failedWriteIsReportedAndRetried_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("byTimer");
        QTest::newRow("file size limit, next change") << "size" << false;
        QTest::newRow("file size limit, timer") << "size" << true;
        QTest::newRow("folder replaced by a file, next change") << "folder" << false;
        QTest::newRow("folder replaced by a file, timer") << "folder" << true;
    }
    void failedWriteIsReportedAndRetried()
    {
        QFETCH(QString, fault);
        QFETCH(bool, byTimer);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/Corkle";
        BoardStore store(folder);
        QSignalSpy errors(&store, &BoardStore::saveErrorChanged);
        store.set(boardWith(QStringLiteral("small")), QStringLiteral("k"));
        // fileOf() waits for the first write, so these bytes and the count below are settled
        // before the fault begins.
        const QByteArray before = fileOf(store);
        const int writes = store.writeCount();

        // The text alone has 20000 characters, far above the 8192 bytes the "size" fault allows,
        // while the small board before it fits.
        const Board big = boardWith(QString(20000, u'x'));
        {
            Fault broken(fault, folder);
            store.set(big, QStringLiteral("k"));
            // The flush has to happen inside the block. After it the fault is gone and the same
            // write would succeed.
            QVERIFY(!store.flush());
        }
        // One failure gives one signal, and its argument is the same text that saveError()
        // returns.
        QCOMPARE(errors.size(), 1);
        QVERIFY(!store.saveError().isEmpty());
        QCOMPARE(errors.at(0).at(0).toString(), store.saveError());
        // The count goes up only for writes that succeed.
        QCOMPARE(store.writeCount(), writes);
        QCOMPARE(store.board(QStringLiteral("k")), big); // memory keeps the new state
        // The old file is complete, so a failed write must not have touched it in place.
        QCOMPARE(readAll(store.file()), before);
        // A failed write must also clear away its temporary copy; only the boards file and the
        // lock file may remain.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 QStringList({QStringLiteral("boards.json"), QStringLiteral("boards.json.lock")}));

        if (byTimer) {
            // The macro runs the event loop while it waits, which the store's timer needs in order
            // to fire.
            QTRY_VERIFY_WITH_TIMEOUT(store.saveError().isEmpty(), 5000); // first retry after 2 s
        } else {
            // The change is to another key, so the check on "k" below shows that the retry carries
            // the failed change along and not just the latest one.
            store.set(boardWith(QStringLiteral("later")), QStringLiteral("other"));
            QVERIFY(store.flush());
        }
        QVERIFY(store.saveError().isEmpty());
        // The second signal carries an empty text, which tells listeners that the error is over.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(1).at(0).toString(), QString());
        QCOMPARE(store.writeCount(), writes + 1);
        const auto onDisk = decodeBoards(readAll(store.file()));
        QVERIFY(onDisk);
        QCOMPARE(onDisk->value(QStringLiteral("k")), big);
    }

    // When the last write of the run fails, its bytes go to a recovery file: beside the boards
    // file, or in the state folder (which outlives a restart) when the data folder is gone too.
    void recoveryFileAtTheEnd_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("beside");
        // "file" selects the last branch of Fault: the folder still accepts new files, so the
        // recovery file can go beside the blocked path.
        QTest::newRow("boards file replaced by a folder") << "file" << true;
        QTest::newRow("data folder replaced by a file") << "folder" << false;
    }
    void recoveryFileAtTheEnd()
    {
        QFETCH(QString, fault);
        QFETCH(bool, beside);
        test::TempHome home;
        const QString folder = home.dataDir() + "/Corkle";
        // Declared before the Fault, so the Fault is destroyed first and the folder is back in
        // place by the time the store closes.
        BoardStore store;
        store.set(boardWith(QStringLiteral("old")), QStringLiteral("k"));
        QVERIFY(store.flush());

        Fault broken(fault, folder);
        const Board newest = boardWith(QStringLiteral("newest"));
        store.set(newest, QStringLiteral("k"));
        // finish() tries the normal write and, when that fails, puts the bytes in a recovery file
        // whose path recoveryFile() then gives.
        store.finish(); // as when the program ends
        const QString recovery = store.recoveryFile();
        QVERIFY(!recovery.isEmpty());
        QCOMPARE(QFileInfo(recovery).absolutePath(), beside ? folder : home.path() + "/.local/state/Corkle");
        QVERIFY(QFileInfo(recovery).fileName().startsWith(QStringLiteral("boards.json.recovery-")));
        // The recovery file holds the same boards as the boards file, so it is just as private.
        QCOMPARE(modeOf(recovery), 0600);
        const auto saved = decodeBoards(readAll(recovery));
        // The content is a complete boards file, which lets the next start read it like one.
        QVERIFY(saved);
        QCOMPARE(saved->value(QStringLiteral("k")), newest);
    }

    // At the next start a recovery file newer than the boards file brings its boards back; the
    // boards file before it is kept aside. One that is older, or cannot be read, changes nothing.
    void recoveryFileAtTheStart_data()
    {
        QTest::addColumn<QString>("place"); // "data" or "state" folder
        QTest::addColumn<int>("age");       // seconds newer (+) or older (-) than the boards file
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("boardsFile");
        QTest::addColumn<bool>("taken");
        QTest::newRow("newer, beside the boards file") << "data" << 60 << true << true << true;
        QTest::newRow("newer, in the state folder") << "state" << 60 << true << true << true;
        QTest::newRow("no boards file") << "data" << 60 << true << false << true;
        QTest::newRow("older") << "data" << -60 << true << true << false;
        QTest::newRow("newer, cannot be read") << "data" << 60 << false << true << false;
    }
    void recoveryFileAtTheStart()
    {
        QFETCH(QString, place);
        QFETCH(int, age);
        QFETCH(bool, readable);
        QFETCH(bool, boardsFile);
        QFETCH(bool, taken);
        test::TempHome home;
        const QString folder = home.dataDir() + "/Corkle";
        const QString key = QStringLiteral("k");
        {
            BoardStore store;
            store.set(boardWith(QStringLiteral("older")), key);
            QVERIFY(store.flush());
        }
        const QString file = folder + "/boards.json";
        const QByteArray before = readAll(file);
        // Read before the boards file may be removed below, since the recovery file's time is set
        // relative to it.
        const QDateTime fileTime = QFileInfo(file).lastModified();
        const QString recoveryFolder = place == u"data" ? folder : home.path() + "/.local/state/Corkle";
        QVERIFY(QDir().mkpath(recoveryFolder));
        // Every row uses the same name, so the time in the name cannot explain the different
        // outcomes; the rows differ in the file's modification time.
        const QString recovery = recoveryFolder + "/boards.json.recovery-20260102T030405Z";
        const QByteArray recoveryBytes = readable ? encodeBoards({{key, boardWith(QStringLiteral("newest"))}})
                                                  : QByteArray("{\"k\": {\"items\": [");
        writeAll(recovery, recoveryBytes);
        {
            QFile touch(recovery);
            QVERIFY(touch.open(QIODevice::ReadWrite));
            // Setting the time explicitly makes the file clearly newer or older by 60 seconds,
            // whatever the speed of the test or the precision of the file system's clock.
            QVERIFY(touch.setFileTime(fileTime.addSecs(age), QFileDevice::FileModificationTime));
        }
        if (!boardsFile)
            QVERIFY(QFile::remove(file));
        // Listed just before the store starts, to show later that a recovery file that is not
        // taken leaves the folder's files as they were.
        const QStringList entries = QDir(folder).entryList(QDir::Files);
        if (!readable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("recovery file .* cannot be read"));

        // An optional lets the test end this store and build the next one in the same variable.
        std::optional<BoardStore> store(std::in_place);
        if (!taken) {
            // value(0) gives a default item when the list is empty, so a board that was not loaded
            // shows up as a wrong text and not as a crash.
            QCOMPARE(store->board(key).items.value(0).text, QStringLiteral("older"));
            QVERIFY(store->restored().from.isEmpty());
            store->finish();
            QCOMPARE(readAll(file), before);
            // Even a recovery file that is too old or broken stays on disk unchanged, so its
            // content is not lost.
            QCOMPARE(readAll(recovery), recoveryBytes);
            QCOMPARE(QDir(folder).entryList(QDir::Files), entries);
            return;
        }
        QCOMPARE(store->board(key).items.value(0).text, QStringLiteral("newest"));
        QCOMPARE(store->restored().from, recovery);
        QVERIFY(store->flush());
        // In the boards file, the recovery file gone, the older boards file kept aside as it was.
        QCOMPARE(decodeBoards(readAll(file))->value(key).items.value(0).text, QStringLiteral("newest"));
        QVERIFY(!QFileInfo::exists(recovery));
        const QString keptAs = store->restored().keptAs;
        if (boardsFile) {
            QVERIFY(QFileInfo(keptAs).fileName().startsWith(QStringLiteral("boards.json.before-recovery-")));
            QCOMPARE(QFileInfo(keptAs).absolutePath(), folder);
            // The replaced boards file keeps its bytes under a new name, so taking the recovery
            // file can be undone by hand.
            QCOMPARE(readAll(keptAs), before);
        } else {
            // With no boards file at the start there was nothing to keep, and the path stays
            // empty.
            QVERIFY(keptAs.isEmpty());
        }
        // Once: the next start brings nothing back.
        store.reset();
        // This second start finds no recovery file any more. If the file had stayed, it could
        // replace newer boards at a later start.
        store.emplace();
        QVERIFY(store->restored().from.isEmpty());
        QCOMPARE(store->board(key).items.value(0).text, QStringLiteral("newest"));
    }

    // Readers see every change at once; a burst of changes becomes a few writes, the last of
    // them with the newest state.
    void quickChangesCoalesce()
    {
        QTemporaryDir dir;
        BoardStore store(dir.path());
        {
            // Enough boards that a write takes a moment.
            BoardStore::Batch batch(store);
            for (int i = 0; i < 300; ++i)
                store.set(boardWith(QString::number(i)), QStringLiteral("k%1").arg(i));
        }
        QVERIFY(store.flush());
        // The batch turns 300 changes into a single write, which gives the next check a known
        // starting count.
        QCOMPARE(store.writeCount(), 1);
        for (int i = 0; i < 100; ++i) {
            const Board board = boardWith(QStringLiteral("edit %1").arg(i));
            store.set(board, QStringLiteral("k0"));
            // Read without a flush: board() answers from memory, even while a write is under way.
            QCOMPARE(store.board(QStringLiteral("k0")), board);
        }
        QVERIFY(store.flush());
        // How many writes 100 edits take depends on timing, so this is an upper bound: the first
        // write plus at most 4 more.
        QVERIFY2(store.writeCount() <= 1 + 4, qPrintable(QString::number(store.writeCount())));
        QCOMPARE(readAll(store.file()), encodeBoards(store.boards()));
    }

    void batchWritesOnce()
    {
        QTemporaryDir dir;
        BoardStore store(dir.path());
        store.set(boardWith(QStringLiteral("first")), QStringLiteral("k0"));
        const QByteArray before = fileOf(store);
        {
            BoardStore::Batch batch(store);
            for (int i = 1; i <= 10; ++i) {
                // The end of each inner batch must not start a write; only the end of the
                // outermost one does.
                BoardStore::Batch inner(store); // batches nest
                store.set(boardWith(QString::number(i)), QStringLiteral("k%1").arg(i));
            }
            store.set(Board(), QStringLiteral("k0"));
            // k0 and the ten new keys make 11, and removing k0 leaves 10. The changes show in
            // memory before the batch ends.
            QCOMPARE(store.boards().size(), 10);
            // Runs the event loop for a moment, so that a write wrongly scheduled inside the batch
            // would have time to reach the file.
            QTest::qWait(50);
            QCOMPARE(readAll(store.file()), before); // nothing reaches the file before the end
        }
        QCOMPARE(fileOf(store), encodeBoards(store.boards()));
        // One write for the first board and one for the whole batch; setMany() below adds the
        // third, though it removes one key and changes another.
        QCOMPARE(store.writeCount(), 2);

        store.setMany({{QStringLiteral("k1"), Board()}, {QStringLiteral("k2"), boardWith(QStringLiteral("two"))}});
        QCOMPARE(fileOf(store), encodeBoards(store.boards()));
        QCOMPARE(store.writeCount(), 3);
    }

    // Quitting with a write pending leaves the newest state on disk; so does closing the store.
    void theEndOfTheRunWritesWhatIsPending()
    {
        QTemporaryDir dir;
        Board last;
        {
            BoardStore store(dir.path());
            for (int i = 0; i < 50; ++i) {
                last = boardWith(QString::number(i));
                store.set(last, QStringLiteral("k"));
            }
            // No flush() comes before this, so finish() itself has to wait for the newest of the
            // 50 changes to be written.
            store.finish();
            QCOMPARE(decodeBoards(readAll(store.file()))->value(QStringLiteral("k")), last);
            QVERIFY(store.recoveryFile().isEmpty());
            // A change after finish() must not be lost either: closing the store at the end of the
            // block has to leave it on disk.
            last = boardWith(QStringLiteral("after the end"));
            store.set(last, QStringLiteral("k"));
        }
        BoardStore again(dir.path());
        QCOMPARE(again.board(QStringLiteral("k")), last);
    }

    // A write killed before its rename leaves a temporary copy of its own name; the next start
    // removes such copies and nothing else: a user's backup beside the file stays.
    void leftoverTemporaryCopiesAreRemoved()
    {
        QTemporaryDir dir;
        // The names to remove end in exactly eight lower-case hexadecimal digits after the marker.
        const QStringList removed = {QStringLiteral("boards.json.corkle-partial-0123abcd"),
                                     QStringLiteral("boards.json.corkle-partial-deadbeef")};
        // Near misses of that pattern: seven digits, nine digits, capital letters and another base
        // name, next to names a user or the store itself may give to copies.
        const QStringList kept = {QStringLiteral("boards.json"),
                                  QStringLiteral("boards.json.backup"),
                                  QStringLiteral("boards.json.before"),
                                  QStringLiteral("boards.json.2025v1"),
                                  QStringLiteral("boards.json.a1B2c3"),
                                  QStringLiteral("boards.json.bak"),
                                  QStringLiteral("boards.json.corkle-partial-0123abc"),
                                  QStringLiteral("boards.json.corkle-partial-0123ABCD"),
                                  QStringLiteral("boards.json.corkle-partial-0123abcd0"),
                                  QStringLiteral("boards.json.unreadable-20260101T000000Z"),
                                  QStringLiteral("notes.json.corkle-partial-0123abcd")};
        writeAll(dir.path() + "/boards.json", encodeBoards({{QStringLiteral("k"), boardWith(QStringLiteral("x"))}}));
        // mid(1) skips boards.json, which already holds a real board and must stay readable.
        for (const QString &name : removed + kept.mid(1))
            writeAll(dir.path() + "/" + name, "copy");
        // This name and the link's name below fit the pattern, but only regular files count as
        // leftovers, so both have to stay.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("boards.json.corkle-partial-11111111")));
        const QString link = QStringLiteral("boards.json.corkle-partial-22222222");
        QVERIFY(QFile::link(dir.path() + "/boards.json.backup", dir.path() + "/" + link));

        BoardStore store(dir.path());
        QCOMPARE(store.boards().size(), 1);
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(dir.path() + "/" + name), qPrintable(name));
        QCOMPARE(readAll(dir.path() + "/boards.json.backup"), QByteArray("copy"));
        for (const QString &name : removed)
            QVERIFY2(!QFileInfo::exists(dir.path() + "/" + name), qPrintable(name));
        QVERIFY(QFileInfo(dir.path() + "/boards.json.corkle-partial-11111111").isDir());
        QVERIFY(QFileInfo(dir.path() + "/" + link).isSymLink());

        // The store's own writes leave no copy behind.
        store.set(boardWith(QStringLiteral("y")), QStringLiteral("k"));
        QVERIFY(store.flush());
        QStringList near = kept.filter(QStringLiteral("boards.json.corkle-partial-"));
        near.sort();
        // Folders and links are left out of the listing, so what remains must be the three near
        // misses and no copy from the store's own write.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("boards.json.corkle-partial-*")}, QDir::Files | QDir::NoSymLinks,
                                            QDir::Name),
                 near);
    }

    // A boards file the user keeps elsewhere behind a link: the write replaces the file the
    // link names, and the link stays.
    void boardsFileBehindALink()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("synced")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Corkle")));
        const QString real = dir.path() + "/synced/boards.json";
        writeAll(real, encodeBoards({{QStringLiteral("k"), boardWith(QStringLiteral("old"))}}));
        // Unlike the 0600 of a new file, this mode shows whether the replaced file takes over the
        // mode of the one before.
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
        QVERIFY(QFile::link(real, dir.path() + "/Corkle/boards.json"));
        {
            BoardStore store(dir.path() + "/Corkle");
            QCOMPARE(store.board(QStringLiteral("k")).items.value(0).text, QStringLiteral("old"));
            store.set(boardWith(QStringLiteral("new")), QStringLiteral("k"));
            QVERIFY(store.flush());
        }
        // A plain rename onto the link's path would replace the link by a file and leave the
        // user's real file outdated.
        QVERIFY(QFileInfo(dir.path() + "/Corkle/boards.json").isSymLink());
        QCOMPARE(decodeBoards(readAll(real))->value(QStringLiteral("k")).items.value(0).text, QStringLiteral("new"));
        QCOMPARE(modeOf(real), 0640);
        // Hidden files are listed too, so neither a temporary copy nor the lock file may be left
        // beside the real file.
        QCOMPARE(QDir(dir.path() + "/synced").entryList(QDir::Files | QDir::Hidden), QStringList{"boards.json"});
    }

    // Both readers drop a byte order mark that opens a string, so the writer escapes it.
    void byteOrderMarkSurvives()
    {
        QTemporaryDir dir;
        Board board;
        // The mark stands at the start, in the middle, at the end and alone. Together with the
        // titles and the key this covers every place where a reader could drop it.
        for (const QString &text : {QStringLiteral("\uFEFFstart"), QStringLiteral("mid\uFEFFdle"),
                                    QStringLiteral("end\uFEFF"), QStringLiteral("\uFEFF")})
            board.items.append(note(text));
        board.customTitle = QStringLiteral("\uFEFFtitle");
        board.title = QStringLiteral("\uFEFF");
        {
            BoardStore store(dir.path());
            store.set(board, QStringLiteral("\uFEFFkey"));
            const QByteArray bytes = fileOf(store);
            // The three bytes are the mark in UTF-8. None may appear raw, not even in the middle
            // of a string.
            QVERIFY(!bytes.contains("\xEF\xBB\xBF"));
            QVERIFY(bytes.contains("\\ufeffstart"));
            // The second decoder is checked here and the store's own reading below, as both have
            // to give back the same board.
            QCOMPARE(decodeBoardsFromJsonTree(bytes)->value(QStringLiteral("\uFEFFkey")), board);
        }
        BoardStore again(dir.path());
        QCOMPARE(again.board(QStringLiteral("\uFEFFkey")), board);
    }

    // New folders and a new boards file are private; existing ones keep their modes.
    void newFilesArePrivate()
    {
        QTemporaryDir dir;
        // Two levels are missing, so the parent folder the store creates on the way is checked as
        // well.
        const QString folder = dir.path() + "/share/Corkle";
        const auto mode = modeOf;
        {
            BoardStore store(folder);
            store.set(boardWith(QStringLiteral("a")), QStringLiteral("k"));
            QVERIFY(store.flush());
        }
        QCOMPARE(mode(dir.path() + "/share"), 0700);
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(folder + "/images"), 0700);
        QCOMPARE(mode(folder + "/boards.json"), 0600);

        // These modes differ from those the store gives to new entries, so a store that set them
        // again would be caught.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder + "/boards.json").constData(), 0640), 0);
        {
            BoardStore store(folder);
            store.set(boardWith(QStringLiteral("b")), QStringLiteral("k"));
            QVERIFY(store.flush());
        }
        QCOMPARE(mode(folder), 0750);
        QCOMPARE(mode(folder + "/boards.json"), 0640);
    }

    // A pipe in place of the boards file would block a read for good: it counts as unreadable.
    // The program's start reads the file on a worker; the store of that folder takes what it read,
    // an unreadable file's fate included, and a store of another folder reads its own.
    void readAheadReachesTheStore_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("readable") << true;
        QTest::newRow("unreadable") << false;
    }
    void readAheadReachesTheStore()
    {
        QFETCH(bool, readable);
        test::TempHome home;
        const QString folder = home.dataDir() + "/Corkle";
        QDir().mkpath(folder);
        const Board old = boardWith(QStringLiteral("old"));
        const QByteArray good = encodeBoards({{QStringLiteral("old"), old}});
        // Half of the valid bytes makes the file unreadable, so the early read has to pass on that
        // result too.
        const QByteArray bytes = readable ? good : good.left(good.size() / 2);
        writeAll(folder + "/boards.json", bytes);

        // Starts on the default folder, so the temporary home and the boards file must be in place
        // before this call.
        BoardStore::readAhead();
        QTemporaryDir elsewhere;
        writeAll(elsewhere.path() + "/boards.json", encodeBoards({{QStringLiteral("other"), old}}));
        // This store lives only for this statement. It must read its own folder and leave the
        // early read for the store that needs it.
        QCOMPARE(BoardStore(elsewhere.path()).boards().keys(), QStringList{QStringLiteral("other")});

        BoardStore store;
        QCOMPARE(store.boards().keys(), readable ? QStringList{QStringLiteral("old")} : QStringList());
        if (readable)
            QCOMPARE(store.board(QStringLiteral("old")), old);
        // A note made as soon as the store is there joins what the file held.
        store.set(boardWith(QStringLiteral("new")), QStringLiteral("new"));
        // The new board has to be added to what the early read found; a store that missed the
        // result would write only "new" and lose "old".
        QVERIFY(store.flush());
        const QStringList expected = readable ? QStringList{QStringLiteral("new"), QStringLiteral("old")}
                                              : QStringList{QStringLiteral("new")};
        QStringList written = decodeBoards(readAll(store.file()))->keys();
        written.sort();
        QCOMPARE(written, expected);
        QCOMPARE(asideFiles(folder).size(), readable ? 0 : 1);
    }

    void boardsFileThatIsNotARegularFile()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + "/boards.json";
        // Opening a pipe for reading waits until someone opens it for writing, so a store that
        // simply opened this path would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        BoardStore store(dir.path());
        QVERIFY(store.boards().isEmpty());
        store.set(boardWith(QStringLiteral("new")), QStringLiteral("new"));
        QVERIFY(store.flush());
        // QDir::System lists entries such as pipes, which QDir::Files leaves out.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("boards.json.unreadable-*")}, QDir::System);
        QCOMPARE(aside.size(), 1);
        struct stat st{};
        // Looks at the type without opening the pipe, which would block the test.
        QCOMPARE(::lstat(QFile::encodeName(dir.path() + "/" + aside[0]).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(decodeBoards(readAll(file))->keys(), QStringList{QStringLiteral("new")});
    }

    // A second store on the same folder (another copy of the program) reads but never writes,
    // and removes nothing.
    void oneWriterPerFolder()
    {
        QTemporaryDir dir;
        BoardStore first(dir.path());
        QVERIFY(first.ownsFolder());
        const Board a = boardWith(QStringLiteral("a"));
        first.set(a, QStringLiteral("k"));
        QVERIFY(first.flush());
        const QByteArray before = readAll(first.file());
        writeAll(dir.path() + "/boards.json.abcdef", "a write in flight");
        {
            // Opened while the first store still lives, so the folder is taken and this store may
            // only read.
            BoardStore second(dir.path());
            QVERIFY(!second.ownsFolder());
            QCOMPARE(second.board(QStringLiteral("k")), a);
            QVERIFY(QFileInfo::exists(dir.path() + "/boards.json.abcdef"));
            second.set(boardWith(QStringLiteral("b")), QStringLiteral("other"));
            // flush() reports false because the change cannot reach the disk, and finish() must
            // not write it either.
            QVERIFY(!second.flush());
            second.finish();
            QCOMPARE(readAll(first.file()), before);
        }
        QVERIFY(first.ownsFolder());
        // The second store's end must not release the first one's claim on the folder, so writing
        // still works.
        first.set(boardWith(QStringLiteral("c")), QStringLiteral("k"));
        QVERIFY(first.flush());
    }

    void pictureNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("stored name") << "6F1C2E3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B.png" << true;
        // Only the whole names "." and ".." are refused; dots inside a longer name are harmless.
        QTest::newRow("dots inside") << "..png" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("parent") << "../boards.json" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("subfolder") << "a/b.png" << false;
        QTest::newRow("trailing slash") << "a.png/" << false;
        // Built by adding QChar(0), since a literal would end at the zero. System calls also stop
        // there and would open "a.png", a different file from the one named.
        QTest::newRow("nul") << QString("a.png") + QChar(0) + ".txt" << false;
    }
    void pictureNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QTemporaryDir dir;
        BoardStore store(dir.path());
        QCOMPARE(BoardStore::isPlainFileName(name), plain);
        // A refused name gives an empty path, so a name from a boards file cannot lead out of the
        // pictures folder.
        QCOMPARE(store.imagePath(name), plain ? store.imagesFolder() + "/" + name : QString());
    }

    void saveImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QString>("ext");
        // The longer side is limited to 1600 and the other follows, rounded down: 2000 * 1600 /
        // 3000 = 1066.67 gives 1066. Likewise 1601x1200 gives 1199 from 1199.25, and 10x5000 gives
        // 3 from 3.2. A side of exactly 1600 is kept, and small pictures are not enlarged.
        QTest::newRow("photo 3000x2000") << QSize(3000, 2000) << QImage::Format_RGB32 << QSize(1600, 1066) << ".jpg";
        QTest::newRow("800x600 kept") << QSize(800, 600) << QImage::Format_RGB888 << QSize(800, 600) << ".jpg";
        QTest::newRow("4000x10") << QSize(4000, 10) << QImage::Format_RGB32 << QSize(1600, 4) << ".jpg";
        QTest::newRow("1600x1200 kept") << QSize(1600, 1200) << QImage::Format_RGB32 << QSize(1600, 1200) << ".jpg";
        QTest::newRow("1601x1200") << QSize(1601, 1200) << QImage::Format_RGB32 << QSize(1600, 1199) << ".jpg";
        QTest::newRow("tall 10x5000") << QSize(10, 5000) << QImage::Format_RGB32 << QSize(3, 1600) << ".jpg";
        QTest::newRow("transparent") << QSize(300, 200) << QImage::Format_ARGB32 << QSize(300, 200) << ".png";
        QTest::newRow("transparent, large") << QSize(2000, 1000) << QImage::Format_ARGB32_Premultiplied << QSize(1600, 800) << ".png";
        QTest::newRow("1x1") << QSize(1, 1) << QImage::Format_RGB32 << QSize(1, 1) << ".jpg";
    }
    void saveImage()
    {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        QFETCH(QSize, stored);
        QFETCH(QString, ext);
        QTemporaryDir dir;
        BoardStore store(dir.path());
        QImage image(size, format);
        // A new QImage has undefined pixels, so it is filled first: fully transparent if it has an
        // alpha channel, otherwise one even colour.
        image.fill(image.hasAlphaChannel() ? QColor(255, 0, 0, 0) : QColor(30, 120, 200));
        if (image.hasAlphaChannel()) {
            // The left half becomes opaque, so both kinds of pixels can be checked. The painter
            // ends with this block, before the image is saved.
            QPainter p(&image);
            p.fillRect(QRect(0, 0, size.width() / 2, size.height()), QColor(0, 200, 0, 255));
        }

        const QString name = store.saveImage(image);
        // 36 characters of upper-case UUID plus the 4 of ".jpg" or ".png".
        QCOMPARE(name.size(), 40);
        QVERIFY(name.endsWith(ext));
        QVERIFY(uuidFromText(name.left(36)));
        QCOMPARE(name.left(36), name.left(36).toUpper());
        QImageReader reader(store.imagePath(name));
        // The reader tells the format from the file, so the extension has to match what was really
        // written.
        QCOMPARE(reader.format(), ext == ".png" ? QByteArray("png") : QByteArray("jpeg"));
        const QImage back = reader.read();
        QCOMPARE(back.size(), stored);
        if (ext == ".png") {
            QVERIFY(back.hasAlphaChannel());
            // Both samples lie at the outer edges, far from the border between the halves, where
            // scaling may mix the two.
            QCOMPARE(qAlpha(back.pixel(stored.width() - 1, 0)), 0); // transparency kept
            QCOMPARE(qAlpha(back.pixel(0, 0)), 255);
        } else {
            const QColor c = back.pixelColor(stored.width() / 2, stored.height() / 2);
            // JPEG is lossy, so each channel may be off by up to 7.
            QVERIFY(qAbs(c.red() - 30) < 8 && qAbs(c.green() - 120) < 8 && qAbs(c.blue() - 200) < 8);
        }
    }

    void saveImageGivesNothing()
    {
        QTemporaryDir dir;
        BoardStore store(dir.path());
        QCOMPARE(store.saveImage(QImage()), QString());
        // Every picture gets a fresh name.
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(store.saveImage(image) != store.saveImage(image));
        // Exactly two files also means that the null image above left nothing behind.
        QCOMPARE(QDir(store.imagesFolder()).entryList(QDir::Files).size(), 2);
        // Without a pictures folder there is nowhere to write.
        QVERIFY(QDir(store.imagesFolder()).removeRecursively());
        // The folder is not made again by a save; the empty name tells the caller that no picture
        // was stored.
        QCOMPARE(store.saveImage(image), QString());
    }
};

// Runs without a GUI application, so no display is needed; drawing on a QImage works without one.
// The core application still provides the event loop for the store's timer. The moc file comes
// last because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBoardStore)
#include "tst_board_store.moc"
