// What a new user does first, in the real program on a private X11 desktop with a window
// manager, driven by XTest keys and pointer:
//   - Insert ▸ "Image or file…": the dialog opens at home, a typed file name and Return add the
//     picture to the board (and its copy to the pictures folder);
//   - quick capture with nothing selected in xedit (an Xaw program, where Control+C is no copy)
//     says "Nothing selected" and leaves xedit's text as it was;
//   - Insert ▸ "Dictate a note" without a microphone: the alert stands above the board with the
//     keyboard, Return closes it, and the empty note made for the dictation is gone.

#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace corkle;
using corkle::test::waitForExit;
using corkle::test::endAfterFailure;
using corkle::test::waitForLine;
using test::DesktopUser;

namespace {

constexpr uint32_t kReturn = DesktopUser::kReturn, kControl = DesktopUser::kControl, kAlt = 0xffe9;
// The board window (540 × 420) grows from the face at the right edge of the 1280 × 800 screen.
const QPoint kFace(1280 - 92 + 45, 800 - 240 - 45);
constexpr QPoint kInsertButton(170, 62); // in the board window
constexpr QPoint kImageRow(140, 119);    // in the board window, once the insert menu is open
constexpr QPoint kDictateRow(140, 147);

// The managed window with this title that is on screen, or nothing.
std::optional<DesktopUser::Client> shown(DesktopUser &user, const QString &title, QSize atLeast = {1, 1})
{
    for (const DesktopUser::Client &c : user.clients()) {
        if (c.viewable && c.title == title && c.frame.width() >= atLeast.width() && c.frame.height() >= atLeast.height())
            return c;
    }
    return std::nullopt;
}

qsizetype stackIndex(DesktopUser &user, uint32_t id)
{
    return user.stacking().indexOf(id);
}

// Corkle's board window, once a click on the face has opened it and it has been painted.
std::optional<DesktopUser::Client> openBoard(DesktopUser &user, QProcess &corkle, QByteArray &log)
{
    user.click(kFace);
    if (!waitForLine(corkle, "board painted", log, 10000))
        return std::nullopt;
    const auto find = [&user] { return shown(user, QStringLiteral("Corkle"), QSize(500, 400)); };
    if (!QTest::qWaitFor([&] { return find().has_value(); }, 10000))
        return std::nullopt;
    // The board grows out of the face: wait until the screen stands still.
    if (user.still().isNull())
        return std::nullopt;
    return find();
}

// Starts Corkle and opens its board from the face; nothing (the log tells why) when that failed.
std::optional<DesktopUser::Client> startWithBoard(QProcess &corkle, QByteArray &log, DesktopUser &user)
{
    if (!test::startUntilFront(corkle, QStringLiteral(CORKLE_BINARY), log, {},
                               QStringLiteral("corkle.panel.debug=true")))
        return std::nullopt;
    return openBoard(user, corkle, log);
}

// The kinds of the items of every stored board. Which board is open depends on the window in
// front, which may be one of the window manager's.
QStringList storedItemKinds()
{
    QFile boards(BoardStore().file());
    if (!boards.open(QIODevice::ReadOnly))
        return {};
    QStringList kinds;
    const QJsonObject all = QJsonDocument::fromJson(boards.readAll()).object();
    for (const QJsonValue &board : all) {
        for (const QJsonValue &item : board[QStringLiteral("items")].toArray())
            kinds << item[QStringLiteral("kind")].toString();
    }
    return kinds;
}

// Ends Corkle as the session does (the open board is saved) and returns its exit code.
std::optional<int> quit(QProcess &corkle, QByteArray &log)
{
    corkle.terminate();
    const std::optional<int> code = waitForExit(corkle);
    log += corkle.readAllStandardError();
    return code;
}

} // namespace

class TestNewUserReal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    }
    void pictureFromTheFileDialog();
    void captureLeavesXeditAlone();
    void dictationAlertAboveTheBoard();

private:
    test::TestDesktop m_desktop;
};

