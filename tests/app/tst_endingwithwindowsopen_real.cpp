// The real program on a private X11 desktop with a window manager, ended while something of its
// own is open: a popover (the board's ⋯ menu, the assistant) ends with it at SIGTERM and at
// Ctrl+Q, and a note typed just before is in the boards file; a large picture dropped from
// another program just before SIGTERM is on its board afterwards or leaves no file behind.

#include "BoardsFile.h"
#include "harness/BoardItems.h"
#include "harness/DesktopUser.h"
#include "harness/DragSource.h"
#include "harness/LargePicture.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace corkle;
using test::DesktopUser;

namespace {

const QString kKey = QStringLiteral("app:Editor");
// The board window (540 × 420) grows from the face at the right edge of the 1280 × 800 screen.
const QPoint kFace(1280 - 92 + 45, 800 - 240 - 45);
// In the board window: the ⋯ button and the assistant's button.
constexpr QPoint kMoreButton(510, 63), kAssistantButton(410, 63);
constexpr uint32_t kControl = DesktopUser::kControl;

} // namespace

class TestEndingWithWindowsOpen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    }
    void cleanup()
    {
        test::endAfterFailure(m_corkle);
        m_user.reset();
        m_client.reset();
        m_home.reset();
    }
    void popoverOpenAtTheEnd_data();
    void popoverOpenAtTheEnd();
    void pictureDroppedJustBeforeTheEnd();

private:
    // Starts Corkle with one note on the board of an "Editor" window in front and opens the board.
    void start();

    test::TestDesktop m_desktop;
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_client;
    std::unique_ptr<DesktopUser> m_user;
    QProcess m_corkle;
    QByteArray m_log;
    QRect m_board;
    QRect m_paper;
};

void TestEndingWithWindowsOpen::start()
{
    m_home = std::make_unique<test::TempHome>();
    {
        BoardStore store;
        Board board;
        const BoardItem note = test::salmonNote();
        board.items = {note};
        store.set(board, kKey);
        QVERIFY(store.flush());
    }
    test::quietSettings(*m_home);
    m_client = std::make_unique<test::TestX11Client>();
    QVERIFY(m_client->isValid());
    m_client->createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    m_client->sync();
    m_log.clear();
    QVERIFY2(test::startUntilFront(m_corkle, QStringLiteral(CORKLE_BINARY), m_log, "app:Editor",
                                   QStringLiteral("corkle.edit.debug=true")),
             m_log.constData());
    m_user = std::make_unique<DesktopUser>();
    m_user->click(kFace);
    std::optional<DesktopUser::Client> board;
    QTRY_VERIFY_WITH_TIMEOUT((board = m_user->shown(QStringLiteral("Corkle"), QSize(500, 1))).has_value(), 20000);
    QVERIFY(!m_user->still().isNull());
    m_board = board->frame;
    QVERIFY(QTest::qWaitFor([&] {
        m_paper = DesktopUser::areaOf(m_user->still(), qRgb(0xF2, 0x8B, 0x82));
        return m_paper.width() > 100;
    }, 20000));
}

void TestEndingWithWindowsOpen::popoverOpenAtTheEnd_data()
{
    QTest::addColumn<QPoint>("button");
    QTest::addColumn<bool>("byKeys");
    QTest::addColumn<QByteArray>("shot");
    QTest::newRow("the ⋯ menu, SIGTERM") << kMoreButton << false << QByteArray("more-menu-open.png");
    QTest::newRow("the assistant, SIGTERM") << kAssistantButton << false << QByteArray("assistant-open.png");
    QTest::newRow("the ⋯ menu, Ctrl+Q") << kMoreButton << true << QByteArray("more-menu-open-keys.png");
}

