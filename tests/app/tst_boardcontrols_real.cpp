// Board controls in the real program on a private X11 desktop with a window manager, driven by
// XTest: a day and time typed field by field into the reminder picker is the reminder that Set
// stores, letters typed right after a style choice made in a popover (the checklist behind
// "more", a font) or while the reminder popover is open go into the note being edited, a shape
// deleted under the pointer and brought back by undo shows no delete button while the pointer is
// elsewhere, and the arrow keys leave the board where it is.

#include "BoardsFile.h"
#include "harness/BoardItems.h"
#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"
#include "model/Date.h"

#include <QImage>
#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace corkle;
using corkle::test::endAfterFailure;
using corkle::test::waitForLine;
using test::DesktopUser;

namespace {

constexpr uint32_t kControl = DesktopUser::kControl, kDelete = 0xffff, kEscape = 0xff1b, kLeft = 0xff51,
                   kUp = 0xff52, kRight = 0xff53, kDown = 0xff54, kPageDown = 0xff56;
const QString kKey = QStringLiteral("app:Editor");
// The board window (540 × 420) grows from the face at the right edge of the 1280 × 800 screen.
const QPoint kFace(1280 - 92 + 45, 800 - 240 - 45);
// In the board window: the style bar's reminder button while a note is selected, and in the
// popover under it the picker's fields ("18 Dec 2026 00:41") and the Set button.
constexpr QPoint kRemindButton(482, 98);
constexpr QPoint kPickDay(312, 345), kPickYear(365, 345), kPickHour(400, 345), kSetButton(511, 345);
// The style bar's font and "more" buttons while a note is edited: at this width the checklist
// and alignment buttons stand behind "more".
constexpr QPoint kFontButton(287, 98), kMoreButton(425, 98);

void prepare(const test::TempHome &home, const QList<BoardItem> &items)
{
    Board board;
    board.items = items;
    BoardStore().set(board, kKey);
    test::quietSettings(home);
}

} // namespace

class TestBoardControlsReal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    }
    void typedReminderTime();
    void typingAfterAStyleChoice_data();
    void typingAfterAStyleChoice();
    void restoredShapeShowsNoDeleteButton();
    void arrowKeysLeaveTheBoardWhereItIs();

    void cleanup()
    {
        endAfterFailure(m_corkle);
        m_user.reset();
        m_client.reset();
        m_home.reset();
    }

private:
    // Starts Corkle with these items on the board of an "Editor" window in front, and opens
    // that board from the face.
    void start(const QList<BoardItem> &items);

    test::TestDesktop m_desktop;
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_client;
    std::unique_ptr<DesktopUser> m_user;
    QProcess m_corkle;
    QByteArray m_log;
    QRect m_board;
};

void TestBoardControlsReal::start(const QList<BoardItem> &items)
{
    m_home = std::make_unique<test::TempHome>();
    prepare(*m_home, items);
    m_client = std::make_unique<test::TestX11Client>();
    QVERIFY(m_client->isValid());
    m_client->createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    m_client->sync();
    m_log.clear();
    QVERIFY2(test::startUntilFront(m_corkle, QStringLiteral(CORKLE_BINARY), m_log, "app:Editor",
                                   QStringLiteral("corkle.panel.debug=true\ncorkle.edit.debug=true")),
             m_log.constData());
    m_user = std::make_unique<DesktopUser>();
    m_user->click(kFace);
    QVERIFY2(waitForLine(m_corkle, "board painted", m_log, 10000), m_log.constData());
    std::optional<DesktopUser::Client> board;
    QTRY_VERIFY_WITH_TIMEOUT((board = m_user->shown(QStringLiteral("Corkle"), QSize(500, 1))).has_value(), 10000);
    // The board grows out of the face: wait until the screen holds still.
    QVERIFY(!m_user->still().isNull());
    m_board = board->frame;
}

