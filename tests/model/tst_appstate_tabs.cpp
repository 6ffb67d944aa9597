// Tabs, pin, Today and visited stored boards.
#include "AppStateFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Returns a settings map as it was written out. Call it after the last use of the AppState
// reference, as the tests here do, because it restarts the state.
QVariantMap storedMap(StateFixture &f, const QString &key)
{
    f.restartState(); // writes the settings out
    return f.settings().value(key).toMap();
}

} // namespace

// Tab indexes start at 0, but store keys count from 1: index 0 uses the plain key and index 1 adds
// "#2". The setting boardTabs holds the number of tabs per context and boardLastTab the index last
// open. Tabs can exist without a stored board, so the tests check the count, the settings and the
// store separately.
class TestAppStateTabs : public QObject
{
    Q_OBJECT
private slots:
    void countsAndTitles()
    {
        StateFixture f;
        // A stored count of 0 must read as 1, just like the missing entry for app:none, because a
        // context has at least one tab.
        f.preset("boardTabs", QVariantMap{{"app:zero", 0}, {"app:three", 3}});
        Board titled = boardWith({"x"});
        titled.customTitle = "Groceries";
        f.store().set(titled, "app:three#2");
        AppState &s = f.state();
        s.switchTo(app("none"));
        QCOMPARE(s.tabCount(), 1);
        s.switchTo(app("zero"));
        QCOMPARE(s.tabCount(), 1);
        s.switchTo(app("three"));
        QCOMPARE(s.tabCount(), 3);
        // Index 2 has no stored board and gets a numbered title, counted from 1. Index 1 takes its
        // custom title from the store although it is not open.
        QCOMPARE(s.tabTitle(2), QString("Board 3"));
        QCOMPARE(s.tabTitle(1), QString("Groceries"));
        s.updateBoard([](Board &b) { b.customTitle = ""; }); // the open tab is read live
        QCOMPARE(s.tabTitle(0), QString());
    }

    void selectTab()
    {
        StateFixture f;
        f.preset("boardTabs", QVariantMap{{"app:a", 2}});
        f.store().set(boardWith({"second"}), "app:a#2");
        AppState &s = f.state();
        s.switchTo(app("a"));
        s.setBoard(boardWith({"first"}));

        QSignalSpy board(&s, &AppState::boardChanged);
        // These are the tab already open, one below the range and one equal to the tab count of 2.
        for (int ignored : {0, -1, 2})
            s.selectTab(ignored);
        QCOMPARE(board.count(), 0);
        QVERIFY(f.store().board("app:a").items.isEmpty()); // not even saved

        // Switching saves "first" under the plain key before loading the second board, and starts
        // with an empty undo history so that an undo cannot bring one tab's content into another.
        s.selectTab(1);
        QCOMPARE(s.tab(), 1);
        QCOMPARE(texts(s.board()), QStringList{"second"});
        QCOMPARE(texts(f.store().board("app:a")), QStringList{"first"});
        QCOMPARE(s.undoCount(), 0);
        QCOMPARE(storedMap(f, "boardLastTab"), (QVariantMap{{"app:a", 1}}));
    }

    void addTab()
    {
        StateFixture f;
        AppState &s = f.state();
        s.switchTo(app("a"));
        s.setBoard(boardWith({"first"}));
        // The old board is saved first and the new tab opens at the end. The count of 2 has to
        // come from the settings, because the store holds nothing for the new tab yet.
        s.addTab();
        QCOMPARE(s.tab(), 1);
        QCOMPARE(s.tabCount(), 2);
        QVERIFY(s.board().isEmptyForStorage());
        QCOMPARE(s.tabTitle(1), QString("Board 2"));
        QCOMPARE(texts(f.store().board("app:a")), QStringList{"first"});
        QVERIFY(!f.store().boards().contains("app:a#2")); // empty until it gets content
        QCOMPARE(storedMap(f, "boardTabs"), (QVariantMap{{"app:a", 2}}));
    }

