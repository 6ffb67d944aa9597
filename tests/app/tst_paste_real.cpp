// Pasting in the real program on a private X11 desktop with a window manager, whatever holds the
// clipboard: with no owner at all (a freshly started display), Ctrl+V in a note being edited
// pastes nothing and the program goes on; with an owner that never answers, Ctrl+V on the board
// pastes nothing while the board keeps working, and SIGTERM still ends the program at once.
// In a note being edited, a middle click pastes another program's PRIMARY selection where it
// clicks, and the right button opens the edit menu as a legible window of its own over the board,
// which Escape and a click elsewhere close. A large picture pasted on the board lands there, and
// an end soon after the paste is as quick as ever and leaves no picture file behind. Photos as
// phones take them (48, 108 and 200 MP, also progressive) and 8000 × 8000 pictures come to the
// board pasted or dropped, stored at most 1600 pixels long; a picture bomb, or a picture whose
// decoding would hold too much, is refused, and the text pasted beside it becomes the note. An undo pressed while a pasted picture is
// on its way takes back that paste, never the picture pasted before it.

#include "BoardsFile.h"
#include "harness/BoardItems.h"
#include "harness/DesktopUser.h"
#include "harness/DragSource.h"
#include "harness/LargePicture.h"
#include "harness/Legibility.h"
#include "harness/ProcessOutput.h"
#include "harness/TestClipboardOwner.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/AppState.h"
#include "model/BoardStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <csignal>
#include <memory>

using namespace corkle;

namespace {

using test::DesktopUser;
constexpr uint32_t kControl = DesktopUser::kControl;
const QString kKey = QStringLiteral("app:Editor");

} // namespace

class TestPasteReal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
        m_user = std::make_unique<DesktopUser>(); // on the test's display
    }
    void pasteInANoteWithNoClipboardOwner();
    void pasteOnTheBoardFromAHungOwner();
    void middleClickPastesTheSelection();
    void editMenuIsAWindowOfItsOwn();
    void endWhileAPasteWaits();
    void pasteALargePicture_data();
    void pasteALargePicture();
    void picturesAsPeopleHaveThem_data();
    void picturesAsPeopleHaveThem();
    void undoWhileAPictureIsOnItsWay();

private:
    // One run of Corkle in its own home, with an "Editor" window in front.
    struct Run
    {
        test::TempHome home;
        test::TestX11Client client;
        QProcess corkle;
        QByteArray log;
        QRect paper; // the note's area on screen, once the board is open

        // The point (x, y) in board points from the note's corner, on screen.
        QPoint at(double x, double y) const
        {
            const double s = paper.width() / 220.0;
            return paper.topLeft() + QPoint(int(x * s), int(y * s));
        }
    };
    // Starts Corkle with one note (found on screen by its colour) on the board of the window in
    // front and opens the board.
    bool openBoard(Run &run);
    // Double-clicks `at` once and waits up to `ms` for the note editor to have the keyboard.
    bool doubleClickToEdit(Run &run, QPoint at, int ms)
    {
        return test::doubleClickToEdit(*m_user, run.corkle, run.log, at, 1, ms);
    }
    // The screen, into CORKLE_SCREENSHOT-<name>.png when that is set.
    void saveShot(const char *name)
    {
        if (const QByteArray shot = qgetenv("CORKLE_SCREENSHOT"); !shot.isEmpty())
            m_user->still().save(QString::fromLocal8Bit(shot + '-' + name + ".png"));
    }

    // Sends SIGTERM and checks that the program ends within `limitMs` (and, in the sanitizer
    // build, its leak check at exit).
    static void endWithin(Run &run, qint64 limitMs)
    {
        qint64 endMs = 0;
        const std::optional<int> code = test::endBySignal(run.corkle, run.log, endMs);
        QVERIFY2(code.has_value(), run.log.right(4000).constData());
        qInfo("ended %lld ms after SIGTERM", endMs);
        QCOMPARE(*code, 0);
        QVERIFY2(endMs < limitMs + test::kLeakCheckAtExitMs, run.log.right(4000).constData());
    }

    test::TestDesktop m_desktop;
    std::unique_ptr<DesktopUser> m_user;
};

