// The real program on a private X11 desktop with a window manager (openbox) and a temporary
// home: the face at its place, the board following the window in front, the face click
// showing and hiding the board beside it, and quitting from the board window saving the board
// and the settings.

#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

const QSize kIcon(90, 90);
const QSize kBoard(540, 420);

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void faceBoardAndQuit();

private:
    test::TestDesktop m_desktop;
};

void TestEndToEnd::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestEndToEnd::faceBoardAndQuit()
{
    test::TempHome home;
    // Without the accessibility bus, windows are told apart by their application.
    const QString editorKey = QStringLiteral("app:Editor");
    {
        BoardStore store;
        Board board;
        BoardItem item;
        item.id = QUuid::createUuid();
        item.text = QStringLiteral("remember");
        board.items = {item, item, item};
        board.items[1].id = QUuid::createUuid();
        board.items[2].id = QUuid::createUuid();
        board.title = QStringLiteral("Old title");
        store.set(board, editorKey);
        QSettings settings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"),
                           QSettings::IniFormat);
        settings.setValue("axDontAsk", true);
        settings.setValue("tourVersion", QStringLiteral(CORKLE_VERSION)); // no tour starts
    }

    // A window of another program is in front before Corkle starts (the window manager
    // activates new windows).
    test::TestX11Client client;
    QVERIFY(client.isValid());
    client.createWindow(QStringLiteral("Browser"), QStringLiteral("Start page"), 4100);
    client.sync();

    QProcess corkle;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY));
    QByteArray log;
    QVERIFY2(waitForLine(corkle, "icon shown", log), log.constData());
    QVERIFY2(waitForLine(corkle, "front context \"app:Browser\"", log), log.constData());

    // The face: 2 points from the right edge of the 1280 × 800 screen, its bottom 30 % up.
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon;
    QTRY_VERIFY((icon = screen.one(kIcon)).has_value());
    QCOMPARE(icon->frame.topLeft(), QPoint(1280 - 92, 800 - 240 - 90));
    QVERIFY(screen.corkleWindows(kBoard).isEmpty());
    // On every workspace, out of the task bar, above other windows.
    const QStringList iconStates = screen.states(icon->id);
    for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"})
        QVERIFY2(iconStates.contains(QLatin1String(state)), qPrintable(iconStates.join(' ')));
    QCOMPARE(screen.desktop(icon->id), std::optional<uint32_t>(0xFFFFFFFF));

    // A click on the face shows the board beside it, to its left, centred on it.
    screen.click(icon->frame.center());
    std::optional<test::DesktopUser::Window> board;
    QTRY_VERIFY((board = screen.one(kBoard)).has_value());
    QCOMPARE(board->frame.right() + 1 + 4, icon->frame.left());
    QCOMPARE(board->frame.center().y(), icon->frame.center().y());
    QCOMPARE(screen.desktop(board->id), std::optional<uint32_t>(0xFFFFFFFF));

    // A second click, once it has grown, hides it.
    QVERIFY(!screen.still(board->frame).isNull());
    screen.click(icon->frame.center());
    QTRY_VERIFY(screen.corkleWindows(kBoard).isEmpty());

    // Another window comes to the front: the board follows.
    client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    client.sync();
    QVERIFY2(waitForLine(corkle, "front context \"app:Editor\"", log), log.constData());

    // Open its board and quit from the board window: the open board is in the boards file,
    // under its key and with its context's title.
    screen.click(icon->frame.center());
    QTRY_VERIFY((board = screen.one(kBoard)).has_value());
    QCOMPARE(screen.desktop(board->id), std::optional<uint32_t>(0xFFFFFFFF));
    if (const QByteArray shot = qgetenv("CORKLE_SCREENSHOT"); !shot.isEmpty()) {
        screen.still(board->frame);
        screen.grab().save(QString::fromLocal8Bit(shot));
    }
    // Hiding the toolbar is a setting; the select tool's yellow highlight goes with the row.
    const QPoint selectTool = board->frame.topLeft() + QPoint(20, 67); // beside its arrow
    const auto yellowAt = [&](QPoint at) {
        return test::DesktopUser::near(screen.grab(QRect(at, QSize(1, 1))).pixel(0, 0), 0xF5C84C, 29);
    };
    QTRY_VERIFY_WITH_TIMEOUT(yellowAt(selectTool), 10000);
    const QPoint hideToolbar = board->frame.topLeft() + QPoint(483, 27); // in the header
    screen.click(hideToolbar);
    // A click can go astray on a busy machine: once more while the row still shows.
    if (!QTest::qWaitFor([&] { return !yellowAt(selectTool); }, 5000)) {
        qWarning("the click on \"hide toolbar\" went astray; once more");
        screen.click(hideToolbar);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!yellowAt(selectTool), 10000);

    // The board window has the keyboard once the window manager has given it the focus.
    QTRY_VERIFY_WITH_TIMEOUT(screen.hasFocus(board->id), 10000);
    const auto pressQuit = [&] { screen.key('q', {test::DesktopUser::kControl}); };
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());
    const Board saved = BoardStore().board(editorKey);
    QCOMPARE(saved.title, QStringLiteral("Editor"));
    QCOMPARE(saved.items.size(), 3);
    const QSettings settings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"), QSettings::IniFormat);
    QVERIFY(settings.value("compactBar").toBool());
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
