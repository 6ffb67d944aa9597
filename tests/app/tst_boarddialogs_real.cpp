// The board's file dialogs in the real program on a private X11 desktop with a window manager,
// driven by XTest: while ⋯ ▸ "Save this board…" is open the board still takes a double click,
// and after the dialog has gone, cancelled or saved, it takes the next one at once. The About
// box, opened from the face's menu, stays above the board when the face hides and shows the
// board again, and when the board is clicked. ⋯ ▸ "Save all boards…" names the files of a board
// with three tabs as the tabs are named.

#include "BoardsFile.h"
#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <functional>

using namespace corkle;
using corkle::test::endAfterFailure;
using test::DesktopUser;

namespace {

const QString kKey = QStringLiteral("app:Editor");
const QString kDialogTitle = QStringLiteral("Save this board");
// The board window (540 × 420) grows from the face at the right edge of the 1280 × 800 screen.
const QPoint kFace(1280 - 92 + 45, 800 - 240 - 45);
// In the board window: the ⋯ button, and in the popover under it "Save this board…".
constexpr QPoint kMoreButton(510, 63), kSaveRow(400, 223);
// The same with the tab strip's row above the toolbar; and there "Save all boards…".
constexpr int kTabRow = 28;
constexpr QPoint kSaveAllRow(400, 223 + kTabRow + 28);

} // namespace

class TestBoardDialogsReal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    }
    void boardWorksWithAndAfterTheSaveDialog();
    void aboutBoxStaysAboveTheBoard();
    void saveAllNamesTheTabs();

    void cleanup()
    {
        endAfterFailure(m_corkle);
        m_user.reset();
        m_client.reset();
        m_home.reset();
    }

private:
    // Starts Corkle with an empty board for an "Editor" window in front and opens that board;
    // `seed` runs first, in the test's home.
    void start(const std::function<void()> &seed = {});
    // ⋯ ▸ "Save this board…": the dialog's window once the window manager shows it.
    std::optional<DesktopUser::Client> openSaveDialog();
    // Where the dialog's window is (without the window manager's frame); nothing once it has gone.
    QRect dialogFrame();
    bool dialogShown();
    // Double-clicks the empty board at `at` until the board holds `count` notes: on a starved
    // display server the two clicks of a double click can land too far apart, and a user would
    // double-click again.
    bool doubleClickMakesNote(QPoint at, int count);

    test::TestDesktop m_desktop;
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_client;
    std::unique_ptr<DesktopUser> m_user;
    QProcess m_corkle;
    QByteArray m_log;
    QRect m_board;
};

void TestBoardDialogsReal::start(const std::function<void()> &seed)
{
    m_home = std::make_unique<test::TempHome>();
    // A saved file opens nowhere.
    test::quietSettings(*m_home, {{QStringLiteral("exportOpenWith"), QStringLiteral("none")}});
    if (seed)
        seed();
    m_client = std::make_unique<test::TestX11Client>();
    QVERIFY(m_client->isValid());
    m_client->createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    m_client->sync();
    m_log.clear();
    QVERIFY2(test::startUntilFront(m_corkle, QStringLiteral(CORKLE_BINARY), m_log, "app:Editor"), m_log.constData());
    m_user = std::make_unique<DesktopUser>();
    m_user->click(kFace);
    std::optional<DesktopUser::Client> board;
    QTRY_VERIFY_WITH_TIMEOUT((board = m_user->shown(QStringLiteral("Corkle"), QSize(500, 1))).has_value(), 20000);
    // The board grows out of the face: wait until the screen holds still.
    QVERIFY(!m_user->still().isNull());
    m_board = board->frame;
}

std::optional<DesktopUser::Client> TestBoardDialogsReal::openSaveDialog()
{
    DesktopUser &user = *m_user;
    std::optional<DesktopUser::Client> dialog;
    const auto find = [&] {
        if (std::optional<DesktopUser::Client> shown = user.shown(kDialogTitle))
            dialog = shown;
        return dialog.has_value();
    };
    user.click(m_board.topLeft() + kMoreButton);
    if (user.still(m_board).isNull())
        return std::nullopt;
    user.click(m_board.topLeft() + kSaveRow);
    if (!QTest::qWaitFor(find, 15000))
        return std::nullopt;
    // Shown, placed and given the keyboard.
    if (!QTest::qWaitFor([&] { return user.hasFocus(dialog->id); }, 10000) || user.still().isNull())
        return std::nullopt;
    find();
    return dialog;
}