bool TestPasteReal::openBoard(Run &run)
{
    {
        BoardStore store;
        Board board;
        const BoardItem note = test::salmonNote();
        board.items = {note};
        store.set(board, kKey);
    }
    test::quietSettings(run.home);
    if (!run.client.isValid())
        return false;
    run.client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    run.client.sync();

    if (!test::startUntilFront(run.corkle, QStringLiteral(CORKLE_BINARY), run.log, "app:Editor",
                               QStringLiteral("corkle.edit.debug=true\ncorkle.paste.debug=true")))
        return false;
    // The face sits 2 points from the right edge of the 1280 × 800 screen; a click opens the board.
    m_user->click(QPoint(1280 - 92 + 45, 800 - 240 - 45));
    return QTest::qWaitFor([&] {
        run.paper = DesktopUser::areaOf(m_user->still(), qRgb(0xF2, 0x8B, 0x82));
        return run.paper.width() > 100;
    }, 20000);
}

void TestPasteReal::pasteInANoteWithNoClipboardOwner()
{
    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    QVERIFY2(doubleClickToEdit(run, run.at(40, 60), 16000), run.log.constData());

    m_user->type(QStringLiteral("abc"));
    m_user->key('v', {kControl});
    m_user->type(QStringLiteral("d"));
    const auto noteText = [&] { return test::storedBoard(run.home, kKey).items.value(0).text; };
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("abcd"), 15000);
    QCOMPARE(run.corkle.state(), QProcess::Running);
    saveShot("no-owner");

    const auto pressQuit = [&] { m_user->key('q', {kControl}); };
    QVERIFY2(test::quitByKeys(run.corkle, pressQuit, run.log) == 0, run.log.right(6000).constData());
    QCOMPARE(BoardStore().board(kKey).items.value(0).text, QStringLiteral("abcd"));
}

void TestPasteReal::pasteOnTheBoardFromAHungOwner()
{
    test::TestClipboardOwner owner;
    QVERIFY(owner.isValid());
    owner.hang();

    Run run;
    QVERIFY2(openBoard(run), run.log.constData());

    // A click on the empty board gives it the keyboard; Ctrl+V asks the owner, who never answers.
    const QPoint empty = run.at(320, 200);
    m_user->click(empty);
    m_user->key('v', {kControl});
    QTRY_VERIFY_WITH_TIMEOUT(owner.asked() > 0, 10000);

    // Meanwhile the board takes a double click as always: a new note, its editor open. Waiting
    // for the owner would hold every event for at least 5 s.
    QVERIFY2(doubleClickToEdit(run, empty, 4500), run.log.constData());

    saveShot("hung-owner");
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(run.corkle.processId()), SIGTERM);
    QCOMPARE(test::waitForExit(run.corkle, int(2000 + test::kLeakCheckAtExitMs)), 0);
    qInfo("ended %lld ms after SIGTERM", clock.elapsed());
    // The note and the new one, nothing pasted.
    QCOMPARE(BoardStore().board(kKey).items.size(), 2);
}

void TestPasteReal::middleClickPastesTheSelection()
{
    test::TestClipboardOwner owner(test::TestClipboardOwner::Selection::Primary);
    QVERIFY(owner.isValid());
    owner.setText(QStringLiteral("XYZ "));

    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    QVERIFY2(doubleClickToEdit(run, run.at(40, 60), 16000), run.log.constData());
    m_user->type(QStringLiteral("abc"));
    const auto noteText = [&] { return test::storedBoard(run.home, kKey).items.value(0).text; };
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("abc"), 15000);

    // Before the first letter of the first line (6 points of the note's edge and 5 of the
    // line's padding in; below the grip, the inset and half a line of the script font at 16):
    // the caret goes there and the selection in at it, the caret after it.
    m_user->middleClick(run.at(8, 20 + 4 + 9));
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("XYZ abc"), 15000);
    m_user->type(QStringLiteral("d"));
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("XYZ dabc"), 15000);
    saveShot("middle-click");

    const auto pressQuit = [&] { m_user->key('q', {kControl}); };
    QVERIFY2(test::quitByKeys(run.corkle, pressQuit, run.log) == 0, run.log.right(6000).constData());
}