    // Four boards K..K#4; removing index 1 shifts the later boards down.
    void removeMiddleTab_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("tabAfter");
        QTest::addColumn<QString>("shownAfter");
        // Index 3 becomes 2 because its board moves down one place. When the open tab itself is
        // removed, the index stays 1 and shows the board that moved into it; a tab before the gap
        // is unaffected.
        QTest::newRow("open after it") << 3 << 2 << "four";
        QTest::newRow("open is removed") << 1 << 1 << "three";
        QTest::newRow("open before it") << 0 << 0 << "one";
    }
    void removeMiddleTab()
    {
        QFETCH(int, open);
        QFETCH(int, tabAfter);
        QFETCH(QString, shownAfter);
        StateFixture f;
        f.preset("boardTabs", QVariantMap{{"app:k", 4}});
        // Presetting the last tab makes switchTo open the wanted board directly, without a
        // selectTab call that would save along the way.
        f.preset("boardLastTab", QVariantMap{{"app:k", open}});
        const QStringList names{"one", "two", "three", "four"};
        for (int i = 0; i < 4; ++i)
            f.store().set(boardWith({names[i]}), AppState::storeKey("app:k", i));
        AppState &s = f.state();
        s.switchTo(app("k"));
        QCOMPARE(s.tab(), open);
        // The mark shows which board held the unsaved edit. It is stripped where only the position
        // matters and checked separately further down.
        s.updateBoard([](Board &b) { b.items[0].text += "!"; }); // unsaved edit

        s.removeTab(1);
        QCOMPARE(s.tabCount(), 3);
        QCOMPARE(s.tab(), tabAfter);
        QCOMPARE(texts(s.board()).value(0).remove(u'!'), shownAfter);
        // With index 1 gone, "three" moves from #3 to #2 and "four" from #4 to #3. The old last
        // slot must then disappear, or "four" would be stored twice.
        QCOMPARE(f.store().board("app:k").items[0].text.remove(u'!'), QString("one"));
        QCOMPARE(f.store().board("app:k#2").items[0].text.remove(u'!'), QString("three"));
        QCOMPARE(f.store().board("app:k#3").items[0].text.remove(u'!'), QString("four"));
        QVERIFY(!f.store().boards().contains("app:k#4"));
        if (open != 1) // the edit was saved before the boards moved
            QVERIFY(s.board().items[0].text.endsWith(u'!'));
        QCOMPARE(storedMap(f, "boardTabs"), (QVariantMap{{"app:k", 3}}));
        // The remembered index has to follow the shift too; a leftover 3 would point past the
        // three remaining tabs.
        QCOMPARE(f.settings().value("boardLastTab").toMap(), (QVariantMap{{"app:k", tabAfter}}));
    }

    void removeEdges()
    {
        StateFixture f;
        AppState &s = f.state();
        s.switchTo(app("k"));
        s.setBoard(boardWith({"only"}));
        QSignalSpy board(&s, &AppState::boardChanged);
        // The only tab cannot be removed, so the call must change nothing.
        s.removeTab(0);
        QCOMPARE(board.count(), 0);

        // A never-stored later board moves down as nothing: its new slot disappears.
        s.addTab();
        s.addTab();
        s.setBoard(boardWith({"third"}));
        // Selecting tab 0 saves "third" to #3 and leaves the middle tab without a stored board.
        s.selectTab(0);
        QCOMPARE(s.tabCount(), 3);
        // Tab 1 is not open while its slot is written directly, so no save of the open board can
        // overwrite it.
        f.store().set(boardWith({"second"}), "app:k#2");
        // The last tab has nothing after it to move, so #2 must keep its content and the open tab
        // stays at 0.
        s.removeTab(2);
        QCOMPARE(s.tab(), 0);
        QCOMPARE(texts(f.store().board("app:k#2")), QStringList{"second"});
        s.removeTab(1);
        QVERIFY(!f.store().boards().contains("app:k#2"));
        QCOMPARE(s.tabCount(), 1);

        // Removing the open last tab opens the one before it.
        s.addTab();
        s.setBoard(boardWith({"last"}));
        s.removeTab(1);
        QCOMPARE(s.tab(), 0);
        QCOMPARE(texts(s.board()), QStringList{"only"});
        QVERIFY(!f.store().boards().contains("app:k#2"));
    }

    void pinAndToday()
    {
        StateFixture f;
        // With site mode preset, pages of example.org open the site board, which is what leaving
        // Today must return to at the end.
        f.preset("siteBoards", QStringList{"example.org"});
        f.store().set(boardWith({"site"}), "site:example.org");
        AppState &s = f.state();
        QDateTime now(QDate(2026, 12, 15), QTime(9, 0));
        s.setClock([&] { return now; });
        s.switchTo(page("example.org", "/a"));

        s.toggleToday();
        QVERIFY(s.today());
        QCOMPARE(s.context().key, QString("today:2026-12-15"));
        s.setBoard(boardWith({"today's"}));
        // Under Today this changes only the context in front. Today's board stays open and can be
        // pinned next, and app:other is what unpinning returns to.
        s.switchTo(app("other"));

        s.togglePin(); // Today's board becomes the pinned board
        QVERIFY(s.pinned() && !s.today() && !s.visiting());
        QCOMPARE(s.context().key, QString("today:2026-12-15"));
        QCOMPARE(texts(s.board()), QStringList{"today's"});

        s.togglePin();
        QVERIFY(!s.pinned());
        QCOMPARE(s.context().key, QString("app:other"));
        // Unpinning must save the pinned board before it opens the front one.
        QCOMPARE(texts(f.store().board("today:2026-12-15")), QStringList{"today's"});

        s.switchTo(page("example.org", "/b"));
        s.toggleToday();
        // The second toggle leads back to the front page /b, but as its site is in site mode, the
        // site board opens and not one for /b.
        s.toggleToday();
        QVERIFY(!s.today());
        QCOMPARE(s.context().key, QString("site:example.org"));
        QCOMPARE(texts(s.board()), QStringList{"site"});
    }

    void openStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("url");
        // Only a number of 2 or more after "#" is a tab suffix: "#3" is cut off and gives index 2.
        // In the four rows below, the "#" and what follows remain part of the key.
        QTest::newRow("tab 3") << "file:/a.txt#3" << "file:/a.txt" << 2 << "" << "";
        QTest::newRow("#1") << "file:/a.txt#1" << "file:/a.txt#1" << 0 << "" << "";
        QTest::newRow("#0") << "file:/a.txt#0" << "file:/a.txt#0" << 0 << "" << "";
        QTest::newRow("not a number") << "file:/a.txt#x" << "file:/a.txt#x" << 0 << "" << "";
        QTest::newRow("nothing after #") << "file:/a.txt#" << "file:/a.txt#" << 0 << "" << "";
        QTest::newRow("web") << "web:www.example.org/a?b=1" << "web:www.example.org/a?b=1" << 0
                             << "www.example.org" << "https://www.example.org/a?b=1";
        // The tab suffix is dropped before the address is built, so the url matches that of the
        // page's first tab.
        QTest::newRow("web tab") << "web:example.org/a#2" << "web:example.org/a" << 1
                                 << "example.org" << "https://example.org/a";
        QTest::newRow("site key") << "site:example.org" << "site:example.org" << 0 << "" << "";
        QTest::newRow("today key") << "today:2026-12-01" << "today:2026-12-01" << 0 << "" << "";
    }
    void openStored()
    {
        QFETCH(QString, key);
        QFETCH(QString, base);
        QFETCH(int, tab);
        QFETCH(QString, site);
        QFETCH(QString, url);
        StateFixture f;
        f.store().set(boardWith({"stored"}), key);
        AppState &s = f.state();
        s.switchTo(app("front"));
        // Today is switched on first to show that visiting a stored board ends it.
        s.toggleToday();
        s.openStored(key, "Title", "Subtitle");
        QVERIFY(s.visiting() && !s.today() && !s.pinned());
        QCOMPARE(s.context(), (PinContext{base, "Title", "Subtitle", site, url}));
        QCOMPARE(s.tab(), tab);
        // Opening a tab beyond the known count raises the count to include it: "#3" is index 2 and
        // gives 3 tabs, although no count was preset.
        QCOMPARE(s.tabCount(), tab + 1);
        QCOMPARE(texts(s.board()), QStringList{"stored"});
        if (tab > 0)
            QCOMPARE(storedMap(f, "boardTabs"), (QVariantMap{{base, tab + 1}}));
    }

    void leaveAndPinVisited()
    {
        StateFixture f;
        f.store().set(boardWith({"stored"}), "file:/a.txt");
        AppState &s = f.state();
        s.switchTo(app("front"));
        QSignalSpy board(&s, &AppState::boardChanged);
        s.leaveStored(); // nothing visited
        QCOMPARE(board.count(), 0);

        s.openStored("file:/a.txt", "a.txt", "");
        s.updateBoard([](Board &b) { b.items[0].text = "edited"; });
        // The visit goes on while the front changes, so leaving must open app:elsewhere and not
        // app:front, where the visit began.
        s.switchTo(app("elsewhere"));
        s.leaveStored();
        QVERIFY(!s.visiting());
        QCOMPARE(s.context().key, QString("app:elsewhere"));
        QCOMPARE(texts(f.store().board("file:/a.txt")), QStringList{"edited"});

        s.openStored("file:/a.txt", "a.txt", "");
        // Pinning turns the visit into a pin on the same board, so the two states are never on
        // together.
        s.togglePin();
        QVERIFY(s.pinned() && !s.visiting());
        QCOMPARE(s.context().key, QString("file:/a.txt"));
        QCOMPARE(texts(s.board()), QStringList{"edited"});
    }

    // A tab added before a late read of the settings comes after the stored tabs once the read
    // comes: the stored count grows by one and the new tab is empty, not a stored board.
    void addTabBeforeALateRead()
    {
        StateFixture f;
        f.preset("boardTabs", QVariantMap{{"app:a", 3}});
        f.store().set(boardWith({"second"}), "app:a#2");
        f.store().set(boardWith({"third"}), "app:a#3");
        // The read is held back before the state is first used, so AppState has to carry on
        // without knowing the stored count of 3.
        test::HeldSettingsRead held;
        // This has to be registered before the warning is logged. Qt Test also fails the test if
        // the expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("were not read within"));
        AppState &s = f.state();
        s.switchTo(app("a"));
        s.addTab();

        held.letGo();
        // Three stored tabs plus the added one make 4, and the new tab ends up at index 3. Had it
        // kept a place counted without the stored tabs, it would share a key with one of their
        // boards.
        QTRY_COMPARE(s.tabCount(), 4);
        QCOMPARE(s.tab(), 3);
        QVERIFY(s.board().isEmptyForStorage());
        QCOMPARE(s.tabTitle(2), QString("Board 3"));
        // The stored third board must still be there, which shows that the new empty tab was not
        // saved over it.
        QCOMPARE(texts(f.store().board("app:a#3")), QStringList{"third"});
        QCOMPARE(storedMap(f, "boardTabs"), (QVariantMap{{"app:a", 4}}));
    }
};

QTEST_GUILESS_MAIN(TestAppStateTabs)
#include "tst_appstate_tabs.moc"
