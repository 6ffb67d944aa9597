// Whole-site boards: site mode, page counting and merging.
#include "AppStateFixture.h"

#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

const QString kSite = QStringLiteral("example.org");
const QString kSiteKey = QStringLiteral("site:example.org");

// Page a with two tabs, page b, and an empty stored slot for page c.
void storePages(StateFixture &f)
{
    f.store().set(boardWith({"a1"}), "web:example.org/a");
    f.store().set(boardWith({"a2"}), "web:example.org/a#2");
    // The www host counts as part of example.org, while other.org below is the control that site
    // operations must leave alone.
    f.store().set(boardWith({"b"}), "web:www.example.org/b");
    f.store().set(boardWith({"elsewhere"}), "web:other.org/a");
}

// Collects the item corners in board order, so one comparison covers both the layout and the order
// of the items.
QList<QPointF> positions(const Board &b)
{
    QList<QPointF> out;
    for (const BoardItem &item : b.items)
        out << QPointF(item.x, item.y);
    return out;
}

} // namespace

// Site operations work on the site of the front page, so the tests fill the store, switch to a
// page of example.org and then toggle or merge. Site mode shows one board under kSiteKey in place
// of the page's own board; merging moves the content of the page boards onto it and removes them
// from the store.
class TestAppStateSites : public QObject
{
    Q_OBJECT
private slots:
    void pageKeysAndCount()
    {
        StateFixture f;
        storePages(f);
        f.store().set(Board{}, "web:example.org/c");
        AppState &s = f.state();
        // Tabs are listed as separate keys, and the empty board of page c is left out.
        QCOMPARE(s.sitePageKeys(kSite), (QStringList{"web:example.org/a", "web:example.org/a#2",
                                                     "web:www.example.org/b"}));
        QCOMPARE(s.otherSitePages(), 0); // desktop has no site

        s.switchTo(page(kSite, "/a"));
        // Pages are counted, not boards: from /a, its second tab belongs to the same page, so only
        // /b remains. From /c, both /a and /b are others, which gives 2 although three boards are
        // stored.
        QCOMPARE(s.otherSitePages(), 1);
        s.switchTo(page(kSite, "/c"));
        QCOMPARE(s.otherSitePages(), 2);
        QVERIFY(!s.siteMode());
        s.toggleSiteMode();
        QVERIFY(s.siteMode());
        QCOMPARE(s.otherSitePages(), 0);
    }

    void toggleSiteMode()
    {
        StateFixture f;
        storePages(f);
        AppState &s = f.state();
        s.switchTo(page(kSite, "/a"));
        s.toggleSiteMode();
        QCOMPARE(s.context().key, kSiteKey);
        QCOMPARE(s.context().subtitle, QString("Whole site"));
        s.setBoard(boardWith({"site board"}));
        // Leaving site mode has to save the site board before the page board is loaded, otherwise
        // "site board" would be missing from the store below.
        s.toggleSiteMode();
        QCOMPARE(s.context().key, QString("web:example.org/a"));
        QCOMPARE(texts(s.board()), QStringList{"a1"});
        QCOMPARE(texts(f.store().board(kSiteKey)), QStringList{"site board"});

        s.switchTo(app("no site"));
        s.toggleSiteMode(); // no front site: nothing
        // The list is empty also because the second toggle above took example.org out again.
        QVERIFY(s.siteModes().isEmpty());
    }

    // One note at (100, 200), 160 × 130, on an empty site board: heading at (16, 16), the note
    // at (16, 56), the next block at 222.
    void mergePositions()
    {
        StateFixture f;
        Board a;
        a.items << noteItem("note", 100, 200, 160, 130);
        f.store().set(a, "web:example.org/a");
        Board b;
        // The content of b moves as one block. Its top left corner is (40, 30), set by the stroke
        // and not by this note. It lands at (16, 262), 40 below the heading at 222, so everything
        // shifts by (-24, +232) and the note goes from (50, 50) to (26, 282).
        b.items << noteItem("b", 50, 50, 10, 10);
        Stroke stroke;
        stroke.id = QUuid::createUuid();
        stroke.color = "000000";
        stroke.points = {QPointF(40, 30), QPointF(60, 90)};
        b.strokes << stroke;
        f.store().set(b, "web:example.org/b");
        AppState &s = f.state();
        s.switchTo(page(kSite, "/a", "Page A"));
        s.save(); // the title "Page A" reaches the store
        s.mergeSiteBoards();

        const Board site = f.store().board(kSiteKey);
        QCOMPARE(site.title, kSite);
        // Page a is headed by its title, while b has none and falls back to its path.
        QCOMPARE(texts(site), (QStringList{"Page A", "note", "/b", "b"}));
        const BoardItem &heading = site.items[0];
        QCOMPARE(heading.kind, BoardItem::Kind::Text);
        QCOMPARE(QRectF(heading.x, heading.y, heading.w, heading.h), QRectF(16, 16, 340, 34));
        QCOMPARE(heading.color, QString("F5C84C"));
        QCOMPARE(heading.fs, std::optional<double>(16));
        // The note of page a ends at 56 + 130 = 186, and the next heading follows 36 below that,
        // at 222.
        QCOMPARE(positions(site),
                 (QList<QPointF>{{16, 16}, {16, 56}, {16, 222}, {26, 282}}));
        QCOMPARE(site.items[1].w, 160.0);
        // The stroke moves by the same (-24, +232) as the note beside it, so the drawing keeps its
        // place relative to the items.
        QCOMPARE(site.strokes[0].points, (QList<QPointF>{{16, 262}, {36, 322}}));
        QCOMPARE(site.strokes[0].id, stroke.id);
    }

