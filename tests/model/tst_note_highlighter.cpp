/*
 * Verifies how note text is styled: bold and highlighted spans, hidden markers, and struck, dimmed
 * lines for finished tasks. The static functions are checked first, one line at a time and then
 * over a whole text, with ranges turned into short strings for comparison. Later tests attach a
 * highlighter to a QTextDocument and read the formats back from the block layouts. Texts of 30,000
 * units or more go unstyled, and the last test follows edits back and forth across that limit.
 */
#include "model/NoteHighlighter.h"

#include <QGuiApplication>
#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace corkle;

namespace {

const QColor kInk(0x1E, 0x2A, 0x27);

// "start+length:flags" per range; flags b bold, m hidden marker, y highlight, s struck, d dimmed.
QString describe(const QList<QTextLayout::FormatRange> &ranges)
{
    QStringList out;
    for (const auto &r : ranges) {
        QString flags;
        if (r.format.fontWeight() == QFont::Bold)
            flags += u'b';
        // Both signs are required: the tiny font takes away the marker's width and the zero alpha
        // its ink.
        if (r.format.intProperty(QTextFormat::FontPixelSize) == NoteHighlighter::kMarkerPixelSize
            && r.format.foreground().color().alpha() == 0)
            flags += u'm';
        if (r.format.background().color() == NoteHighlighter::highlightColor())
            flags += u'y';
        if (r.format.fontStrikeOut())
            flags += u's';
        // Dimmed text is the ink colour at about 0.28 opacity. rgb() leaves alpha out, so hue and
        // opacity are tested apart, and a fully transparent marker never gets the d flag.
        const QColor fg = r.format.foreground().color();
        if (r.format.hasProperty(QTextFormat::ForegroundBrush) && fg.alpha() > 0 && qAbs(fg.alphaF() - 0.28) < 0.01
            && fg.rgb() == kInk.rgb())
            flags += u'd';
        out << QStringLiteral("%1+%2:%3").arg(r.start).arg(r.length).arg(flags);
    }
    return out.join(u' ');
}

} // namespace

class TestNoteHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void lineFormats_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("formats");
        QTest::newRow("bold") << "**bold**"
                              << "0+2:m 2+4:b 6+2:m";
        QTest::newRow("highlight") << "a ==x== b"
                                   << "2+2:m 4+1:y 5+2:m";
        // Ranges don't overlap; each one combines the styles that apply to it. Bold covers 2 to 6,
        // so the inner == pairs are both bold and hidden, and x at 4 is bold and highlighted.
        QTest::newRow("bold and highlighted") << "**==x==**"
                                              << "0+2:m 2+2:bm 4+1:by 5+2:bm 7+2:m";
        QTest::newRow("no span") << "** bold**"
                                 << "";
        // The strike starts at the line start, indent included: tab, box, space and four letters
        // make 7.
        QTest::newRow("tab-indented done") << "\t\u2611 done"
                                           << "0+7:sd";
        QTest::newRow("lone done box") << "\u2611"
                                       << "0+1:sd";
        // Markers on a finished line take the strike but not the dimming, whose visible ink would
        // make them show again.
        QTest::newRow("done line keeps markers clear") << "\u2611 **a**"
                                                       << "0+2:sd 2+2:ms 4+1:bsd 5+2:ms";
        QTest::newRow("open box") << "\u2610 open"
                                  << "";
        QTest::newRow("bullet") << "\u2022 item"
                                << "";
        QTest::newRow("number") << "1. item"
                                << "";
    }
    void lineFormats()
    {
        QFETCH(QString, line);
        QFETCH(QString, formats);
        QCOMPARE(describe(NoteHighlighter::lineFormats(line, kInk)), formats);
    }

    void layoutFormatsCountFromTheTextStart()
    {
        const QString text = QStringLiteral("plain\n**b**") + QChar(QChar::LineSeparator) + QStringLiteral("\u2611");
        QCOMPARE(describe(NoteHighlighter::layoutFormats(text, kInk)), QStringLiteral("6+2:m 8+1:b 9+2:m 12+1:sd"));
        QVERIFY(NoteHighlighter::layoutFormats(QString(30000, u'x') + QStringLiteral("**b**"), kInk).isEmpty());
    }

    void documentStyling()
    {
        QTextDocument doc;
        doc.documentLayout(); // a document without a layout reports no changes
        NoteHighlighter highlighter(&doc, kInk);
        doc.setPlainText(QStringLiteral("plain line\n\u2611 done"));
        // Styling may arrive through the event loop, so the check retries for a while instead of
        // reading once.
        QTRY_COMPARE(highlighter.styledBlocks(), 1); // the plain line costs nothing
        QTextBlock done = doc.lastBlock();
        QCOMPARE(describe(done.layout()->formats()), QStringLiteral("0+6:sd"));
        // The stored text is untouched by styling.
        QCOMPARE(doc.toPlainText(), QStringLiteral("plain line\n\u2611 done"));
        // Removing the box drops the strike.
        QTextCursor c(done);
        // The cursor stands at the block's start, so this deletes the box and leaves " done" as an
        // ordinary line.
        c.deleteChar();
        QVERIFY(doc.lastBlock().layout()->formats().isEmpty());
        // From 30,000 units on the note shows plain.
        QTextCursor end(&doc);
        end.movePosition(QTextCursor::End);
        // The bold span would be styled in a short note, so an empty format list here can only
        // come from the length.
        end.insertText(QStringLiteral("\n**b**") + QString(30000, u'x'));
        QTRY_VERIFY(doc.lastBlock().layout()->formats().isEmpty());
    }

    // At the length limit a key costs its own line: the other lines keep their formats (and
    // so their layout) when the text grows past it, the changed line shows plain until the
    // text is short enough again. A text that was too long from the start is styled in full
    // once it is short enough.
    void editsAtTheLengthLimit()
    {
        QTextDocument doc;
        doc.documentLayout();
        NoteHighlighter highlighter(&doc, kInk);
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("\u2611 **bold** and ==marked== %1").arg(i);
        QString text = lines.join(u'\n');
        // The 300 lines take 8,889 units with their breaks, so 21,110 x's are added, all on the
        // last line.
        text += QString(NoteHighlighter::kPlainFrom - 1 - text.size(), u'x'); // 29,999 units
        const auto formatsOf = [&](int line) { return describe(doc.findBlockByNumber(line).layout()->formats()); };
        const auto styled = [&](int line) {
            // Gives the formats the line should have, worked out afresh from its present text, to
            // compare with what the layout holds.
            return describe(NoteHighlighter::lineFormats(doc.findBlockByNumber(line).text(), kInk));
        };
        doc.setPlainText(text);
        // Without this, two empty strings would also compare equal below and prove nothing.
        QVERIFY(!styled(10).isEmpty());
        QCOMPARE(formatsOf(10), styled(10));

        QTextCursor c(doc.findBlockByNumber(150));
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(QStringLiteral("y")); // 30,000 units
        // Lets any postponed restyling run first, so that the lines below are seen in their final
        // state.
        QCoreApplication::processEvents();
        QCOMPARE(formatsOf(150), QString());
        for (int line : {0, 10, 149, 151, 299})
            QCOMPARE(formatsOf(line), styled(line));

        const int before = highlighter.styledBlocks();
        c.deletePreviousChar(); // 29,999 again
        // No events are processed before this check: the edited line must get its formats back at
        // once.
        QCOMPARE(formatsOf(150), styled(150));
        QCoreApplication::processEvents();
        // The counter is compared with its earlier value because it keeps rising over the
        // highlighter's life.
        QVERIFY2(highlighter.styledBlocks() - before <= 2, "the changed line and its neighbour, not the note");

        // Here the text is at 30,000 units when it is set, so no line has formats to keep.
        doc.setPlainText(text + QStringLiteral("y"));
        QCOMPARE(formatsOf(10), QString());
        QTextCursor end(&doc);
        end.movePosition(QTextCursor::End);
        end.deletePreviousChar();
        // One deletion now has to bring back the whole note, which may happen later through the
        // event loop.
        QTRY_COMPARE(formatsOf(10), styled(10));
        for (int line : {0, 150, 298})
            QCOMPARE(formatsOf(line), styled(line));
    }
};

QTEST_MAIN(TestNoteHighlighter)
#include "tst_note_highlighter.moc"
