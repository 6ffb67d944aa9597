// Editing a note in the real program on a private X11 desktop with a window manager, driven by
// XTest keys and pointer: a double click edits the note in place, "- milk" and Return continue
// the list, Ctrl+B bolds a selected word (not the window's Ctrl+B), Ctrl+Shift+L adds a to-do
// box and a click flips it; the boards file then holds exactly the typed text. Typing that never
// pauses reaches the boards file while it goes on: a kill loses at most its last 2 s.

#include "BoardsFile.h"
#include "harness/BoardItems.h"
#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace corkle;

namespace {

using test::DesktopUser;
constexpr uint32_t kReturn = DesktopUser::kReturn, kLeft = DesktopUser::kLeft, kShift = DesktopUser::kShift,
                   kControl = DesktopUser::kControl;
const QString kKey = QStringLiteral("app:Editor");

} // namespace

class TestNoteEditReal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    }
    void editANote();
    void typingWithoutAPauseSurvivesAKill();

private:
    // Starts Corkle in front of an editor window with two notes on its board, opens the board
    // and edits the first (red) note in place. Gives where the note is on the screen.
    void openEditor(QProcess &corkle, QByteArray &log, test::DesktopUser &user, QRect &paper);

    test::TestDesktop m_desktop;
    std::unique_ptr<test::TestX11Client> m_client;
    QUuid m_edited;
};

void TestNoteEditReal::openEditor(QProcess &corkle, QByteArray &log, test::DesktopUser &user, QRect &paper)
{
    {
        BoardStore store;
        Board board;
        const BoardItem note = test::salmonNote(); // found on screen by its colour
        m_edited = note.id;
        BoardItem styled = note;
        styled.id = QUuid::createUuid();
        styled.x = 260;
        styled.color = QStringLiteral("A7F3D0");
        styled.text = QStringLiteral("**Bold** title\n==marked== words\n\u2611 done task\n\u2610 open task");
        board.items = {note, styled};
        store.set(board, kKey);
    }
    m_client = std::make_unique<test::TestX11Client>();
    QVERIFY(m_client->isValid());
    m_client->createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    m_client->sync();

    QVERIFY2(test::startUntilFront(corkle, QStringLiteral(CORKLE_BINARY), log, "app:Editor",
                                   QStringLiteral("corkle.edit.debug=true")),
             log.constData());

    // The face sits 2 points from the right edge of the 1280 × 800 screen; a click opens the board.
    user.click(QPoint(1280 - 92 + 45, 800 - 240 - 45));
    // The board grows out of the face: wait until the screen holds still with the note on it.
    QTRY_VERIFY_WITH_TIMEOUT((paper = test::DesktopUser::areaOf(user.still(), qRgb(0xF2, 0x8B, 0x82))).width() > 100,
                             20000);
    const double s = paper.width() / 220.0; // the board's drawing scale

    // Double-click the note's text area: the editor opens in place (up to four tries on a busy
    // machine).
    const QPoint inNote = paper.topLeft() + QPoint(int(40 * s), int(60 * s));
    QVERIFY2(test::doubleClickToEdit(user, corkle, log, inNote, 4, 4000), log.constData());
}

