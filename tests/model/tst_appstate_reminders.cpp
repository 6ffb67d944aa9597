// Setting item reminders and taking the due ones over every stored board.
#include "AppStateFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Reminder times below are offsets from this instant, and it is also what gets passed as the
// current time, so the results do not depend on the real clock.
constexpr Date kNow = 800000000;

BoardItem reminding(const QString &text, std::optional<Date> remind)
{
    BoardItem item = noteItem(text);
    item.remind = remind;
    return item;
}

} // namespace

// Each test builds its own StateFixture, so boards and reminders never carry over. The tests
// change reminders through AppState, then check the open board, the store or both, because the two
// can differ until a save.
class TestAppStateReminders : public QObject
{
    Q_OBJECT
private slots:
    void settingAndRemoving()
    {
        StateFixture f;
        AppState &s = f.state();
        Board b = boardWith({"a"});
        // Set beforehand so that the first setReminder call has a next-visit flag to replace.
        b.items[0].remindVisit = true;
        s.setBoard(b);
        const QUuid id = b.items[0].id;

        s.setReminder(id, kNow + 60, false); // a time replaces the next-visit reminder
        QCOMPARE(s.board().items[0].remind, std::optional<Date>(kNow + 60));
        QVERIFY(!s.board().items[0].remindVisit);

        s.setReminder(id, std::nullopt, true);
        QVERIFY(!s.board().items[0].remind);
        QCOMPARE(s.board().items[0].remindVisit, std::optional<bool>(true));

        // The flag must end up without a value; an optional holding false would still fail the
        // check below.
        s.setReminder(id, std::nullopt, false); // removes both
        QVERIFY(!s.board().items[0].remind);
        QVERIFY(!s.board().items[0].remindVisit);

        // The spy starts after the valid changes, so it counts only what the call with an unknown
        // id emits.
        QSignalSpy changes(&s, &AppState::boardChanged);
        const Board before = s.board();
        s.setReminder(QUuid::createUuid(), kNow, false);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(s.board(), before);
    }

    // The reminder change is an undo step of its own, apart from the edit before it.
    void reminderIsItsOwnUndoStep()
    {
        StateFixture f;
        AppState &s = f.state();
        s.setBoard(boardWith({"a"}));
        s.commit();
        // No commit follows this edit. If setReminder merged with it into one step, the first undo
        // would bring back "a" instead of "ab".
        s.updateBoard([](Board &b) { b.items[0].text = QStringLiteral("ab"); });
        s.setReminder(s.board().items[0].id, kNow, false);
        s.undo();
        QVERIFY(!s.board().items[0].remind);
        QCOMPARE(s.board().items[0].text, QStringLiteral("ab"));
        s.undo();
        QCOMPARE(s.board().items[0].text, QStringLiteral("a"));
    }

    void dueRemindersOfStoredBoards()
    {
        StateFixture f;
        Board page;
        page.title = QStringLiteral("Page");
        // The items are out of time order on purpose: "second" was due 3600 before "first" but is
        // still expected after it, so results follow item order. Its asterisks must come through
        // unchanged.
        page.items = {reminding("later", kNow + 1), reminding("first", kNow), reminding("none", std::nullopt),
                      reminding("**second**", kNow - 3600)};
        f.store().set(page, QStringLiteral("web:example.com/a"));
        Board tab;
        // Both titles are set to show that the custom one wins: the result says "Plans", not
        // "Page".
        tab.title = QStringLiteral("Page");
        tab.customTitle = QStringLiteral("Plans");
        tab.items = {reminding("tab", kNow - 1)};
        f.store().set(tab, QStringLiteral("web:example.com/a#2"));
        Board untitled;
        untitled.items = {reminding("quiet", kNow)};
        f.store().set(untitled, QStringLiteral("app:Editor"));

        AppState &s = f.state();
        const QList<AppState::DueReminder> due = s.takeDueReminders(kNow);
        QCOMPARE(due.size(), 4);
        // Boards come in key order, so app:Editor leads although it was stored last. A board
        // without a title yields an empty one.
        QCOMPARE(due, QList<AppState::DueReminder>({{"app:Editor", "", "quiet"},
                                                    {"web:example.com/a", "Page", "first"},
                                                    {"web:example.com/a", "Page", "**second**"},
                                                    {"web:example.com/a#2", "Plans", "tab"}}));
        // A time equal to now counts as due, so "first" at kNow is cleared while "later" at kNow +
        // 1 keeps its time.
        const Board stored = f.store().board(QStringLiteral("web:example.com/a"));
        QCOMPARE(stored.items[0].remind, std::optional<Date>(kNow + 1));
        QVERIFY(!stored.items[1].remind);
        QVERIFY(!stored.items[3].remind);
        QVERIFY(!f.store().board(QStringLiteral("web:example.com/a#2")).items[0].remind);

        // Taking a reminder uses it up, so a repeat at the same time finds nothing. At kNow + 1
        // only "later" is left to report.
        QVERIFY(s.takeDueReminders(kNow).isEmpty());
        QCOMPARE(s.takeDueReminders(kNow + 1).size(), 1);
    }

    // A due item of the open board is cleared on the open board at once and reaches the store
    // with its next save.
    void dueReminderOfTheOpenBoard()
    {
        StateFixture f;
        AppState &s = f.state();
        s.switchTo(app(QStringLiteral("Editor")));
        Board b = boardWith({"open", "not yet"});
        b.items[0].remind = kNow;
        b.items[0].remindVisit = true; // next-visit flags are not touched here
        b.items[1].remind = kNow + 10;
        s.setBoard(b);

        // The board has not been saved before this call, so the item can be reported only if the
        // open board is taken into account as well as the store.
        const QList<AppState::DueReminder> due = s.takeDueReminders(kNow);
        QCOMPARE(due, QList<AppState::DueReminder>({{"app:Editor", "Editor", "open"}}));
        QVERIFY(!s.board().items[0].remind);
        QCOMPARE(s.board().items[0].remindVisit, std::optional<bool>(true));
        QCOMPARE(s.board().items[1].remind, std::optional<Date>(kNow + 10));
        // Stored by the due-reminder check's own save, not yet cleared there.
        QCOMPARE(f.store().board(QStringLiteral("app:Editor")).items[0].remind, std::optional<Date>(kNow));
        // If this call read the store before saving, it would find the old kNow there and report
        // the same item twice.
        QVERIFY(s.takeDueReminders(kNow).isEmpty()); // that save stores the cleared board first
        QVERIFY(!f.store().board(QStringLiteral("app:Editor")).items[0].remind);
    }
};

QTEST_GUILESS_MAIN(TestAppStateReminders)
#include "tst_appstate_reminders.moc"