    void mergeBelowExistingAndHeadings()
    {
        StateFixture f;
        Board existing;
        // This note ends at 400 + 100 = 500. The first merged heading goes 30 below it, at 530, so
        // existing content is not covered.
        existing.items << noteItem("old", 0, 400, 100, 100);
        f.store().set(existing, kSiteKey);
        Board titled;
        titled.customTitle = "Only a title";
        f.store().set(titled, "web:example.org/a");
        f.store().set(boardWith({"c"}), "web:example.org/docs/intro");
        // There is no path after the host here, so the heading shows the whole address without the
        // "web:" prefix.
        f.store().set(boardWith({"d"}), "web:example.org?q=1");
        f.store().set(boardWith({QString(100, u'x')}), "web:example.org/z");
        Board longTitle = boardWith({"z"});
        // The 80th character is an e followed by a combining accent, two code units in the string.
        // A cut at 80 code units would lose the accent; the right cut keeps 81 units and drops
        // "tail".
        longTitle.title = QString(79, u'y') + QString::fromUtf8("e\xCC\x81") + "tail";
        f.store().set(longTitle, "web:example.org/z");
        AppState &s = f.state();
        s.switchTo(page(kSite, "/new"));
        s.mergeSiteBoards();

        const Board site = f.store().board(kSiteKey);
        // Index 0 is the note that was already there, so the merged headings start at index 1.
        QCOMPARE(texts(site).mid(1, 2), (QStringList{"Only a title", "/docs/intro"}));
        QCOMPARE(site.items[1].y, 530.0);
        // An empty block still takes the 40 from heading to content and the 36 gap after it: 530 +
        // 40 + 36 = 606.
        QCOMPARE(site.items[2].y, 606.0); // 76 below a title-only block
        const QStringList all = texts(site);
        QVERIFY(all.contains("example.org?q=1"));
        // Cut at 80 user-perceived characters, never inside one.
        QVERIFY(all.contains(QString(79, u'y') + QString::fromUtf8("e\xCC\x81")));
    }

    void mergeCleansUp()
    {
        StateFixture f;
        storePages(f);
        // The app:x entries are controls: the merge may drop only the tab settings of the pages it
        // merged.
        f.preset("boardTabs", QVariantMap{{"web:example.org/a", 2}, {"app:x", 2}});
        f.preset("boardLastTab", QVariantMap{{"web:example.org/a", 1}, {"app:x", 1}});
        AppState &s = f.state();
        s.switchTo(page(kSite, "/a"));
        // The remembered tab index 1 opens "web:example.org/a#2", so the edit below goes to the
        // second tab.
        QCOMPARE(s.tab(), 1);
        // This edit is still unsaved when the merge starts, so the merge must take it from the
        // open board and not rely on the stored copy.
        s.updateBoard([](Board &b) { b.items[0].text = "a2 edited"; });
        s.mergeSiteBoards();

        for (const char *key : {"web:example.org/a", "web:example.org/a#2",
                                   "web:www.example.org/b"})
            QVERIFY2(!f.store().boards().contains(key), key);
        QVERIFY(f.store().boards().contains("web:other.org/a"));
        QCOMPARE(s.context().key, kSiteKey);
        QCOMPARE(s.tab(), 0);
        QVERIFY(texts(s.board()).contains("a2 edited"));
        QCOMPARE(s.undoCount(), 0);

        // A delayed save left over from the page board could write its key back after the merge.
        // The short delay lets such a save run before the store is checked again.
        s.setSaveDelay(10);
        QTRY_VERIFY(!s.savePending());
        QVERIFY(!f.store().boards().contains("web:example.org/a#2"));
        f.restartState();
        QCOMPARE(f.settings().value("boardTabs").toMap(), (QVariantMap{{"app:x", 2}}));
        QCOMPARE(f.settings().value("boardLastTab").toMap(), (QVariantMap{{"app:x", 1}}));
        // Reading this as a string works because one site is listed: a QStringList in a QVariant
        // converts to a string only when it has exactly one entry.
        QCOMPARE(f.settings().value("siteBoards").toString(), kSite);
    }