void TestPasteReal::editMenuIsAWindowOfItsOwn()
{
    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    const QPoint inNote = run.at(40, 60);
    QVERIFY2(doubleClickToEdit(run, inNote, 16000), run.log.constData());
    m_user->type(QStringLiteral("abc"));
    const auto noteText = [&] { return test::storedBoard(run.home, kKey).items.value(0).text; };
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("abc"), 15000);

    QList<uint32_t> before;
    for (const DesktopUser::Window &w : m_user->corkleWindows())
        before.append(w.id);
    // The menu: a Corkle window that was not there before the right click.
    const auto menu = [&]() -> std::optional<DesktopUser::Window> {
        for (const DesktopUser::Window &w : m_user->corkleWindows()) {
            if (!before.contains(w.id))
                return w;
        }
        return std::nullopt;
    };
    const auto openMenu = [&](QPoint at) {
        m_user->rightClick(at);
        std::optional<DesktopUser::Window> shown;
        if (!QTest::qWaitFor([&] { return (shown = menu()).has_value(); }, 10000))
            return shown;
        // Drawn and at rest.
        if (m_user->still(shown->frame).isNull())
            return std::optional<DesktopUser::Window>();
        return menu();
    };

    std::optional<DesktopUser::Window> shown = openMenu(inNote);
    saveShot("edit-menu");
    QVERIFY2(shown, "the right click opened no window");
    // Where the pointer is, over the board and the note, with its entries readable on a ground
    // of its own.
    QVERIFY2(shown->frame.contains(inNote + QPoint(4, 4)), qPrintable(QStringLiteral("the menu is at %1,%2")
                                                                      .arg(shown->frame.x()).arg(shown->frame.y())));
    const QImage shot = m_user->still();
    const QString problem = test::paintedTextProblem(shot, shown->frame.adjusted(4, 4, -4, -4), QStringLiteral("the edit menu"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const test::TextContrast contrast = test::textContrast(shot, shown->frame.adjusted(4, 4, -4, -4));
    QVERIFY2(!DesktopUser::near(contrast.ground, qRgb(0xF2, 0x8B, 0x82), 24),
             "the menu shows the note through it");

    // Escape closes it; the note keeps the keyboard.
    m_user->key(DesktopUser::kEscape);
    QTRY_VERIFY_WITH_TIMEOUT(!menu(), 10000);
    m_user->type(QStringLiteral("d"));
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("abcd"), 15000);

    // So does a click elsewhere: on the board's empty canvas beside the note.
    QVERIFY(openMenu(inNote));
    m_user->click(run.at(320, 200));
    QTRY_VERIFY_WITH_TIMEOUT(!menu(), 10000);

    const auto pressQuit = [&] { m_user->key('q', {kControl}); };
    QVERIFY2(test::quitByKeys(run.corkle, pressQuit, run.log) == 0, run.log.right(6000).constData());
    QCOMPARE(BoardStore().board(kKey).items.value(0).text, QStringLiteral("abcd"));
}

// SIGTERM while the board's paste still reads from another program: the end does not wait for
// that read and comes within its 2 s. An owner that never answers would end the read a second
// after the question, too soon to tell a wait for it within 2 s; an owner that hands its content
// over in small pieces, each well within the read's second of silence, keeps the read going for
// half a minute, which an end that waited for it would take.
void TestPasteReal::endWhileAPasteWaits()
{
    test::TestClipboardOwner owner;
    QVERIFY(owner.isValid());
    // 120 pieces of 4 KiB, one every 250 ms.
    owner.setPace(4 * 1024, 30000);
    owner.setPicture(QByteArray(120 * 4 * 1024, 'x'));

    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    m_user->click(run.at(320, 200));
    m_user->key('v', {kControl});
    // The transfer in pieces has begun.
    QTRY_VERIFY_WITH_TIMEOUT(owner.served() > 0, 10000);

    endWithin(run, 2000);
}

void TestPasteReal::pasteALargePicture_data()
{
    QTest::addColumn<bool>("endAtOnce");
    // The picture is read, stored and placed on the board; the board keeps it at the end.
    QTest::newRow("left to land") << false;
    // SIGTERM 0.3 s after the picture came to the program, while it is still being read or
    // stored.
    QTest::newRow("SIGTERM 0.3 s after the paste") << true;
}

