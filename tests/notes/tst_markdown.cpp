// Markdown of a board and file names for titles.

#include "notes/MarkdownExport.h"

#include <QtTest>

#include <ctime>

using namespace corkle;

namespace {

// Builds small boards by hand, passes them to MarkdownExport and compares the returned text,
// reading order or file name with exact expected values. The board tests go from a full golden
// file down to single rules: title and source line, row order, then heading or list item. Cases in
// the _data() methods are fed row by row to the method of the same name. The helper item() gives
// every item a fixed size and colour, so a test sets only the fields it is about.
BoardItem item(BoardItem::Kind kind, double x, double y, const QString &text = {})
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.x = x;
    i.y = y;
    i.w = 160;
    i.h = 120;
    i.text = text;
    i.color = QStringLiteral("F5C84C");
    return i;
}

// A fixed "now" for the golden export, so that its text does not depend on the day the test runs.
const QDateTime kNow = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);

} // namespace

class TestMarkdown : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // tzset() makes the C library read TZ again, so the variable has to be set first. With the
        // zone pinned, conversions to local time come out alike on every machine.
        qputenv("TZ", "UTC");
        tzset();
    }

    void goldenBoard()
    {
        Board b;
        b.title = QStringLiteral("Trip");
        // Listed out of reading order on purpose.
        BoardItem plan = item(BoardItem::Kind::Note, 240, 12, QStringLiteral("  Pack\n\n\u2610 tent\n\u2611  map \n  extra  \n"));
        // Two days and one hour after kNow, so the reminder is still ahead at the time of the
        // export.
        plan.remind = dateFromDateTime(QDateTime(QDate(2026, 1, 3), QTime(9, 0), Qt::UTC));
        b.items << plan;
        // Added second but written first: its top is 12 away from that of the note above, so both
        // share a row, and x 10 comes before x 240.
        BoardItem heading = item(BoardItem::Kind::Text, 10, 0, QStringLiteral("Summer trip"));
        b.items << heading;
        b.items << item(BoardItem::Kind::Note, 10, 150, QStringLiteral("\u2610 call Ann\nbring **cake**\n\u2713 book hall\n\u2610"));
        BoardItem small = item(BoardItem::Kind::Text, 300, 150, QStringLiteral("Small print"));
        // One below the smallest size that makes a heading, so this short single line becomes a
        // list item.
        small.fs = 15;
        b.items << small;
        BoardItem picture = item(BoardItem::Kind::Image, 10, 300);
        picture.image = QStringLiteral("beach day.png");
        b.items << picture;
        BoardItem outside = item(BoardItem::Kind::Image, 200, 300);
        // An image name with directory parts in it, unlike the plain file name before it; the
        // golden file fixes what is written for it.
        outside.image = QStringLiteral("../../.config/autostart/x.desktop");
        b.items << outside;
        b.items << item(BoardItem::Kind::Image, 400, 300);
        BoardItem file = item(BoardItem::Kind::File, 10, 450, QStringLiteral("plan v2.pdf"));
        file.file = QStringLiteral("/home/ann/My Docs/plan v2.pdf");
        b.items << file;
        BoardItem noPath = item(BoardItem::Kind::File, 200, 450);
        b.items << noPath;
        BoardItem shape = item(BoardItem::Kind::Shape, 10, 600);
        shape.shape = QStringLiteral("rect");
        b.items << shape;
        // A note of blanks only. The "blank" row of headings_data() shows that such text adds
        // nothing to the output.
        b.items << item(BoardItem::Kind::Note, 200, 600, QStringLiteral(" \n  \n"));
        b.strokes << Stroke{} << Stroke{};

        // Time and locale are passed in rather than taken from the system, as either could change
        // how the reminder's date is written.
        const QString md = MarkdownExport::markdown(QStringLiteral("web:example.com/trip?day=2#2"), b,
                                                    QStringLiteral("images"), kNow,
                                                    QLocale(QLocale::English, QLocale::UnitedStates));
        // TEST_DATA_DIR must be defined by the build as a string literal, because it is joined to
        // the file name at compile time.
        QFile golden(QStringLiteral(TEST_DATA_DIR "/golden-board.md"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(md, QString::fromUtf8(golden.readAll()));

        // Without a pictures folder every picture is a placeholder.
        const QString plain = MarkdownExport::markdown(QStringLiteral("desktop"), b);
        // The three are the picture with a plain name, the one with a path and the one with no
        // image name at all.
        QCOMPARE(plain.count(QStringLiteral("- (image)\n")), 3);
        QVERIFY(plain.startsWith(QStringLiteral("# Trip\n\n\n## Summer trip\n\n")));
    }

    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("custom");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("first");
        QTest::newRow("custom wins") << std::optional<QString>(QStringLiteral("Mine")) << "Auto" << "desktop" << "# Mine\n\n";
        // An optional that holds an empty string still counts as a custom title: the heading stays
        // empty and does not fall back to "Auto". Only an optional without a value does that, as
        // in the next row.
        QTest::newRow("empty custom") << std::optional<QString>(QString()) << "Auto" << "desktop" << "# \n\n";
        QTest::newRow("automatic") << std::optional<QString>() << "Auto" << "app:x" << "# Auto\n\n";
        // With neither a custom nor an automatic title, the board's key serves as the heading.
        QTest::newRow("untitled") << std::optional<QString>() << "" << "today:2026-01-01" << "# today:2026-01-01\n\n";
        QTest::newRow("site") << std::optional<QString>() << "S" << "site:host.org" << "# S\n\n<https://host.org>\n\n";
        // A file that does not exist gets no "File:" line; existingFileSource() checks the
        // opposite case.
        QTest::newRow("gone file") << std::optional<QString>() << "F" << "file:/no/such/file" << "# F\n\n";
    }
    void titles()
    {
        QFETCH(std::optional<QString>, custom);
        QFETCH(QString, title);
        QFETCH(QString, key);
        QFETCH(QString, first);
        Board b;
        b.customTitle = custom;
        b.title = title;
        // The board has no items, so title and source line are the whole output and can be
        // compared in full.
        QCOMPARE(MarkdownExport::markdown(key, b), first);
    }

    void existingFileSource()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("my notes.txt"));
        QFile f(path);
        // Opening for writing creates the file, which must exist for the "File:" line to appear.
        // The file object is declared after dir and so is closed before the folder is removed.
        QVERIFY(f.open(QIODevice::WriteOnly));
        Board b;
        b.title = QStringLiteral("N");
        // The key ends in "#2", but the expected path does not: the suffix is no part of the
        // file's name.
        QCOMPARE(MarkdownExport::markdown(QStringLiteral("file:") + path + QStringLiteral("#2"), b),
                 QStringLiteral("# N\n\nFile: ") + path + QStringLiteral("\n\n"));
    }

    void rows()
    {
        // Tops 20 apart share a row (ordered by x); 20.5 apart are ordered by y.
        Board b;
        b.items << item(BoardItem::Kind::Note, 100, 20, QStringLiteral("right")) << item(BoardItem::Kind::Note, 0, 0, QStringLiteral("left"));
        // section() from field 2 on drops the heading line and the blank line after it, leaving
        // only the items.
        QCOMPARE(MarkdownExport::markdown(QStringLiteral("app:a"), b).section(u'\n', 2), QStringLiteral("- left\n- right\n"));
        b.items[0].y = 20.5;
        QCOMPARE(MarkdownExport::markdown(QStringLiteral("app:a"), b).section(u'\n', 2), QStringLiteral("- left\n- right\n"));
        // Here the two orders disagree. The tops are 20.5 apart, so y decides and "right" comes
        // first although its x is 100; in a shared row "left" would lead.
        b.items[0].y = -0.5;
        b.items[1].y = 20;
        QCOMPARE(MarkdownExport::markdown(QStringLiteral("app:a"), b).section(u'\n', 2), QStringLiteral("- right\n- left\n"));
    }

    void readingOrderIsStableAndComplete()
    {
        // A slanting line: each item is in a row with its neighbours, not with the far ones;
        // the test is not transitive. Every item must come out once, and equal ones in order.
        QList<BoardItem> items;
        // The remainders scatter the items in a repeatable way: 1 lies at (37, 13), 2 at (74, 26),
        // 3 at (10, 39). The list order is therefore far from the reading order.
        for (int i = 0; i < 200; ++i)
            items << item(BoardItem::Kind::Note, (i * 37) % 101, (i * 13) % 97, QString::number(i));
        items << item(BoardItem::Kind::Note, 5, 5, QStringLiteral("a")) << item(BoardItem::Kind::Note, 5, 5, QStringLiteral("b"));
        const QList<const BoardItem *> order = MarkdownExport::readingOrder(items);
        QCOMPARE(order.size(), items.size());
        QSet<const BoardItem *> seen(order.cbegin(), order.cend());
        // 202 entries with 202 different addresses mean that no item came out twice.
        QCOMPARE(seen.size(), items.size());
        // Items are told apart by address, so the list must not change while the order is in use.
        QVERIFY(order.indexOf(&items[200]) < order.indexOf(&items[201]));
    }

    void headings_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fs"); // 0: absent
        QTest::addColumn<QString>("expected");
        const int text = int(BoardItem::Kind::Text), note = int(BoardItem::Kind::Note);
        // This row and the next fix the limit: 59 characters still make a heading, 60 make a list
        // item. The size is absent here, which does not prevent a heading.
        QTest::newRow("59 characters") << text << QString(59, u'h') << 0.0 << "\n## " + QString(59, u'h') + "\n\n";
        QTest::newRow("60 characters") << text << QString(60, u'h') << 0.0 << "- " + QString(60, u'h') + "\n";
        // 59 emoji take 118 UTF-16 units and still pass, so the limit counts characters and not
        // QString::size().
        QTest::newRow("59 emoji") << text << QString(QStringLiteral("\U0001F600")).repeated(59) << 16.0
                                  << "\n## " + QString(QStringLiteral("\U0001F600")).repeated(59) + "\n\n";
        QTest::newRow("size 15") << text << "Title" << 15.0 << "- Title\n";
        QTest::newRow("size 16") << text << "Title" << 16.0 << "\n## Title\n\n";
        QTest::newRow("two lines") << text << "A\nB" << 0.0 << "- A\n  B\n";
        QTest::newRow("note") << note << "Title" << 0.0 << "- Title\n";
        // In a heading the box sign stays as it is; in a list item, as in the next row, it turns
        // into "[ ]".
        QTest::newRow("to-do heading") << text << "\u2610 buy" << 0.0 << "\n## \u2610 buy\n\n";
        QTest::newRow("bare to-do") << note << "x\n\u2610" << 0.0 << "- x\n- [ ] \n";
        QTest::newRow("blank") << note << " \n\t " << 0.0 << "";
    }
    void headings()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(double, fs);
        QFETCH(QString, expected);
        Board b;
        b.title = QStringLiteral("T");
        BoardItem i = item(BoardItem::Kind(kind), 0, 0, text);
        // For 0 the field is left untouched, which is how a row tests an item without a font size.
        if (fs > 0)
            i.fs = fs;
        i.remind = 1000; // never shown for a heading or blank text
        b.items << i;
        QString md = MarkdownExport::markdown(QStringLiteral("app:a"), b);
        md = md.mid(QStringLiteral("# T\n\n").size());
        // The reminder follows the text on a line of its own, indented by two spaces. Cutting
        // there keeps dates out of the expected values.
        if (md.contains(QStringLiteral("\u23F0")))
            md.truncate(md.indexOf(QStringLiteral("  \u23F0")));
        QCOMPARE(md, expected);
        const bool reminderShown = MarkdownExport::markdown(QStringLiteral("app:a"), b).contains(QStringLiteral("\u23F0"));
        // List items start with a dash, headings with a line break, and blank text gives an empty
        // string; so the first character tells whether a reminder belongs there.
        QCOMPARE(reminderShown, expected.startsWith(u'-'));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separators") << "a/b:c" << "a b c";
        QTest::newRow("twelve") << "1/2\\3:4*5?6\"7<8>9|0\n1\r2\t3" << "1 2 3 4 5 6 7 8 9 0 1 2 3";
        // The slash becomes a blank and trimming then leaves nothing, so the fallback name is
        // used.
        QTest::newRow("nothing left") << " / " << "Board";
        QTest::newRow("empty") << "" << "Board";
        QTest::newRow("control") << "a\u0007b" << "a b";
        QTest::newRow("DEL and C1") << "a\u007Fb\u0085c" << "a b c";
        // Trimming comes before the cut: the 81 characters are cut to 80, and the blank that is
        // then last stays.
        QTest::newRow("no second trim") << QString(79, u'x') + " y" << QString(79, u'x') + " ";
        QTest::newRow("100 characters") << QString(100, u'z') << QString(80, u'z');
        QTest::newRow("inner blanks kept") << "  a  b\u00A0" << "a  b";
    }
    void fileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(MarkdownExport::fileName(title), expected);
    }

    void fileNameBytes()
    {
        // 80 emoji are 320 bytes: cut at a character boundary to at most 200.
        const QString name = MarkdownExport::fileName(QString(QStringLiteral("\U0001F600")).repeated(80));
        QVERIFY(name.toUtf8().size() <= 200);
        // At 4 bytes each, 50 emoji fill the 200 bytes exactly.
        QCOMPARE(name, QString(QStringLiteral("\U0001F600")).repeated(50));
        // A family emoji is one character of several code points; it is never split.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // One family takes 18 bytes in UTF-8, three people of 4 and two joiners of 3, so at most
        // 11 families (198 bytes) fit.
        const QString cut = MarkdownExport::fileName(family.repeated(30));
        QVERIFY(cut.toUtf8().size() <= 200);
        QCOMPARE(cut.size() % family.size(), 0);
    }
};

QTEST_APPLESS_MAIN(TestMarkdown)
#include "tst_markdown.moc"