    // A pinned, Today or visited board is not emptied by a merge; one whose own content was
    // merged is reopened from the store instead of being saved back.
    void mergeKeepsModeBoards_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("openKey");
        QTest::addColumn<QStringList>("shownAfter"); // first texts of the open board afterwards
        QTest::newRow("pinned app") << "pin" << "app:x" << QStringList{"x"};
        // The date in the key must match the clock set in the test, since toggling Today derives
        // the key from it.
        QTest::newRow("today") << "today" << "today:2026-12-15" << QStringList{"today"};
        QTest::newRow("visited other") << "visit" << "file:/f.txt" << QStringList{"file"};
        // An empty list means that the open board must be empty afterwards, because its content
        // has moved to the site board.
        QTest::newRow("visited page, merged") << "visit" << "web:example.org/b" << QStringList{};
        // The visited board is itself the target, so it must be reloaded to show its old item
        // followed by the first merged heading and note.
        QTest::newRow("visited site board") << "visit" << kSiteKey
                                            << QStringList{"on the site", "/a", "a1"};
        QTest::newRow("pinned merged tab") << "pin" << "web:example.org/a#2" << QStringList{};
    }
    void mergeKeepsModeBoards()
    {
        QFETCH(QString, mode);
        QFETCH(QString, openKey);
        QFETCH(QStringList, shownAfter);
        StateFixture f;
        f.store().set(boardWith({"a1"}), "web:example.org/a");
        f.store().set(boardWith({"a2"}), "web:example.org/a#2");
        f.store().set(boardWith({"b"}), "web:example.org/b");
        f.store().set(boardWith({"x"}), "app:x");
        f.store().set(boardWith({"today"}), "today:2026-12-15");
        f.store().set(boardWith({"file"}), "file:/f.txt");
        f.store().set(boardWith({"on the site"}), kSiteKey);
        AppState &s = f.state();
        s.setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 0)); });

        if (mode == "pin") {
            s.openStored(openKey, "open", "");
            s.togglePin();
        } else if (mode == "today") {
            s.toggleToday();
        } else {
            s.openStored(openKey, "open", "");
        }
        QCOMPARE(AppState::storeKey(s.context().key, s.tab()), openKey);
        // While a board is pinned, visited or opened as Today, this changes only the front page.
        // The merge therefore works on example.org while the open board can be an unrelated one.
        s.switchTo(page(kSite, "/a"));
        s.mergeSiteBoards();

        // In five of the six rows the open key stays the same. The pinned second tab is the
        // exception, since its key no longer names an existing tab.
        QCOMPARE(AppState::storeKey(s.context().key, s.tab()) == openKey,
                 openKey != "web:example.org/a#2"); // its tab is gone with the merge
        QCOMPARE(texts(s.board()).mid(0, shownAfter.size()), shownAfter);
        // Comparing zero leading texts passes for any board, so the empty case needs a check of
        // its own.
        if (shownAfter.isEmpty())
            QVERIFY(s.board().isEmptyForStorage());

        // Whatever the open board saves now must not undo the merge.
        s.save();
        // The direct save above and the delayed one here are both covered. If either wrote an
        // outdated board, a merged key would reappear or the site board would lose its new items.
        s.setSaveDelay(10);
        s.updateBoard([](Board &) {});
        QTRY_VERIFY(!s.savePending());
        const Board site = f.store().board(kSiteKey);
        for (const char *t : {"a1", "a2", "b"})
            QVERIFY2(texts(site).contains(t), t);
        for (const char *key : {"web:example.org/a", "web:example.org/a#2",
                                   "web:example.org/b"})
            QVERIFY2(!f.store().boards().contains(key), key);
        // Boards outside the site must still have their items, whether or not they were open
        // during the merge.
        for (const char *key : {"app:x", "today:2026-12-15", "file:/f.txt"})
            QVERIFY2(!f.store().board(key).items.isEmpty(), key);
    }
};

QTEST_GUILESS_MAIN(TestAppStateSites)
#include "tst_appstate_sites.moc"
