// The all-notes model: entries from stored boards, order, filter, search, opening.

#include "model/AppStateFixture.h"
#include "notes/AllNotesModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

// The "custom" column of entryRule_data() carries this type, and QTest passes column values around
// by their meta type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The notes get the texts n0, n1 and so on, which later tests look for. With zero items the board
// has only its title.
Board titled(const QString &title, int items = 1)
{
    Board b;
    b.title = title;
    for (int i = 0; i < items; ++i)
        b.items << noteItem(QStringLiteral("n%1").arg(i));
    return b;
}

QStringList titles(const AllNotesModel &m)
{
    QStringList out;
    for (const auto &e : m.entries())
        out << e.title;
    return out;
}

} // namespace

// Two kinds of test live here. Some call the static makeEntry() and openURL() on boards built by
// hand; the others put boards in the fixture's store, build a model on it and call reload() before
// they look at entries, matches or the open key. Qt Test runs the private slots, and a slot ending
// in _data supplies the rows for the slot of the same name.
class TestAllNotesModel : public QObject
{
    Q_OBJECT
private slots:
    // The first three columns go into makeEntry(), the last three are what must come out. The
    // key's prefix decides the kind, and the rest of the key gives the subtitle.
    void entryRule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("custom");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("shown");
        // No custom title at all, which differs from a custom title that is set but empty; the
        // last row covers that one.
        const std::optional<QString> none;
        QTest::newRow("page") << "web:host/a?b=1" << "Notes" << none << "web" << "host/a?b=1" << "Notes";
        // The "#2" is cut from the subtitle and comes back as the label "Board 2" behind the
        // title.
        QTest::newRow("page board 2") << "web:host/a#2" << "Notes" << none << "web" << "host/a" << "Notes \u00B7 Board 2";
        // With an empty title the subtitle steps in, here "host", and the site label is still
        // added after it.
        QTest::newRow("untitled site") << "site:host" << "" << none << "web" << "host" << "host \u00B7 Whole site";
        QTest::newRow("site board 3") << "site:host#3" << "Notes" << none << "web" << "host" << "Notes \u00B7 Whole site \u00B7 Board 3";
        // Board suffixes start at 2, so "#1" counts as part of the file name and stays in the
        // subtitle.
        QTest::newRow("file #1 stays") << "file:/notes/plan#1" << "Notes" << none << "file" << "/notes/plan#1" << "Notes";
        QTest::newRow("file board 2") << "file:/notes/plan#2" << "Notes" << none << "file" << "/notes/plan" << "Notes \u00B7 Board 2";
        QTest::newRow("window") << "win:org.ed|Doc" << "Doc" << none << "app" << "org.ed" << "Doc";
        // Without a bar there is no subtitle to fall back on, so an empty title shows the key
        // itself.
        QTest::newRow("window without bar") << "win:org.ed" << "" << none << "app" << "" << "win:org.ed";
        QTest::newRow("application") << "app:org.ed" << "Ed" << none << "app" << "" << "Ed";
        QTest::newRow("today") << "today:2026-01-02" << "Today" << none << "today" << "2026-01-02" << "Today";
        QTest::newRow("desktop") << "desktop" << "" << none << "desktop" << "" << "desktop";
        // Prefixes are compared with case, so "Web:" is not "web:" and the entry lands in the
        // desktop kind.
        QTest::newRow("unknown prefix") << "Web:x" << "X" << none << "desktop" << "" << "X";
        QTest::newRow("#0, #x and # stay") << "web:h/a#0" << "" << none << "web" << "h/a#0" << "h/a#0";
        QTest::newRow("letters stay") << "web:h/a#x" << "" << none << "web" << "h/a#x" << "h/a#x";
        // A custom title replaces the whole line: neither "Whole site" nor "Board 3" is added.
        QTest::newRow("custom, no label") << "site:host#3" << "Notes" << std::optional<QString>(QStringLiteral("Mine")) << "web" << "host" << "Mine";
        // An empty custom title still wins over "Notes". What shows is the key without its board
        // suffix, not the subtitle.
        QTest::newRow("empty custom") << "web:host/a#2" << "Notes" << std::optional<QString>(QString()) << "web" << "host/a" << "web:host/a";
    }
    void entryRule()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, custom);
        QFETCH(QString, kind);
        QFETCH(QString, subtitle);
        QFETCH(QString, shown);
        Board b = titled(title);
        b.customTitle = custom;
        const AllNotesModel::Entry e = AllNotesModel::makeEntry(key, b);
        // The id keeps the full key, suffix included, even where the subtitle has lost it.
        QCOMPARE(e.id, key);
        QCOMPARE(AllNotesModel::rawValue(e.kind), kind);
        QCOMPARE(e.subtitle, subtitle);
        QCOMPARE(e.title, shown);
    }

    void homeAbbreviatedByWholeComponents()
    {
        TempHome home;
        const QString h = QDir::homePath();
        QCOMPARE(AllNotesModel::makeEntry("file:" + h + "/plan.txt", Board()).subtitle, QStringLiteral("~/plan.txt"));
        QCOMPARE(AllNotesModel::makeEntry("file:" + h, Board()).subtitle, QStringLiteral("~"));
        // A folder whose path merely starts with the same letters is not inside home: with home
        // /tmp/h, the path /tmp/hx/plan must stay in full and not turn into "~x/plan".
        QCOMPARE(AllNotesModel::makeEntry("file:" + h + "x/plan", Board()).subtitle, h + "x/plan");
    }

    void notesLeaveOutShapes()
    {
        Board b = titled(QStringLiteral("T"), 2);
        BoardItem shape = noteItem(QString(), 0, 0, 10, 10, BoardItem::Kind::Shape);
        // The shape sits between the two notes, so the items are n0, shape, n1. Once it is left
        // out, n1 moves up to index 1, which the last check relies on.
        b.items.insert(1, shape);
        const auto e = AllNotesModel::makeEntry(QStringLiteral("desktop"), b);
        QCOMPARE(e.notes.size(), 2);
        QCOMPARE(e.notes[1].text, QStringLiteral("n1"));
    }

    void orderCountsAndFilter()
    {
        StateFixture f;
        f.store().set(titled(QStringLiteral("Banana")), QStringLiteral("web:b.org/"));
        f.store().set(titled(QStringLiteral("apple")), QStringLiteral("web:a.org/"));
        f.store().set(titled(QStringLiteral("Big"), 3), QStringLiteral("today:2026-01-01"));
        // A board with strokes but no notes must still be listed.
        Board drawn = titled(QStringLiteral("Drawn"), 0);
        drawn.strokes << Stroke{} << Stroke{};
        f.store().set(drawn, QStringLiteral("file:/x"));
        AllNotesModel m(f.store(), f.state());
        // Building the model reads nothing from the store; entries and counts stay empty until
        // reload().
        QVERIFY(m.entries().isEmpty());
        QCOMPARE(m.count(std::nullopt), 0);
        m.reload();
        // The fullest board comes first, strokes counting like items: Big has 3, Drawn 2, the
        // others 1 each. Equal counts go by title without regard to case; a plain character
        // comparison would put "Banana" before "apple".
        QCOMPARE(titles(m), (QStringList{"Big", "Drawn", "apple", "Banana"}));
        QCOMPARE(m.count(std::nullopt), 4);
        QCOMPARE(m.count(AllNotesModel::Kind::Web), 2);
        QCOMPARE(m.count(AllNotesModel::Kind::App), 0);

        QSignalSpy kinds(&m, &AllNotesModel::kindChanged);
        m.setKind(AllNotesModel::Kind::Web);
        m.setKind(AllNotesModel::Kind::Web); // every assignment is published
        QCOMPARE(kinds.size(), 2);
        // The new kind takes effect at once, with no second reload(), and the visible entries keep
        // the order of the full list.
        QCOMPARE(m.visible().size(), 2);
        QCOMPARE(m.visible().first().title, QStringLiteral("apple"));
        QCOMPARE(m.count(std::nullopt), 4); // the filter does not change the counts
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // Outer blanks and tabs are trimmed and case is ignored, so this searches for "milk".
        // Board A holds three items and B one, so the match from A comes first.
        QTest::newRow("blanks and tab around") << "  Milk\t" << QStringList{"buy MILK", "milk shake"};
        // A search that is empty after trimming finds nothing, rather than everything.
        QTest::newRow("only blanks") << "   " << QStringList{};
        // The line break is not trimmed away, so it is part of the text sought, and no note
        // contains it.
        QTest::newRow("line break is kept") << "milk\n" << QStringList{};
        // Only the path /home/x/Reports/plan.pdf contains this; the note's own text does not.
        QTest::newRow("file path") << "report" << QStringList{"plan.pdf"};
        QTest::newRow("no match") << "zebra" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        StateFixture f;
        Board a = titled(QStringLiteral("A"), 0);
        a.items << noteItem(QStringLiteral("buy MILK")) << noteItem(QStringLiteral("bread"));
        BoardItem file = noteItem(QStringLiteral("plan.pdf"), 0, 0, 200, 60, BoardItem::Kind::File);
        file.file = QStringLiteral("/home/x/Reports/plan.pdf");
        a.items << file;
        Board b = titled(QStringLiteral("B"), 0);
        b.items << noteItem(QStringLiteral("milk shake"));
        f.store().set(a, QStringLiteral("web:a.org/"));
        f.store().set(b, QStringLiteral("app:b"));
        AllNotesModel m(f.store(), f.state());
        m.reload();
        m.setSearch(search);
        QStringList texts;
        // A match holds only the positions of an entry and of a note within it, so noteOf() is
        // needed to get at the text.
        for (const auto &match : m.matches())
            texts << m.noteOf(match).text;
        QCOMPARE(texts, found);
    }

    void searchFindsWhatEachNoteHolds()
    {
        // Matches close together and far apart, in texts and file paths, across boards: the
        // search gives exactly the notes that hold the text, in order.
        StateFixture f;
        // Three boards of 30 notes, numbered n0 to n89 across them. In each board i = 0, 7, 14, 21
        // and 28 say "Zest" and i = 3, 14 and 25 are files, so note 14 is both. "zest" thus has 15
        // matches and "q" has 9.
        for (int b = 0; b < 3; ++b) {
            Board board = titled(QStringLiteral("B%1").arg(b), 0);
            for (int i = 0; i < 30; ++i) {
                BoardItem item = noteItem(QStringLiteral("n%1 %2").arg(b * 30 + i).arg(i % 7 == 0 ? "Zest" : "plain"));
                if (i % 11 == 3) {
                    item.kind = BoardItem::Kind::File;
                    item.file = QStringLiteral("/srv/Q%1.txt").arg(i);
                }
                board.items << item;
            }
            f.store().set(board, QStringLiteral("app:b%1").arg(b));
        }
        AllNotesModel m(f.store(), f.state());
        m.reload();
        for (const QString &search : QStringList{"z", "zest", "q", "/srv/q14", "n4", "e", "x", "txt"}) {
            // The expected list comes from a plain walk over entries and then notes, which also
            // fixes the order the model must deliver. Only the note side is lowered, so the search
            // words above must be in lower case.
            QList<AllNotesModel::Match> expected;
            for (int e = 0; e < m.entries().size(); ++e) {
                for (int n = 0; n < m.entries()[e].notes.size(); ++n) {
                    const BoardItem &item = m.entries()[e].notes[n];
                    if (item.text.toLower().contains(search) || item.file.value_or(QString()).toLower().contains(search))
                        expected.append({e, n});
                }
            }
            // The same model serves all the searches, so each one must fully replace the matches
            // of the one before.
            m.setSearch(search);
            QCOMPARE(m.matches(), expected);
        }
    }

    void searchLooksOnlyAtTheSelectedKind()
    {
        StateFixture f;
        f.store().set(boardWith({QStringLiteral("milk")}), QStringLiteral("web:a.org/"));
        f.store().set(boardWith({QStringLiteral("milk"), QStringLiteral("more milk")}), QStringLiteral("file:/f"));
        AllNotesModel m(f.store(), f.state());
        m.reload();
        m.setSearch(QStringLiteral("milk"));
        QCOMPARE(m.matches().size(), 3);
        // Changing the kind narrows the matches of the search already set: 1 from the web board
        // plus 2 from the file board become 2.
        m.setKind(AllNotesModel::Kind::File);
        QCOMPARE(m.matches().size(), 2);
        QCOMPARE(m.entryOf(m.matches().first()).id, QStringLiteral("file:/f"));
    }

    void reloadSavesTheOpenBoardAndKeepsOrClearsOpenKey()
    {
        StateFixture f;
        f.store().set(titled(QStringLiteral("Kept")), QStringLiteral("app:kept"));
        AllNotesModel m(f.store(), f.state());
        // This edit is given to the state and not written to the store by the test. It can appear
        // in the list only because reload() saves the open board first.
        f.state().setBoard(boardWith({QStringLiteral("fresh edit")}));
        m.setOpenKey(QStringLiteral("app:kept"));
        m.reload();
        QCOMPARE(m.entries().size(), 2);
        QVERIFY(m.opened());
        QCOMPARE(m.opened()->title, QStringLiteral("Kept"));
        bool listed = false;
        // The id is compared first, so the first note is read only for the desktop entry.
        for (const auto &e : m.entries())
            listed |= e.id == QStringLiteral("desktop") && e.notes.first().text == QStringLiteral("fresh edit");
        QVERIFY(listed);

        // Storing an empty board takes the entry off the list, and the next reload() then drops
        // the open key that pointed to it.
        f.store().set(Board(), QStringLiteral("app:kept"));
        m.reload();
        QVERIFY(!m.openKey());
        QVERIFY(!m.opened());
    }

    void editOpensTheBoard()
    {
        StateFixture f;
        // Start on another context, so that arriving at the desktop proves that edit() switched.
        f.state().switchTo(app(QStringLiteral("Other")));
        f.store().set(titled(QString()), QStringLiteral("desktop#2"));
        AllNotesModel m(f.store(), f.state());
        m.reload();
        int opened = 0;
        m.onOpenBoard = [&] { ++opened; };
        m.setKind(AllNotesModel::Kind::Desktop);
        m.setSearch(QStringLiteral("n0"));
        m.setOpenKey(QStringLiteral("desktop#2"));
        m.edit(m.entries().first());
        QCOMPARE(f.state().context().key, QStringLiteral("desktop"));
        QCOMPARE(f.state().context().title, QStringLiteral("Desktop"));
        QCOMPARE(f.state().context().subtitle, QStringLiteral("Desktop"));
        // Tabs count from 0, so "desktop#2" is tab 1, while the context key carries no suffix.
        QCOMPARE(f.state().tab(), 1);
        QVERIFY(f.state().visiting());
        // Editing clears the search and the open key but leaves the selected kind as it was.
        QCOMPARE(m.search(), QString());
        QVERIFY(!m.openKey());
        QCOMPARE(m.kind(), std::optional(AllNotesModel::Kind::Desktop));
        QCOMPARE(opened, 1);
    }

    // An empty url column means that the entry has no address to open.
    void openURL_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::newRow("no scheme") << "web:httpbin.org/x" << "https://httpbin.org/x";
        QTest::newRow("httpbin is no scheme") << "web:httpbin.org" << "https://httpbin.org";
        // The board suffix is no part of the address.
        QTest::newRow("site home") << "site:host.org#2" << "https://host.org";
        QTest::newRow("script") << "web:javascript:x" << "";
        QTest::newRow("other scheme") << "web:ftp://host/x" << "";
        QTest::newRow("today") << "today:2026-01-01" << "";
        QTest::newRow("application") << "app:x" << "";
        QTest::newRow("desktop") << "desktop" << "";
        // A file key gives an address only if the file exists; this one does not.
        QTest::newRow("gone file") << "file:/no/such/file" << "";
        QTest::newRow("relative file") << "file:notes/plan" << "";
    }
    void openURL()
    {
        QFETCH(QString, key);
        QFETCH(QString, url);
        const auto address = AllNotesModel::openURL(AllNotesModel::makeEntry(key, titled(QStringLiteral("T"))));
        QCOMPARE(address ? address->toString() : QString(), url);
    }

    void openURLKeepsAnExplicitScheme()
    {
        Board b = titled(QStringLiteral("T"));
        auto e = AllNotesModel::makeEntry(QStringLiteral("web:x"), b);
        // Changing the subtitle by hand shows that the address is built from it and not from the
        // id. The scheme is recognised in capitals too, and QUrl lowers scheme and host but leaves
        // the path alone.
        e.subtitle = QStringLiteral("HTTP://Example.org/a");
        QCOMPARE(AllNotesModel::openURL(e)->toString(), QStringLiteral("http://example.org/a"));
    }

    void openURLOfAnExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan"));
        QFile file(path);
        // Opening for writing creates the file, which must exist for openURL() to return an
        // address.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // All three keys lead to the same file. "#2" is a board suffix, while "#1" stays in the
        // subtitle, yet with no file named "plan#1" in the folder the address is still that of
        // "plan".
        for (const QString &suffix : {QString(), QStringLiteral("#1"), QStringLiteral("#2")}) {
            const auto e = AllNotesModel::makeEntry("file:" + path + suffix, titled(QStringLiteral("T")));
            QCOMPARE(AllNotesModel::openURL(e), std::optional(QUrl::fromLocalFile(path)));
        }
    }
};

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestAllNotesModel)
#include "tst_allnotesmodel.moc"