void TestNoteEditReal::editANote()
{
    test::TempHome home;
    test::quietSettings(home);
    const QString key = kKey;
    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    test::DesktopUser user;
    QRect paper;
    openEditor(corkle, log, user, paper);
    if (QTest::currentTestFailed())
        return;
    const double s = paper.width() / 220.0;
    user.type(QStringLiteral("- milk"));
    user.key(kReturn);
    user.type(QStringLiteral("eggs"));
    for (int i = 0; i < 4; ++i)
        user.key(kLeft, {kShift});
    user.key('b', {kControl});
    user.key(0xff57); // End
    user.key(kReturn);
    user.key(kReturn); // the empty bullet ends the list
    user.key('l', {kControl, kShift});
    user.type(QStringLiteral("call"));
    // A busy toolkit can hand on a click sent right after keys before the keys themselves: the
    // click waits until the quiet period has stored what was typed.
    const auto noteText = [&] { return test::storedBoard(home, key).items.value(0).text; };
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("- milk\n\u2022 **eggs**\n\u2610 call"), 15000);

    // The box starts the third line: 6 + 5 points in, below the grip (20), the inset (4) and
    // two lines of the script font at 16 (19 points each).
    const QPoint box = paper.topLeft() + QPoint(int((6 + 5 + 5) * s), int((20 + 4 + 2 * 19 + 9) * s));
    user.click(box);
    QTRY_COMPARE_WITH_TIMEOUT(noteText(), QStringLiteral("- milk\n\u2022 **eggs**\n\u2611 call"), 15000);
    if (const QByteArray shot = qgetenv("CORKLE_SCREENSHOT"); !shot.isEmpty())
        user.still().save(QString::fromLocal8Bit(shot));

    // Quit from the board window (Ctrl+Q is no key of the editor): the board is saved.
    const auto pressQuit = [&] { user.key('q', {kControl}); };
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());
    const Board saved = BoardStore().board(key);
    QCOMPARE(saved.items.size(), 2);
    QCOMPARE(saved.items[0].id, m_edited);
    QCOMPARE(saved.items[0].text, QStringLiteral("- milk\n\u2022 **eggs**\n\u2611 call"));
    // The other note is untouched by styling.
    QCOMPARE(saved.items[1].text, QStringLiteral("**Bold** title\n==marked== words\n\u2611 done task\n\u2610 open task"));
}

// A key every 65 ms for 10 s, then SIGKILL (as a crash or a power cut would end it): every key
// typed more than 2 s before the kill is in the boards file.
void TestNoteEditReal::typingWithoutAPauseSurvivesAKill()
{
    test::TempHome home;
    test::quietSettings(home);
    QProcess corkle;
    const auto cleanup = qScopeGuard([&] { test::endAfterFailure(corkle); });
    QByteArray log;
    test::DesktopUser user;
    QRect paper;
    openEditor(corkle, log, user, paper);
    if (QTest::currentTestFailed())
        return;

    // Letters only: nothing the editor would turn into a list or a style.
    QString typed;
    QList<qint64> sentAt; // when the display server had each key
    QElapsedTimer clock;
    clock.start();
    for (qint64 next = 0; clock.elapsed() < 10000; next += 65) {
        if (const qint64 early = next - clock.elapsed(); early > 0)
            QTest::qWait(int(early)); // the typist's pace, not a wait for the program
        const QChar c(char16_t(u'a' + typed.size() % 26));
        user.key(c.unicode());
        typed += c;
        sentAt << clock.elapsed();
    }
    const qint64 killedAt = clock.elapsed();
    corkle.kill();
    QVERIFY(test::waitForExit(corkle, 10000).has_value());

    const QString kept = test::storedBoard(home, kKey).items.value(0).text;
    QVERIFY2(typed.startsWith(kept), qPrintable(kept));
    const qsizetype due = std::count_if(sentAt.begin(), sentAt.end(), [&](qint64 t) { return t < killedAt - 2000; });
    qInfo("%lld of %lld keys typed in %lld ms were in the boards file at the kill; the last one kept was typed "
          "%lld ms before it",
          static_cast<long long>(kept.size()), static_cast<long long>(typed.size()), static_cast<long long>(killedAt),
          static_cast<long long>(kept.isEmpty() ? killedAt : killedAt - sentAt[kept.size() - 1]));
    QVERIFY2(kept.size() >= due, qPrintable(QStringLiteral("%1 keys kept, %2 due").arg(kept.size()).arg(due)));
}

QTEST_GUILESS_MAIN(TestNoteEditReal)
#include "tst_noteedit_real.moc"