// A popover does not close when asked (it hides, to keep its window): the end comes all the same,
// within 2 s of the signal, with the note typed just before saved.
void TestEndingWithWindowsOpen::popoverOpenAtTheEnd()
{
    QFETCH(QPoint, button);
    QFETCH(bool, byKeys);
    QFETCH(QByteArray, shot);
    start();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(test::doubleClickToEdit(*m_user, m_corkle, m_log, m_paper.center(), 4, 8000), m_log.constData());
    m_user->type(QStringLiteral("typed just before"));

    // The popover opens under its button: the screen there changes.
    const QRect below(m_board.left() + button.x() - 200, m_board.top() + button.y() + 20, 220, 120);
    const QImage closed = m_user->grab(below);
    m_user->click(m_board.topLeft() + button);
    QTRY_VERIFY_WITH_TIMEOUT(m_user->grab(below) != closed, 10000);
    QVERIFY(!m_user->still().isNull());
    m_user->saveShot(shot.constData());

    QElapsedTimer clock;
    std::optional<int> code;
    if (byKeys) {
        clock.start();
        code = test::quitByKeys(m_corkle, [&] { m_user->key('q', {kControl}); }, m_log);
    } else {
        clock.start();
        ::kill(pid_t(m_corkle.processId()), SIGTERM);
        code = test::waitForExit(m_corkle, 10000);
        m_log += m_corkle.readAllStandardError();
    }
    const qint64 endMs = clock.elapsed();
    QVERIFY2(code.has_value(), m_log.right(4000).constData());
    qInfo("the program ended %lld ms after the %s", endMs, byKeys ? "keys" : "signal");
    QCOMPARE(*code, 0);
    if (!byKeys)
        QVERIFY2(endMs < 2000 + test::kLeakCheckAtExitMs, m_log.right(4000).constData());
    QCOMPARE(test::storedBoard(*m_home, kKey).items.value(0).text, QStringLiteral("typed just before"));
}

// A picture of 5600 × 5600 pixels dropped from another program, and SIGTERM 0.3 s after the
// drop: the program ends within its 2 s of the signal (of which a picture still being stored gets
// at most 1 s), and every file in the pictures folder is on a board.
void TestEndingWithWindowsOpen::pictureDroppedJustBeforeTheEnd()
{
    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    const QString file = pictures.filePath(QStringLiteral("large.png"));
    QVERIFY(test::largePicture().save(file));
    start();
    if (QTest::currentTestFailed())
        return;
    test::DragSource source;
    QVERIFY2(source.start(file, "image/png"), source.output().constData());
    // On screen (its blue), so that the press lands in it.
    QTRY_VERIFY_WITH_TIMEOUT(DesktopUser::areaOf(m_user->grab(test::DragSource::frame()), qRgb(0x33, 0x66, 0xcc)).width()
                                 >= test::DragSource::frame().width() - 2,
                             15000);

    // Dragged from the source onto the empty board, slowly enough for the two programs to agree
    // at each step.
    const QPoint from = test::DragSource::frame().center();
    const QPoint to = m_board.center() + QPoint(120, 60);
    m_user->move(from);
    m_user->button(true);
    // The source takes the press on its own time: moves before its drag has begun would be lost.
    QVERIFY2(source.waitForLine("dragging"), source.output().constData());
    m_user->moveAlong(from, to, 30, 30);
    m_user->moveAlong(to, to + QPoint(4, 4), 4, 60);
    m_user->button(false);
    QVERIFY2(source.waitForDrop(), source.output().constData());
    QTest::qWait(300);

    qint64 endMs = 0;
    const std::optional<int> code = test::endBySignal(m_corkle, m_log, endMs, 15000);
    QVERIFY2(code.has_value(), m_log.right(4000).constData());
    qInfo("the program ended %lld ms after the signal", endMs);
    QCOMPARE(*code, 0);
    QVERIFY2(endMs < 2000 + test::kLeakCheckAtExitMs, m_log.right(4000).constData());

    const QStringList unnamed = test::picturesOnNoBoard();
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ') + QStringLiteral(" on no board")));
}

int main(int argc, char **argv)
{
    if (const int code = corkle::test::runIfDragSource(argc, argv); code >= 0)
        return code;
    QCoreApplication app(argc, argv);
    TestEndingWithWindowsOpen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endingwithwindowsopen_real.moc"