// Ctrl+V on the board with a picture of 5600 × 5600 pixels on another program's clipboard: the
// picture comes to the board, and an end soon after the paste takes at most 2 s (reading the
// picture takes longer) and leaves no picture file that no board names.
void TestPasteReal::pasteALargePicture()
{
    QFETCH(bool, endAtOnce);
    static const QByteArray png = test::largePicturePng();
    test::TestClipboardOwner owner;
    QVERIFY(owner.isValid());
    owner.setPicture(png);

    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    m_user->click(run.at(320, 200));
    const std::optional<qint64> cpuBefore = test::mainThreadCpuMs(run.corkle);
    m_user->key('v', {kControl});
    QVERIFY2(test::waitForLine(run.corkle, "bytes for a paste", run.log, 20000), run.log.right(4000).constData());

    const auto pictures = [&] {
        QList<BoardItem> found;
        for (const BoardItem &item : test::storedBoard(run.home, kKey).items) {
            if (item.kind == BoardItem::Kind::Image)
                found.append(item);
        }
        return found;
    };
    if (endAtOnce) {
        QTest::qWait(300); // after the picture has come to the program
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!pictures().isEmpty(), 60000);
        const std::optional<qint64> cpuAfter = test::mainThreadCpuMs(run.corkle);
        if (cpuBefore && cpuAfter)
            qInfo("the main thread used %lld ms of CPU from the paste until the picture was stored", *cpuAfter - *cpuBefore);
        // On screen where the board has it: the gradient's blue at its top left and its amber
        // (partly transparent) at its bottom right.
        const BoardItem item = pictures().constFirst();
        const QPoint topLeft = run.at(item.x - 20 + 6, item.y - 20 + 6);
        const QPoint bottomRight = run.at(item.x + item.w - 20 - 6, item.y + item.h - 20 - 6);
        const auto amber = [](QRgb c) { return qRed(c) > qGreen(c) && qGreen(c) > qBlue(c) + 60; };
        QVERIFY(QTest::qWaitFor([&] {
            const QImage shot = m_user->still();
            return !shot.isNull() && DesktopUser::near(shot.pixel(topLeft), qRgb(20, 120, 200), 24)
                   && amber(shot.pixel(bottomRight));
        }, 30000));
        saveShot("large-picture");
    }

    endWithin(run, 2000);
    if (QTest::currentTestFailed())
        return;
    const QStringList unnamed = test::picturesOnNoBoard();
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ') + QStringLiteral(" on no board")));
    const Board board = BoardStore().board(kKey);
    QCOMPARE(board.items.value(0).color, QStringLiteral("F28B82")); // the note, kept
    if (!endAtOnce) {
        QCOMPARE(board.items.size(), 2);
        QCOMPARE(board.items.at(1).kind, BoardItem::Kind::Image);
        QCOMPARE(QImage(BoardStore().imagePath(*board.items.at(1).image)).size(), QSize(1600, 1600));
    }
}

namespace {

// Pasted; dropped as the picture's bytes (from a web page); dropped as a file (from a file
// manager: its address).
enum class Way { Paste, Drop, DropFile };

// The image items of the stored board.
QList<BoardItem> storedPictures(const test::TempHome &home)
{
    QList<BoardItem> found;
    for (const BoardItem &item : test::storedBoard(home, kKey).items) {
        if (item.kind == BoardItem::Kind::Image)
            found.append(item);
    }
    return found;
}

} // namespace

