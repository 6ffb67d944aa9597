// Contexts, keys, board loading, visits and recaps of the central state.
#include "AppStateFixture.h"
#include "model/BoardAddress.h"
#include "model/StoreKeys.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

// Checks how the central state names boards, moves between contexts and remembers visits. The
// first tests call the key functions directly with tables of strings. The later ones build a
// StateFixture, put settings and boards in place, and only then ask for the state, because it
// loads the desktop board and reads its settings when it is made. From there they drive it mostly
// with switchTo and compare the open board, the front context, the signals, the store and the
// settings file. Each test makes its own fixture, so no boards or visits pass from one test to the
// next.
class TestAppStateContexts : public QObject
{
    Q_OBJECT
private slots:
    // Tabs count from 0 in the program but from 1 in the stored key, and the first board has no
    // suffix. So tab 2 of "desktop" is stored as "desktop#3".
    void storeKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first tab") << "desktop" << 0 << "desktop";
        QTest::newRow("third tab") << "desktop" << 2 << "desktop#3";
        // A "#" already in the key stays part of it: the tab suffix is added after the fragment,
        // and splitting has to cut at the last "#".
        QTest::newRow("fragment kept") << "web:h/a#top" << 1 << "web:h/a#top#2";
    }
    void storeKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, tab);
        QFETCH(QString, expected);
        QCOMPARE(AppState::storeKey(key, tab), expected);
        // Only keys with a suffix are split back. Tab 0 is the bare key, for which splitTabKey
        // gives nothing.
        if (tab > 0) {
            const auto split = splitTabKey(expected);
            QVERIFY(split);
            QCOMPARE(split->base, key);
            QCOMPARE(split->tab, tab);
        }
    }

    // The three readers of a "#" and number at the end of a key: tabs (2 or more), the boards of
    // one page (any digits) and board addresses (any integer that fits 64 bits, sign allowed).
    void tabSuffixes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("base"); // empty: not a tab key
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("address");
        // The suffix 3 gives tab 2 because the returned tab counts from 0.
        QTest::newRow("#3") << "K#3" << "K" << 2 << "K" << "K";
        // A tab suffix starts at 2, since the first board is stored without one. "#1" and "#0" are
        // therefore no tabs, although the two other readers still cut them off.
        QTest::newRow("#1") << "K#1" << "" << 0 << "K" << "K";
        QTest::newRow("#0") << "K#0" << "" << 0 << "K" << "K";
        // Leading zeros are read as a plain decimal number: 007 is 7, which is tab 6.
        QTest::newRow("leading zeros") << "K#007" << "K" << 6 << "K" << "K";
        QTest::newRow("word") << "K#top" << "" << 0 << "K#top" << "K#top";
        QTest::newRow("digits then word") << "K#2a" << "" << 0 << "K#2a" << "K#2a";
        QTest::newRow("bare #") << "K#" << "" << 0 << "K#" << "K#";
        QTest::newRow("no #") << "K" << "" << 0 << "K" << "K";
        // A sign separates the readers: only the board address accepts it, so "K#+3" stays whole
        // for the tab and page readers and becomes "K" for the address reader.
        QTest::newRow("plus") << "K#+3" << "" << 0 << "K#+3" << "K";
        QTest::newRow("minus") << "K#-3" << "" << 0 << "K#-3" << "K";
        QTest::newRow("lone sign") << "K#-" << "" << 0 << "K#-" << "K#-";
        QTest::newRow("space") << "K# 3" << "" << 0 << "K# 3" << "K# 3";
        // 2147483647 is the largest 32-bit int, so the tab becomes 2147483646. A larger number is
        // no tab at all, rather than one that wraps round.
        QTest::newRow("largest int") << "K#2147483647" << "K" << 2147483646 << "K" << "K";
        QTest::newRow("too large for a tab") << "K#99999999999" << "" << 0 << "K" << "K";
        QTest::newRow("largest 64-bit") << "K#9223372036854775807" << "" << 0 << "K" << "K";
        // One above the 64-bit maximum. The address reader keeps the whole key, while the page
        // reader looks only at the digits and still removes them.
        QTest::newRow("too large for 64 bits") << "K#9223372036854775808" << "" << 0 << "K"
                                               << "K#9223372036854775808";
        QTest::newRow("smallest 64-bit") << "K#-9223372036854775808" << "" << 0
                                         << "K#-9223372036854775808" << "K";
        QTest::newRow("fragment then tab") << "web:h/a#x#2" << "web:h/a#x" << 1 << "web:h/a#x"
                                           << "web:h/a#x";
    }
    void tabSuffixes()
    {
        QFETCH(QString, key);
        QFETCH(QString, base);
        QFETCH(int, tab);
        QFETCH(QString, page);
        QFETCH(QString, address);
        const auto split = splitTabKey(key);
        // An empty base in the row stands for a key that must not split, so this line checks both
        // the rows with a tab and those without.
        QCOMPARE(bool(split), !base.isEmpty());
        if (split) {
            QCOMPARE(split->base, base);
            QCOMPARE(split->tab, tab);
        }
        QCOMPARE(withoutNumberSuffix(key), page);
        QCOMPARE(keyWithoutTabSuffix(key), address);
    }

    // A context's own name may end like a tab suffix (a file "notes#2", a window title "Issue
    // #12"): its key gets one more "#", so that neither it nor its tabs read as a tab of the
    // shorter name, and no other name gives that key. Other names keep their keys.
    void contextKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "file:/d/notes" << "file:/d/notes";
        // Without the extra "#", this name would equal the stored key for the second board of
        // "file:/d/notes".
        QTest::newRow("ends in #2") << "file:/d/notes#2" << "file:/d/notes#2#";
        QTest::newRow("window title") << "win:Gedit|Issue #12" << "win:Gedit|Issue #12#";
        QTest::newRow("#1") << "win:Gedit|Take #1" << "win:Gedit|Take #1#";
        QTest::newRow("signed") << "win:Gedit|Diff #-3" << "win:Gedit|Diff #-3#";
        // A name that already looks escaped gets one more "#" as well. Otherwise "notes#2" and
        // "notes#2#" would both give the key "notes#2#".
        QTest::newRow("ends in #2#") << "file:/d/notes#2#" << "file:/d/notes#2##";
        // A final "#" with no number before it cannot be taken for a suffix, so the name stays as
        // it is.
        QTest::newRow("ends in #") << "win:Code|Learn C#" << "win:Code|Learn C#";
        QTest::newRow("# inside") << "web:h/a#top" << "web:h/a#top";
        QTest::newRow("digits then word") << "file:/d/v#2a" << "file:/d/v#2a";
    }
    void contextKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(contextKey(name), key);
        // contextName has to undo contextKey exactly, also for names that were left unchanged.
        QCOMPARE(contextName(key), name);
        QVERIFY(!numberSuffix(key)); // never read as a board of another context
        // Tab 0 is stored as the key itself and must not split; tabs 1 and 2 must split back to
        // the whole escaped key. For "notes#2" and tab 1 the stored key is "notes#2##2", whose
        // base is "notes#2#".
        for (int tab = 0; tab < 3; ++tab) {
            const QString stored = AppState::storeKey(key, tab);
            const auto split = splitTabKey(stored);
            QCOMPARE(split ? split->base : stored, key);
            QCOMPARE(split ? split->tab : 0, tab);
            QCOMPARE(withoutNumberSuffix(stored), key);
            QCOMPARE(keyWithoutTabSuffix(stored), key);
        }
    }
    void contextKeysDiffer()
    {
        // No two names share a key, nor a key with the tabs of another name.
        const QStringList names{QStringLiteral("f:n"),    QStringLiteral("f:n#2"),  QStringLiteral("f:n#2#"),
                                QStringLiteral("f:n#2##"), QStringLiteral("f:n#"),   QStringLiteral("f:n##2"),
                                QStringLiteral("f:n#-2"), QStringLiteral("f:n#02")};
        // Maps each stored key to the name that produced it, so that a clash can report both.
        // Eight names with three tabs each must give 24 different keys. For example, "f:n#" with
        // tab 1 gives "f:n##2", which the name "f:n##2" avoids by becoming "f:n##2#".
        QHash<QString, QString> owner;
        for (const QString &name : names) {
            for (int tab = 0; tab < 3; ++tab) {
                const QString stored = AppState::storeKey(contextKey(name), tab);
                QVERIFY2(!owner.contains(stored), qPrintable(stored + QStringLiteral(" also ") + owner.value(stored)));
                owner.insert(stored, name);
            }
        }
    }
    void escapedFileKeyOpensItsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/notes#2");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The neighbour "notes" exists too, so a key cut at the wrong place would point to a real
        // file, and comparing the addresses tells the two apart.
        QVERIFY(QFile(dir.path() + QStringLiteral("/notes")).open(QIODevice::WriteOnly));
        const QString key = contextKey(QStringLiteral("file:") + path);
        QCOMPARE(urlForBoardKey(key), QUrl::fromLocalFile(path));
        // The second board of "notes#2" opens the same file: the tab suffix goes first, then the
        // escaping "#".
        QCOMPARE(urlForBoardKey(AppState::storeKey(key, 1)), QUrl::fromLocalFile(path));
        // A key stored before reads as it always did: the second board of "notes".
        QCOMPARE(urlForBoardKey(QStringLiteral("file:") + path), QUrl::fromLocalFile(dir.path() + QStringLiteral("/notes")));
    }

    void sites_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("site"); // "-" for none
        QTest::newRow("www and query") << "web:www.example.org/a?b" << "example.org";
        // The site ends at the first "/", "?" or "#", and a port before that belongs to it.
        QTest::newRow("port and fragment") << "web:example.org:8080#x" << "example.org:8080";
        // The "?" comes before the "/", so cutting at the first slash alone would give
        // "example.org?q=".
        QTest::newRow("query first") << "web:example.org?q=/x" << "example.org";
        QTest::newRow("tab key") << "web:example.org/a#2" << "example.org";
        QTest::newRow("case kept") << "web:Example.org/" << "Example.org";
        QTest::newRow("only www.") << "web:www." << "-";
        QTest::newRow("only www. and path") << "web:www./a" << "-";
        QTest::newRow("file") << "file:/home/u/a.txt" << "-";
        QTest::newRow("site key") << "site:example.org" << "-";
    }
    void sites()
    {
        QFETCH(QString, key);
        QFETCH(QString, site);
        const auto got = AppState::siteOf(key);
        // "-" in the row means that no value may come back. In the other branch value_or turns a
        // missing site into "-", so the comparison fails with a readable message.
        if (site == "-")
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or("-"), site);
    }

    void todayContext()
    {
        const QDateTime when(QDate(2026, 12, 15), QTime(10, 30));
        // The key has to be the same under every locale, or the day's board would not be found
        // again after a change of language. A default locale with other digits would show if the
        // date were formatted through it.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); // non-Latin digits
        const PinContext c = AppState::todayContext(when);
        // Reset before the comparisons, because a failing QCOMPARE returns from the test at once
        // and would leave the Arabic locale set for the tests that follow.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(c.key, QString("today:2026-12-15"));
        QCOMPARE(c.title, QString("Today"));
        QVERIFY(c.site.isEmpty() && c.url.isEmpty());

        const QDate day(2026, 12, 15);
        // The subtitle follows the locale passed in, including the order of day and month, and
        // leaves out the year.
        QCOMPARE(AppState::daySubtitle(day, QLocale(QLocale::English, QLocale::UnitedStates)),
                 QString("Tuesday, December 15"));
        QCOMPARE(AppState::daySubtitle(day, QLocale(QLocale::German, QLocale::Germany)),
                 QString("Dienstag, 15. Dezember"));
        QCOMPARE(AppState::daySubtitle(day, QLocale(QLocale::Spanish, QLocale::Spain)),
                 QString("martes, 15 de diciembre"));
    }

    void startsOnDesktop()
    {
        StateFixture f;
        // Stored before the first call of f.state(), since the constructor opens the desktop
        // board.
        f.store().set(boardWith({"on the desktop"}), "desktop");
        AppState &s = f.state();
        QCOMPARE(s.context().key, QString("desktop"));
        QCOMPARE(s.context().title, QString("Desktop"));
        QCOMPARE(s.front(), s.context());
        QCOMPARE(texts(s.board()), QStringList{"on the desktop"});
        QCOMPARE(s.tab(), 0);
        QVERIFY(!s.pinned() && !s.today() && !s.visiting());
        QVERIFY(!s.recap() && !s.visitReminder());
        QVERIFY(s.lastVisit().isEmpty()); // construction records no visit
    }

    // Switching saves the old board (titled by its context) and opens the new one at its
    // last tab with an empty history.
    void switchSavesAndOpensLastTab()
    {
        StateFixture f;
        // Three boards, with the last one used at index 2. That index leads to the stored key
        // "app:b#3" below.
        f.preset("boardTabs", QVariantMap{{"app:b", 3}});
        f.preset("boardLastTab", QVariantMap{{"app:b", 2}});
        f.store().set(boardWith({"third board of b"}), "app:b#3");
        AppState &s = f.state();

        s.switchTo(app("a"));
        s.setBoard(boardWith({"typed on a"}));
        // The commit makes one undo step, so the zero after the switch shows that the history was
        // emptied and not that it had been empty all along.
        s.commit();
        QCOMPARE(s.undoCount(), 1);
        s.switchTo(app("b"));

        const Board storedA = f.store().board("app:a");
        QCOMPARE(texts(storedA), QStringList{"typed on a"});
        QCOMPARE(storedA.title, QString("a"));
        QCOMPARE(s.context().key, QString("app:b"));
        QCOMPARE(s.tab(), 2);
        QCOMPARE(texts(s.board()), QStringList{"third board of b"});
        QCOMPARE(s.undoCount(), 0);
        // With an empty history undo changes nothing. In particular it must not bring the board of
        // "a" into "b".
        s.undo();
        QCOMPARE(texts(s.board()), QStringList{"third board of b"});
    }

    void lastTabIsClamped_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("expected");
        // Two boards allow the indexes 0 and 1, so a last tab of 3 falls back to 1.
        QTest::newRow("beyond the count") << QVariant(2) << 3 << 1;
        // A context without a stored count has one board, which leaves only index 0 whatever the
        // last tab says.
        QTest::newRow("no count") << QVariant() << 3 << 0;
        QTest::newRow("negative last tab") << QVariant(3) << -2 << 0;
    }
    void lastTabIsClamped()
    {
        QFETCH(QVariant, count);
        QFETCH(int, last);
        QFETCH(int, expected);
        StateFixture f;
        if (count.isValid())
            f.preset("boardTabs", QVariantMap{{"app:b", count}});
        f.preset("boardLastTab", QVariantMap{{"app:b", last}});
        f.store().set(boardWith({"first"}), "app:b");
        f.store().set(boardWith({"second"}), "app:b#2");
        AppState &s = f.state();
        s.switchTo(app("b"));
        QCOMPARE(s.tab(), expected);
        QCOMPARE(texts(s.board()),
                 QStringList{expected == 0 ? QString("first") : QString("second")});
    }

    void sameContextDoesNothing()
    {
        StateFixture f;
        AppState &s = f.state();
        const PinContext a = page("example.org", "/a", "A");
        s.switchTo(a);
        // The spies are made after the first switch, so they count only what the second, identical
        // one sends.
        QSignalSpy front(&s, &AppState::frontChanged);
        QSignalSpy context(&s, &AppState::contextChanged);
        QSignalSpy board(&s, &AppState::boardChanged);
        s.switchTo(a);
        QCOMPARE(front.count(), 0);
        QCOMPARE(context.count(), 0);
        QCOMPARE(board.count(), 0);
    }

    void retitledPageKeepsItsBoard()
    {
        StateFixture f;
        AppState &s = f.state();
        QDateTime now = QDateTime::currentDateTime();
        // The clock reads the local variable by reference, so changing "now" moves the state's
        // time without waiting.
        s.setClock([&] { return now; });
        s.switchTo(page("example.org", "/a", "Old title"));
        s.setBoard(boardWith({"unsaved"}));
        const double visited = s.lastVisit().value("web:example.org/a");

        // Five seconds pass so that a newly recorded visit would have a different time. The
        // unchanged value below shows that a new title for the same key is not a visit.
        now = now.addSecs(5);
        QSignalSpy board(&s, &AppState::boardChanged);
        s.switchTo(page("example.org", "/a", "New title"));
        QCOMPARE(s.context().title, QString("New title"));
        QCOMPARE(s.front().title, QString("New title"));
        QCOMPARE(board.count(), 0);
        QCOMPARE(texts(s.board()), QStringList{"unsaved"});
        QCOMPARE(s.lastVisit().value("web:example.org/a"), visited);
        // The new title reaches the store with the next save, not by reloading the board.
        s.save();
        QCOMPARE(f.store().board("web:example.org/a").title, QString("New title"));
    }

    // Pinned, Today and visiting keep the open board while front follows.
    void modesKeepOpenBoard_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("pinned") << "pinned";
        QTest::newRow("today") << "today";
        QTest::newRow("visiting") << "visiting";
    }
    void modesKeepOpenBoard()
    {
        QFETCH(QString, mode);
        StateFixture f;
        f.store().set(boardWith({"stored"}), "file:/notes.txt");
        AppState &s = f.state();
        s.switchTo(app("a"));
        if (mode == "pinned")
            s.togglePin();
        else if (mode == "today")
            s.toggleToday();
        else
            s.openStored("file:/notes.txt", "notes.txt", "Editor");
        // Set after the mode is entered, so the text belongs to the board that the mode opened or
        // kept. If switchTo loaded another board, "kept" would be gone.
        s.setBoard(boardWith({"kept"}));
        const PinContext open = s.context();
        const int tab = s.tab();

        const PinContext b = page("example.org", "/b");
        s.switchTo(b);
        QCOMPARE(s.front(), b);
        QCOMPARE(s.context(), open);
        QCOMPARE(s.tab(), tab);
        QCOMPARE(texts(s.board()), QStringList{"kept"});
    }

    void siteModeMapsPages()
    {
        StateFixture f;
        f.preset("siteBoards", QStringList{"example.org"});
        f.store().set(boardWith({"site notes"}), "site:example.org");
        AppState &s = f.state();
        QVERIFY(s.siteModes().contains("example.org"));
        const PinContext p = page("example.org", "/deep/page?x=1", "Any title");
        s.switchTo(p);
        // The key, title and subtitle describe the whole site, while the address is still that of
        // the page in front.
        QCOMPARE(s.context(), (PinContext{"site:example.org", "example.org", "Whole site",
                                          "example.org", p.url}));
        QCOMPARE(s.front(), p);
        QCOMPARE(texts(s.board()), QStringList{"site notes"});
    }

    // Values of the wrong type read as empty; a single site survives the settings file.
    void settingsTypes()
    {
        {
            StateFixture f;
            // One entry of the wrong type empties the whole map: "3" is a string, so the valid
            // count for "app:a" is dropped too.
            f.preset("boardTabs", QVariantMap{{"app:a", 2}, {"app:b", "3"}});
            // A tab index must be a whole number; 1.5 is not rounded.
            f.preset("boardLastTab", QVariantMap{{"app:a", 1.5}});
            f.preset("lastVisit", QVariantMap{{"app:a", 10.5}, {"app:b", "yesterday"}});
            f.preset("siteBoards", 7);
            AppState &s = f.state();
            QVERIFY(s.tabCounts().isEmpty());
            QVERIFY(s.lastTabs().isEmpty());
            QVERIFY(s.lastVisit().isEmpty());
            QVERIFY(s.siteModes().isEmpty());
        }
        {
            StateFixture f;
            // Integer types of other widths are accepted as counts, and below a whole number is
            // accepted as a visit time.
            f.preset("boardTabs", QVariantMap{{"app:a", 2}, {"app:b", qlonglong(3)}});
            f.preset("lastVisit", QVariantMap{{"app:a", 10.5}, {"app:b", 20}});
            AppState &s = f.state();
            QCOMPARE(s.tabCounts(), (QHash<QString, int>{{"app:a", 2}, {"app:b", 3}}));
            QCOMPARE(s.lastVisit(), (QHash<QString, double>{{"app:a", 10.5}, {"app:b", 20}}));

            s.switchTo(page("example.org", "/a"));
            s.toggleSiteMode();
            // Qt's INI format writes a list of one string just like a plain string, so the set has
            // to be read back from the file to show that one site is enough.
            f.restartState();
            QCOMPARE(f.state().siteModes(), QSet<QString>{"example.org"});
        }
    }

    void visitReminders()
    {
        StateFixture f;
        Board withReminders = boardWith({" Pay rent \n", "", "no reminder", "false flag"});
        // The flag is optional: items 0 and 1 have it set, item 2 has none and item 3 holds an
        // explicit false. The text of item 1 is empty, so it adds nothing to the reminder.
        withReminders.items[0].remindVisit = true;
        withReminders.items[1].remindVisit = true;
        withReminders.items[3].remindVisit = false;
        f.store().set(withReminders, "app:a");
        f.store().set(boardWith({"plain"}), "app:b");
        AppState &s = f.state();
        QSignalSpy spy(&s, &AppState::visitReminderChanged);

        s.switchTo(app("a"));
        QCOMPARE(s.visitReminder(), std::optional<QString>("Pay rent"));
        QCOMPARE(spy.count(), 1);
        // Checks the open board and the stored one. The "!" here tests that the optional holds no
        // value, so a used flag is removed rather than set to false, while the explicit false of
        // item 3 stays.
        for (const Board &b : {s.board(), f.store().board("app:a")}) {
            QVERIFY(!b.items[0].remindVisit);
            QVERIFY(!b.items[1].remindVisit);
            QCOMPARE(b.items[3].remindVisit, std::optional<bool>(false));
        }

        s.switchTo(app("b"));
        // A board without reminders does not clear the text already shown.
        QCOMPARE(s.visitReminder(), std::optional<QString>("Pay rent"));
        s.switchTo(app("a")); // flags were stored cleared: nothing again
        QCOMPARE(spy.count(), 1);
    }

    void recap_data()
    {
        QTest::addColumn<qint64>("away");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<int>("days");     // -1: no recap
        QTest::addColumn<int>("openTodos");
        // The first note has two open to-dos, one of them indented; the ticked line does not
        // count.
        const QStringList two{"☐ buy milk\n  ☐ call\n☑ done", "plain"};
        // 259200 seconds are 3 times 86400. This is the shortest absence that gives a recap, and
        // one second less gives none.
        QTest::newRow("exactly three days") << qint64(259200) << two << 3 << 2;
        QTest::newRow("a second short") << qint64(259199) << two << -1 << 0;
        // Only whole days are reported, so ten and a half become 10. In the same way 400000
        // seconds are about 4.6 days and become 4.
        QTest::newRow("ten and a half days") << qint64(10 * 86400 + 43200) << two << 10 << 2;
        // A recap needs at least two notes with text, and a note of white space alone is not one
        // of them.
        QTest::newRow("one note and a blank one")
            << qint64(400000) << QStringList{"☐ a", " \n "} << -1 << 0;
        QTest::newRow("no to-dos still a recap")
            << qint64(400000) << QStringList{"a", "b"} << 4 << 0;
    }
    void recap()
    {
        QFETCH(qint64, away);
        QFETCH(QStringList, notes);
        QFETCH(int, days);
        QFETCH(int, openTodos);
        StateFixture f;
        Board b;
        for (const QString &t : notes)
            b.items.append(noteItem(t));
        // An item of another kind is ignored. If it counted, the first row would have three open
        // to-dos and the row with one note would reach two.
        b.items.append(noteItem("☐ not a note", 0, 0, 10, 10, BoardItem::Kind::File));
        f.store().set(b, "app:a");
        AppState &s = f.state();
        QDateTime now(QDate(2026, 12, 1), QTime(9, 0));
        s.setClock([&] { return now; });

        s.switchTo(app("a"));
        QVERIFY(!s.recap()); // first visit
        s.switchTo(app("b"));
        // Time moves only while "b" is open, so the absence from "a" is exactly the row's value.
        now = now.addSecs(away);
        s.switchTo(app("a"));
        if (days < 0) {
            QVERIFY(!s.recap());
        } else {
            QCOMPARE(s.recap(), (std::optional<AppState::Recap>(
                                    AppState::Recap{"app:a", days, openTodos})));
        }
        // "b" was left for just as long, but its board is empty, so it gets no recap of its own
        // and the one for "a" disappears.
        s.switchTo(app("b"));
        QVERIFY(!s.recap()); // every load replaces it
    }

    void visitsArePrunedToTheNewest()
    {
        StateFixture f;
        QVariantMap visits;
        // The visit times are 1 to 2000, so a lower number is an older visit.
        for (int i = 1; i <= 2000; ++i)
            visits.insert(QString("app:%1").arg(i), double(i));
        f.preset("lastVisit", visits);
        AppState &s = f.state();
        s.switchTo(app("new"));
        // The new visit makes 2001 entries and 1500 are kept, so the 501 oldest go: "app:501" is
        // the last one dropped and "app:502" the oldest one left.
        QCOMPARE(s.lastVisit().size(), 1500);
        QVERIFY(s.lastVisit().contains("app:new"));
        QVERIFY(!s.lastVisit().contains("app:501"));
        QVERIFY(s.lastVisit().contains("app:502"));
        f.restartState();
        QCOMPARE(f.state().lastVisit().size(), 1500);
    }

    // The settings read late (a slow disk): the visits, tabs and site boards of this run join
    // those stored, in the file and in the state, once the read comes.
    void lateReadKeepsStoredVisitsAndTabs()
    {
        StateFixture f;
        const QVariantMap visits{{"app:a", 1.0}, {"app:b", 2.0}, {"app:c", 3.0}, {"app:d", 4.0}, {"app:e", 5.0}};
        f.preset("lastVisit", visits);
        f.preset("boardTabs", QVariantMap{{"app:a", 3}});
        f.preset("boardLastTab", QVariantMap{{"app:a", 2}});
        f.preset("siteBoards", QStringList{"a.org"});
        // Made after the presets and before the state, so that the values are in the file but the
        // state's read of them is held back.
        test::HeldSettingsRead held;
        // The state warns when it goes on without its settings. Qt Test fails the test if this
        // expected message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("were not read within"));
        AppState &s = f.state();
        QVERIFY(s.lastVisit().isEmpty());
        s.switchTo(app("new"));
        // Gives "app:new" two boards and opens the second, which is index 1 in the last tabs.
        s.addTab();
        s.switchTo(page("b.org", "/x"));
        s.toggleSiteMode();

        held.letGo();
        // The stored values arrive later, so this waits for them. Five stored visits and three
        // from this run make 8.
        QTRY_COMPARE(s.lastVisit().size(), 8); // with app:new, the page and its site board
        QVariantMap allVisits = f.settings().value("lastVisit").toMap();
        QCOMPARE(allVisits.size(), 8);
        // The stored times must come through the merge unchanged, not merely their keys.
        for (auto it = visits.cbegin(); it != visits.cend(); ++it)
            QCOMPARE(allVisits.value(it.key()), it.value());
        QCOMPARE(f.settings().value("boardTabs").toMap(), (QVariantMap{{"app:a", 3}, {"app:new", 2}}));
        QCOMPARE(f.settings().value("boardLastTab").toMap(), (QVariantMap{{"app:a", 2}, {"app:new", 1}}));
        QCOMPARE(s.tabCounts(), (QHash<QString, int>{{"app:a", 3}, {"app:new", 2}}));
        QCOMPARE(s.siteModes(), (QSet<QString>{"a.org", "b.org"}));
    }
};

// Makes a main with a QCoreApplication, so the tests have an event loop for the delayed read but
// need no display. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestAppStateContexts)
#include "tst_appstate_contexts.moc"