QRect TestBoardDialogsReal::dialogFrame()
{
    const std::optional<DesktopUser::Client> dialog = m_user->shown(kDialogTitle);
    return dialog ? dialog->frame : QRect();
}

bool TestBoardDialogsReal::dialogShown()
{
    return !dialogFrame().isNull();
}

bool TestBoardDialogsReal::doubleClickMakesNote(QPoint at, int count)
{
    const auto notes = [&] { return test::storedBoard(*m_home, kKey).items.size(); };
    for (int tries = 0; tries < 4; ++tries) {
        if (tries > 0)
            qWarning("the double click made no note; once more");
        m_user->click(at, 2);
        // The board stores a new note within a second or so of the last change.
        if (QTest::qWaitFor([&] { return notes() >= count; }, 10000))
            return true;
    }
    return false;
}

void TestBoardDialogsReal::boardWorksWithAndAfterTheSaveDialog()
{
    start();
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;

    // While the dialog is open, a double click on the board makes a note there. The dialog
    // stands over the board: the user first moves it aside by its title bar.
    std::optional<DesktopUser::Client> dialog = openSaveDialog();
    QVERIFY2(dialog, m_log.constData());
    user.saveShot("dialog-open.png");
    // The canvas lies below the toolbar.
    const QRect canvas = m_board.adjusted(20, 150, -20, -20);
    const QPoint free = canvas.bottomRight() - QPoint(60, 60);
    const QPoint grip(dialog->frame.center().x(), dialog->frame.top() - 8);
    user.drag(grip, grip - QPoint(dialog->frame.right() - free.x() + 80, 0));
    // Clear of it, the window manager's frame and title bar included.
    QTRY_VERIFY_WITH_TIMEOUT(!dialogFrame().adjusted(-10, -30, 10, 10).contains(free), 10000);
    QVERIFY(doubleClickMakesNote(free, 1));
    QVERIFY(dialogShown());
    user.saveShot("dialog-open-note-made.png");

    // Cancelled (the user goes back to the dialog and presses Escape): the board takes the next
    // double click at once.
    const QRect moved = dialogFrame();
    user.click(QPoint(moved.center().x(), moved.top() - 8)); // its title bar
    QTRY_VERIFY_WITH_TIMEOUT(user.hasFocus(dialog->id), 10000);
    user.key(DesktopUser::kEscape);
    QTRY_VERIFY_WITH_TIMEOUT(!dialogShown(), 10000);
    QVERIFY(doubleClickMakesNote(canvas.topLeft() + QPoint(40, 40), 2));
    user.saveShot("after-cancel.png");

    // Saved (Return takes the proposed name): the file is written and the board works on.
    dialog = openSaveDialog();
    QVERIFY(dialog);
    user.key(DesktopUser::kReturn);
    QTRY_VERIFY_WITH_TIMEOUT(!dialogShown(), 10000);
    const auto saved = [&] {
        const QString folder = QDir(m_home->path() + QStringLiteral("/Documents")).exists()
                                   ? m_home->path() + QStringLiteral("/Documents")
                                   : m_home->path();
        return QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files);
    };
    QTRY_COMPARE_WITH_TIMEOUT(saved().size(), 1, 10000);
    QVERIFY(doubleClickMakesNote(canvas.topLeft() + QPoint(canvas.width() / 2 + 40, 40), 3));
    user.saveShot("after-save.png");
}