void TestNewUserReal::pictureFromTheFileDialog()
{
    test::TempHome home;
    test::quietSettings(home);
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(qRgb(0xE0, 0x20, 0x30));
    QVERIFY(picture.save(QDir::homePath() + QStringLiteral("/red.png")));

    QProcess corkle;
    auto stopCorkle = qScopeGuard([&] { endAfterFailure(corkle); });
    QByteArray log;
    DesktopUser user;
    const auto board = startWithBoard(corkle, log, user);
    QVERIFY2(board, log.constData());

    // Insert ▸ "Image or file…": the dialog stands above the board with the keyboard.
    const QString title = QStringLiteral("Choose images or files to add to the board");
    std::optional<DesktopUser::Client> dialog;
    user.click(board->frame.topLeft() + kInsertButton);
    QVERIFY(!user.still(board->frame).isNull()); // the menu has grown in
    user.click(board->frame.topLeft() + kImageRow);
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shown(user, title)).has_value(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(user.focus(), dialog->id, 10000);
    QVERIFY(stackIndex(user, dialog->id) > stackIndex(user, board->id));
    user.saveShot("file-dialog.png");

    // It opened at home: the file name alone finds the picture.
    user.type(QStringLiteral("red.png"));
    user.key(kReturn);
    QTRY_VERIFY_WITH_TIMEOUT(!shown(user, title), 10000);
    QRect red;
    QTRY_VERIFY_WITH_TIMEOUT((red = DesktopUser::areaOf(user.grab(board->frame), qRgb(0xE0, 0x20, 0x30))).width() > 100,
                             10000);
    user.saveShot("picture-added.png");

    QCOMPARE(quit(corkle, log), std::optional<int>(0));
    // One picture on the board that was open, and its copy in the pictures folder.
    QCOMPARE(storedItemKinds(), QStringList{QStringLiteral("image")});
    const QStringList stored = QDir(BoardStore().imagesFolder()).entryList(QDir::Files);
    QCOMPARE(stored.size(), 1);
}

void TestNewUserReal::captureLeavesXeditAlone()
{
    const QString xeditProgram = QStandardPaths::findExecutable(QStringLiteral("xedit"));
    if (xeditProgram.isEmpty())
        QSKIP("xedit (Debian package x11-apps) is not installed");
    test::TempHome home;
    test::quietSettings(home);
    const QString file = QDir::homePath() + QStringLiteral("/doc.txt");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alpha beta gamma\nsecond line\n");
    }

    QProcess corkle;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY),
                              QStringLiteral("corkle.capture.debug=true\ncorkle.panel.debug=true"));
    auto stopCorkle = qScopeGuard([&] { endAfterFailure(corkle); });
    QByteArray log;
    QVERIFY2(waitForLine(corkle, "icon shown", log), log.constData());

    // xedit with its text area in a colour of its own, to find it on the screen.
    const QRgb paper = qRgb(0xF0, 0xE0, 0xA0);
    QProcess xedit;
    xedit.setWorkingDirectory(QDir::homePath());
    xedit.start(xeditProgram, {QStringLiteral("-geometry"), QStringLiteral("600x400+40+40"), QStringLiteral("-xrm"),
                               QStringLiteral("*editWindow.background: #F0E0A0"), QStringLiteral("doc.txt")});
    QVERIFY(xedit.waitForStarted());
    auto stopXedit = qScopeGuard([&] { endAfterFailure(xedit); });
    DesktopUser user;
    QRect text;
    QTRY_VERIFY_WITH_TIMEOUT((text = DesktopUser::areaOf(user.grab(), paper)).width() > 300, 10000);
    QVERIFY2(waitForLine(corkle, "Xedit", log, 10000), log.constData()); // xedit is in front

    // Select "beta", then click below the text: nothing is selected, the caret is at the end.
    const QPoint beta = text.topLeft() + QPoint(72, 12);
    const auto selectBeta = [&] {
        user.click(beta);
        QTest::qWait(60); // the toolkit counts clicks by their time stamps
        user.click(beta);
        return QTest::qWaitFor([] { return test::readSelection("PRIMARY", "STRING") == QByteArray("beta"); }, 3000);
    };
    if (!selectBeta())
        QVERIFY(selectBeta()); // a busy display can split the double click: a user clicks again
    const QPoint below = text.topLeft() + QPoint(300, 150);
    user.click(below);
    QVERIFY(!user.still(text).isNull()); // the caret has moved
    user.key('c', {kControl, kAlt});
    QVERIFY2(waitForLine(corkle, "nothing selected", log, 10000), log.constData());
    user.saveShot("xedit-after-capture.png");

    // A mark typed at the end and saved with xedit's own keys: the file holds the text as it
    // was, and the mark. (Without a notification service the notice shows on the board, which
    // takes the keyboard: a click gives it back to xedit.)
    QVERIFY2(waitForLine(corkle, "board painted", log, 10000), log.constData());
    std::optional<DesktopUser::Client> editor;
    for (const DesktopUser::Client &c : user.clients()) {
        if (c.wmClass == "Xedit")
            editor = c;
    }
    QVERIFY(editor);
    // Typed once xedit has the keyboard and the screen has come to rest; once more when the
    // board took the keyboard back as it came up (the mark did not show).
    const auto mark = [&] {
        user.click(below);
        if (!QTest::qWaitFor([&] { return user.focus() == editor->id; }, 5000))
            return false;
        const QImage before = user.still(text);
        user.type(QStringLiteral("z"));
        return QTest::qWaitFor([&] { return user.grab(text) != before; }, 3000);
    };
    if (!mark())
        QVERIFY(mark());
    QByteArray saved;
    const auto save = [&] {
        user.key('x', {kControl});
        user.key('s', {kControl});
        return QTest::qWaitFor(
            [&] {
                QFile f(file);
                saved = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                return saved.contains('z');
            },
            5000);
    };
    const bool marked = save() || save(); // a key of the pair lost on a busy display
    user.saveShot("xedit-saved.png");
    QVERIFY2(marked, saved.constData());
    QCOMPARE(saved.count('z'), 1);
    QCOMPARE(QByteArray(saved).replace('z', ""), QByteArray("alpha beta gamma\nsecond line\n"));
    QCOMPARE(quit(corkle, log), std::optional<int>(0));
}

