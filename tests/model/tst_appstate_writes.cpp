// Operations that change many stored boards write the boards file once, with all of their
// changes together.
#include "AppStateFixture.h"

#include <QFile>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Opens the file itself instead of asking the store, so the tests compare what reached the disk
// and not what is held in memory. No value means that the file could not be opened or that its
// bytes did not decode.
std::optional<BoardMap> onDisk(BoardStore &store)
{
    QFile file(store.file());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodeBoards(file.readAll());
}

} // namespace

class TestAppStateWrites : public QObject
{
    Q_OBJECT
private slots:
    void mergeOfTenPages()
    {
        StateFixture f;
        {
            // The inner block ends the batch before the state is used and the write counter is
            // read.
            BoardStore::Batch batch(f.store());
            for (int i = 0; i < 10; ++i)
                f.store().set(boardWith({QStringLiteral("page %1").arg(i)}),
                              QStringLiteral("web:example.org/p%1").arg(i));
        }
        AppState &s = f.state();
        s.switchTo(page(QStringLiteral("example.org"), QStringLiteral("/p0")));
        QVERIFY(f.store().flush());
        // The flush above puts the seeding writes behind this count, so whatever is added later
        // belongs to the operation under test.
        const int writes = f.store().writeCount();

        s.mergeSiteBoards();
        QVERIFY(f.store().flush());
        QCOMPARE(f.store().writeCount(), writes + 1);
        const auto boards = onDisk(f.store());
        QVERIFY(boards);
        QCOMPARE(boards->keys(), QStringList{QStringLiteral("site:example.org")});
        // Ten pages with one note each: 10 headings + 10 notes = 20.
        QCOMPARE(boards->value(QStringLiteral("site:example.org")).items.size(), 20); // headings and notes
    }

    void reminderScanOverHundredBoards()
    {
        StateFixture f;
        const Date now = 800000000;
        {
            BoardStore::Batch batch(f.store());
            for (int i = 0; i < 100; ++i) {
                Board board = boardWith({QStringLiteral("due %1").arg(i)});
                // A minute before `now`, so each of the hundred reminders is already due.
                board.items[0].remind = now - 60;
                f.store().set(board, QStringLiteral("app:Program%1").arg(i));
            }
        }
        AppState &s = f.state();
        QVERIFY(f.store().flush());
        const int writes = f.store().writeCount();

        QCOMPARE(s.takeDueReminders(now).size(), 100);
        QVERIFY(f.store().flush());
        QCOMPARE(f.store().writeCount(), writes + 1);
        const auto boards = onDisk(f.store());
        QVERIFY(boards);
        QCOMPARE(boards->size(), 100);
        // The cleared reminders must be in that same single write; otherwise they would be due
        // again after a restart.
        for (const Board &board : *boards)
            QVERIFY(!board.items[0].remind);
    }

    void tabRemovalShiftsInOneWrite()
    {
        StateFixture f;
        // Five tabs, to match the boards stored below for indexes 0 to 4.
        f.preset(QStringLiteral("boardTabs"), QVariantMap{{QStringLiteral("app:Editor"), 5}});
        {
            BoardStore::Batch batch(f.store());
            for (int t = 0; t < 5; ++t)
                f.store().set(boardWith({QStringLiteral("tab %1").arg(t)}), AppState::storeKey(QStringLiteral("app:Editor"), t));
        }
        AppState &s = f.state();
        s.switchTo(app(QStringLiteral("Editor")));
        QVERIFY(f.store().flush());
        const int writes = f.store().writeCount();

        // Indexes count from 0 but key suffixes from 1: index 1 is "app:Editor#2". Once it is
        // gone, "tab 2" moves from #3 to #2 and "tab 4" from #5 to #4, which leaves four boards.
        s.removeTab(1);
        QVERIFY(f.store().flush());
        QCOMPARE(f.store().writeCount(), writes + 1);
        const auto boards = onDisk(f.store());
        QVERIFY(boards);
        QCOMPARE(boards->size(), 4);
        QCOMPARE(texts(boards->value(QStringLiteral("app:Editor#2"))), QStringList{QStringLiteral("tab 2")});
        QCOMPARE(texts(boards->value(QStringLiteral("app:Editor#4"))), QStringList{QStringLiteral("tab 4")});
    }
};

QTEST_GUILESS_MAIN(TestAppStateWrites)
#include "tst_appstate_writes.moc"
