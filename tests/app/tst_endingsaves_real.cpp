// The real program on a private X11 desktop with a window manager, at its end and at its next
// start: a face dropped just before the end keeps its place, also when a killed run left the
// settings' lock file behind, and boards a run could not save in time come back at the next
// start, with a word to the user.

#include "harness/DesktopUser.h"
#include "harness/FakeNotificationServer.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

const QSize kIcon(90, 90);
const QSize kBoard(540, 420);

BoardItem note(const QString &text)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    return item;
}

} // namespace

class TestEndingSaves : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void faceDroppedJustBeforeTheEnd_data();
    void faceDroppedJustBeforeTheEnd();
    void unsavedBoardsComeBack();

private:
    test::TestDesktop m_desktop;
};

void TestEndingSaves::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestEndingSaves::faceDroppedJustBeforeTheEnd_data()
{
    QTest::addColumn<bool>("staleLock");
    QTest::addColumn<bool>("atRest");
    // The end comes while the face still glides to the screen's edge after the drop.
    QTest::newRow("while it glides") << false << false;
    // A run killed while it wrote the settings left an empty lock file; the face's place is
    // written once it has come to rest, and the end follows.
    QTest::newRow("empty settings lock left by a killed run") << true << true;
}

// A face dropped just before the end: the program ends within its 2 s of the signal (a wait for
// the killed run's lock to grow old would take half a minute) and the settings hold the place
// where the face comes to rest.
void TestEndingSaves::faceDroppedJustBeforeTheEnd()
{
    QFETCH(bool, staleLock);
    QFETCH(bool, atRest);
    test::TempHome home;
    test::quietSettings(home);
    if (staleLock) {
        QFile lock(test::settingsFile(home) + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
    }

    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    QVERIFY2(test::startUntilFront(corkle, QStringLiteral(CORKLE_BINARY), log), log.constData());
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon;
    QTRY_VERIFY((icon = screen.one(kIcon)).has_value());
    QVERIFY(!screen.still(icon->frame).isNull());

    // Dropped far from the left edge: it glides there, its top 200 points higher.
    const QPoint from = icon->frame.center();
    const QPoint to = from + QPoint(-700, -200);
    screen.drag(from, to);
    // Dropped: on its way to the edge.
    const int dropX = to.x() - kIcon.width() / 2;
    QVERIFY(QTest::qWaitFor([&] { return screen.origin(icon->id).value_or(QPoint(dropX, 0)).x() < dropX - 30; }, 5000));
    if (atRest)
        QTRY_VERIFY_WITH_TIMEOUT(screen.origin(icon->id).value_or(QPoint()).x() == 2 && !screen.still(QRect(0, 0, 200, 800)).isNull(), 15000);
    QElapsedTimer clock;
    clock.start();
    corkle.terminate();
    const std::optional<int> code = test::waitForExit(corkle, 10000);
    const qint64 endMs = clock.elapsed();
    log += corkle.readAllStandardError();
    QVERIFY2(code.has_value(), log.right(4000).constData());
    qInfo("the program ended %lld ms after the signal", endMs);
    QVERIFY2(endMs < 2000 + test::kLeakCheckAtExitMs, log.right(4000).constData());
    QCOMPARE(*code, 0);

    const QSettings settings(test::settingsFile(home), QSettings::IniFormat);
    QVERIFY2(settings.contains("iconX"), log.right(4000).constData());
    QCOMPARE(settings.value("iconX").toDouble(), 2.0); // 2 points from the left edge
    QVERIFY2(qAbs(settings.value("iconY").toDouble() - (icon->frame.top() - 200)) <= 4,
             qPrintable(settings.value("iconY").toString()));
}

// A recovery file newer than the boards file: its boards are on the board at the next start, the
// user is told once (a notification; here, as the service does not answer, also a line at the
// top of the board), and the boards file before it is kept aside.
void TestEndingSaves::unsavedBoardsComeBack()
{
    test::TempHome home;
    test::quietSettings(home);
    const QString editorKey = QStringLiteral("app:Editor");
    const QString folder = home.dataDir() + QStringLiteral("/Corkle");
    {
        BoardStore store;
        Board board;
        board.items = {note(QStringLiteral("saved before"))};
        store.set(board, editorKey);
        QVERIFY(store.flush());
    }
    const QString file = folder + QStringLiteral("/boards.json");
    QFile boardsFile(file);
    QVERIFY(boardsFile.open(QIODevice::ReadOnly));
    const QByteArray before = boardsFile.readAll();
    boardsFile.close();
    {
        Board board;
        board.items = {note(QStringLiteral("saved before")), note(QStringLiteral("the last change"))};
        QFile recovery(folder + QStringLiteral("/boards.json.recovery-20261217T080000Z"));
        QVERIFY(recovery.open(QIODevice::WriteOnly));
        recovery.write(encodeBoards({{editorKey, board}}));
        QVERIFY(recovery.setFileTime(QFileInfo(file).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    }

    test::TestX11Client client;
    QVERIFY(client.isValid());
    client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    client.sync();
    // A notification service that takes the notice but never answers: after its deadline the
    // notice shows at the top of the board too.
    test::FakeNotificationServer notifications;
    QVERIFY(notifications.start());
    notifications.setHung(true);

    QProcess corkle;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY));
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    QVERIFY2(waitForLine(corkle, "front context \"app:Editor\"", log), log.constData());
    QTRY_VERIFY_WITH_TIMEOUT(notifications.notifications.size() == 1, 30000);
    QCOMPARE(notifications.notifications.first().summary, QStringLiteral("Your latest notes are back"));
    const QString body = notifications.notifications.first().body;
    QVERIFY2(body.startsWith(QStringLiteral("Corkle was closed before it had saved your last changes.")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("boards.json.before-recovery-")), qPrintable(body));
    QVERIFY2(waitForLine(corkle, "shown in Corkle instead: Your latest notes are back", log), log.right(800).constData());
    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> board;
    QTRY_VERIFY((board = screen.one(kBoard)).has_value());
    QVERIFY(!screen.still(board->frame).isNull());
    screen.saveShot("recovered-boards.png");

    QTRY_VERIFY_WITH_TIMEOUT(screen.hasFocus(board->id), 10000);
    const auto pressQuit = [&] { screen.key('q', {test::DesktopUser::kControl}); };
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());

    // The recovery file is gone once its boards are saved (the next start has nothing to say);
    // the boards file before it is kept as it was.
    QDir dir(folder);
    QCOMPARE(dir.entryList({QStringLiteral("boards.json.recovery-*")}, QDir::Files), QStringList());
    const QStringList kept = dir.entryList({QStringLiteral("boards.json.before-recovery-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile keptFile(dir.filePath(kept.first()));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), before);
    QCOMPARE(BoardStore().board(editorKey).items.size(), 2);
}

QTEST_GUILESS_MAIN(TestEndingSaves)
#include "tst_endingsaves_real.moc"