void TestBoardControlsReal::typedReminderTime()
{
    start({test::drawnItem(BoardItem::Kind::Note, 20, 20, 220, 170, QStringLiteral("F28B82"))});
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;
    const QRect paper = DesktopUser::areaOf(user.still(), qRgb(0xF2, 0x8B, 0x82));
    QVERIFY(paper.width() > 100);

    // Select the note, open the reminder popover, then type into the picker field by field.
    user.click(paper.center());
    QVERIFY(!user.still(m_board).isNull());
    user.click(m_board.topLeft() + kRemindButton);
    QVERIFY(!user.still(m_board).isNull());
    // A past year is refused (shown, not picked); the next one replaces it.
    user.click(m_board.topLeft() + kPickYear);
    user.type(QString::number(QDate::currentDate().year() - 1));
    QVERIFY(!user.still(m_board).isNull());
    user.saveShot("reminder-refused.png");
    const int year = QDate::currentDate().year() + 1;
    user.click(m_board.topLeft() + kPickYear);
    user.type(QString::number(year));
    user.click(m_board.topLeft() + kPickDay);
    user.type(QStringLiteral("15"));
    user.click(m_board.topLeft() + kPickHour);
    user.type(QStringLiteral("9"));
    user.saveShot("typed-reminder.png");
    user.click(m_board.topLeft() + kSetButton);

    const auto remind = [&] { return test::storedBoard(*m_home, kKey).items.value(0).remind; };
    QTRY_VERIFY_WITH_TIMEOUT(remind().has_value(), 15000);
    const QDateTime when = dateTimeFromDate(*remind()).toLocalTime();
    QCOMPARE(when.date().year(), year);
    QCOMPARE(when.date().day(), 15);
    QCOMPARE(when.time().hour(), 9);
    user.saveShot("reminder-set.png");
}

void TestBoardControlsReal::typingAfterAStyleChoice_data()
{
    // The bar's button that opens a popover, and the control picked in it, from the popover's
    // bottom left corner (below its anchor, the popover's arrow is on its top edge); then the
    // letters typed, the note's text and font.
    QTest::addColumn<QPoint>("barButton");
    QTest::addColumn<QPoint>("pick");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    // The checklist is the first button of the one row behind "more" (10 points of padding).
    QTest::newRow("checklist behind more") << kMoreButton << QPoint(10 + 11, -10 - 11)
                                           << QStringLiteral("\u2610 milk") << QStringLiteral("clean");
    // "Script", the first family in the last row of the font popover (12 points in).
    QTest::newRow("font") << kFontButton << QPoint(12 + 12, -12 - 11) << QStringLiteral("milk")
                          << QStringLiteral("script");
    // Nothing picked: the letters follow the opening of a popover that holds a field of its own.
    QTest::newRow("reminder") << kRemindButton << QPoint() << QStringLiteral("milk") << QStringLiteral("clean");
}

void TestBoardControlsReal::typingAfterAStyleChoice()
{
    QFETCH(QPoint, barButton);
    QFETCH(QPoint, pick);
    QFETCH(QString, text);
    QFETCH(QString, font);
    start({test::drawnItem(BoardItem::Kind::Note, 20, 20, 220, 170, QStringLiteral("F28B82"))});
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;
    const QRect paper = DesktopUser::areaOf(user.still(), qRgb(0xF2, 0x8B, 0x82));
    QVERIFY(paper.width() > 100);
    QVERIFY2(test::doubleClickToEdit(user, m_corkle, m_log, paper.center(), 4, 4000), m_log.constData());
    QVERIFY(!user.still(m_board).isNull());

    // Open the popover and wait for its window.
    const QList<DesktopUser::Window> before = user.corkleWindows();
    user.click(m_board.topLeft() + barButton);
    std::optional<DesktopUser::Window> popover;
    const auto opened = [&] {
        for (const DesktopUser::Window &w : user.corkleWindows()) {
            if (std::none_of(before.begin(), before.end(), [&](const auto &b) { return b.id == w.id; }))
                return std::optional(w);
        }
        return std::optional<DesktopUser::Window>();
    };
    QTRY_VERIFY_WITH_TIMEOUT((popover = opened()).has_value(), 10000);
    QVERIFY(!user.still(popover->frame).isNull());

    // The choice, then letters at once, as a user types on.
    if (!pick.isNull())
        user.click(QPoint(popover->frame.left(), popover->frame.bottom() + 1) + pick);
    user.type(QStringLiteral("milk"));
    const auto stored = [&] { return test::storedBoard(*m_home, kKey).items.value(0); };
    QTRY_COMPARE_WITH_TIMEOUT(stored().text, text, 15000);
    QCOMPARE(stored().font.value_or(QString()), font);
    user.move(m_board.bottomLeft() + QPoint(30, -30));
    QVERIFY(!user.still(m_board).isNull());
    user.saveShot(qPrintable(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                             + QStringLiteral(".png")));
}