void TestPasteReal::picturesAsPeopleHaveThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("text");  // beside a pasted picture
    QTest::addColumn<QSize>("stored");  // invalid: refused
    QTest::addColumn<QSize>("refused"); // the size the log names then
    QTest::addColumn<int>("paceMs");    // > 0: the owner hands it over in pieces over this long
    const QByteArray jpeg("image/jpeg"), png("image/png");
    const QSize kept(1600, 1200), mp108(12000, 9000), mp200(16320, 12240);
    QTest::newRow("48 MP photo, pasted") << test::phonePhotoJpeg() << jpeg << Way::Paste << QString() << kept << QSize() << 0;
    QTest::newRow("48 MP photo, dropped") << test::phonePhotoJpeg() << jpeg << Way::Drop << QString() << kept << QSize() << 0;
    QTest::newRow("8000 x 8000 picture, pasted") << test::hugePng() << png << Way::Paste << QString() << QSize(1600, 1600) << QSize() << 0;
    QTest::newRow("8000 x 8000 picture, dropped") << test::hugePng() << png << Way::Drop << QString() << QSize(1600, 1600) << QSize() << 0;
    QTest::newRow("40 MB picture over 3 s, pasted") << test::bulkyPng(40 * 1000 * 1000) << png << Way::Paste << QString()
                                                    << QSize(1600, 1600) << QSize() << 3000;
    QTest::newRow("30,000 x 30,000 bomb, pasted") << test::pngBomb() << png << Way::Paste << QString() << QSize() << QSize(30000, 30000) << 0;
    // Phones' 108 MP and 200 MP modes: decoded at 1/4 and 1/8 of their size.
    QTest::newRow("108 MP photo, pasted") << test::cameraJpeg(mp108) << jpeg << Way::Paste << QString() << kept << QSize() << 0;
    QTest::newRow("108 MP photo, dropped as a file") << test::cameraJpeg(mp108) << jpeg << Way::DropFile << QString() << kept << QSize() << 0;
    QTest::newRow("200 MP photo, pasted") << test::cameraJpeg(mp200) << jpeg << Way::Paste << QString() << kept << QSize() << 0;
    QTest::newRow("200 MP photo, dropped as a file") << test::cameraJpeg(mp200) << jpeg << Way::DropFile << QString() << kept << QSize() << 0;
    // Its decoder keeps every coefficient: 335 MiB with the frame, within the reader's 384.
    QTest::newRow("108 MP progressive photo, pasted") << test::cameraJpeg(mp108, true) << jpeg << Way::Paste << QString() << kept
                                                      << QSize() << 0;
    QTest::newRow("108 MP progressive photo, dropped as a file") << test::cameraJpeg(mp108, true) << jpeg << Way::DropFile << QString() << kept
                                                       << QSize() << 0;
    const QByteArray jpegBomb = test::jpegHeader(QSize(30000, 30000), false, false);
    QTest::newRow("30,000 x 30,000 JPEG bomb, pasted") << jpegBomb << jpeg << Way::Paste << QString() << QSize() << QSize(30000, 30000) << 0;
    QTest::newRow("30,000 x 30,000 JPEG bomb, dropped") << jpegBomb << jpeg << Way::Drop << QString() << QSize() << QSize(30000, 30000) << 0;
    QTest::newRow("30,000 x 30,000 JPEG bomb, dropped as a file") << jpegBomb << jpeg << Way::DropFile << QString() << QSize()
                                                                  << QSize(30000, 30000) << 0;
    // Its decoder would keep 384 MiB of coefficients and a 16 MiB frame: refused, the text
    // beside it the note.
    QTest::newRow("8192 x 8192 progressive 4:4:4 with text, pasted")
        << test::jpegHeader(QSize(8192, 8192), true, true) << jpeg << Way::Paste << QStringLiteral("Sunset over the lake")
        << QSize() << QSize(8192, 8192) << 0;
}

// A picture pasted from another program's clipboard (also one that takes seconds to arrive) or
// dropped from another program onto the empty board: a picture item, its file at its kept size.
// One that costs too much to read is refused from its header, the log naming its size: pasted,
// nothing is added, or a note of the text beside it; dropped, nothing; dropped as a file, a
// file item.
void TestPasteReal::picturesAsPeopleHaveThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, type);
    QFETCH(Way, way);
    QFETCH(QString, text);
    QFETCH(QSize, stored);
    QFETCH(QSize, refused);
    QFETCH(int, paceMs);
    test::TestClipboardOwner owner;
    QVERIFY(owner.isValid());
    if (paceMs > 0)
        owner.setPace(256 * 1024, paceMs);
    QTemporaryDir folder;
    // What the drag carries: the picture's bytes, or the address of the file holding them.
    QString file = folder.filePath(QStringLiteral("picture.jpg"));
    if (way == Way::Paste) {
        if (text.isEmpty())
            owner.setPicture(bytes, type);
        else
            owner.setPictureWithText(bytes, text, type);
    } else {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    if (way == Way::DropFile) {
        const QByteArray address = QUrl::fromLocalFile(file).toEncoded() + "\r\n";
        file = folder.filePath(QStringLiteral("address"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(address) == address.size());
        type = "text/uri-list";
    }

    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    const QPoint empty = run.at(320, 200);
    test::DragSource source;
    if (way == Way::Paste) {
        m_user->click(empty);
        m_user->key('v', {kControl});
    } else {
        QVERIFY2(source.start(file, type), source.output().constData());
        QTRY_VERIFY_WITH_TIMEOUT(DesktopUser::areaOf(m_user->grab(test::DragSource::frame()), qRgb(0x33, 0x66, 0xcc)).width()
                                     >= test::DragSource::frame().width() - 2,
                                 15000);
        const QPoint from = test::DragSource::frame().center();
        m_user->move(from);
        m_user->button(true);
        QVERIFY2(source.waitForLine("dragging"), source.output().constData());
        m_user->moveAlong(from, empty, 30, 30);
        m_user->moveAlong(empty, empty + QPoint(4, 4), 4, 60);
        m_user->button(false);
        QVERIFY2(source.waitForDrop(30000), source.output().constData());
    }

    // What the board gains besides its note: the picture; for a refused one a file item when
    // dropped as a file, a note when pasted with text, else nothing.
    const auto added = [&] { return test::storedBoard(run.home, kKey).items.mid(1); };
    if (!stored.isValid()) {
        const QByteArray line = QStringLiteral("refused a picture of %1 x %2 pixels").arg(refused.width()).arg(refused.height()).toUtf8();
        QVERIFY2(test::waitForLine(run.corkle, line, run.log, 20000), run.log.right(4000).constData());
        if (way == Way::DropFile || !text.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(!added().isEmpty(), run.log.right(4000).constData(), 10000);
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(!storedPictures(run.home).isEmpty(), run.log.right(4000).constData(), 60000);
        const BoardItem item = storedPictures(run.home).constFirst();
        QCOMPARE(QImage(BoardStore().imagePath(*item.image)).size(), stored);
        if (way == Way::Paste && type == "image/jpeg")
            saveShot("phone-photo");
    }
    const auto pressQuit = [&] { m_user->key('q', {kControl}); };
    QVERIFY2(test::quitByKeys(run.corkle, pressQuit, run.log) == 0, run.log.right(6000).constData());
    const QList<BoardItem> items = BoardStore().board(kKey).items;
    if (stored.isValid()) {
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(1).kind, BoardItem::Kind::Image);
    } else if (way == Way::DropFile) {
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(1).kind, BoardItem::Kind::File);
    } else if (!text.isEmpty()) {
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(1).kind, BoardItem::Kind::Note);
        QCOMPARE(items.at(1).text, text);
    } else {
        QCOMPARE(items.size(), 1);
    }
}