void TestNewUserReal::dictationAlertAboveTheBoard()
{
    test::TempHome home;
    test::quietSettings(home);
    QProcess corkle;
    // No sound server answers: dictation finds no microphone.
    qputenv("PULSE_SERVER", "unix:/nonexistent/corkle-test");
    auto unset = qScopeGuard([] { qunsetenv("PULSE_SERVER"); });
    auto stopCorkle = qScopeGuard([&] { endAfterFailure(corkle); });
    QByteArray log;
    DesktopUser user;
    const auto board = startWithBoard(corkle, log, user);
    QVERIFY2(board, log.constData());

    user.click(board->frame.topLeft() + kInsertButton);
    QVERIFY(!user.still(board->frame).isNull()); // the menu has grown in
    user.click(board->frame.topLeft() + kDictateRow);

    // The alert: a window of Corkle's other than the board and the face, above the board, with
    // the keyboard.
    std::optional<DesktopUser::Client> alert;
    const auto findAlert = [&] {
        alert.reset();
        for (const DesktopUser::Client &c : user.clients()) {
            if (c.viewable && c.title == QStringLiteral("Corkle") && c.id != board->id && c.frame.size() != QSize(90, 90))
                alert = c;
        }
        return alert.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(findAlert(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(user.focus(), alert->id, 10000);
    QVERIFY2(stackIndex(user, alert->id) > stackIndex(user, board->id),
             qPrintable(QStringLiteral("alert at %1, board at %2")
                            .arg(stackIndex(user, alert->id))
                            .arg(stackIndex(user, board->id))));
    user.saveShot("dictation-alert.png");

    // Return answers it; the board is free again and the note made for the dictation is gone.
    user.key(kReturn);
    QTRY_VERIFY_WITH_TIMEOUT(!findAlert(), 10000);
    QCOMPARE(quit(corkle, log), std::optional<int>(0));
    QCOMPARE(storedItemKinds(), QStringList());
}

QTEST_GUILESS_MAIN(TestNewUserReal)
#include "tst_newuser_real.moc"