void TestBoardControlsReal::restoredShapeShowsNoDeleteButton()
{
    start({test::drawnItem(BoardItem::Kind::Shape, 200, 120, 160, 100, QStringLiteral("F5C84C"))});
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;
    // The canvas lies below the toolbar and the style bar.
    const QRect canvas = m_board.adjusted(0, 140, 0, 0);
    const auto outline = [&] {
        return DesktopUser::areaOf(user.still(canvas), qRgb(0xF5, 0xC8, 0x4C)).translated(canvas.topLeft());
    };
    const QRect area = outline();
    QVERIFY(area.width() > 100);
    // The delete button overhangs the top right corner; this is the corner without it.
    const QRect corner(area.right() - 12, area.top() - 14, 28, 28);
    const QImage bare = user.still(corner);
    QVERIFY(!bare.isNull());

    // On the outline the delete button shows.
    const QPoint onOutline(area.left() + 1, area.center().y());
    user.move(onOutline);
    QTRY_VERIFY_WITH_TIMEOUT(user.grab(corner) != bare, 5000);

    // Selected and deleted with the pointer on it; the pointer goes away; undo brings it back.
    user.click(onOutline);
    QVERIFY(!user.still(m_board).isNull());
    user.key(kDelete);
    QTRY_VERIFY_WITH_TIMEOUT(outline().isEmpty(), 5000);
    user.move(QPoint(100, 100));
    user.move(canvas.bottomLeft() + QPoint(30, -30));
    user.key('z', {kControl});
    QTRY_VERIFY_WITH_TIMEOUT(outline() == area, 5000);
    user.saveShot("shape-restored.png");
    QCOMPARE(user.still(corner), bare);
}

void TestBoardControlsReal::arrowKeysLeaveTheBoardWhereItIs()
{
    // A second note far below and to the right makes the board larger than the window.
    start({test::drawnItem(BoardItem::Kind::Note, 20, 20, 220, 170, QStringLiteral("F28B82")),
           test::drawnItem(BoardItem::Kind::Note, 700, 700, 220, 170, QStringLiteral("A7D7A0"))});
    if (QTest::currentTestFailed())
        return;
    DesktopUser &user = *m_user;
    const auto paper = [&] { return DesktopUser::areaOf(user.still(m_board), qRgb(0xF2, 0x8B, 0x82)); };
    // The note seen with the pointer on the empty board below it.
    const QPoint aside = m_board.bottomLeft() + QPoint(30, -30);
    user.move(aside);
    const QRect before = paper();
    QVERIFY(before.width() > 100);

    // The note selected, nothing edited; the view reset, then every arrow and page key.
    user.click(m_board.topLeft() + before.center());
    QVERIFY(!user.still(m_board).isNull());
    user.key('0', {kControl});
    const QImage selected = user.still(m_board);
    QVERIFY(!selected.isNull());
    for (int i = 0; i < 5; ++i)
        user.key(kDown);
    for (uint32_t key : {kRight, kUp, kLeft, kPageDown})
        user.key(key);
    // Escape comes after them and clears the selection: once that shows, they have all been
    // handled.
    user.key(kEscape);
    QTRY_VERIFY_WITH_TIMEOUT(user.grab(m_board) != selected, 5000);
    user.move(aside);
    user.saveShot("arrow-keys.png");
    QCOMPARE(paper(), before);
}

QTEST_GUILESS_MAIN(TestBoardControlsReal)
#include "tst_boardcontrols_real.moc"