// Picture A pasted and on the board; picture B (5600 × 5600, seconds to read) pasted, and Ctrl+Z
// 50 ms later, while B is still on its way: A stays, and Ctrl+Shift+Z brings B once it is
// stored (its file in the pictures folder).
void TestPasteReal::undoWhileAPictureIsOnItsWay()
{
    static const QByteArray large = test::largePicturePng();
    QImage small(120, 90, QImage::Format_RGB32);
    small.fill(QColor(40, 160, 90));
    test::TestClipboardOwner owner;
    QVERIFY(owner.isValid());
    owner.setPicture(test::pngBytes(small));

    Run run;
    QVERIFY2(openBoard(run), run.log.constData());
    m_user->click(run.at(320, 200));
    m_user->key('v', {kControl});
    QTRY_COMPARE_WITH_TIMEOUT(storedPictures(run.home).size(), 1, 20000);
    const BoardItem a = storedPictures(run.home).constFirst();
    const QString pictures = QFileInfo(BoardStore().imagePath(*a.image)).absolutePath();
    const auto files = [&] { return QDir(pictures).entryList(QDir::Files).size(); };
    QCOMPARE(files(), 1);

    owner.setPicture(large);
    m_user->key('v', {kControl});
    QTest::qWait(50);
    m_user->key('z', {kControl});
    // B stored (its file written): it lands, in the redo history.
    QTRY_COMPARE_WITH_TIMEOUT(files(), 2, 60000);
    const auto ids = [&] {
        QList<QUuid> out;
        for (const BoardItem &item : test::storedBoard(run.home, kKey).items)
            out.append(item.id);
        return out;
    };
    const QUuid note = test::storedBoard(run.home, kKey).items.value(0).id;
    // A is still there, and stays there, B is not.
    QTRY_COMPARE_WITH_TIMEOUT(ids(), (QList<QUuid>{note, a.id}), 5000);
    QTest::qWait(AppState::kSaveDelayMs * 2);
    QCOMPARE(ids(), (QList<QUuid>{note, a.id}));

    m_user->key('z', {kControl, DesktopUser::kShift});
    QTRY_COMPARE_WITH_TIMEOUT(storedPictures(run.home).size(), 2, 15000);
    QCOMPARE(storedPictures(run.home).constFirst().id, a.id);
    const auto pressQuit = [&] { m_user->key('q', {kControl}); };
    QVERIFY2(test::quitByKeys(run.corkle, pressQuit, run.log) == 0, run.log.right(6000).constData());
}

int main(int argc, char **argv)
{
    if (const int code = corkle::test::runIfDragSource(argc, argv); code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    TestPasteReal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_paste_real.moc"