void TestBoardDialogsReal::aboutBoxStaysAboveTheBoard()
{
    start();
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;
    const auto board = [&] { return user.shown(QStringLiteral("Corkle"), QSize(500, 1)); };
    const auto about = [&] { return user.shown(QStringLiteral("About Corkle")); };
    // Whether the window manager stacks the About box above the board.
    const auto aboveBoard = [&] {
        const std::optional<DesktopUser::Client> b = board(), a = about();
        const QList<uint32_t> order = user.stacking();
        return a && b && order.indexOf(a->id) > order.indexOf(b->id);
    };

    // The face's menu, then "About Corkle" (above the separator and "Quit Corkle") by keys.
    const qsizetype windows = user.corkleWindows().size();
    user.rightClick(kFace);
    QTRY_VERIFY_WITH_TIMEOUT(user.corkleWindows().size() > windows, 10000);
    QVERIFY(!user.still().isNull());
    user.key(0xff52); // Up: the last command
    user.key(0xff52);
    user.key(DesktopUser::kReturn);
    QTRY_VERIFY_WITH_TIMEOUT(about().has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(aboveBoard(), 10000);

    // The face hides the board and brings it back: the box stands above it, still open.
    user.click(kFace);
    QTRY_VERIFY_WITH_TIMEOUT(!board().has_value(), 10000);
    QVERIFY(about().has_value());
    user.click(kFace);
    QTRY_VERIFY_WITH_TIMEOUT(board().has_value(), 10000);
    QVERIFY(!user.still().isNull());
    user.saveShot("about-after-face-twice.png");
    QTRY_VERIFY_WITH_TIMEOUT(aboveBoard(), 10000);

    // A click on the board, beside the box, raises the board and the box with it.
    const QRect box = about()->frame;
    const QPoint beside(m_board.left() + 30, box.bottom() + 40 < m_board.bottom() ? box.bottom() + 40 : m_board.bottom() - 30);
    QVERIFY(!box.adjusted(-10, -30, 10, 10).contains(beside));
    user.click(beside);
    QTRY_VERIFY_WITH_TIMEOUT(user.hasFocus(board()->id), 10000);
    QVERIFY(!user.still().isNull());
    QVERIFY(aboveBoard());
}

void TestBoardDialogsReal::saveAllNamesTheTabs()
{
    // The "Editor" window's three boards, each with one note, and the tab strip's count.
    start([this] {
        test::quietSettings(*m_home, {{QStringLiteral("exportOpenWith"), QStringLiteral("none")},
                                      {QStringLiteral("boardTabs"), QVariantMap{{kKey, 3}}}});
        BoardStore store;
        for (int tab = 0; tab < 3; ++tab) {
            Board board;
            board.title = QStringLiteral("Editor");
            BoardItem note;
            note.id = QUuid::createUuid();
            note.kind = BoardItem::Kind::Note;
            note.x = note.y = 40;
            note.w = 170;
            note.h = 110;
            note.text = QStringLiteral("note of tab %1").arg(tab + 1);
            note.color = QStringLiteral("F5C84C");
            board.items << note;
            store.set(board, tab == 0 ? kKey : kKey + QStringLiteral("#%1").arg(tab + 1));
        }
        QVERIFY(store.flush());
    });
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;

    // ⋯ ▸ "Save all boards…", then Return: the folder the dialog opens in.
    const QString title = QStringLiteral("Choose a folder. Corkle saves one Markdown file per board.");
    user.click(m_board.topLeft() + kMoreButton + QPoint(0, kTabRow));
    QVERIFY(!user.still(m_board).isNull());
    user.saveShot("more-open.png");
    user.click(m_board.topLeft() + kSaveAllRow);
    std::optional<DesktopUser::Client> dialog;
    const bool shown = QTest::qWaitFor([&] { return (dialog = user.shown(title)).has_value(); }, 15000);
    user.saveShot("save-all-dialog.png");
    QVERIFY(shown);
    QTRY_VERIFY_WITH_TIMEOUT(user.hasFocus(dialog->id), 10000);
    QVERIFY(!user.still().isNull());
    user.key(DesktopUser::kReturn);
    QTRY_VERIFY_WITH_TIMEOUT(!user.shown(title).has_value(), 10000);

    const QString documents = m_home->path() + QStringLiteral("/Documents");
    const QDir root((QDir(documents).exists() ? documents : m_home->path()) + QStringLiteral("/Corkle export"));
    const QString dash = QStringLiteral(" \u2014 ");
    QStringList expected;
    for (int tab = 1; tab <= 3; ++tab)
        expected << QStringLiteral("Editor") + dash + QStringLiteral("Board %1.md").arg(tab);
    QTRY_COMPARE_WITH_TIMEOUT(root.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name), expected, 10000);
    for (int tab = 1; tab <= 3; ++tab) {
        QFile file(root.filePath(expected[tab - 1]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString md = QString::fromUtf8(file.readAll());
        QVERIFY2(md.startsWith(QStringLiteral("# Editor") + dash + QStringLiteral("Board %1\n").arg(tab)), qPrintable(md));
        QVERIFY2(md.contains(QStringLiteral("- note of tab %1\n").arg(tab)), qPrintable(md));
    }
}

QTEST_GUILESS_MAIN(TestBoardDialogsReal)
#include "tst_boarddialogs_real.moc"
