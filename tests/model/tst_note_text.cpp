/*
 * Tests the text rules of notes: finding marker pairs, recognising list prefixes, toggling forms
 * on whole texts, and the edits made by the wrap, list and line-break commands. Commands return an
 * edit, a replacement plus the selection to set afterwards, and leave the text itself alone. The
 * helpers read a selection written inline, apply the edit and write the result in the same
 * notation, so one string checks both text and caret. Visible text is also compared with the
 * highlighter's ranges, since both must hide the same characters.
 */
#include "model/NoteHighlighter.h"
#include "model/NoteText.h"

#include <QTest>

#include <limits>

using namespace corkle;
using namespace corkle::NoteText;

namespace {

// Texts with a selection written inline: "|" is the caret, "[...]" a selection.
struct Marked
{
    QString text;
    qsizetype start = 0;
    qsizetype length = 0;
};

// Turns the inline notation into plain text and offsets. A "|" is looked for first and gives an
// empty selection; text with neither sign starts at 0. For example "a [word] b" becomes "a word b"
// with start 2 and length 4.
Marked parse(QString s)
{
    Marked m;
    if (const qsizetype bar = s.indexOf(u'|'); bar >= 0) {
        m.start = bar;
        s.remove(bar, 1);
    } else if (const qsizetype open = s.indexOf(u'['); open >= 0) {
        const qsizetype close = s.indexOf(u']');
        m.start = open;
        // The opening bracket itself is not part of the selection, hence the 1 taken off.
        m.length = close - open - 1;
        // The closing bracket goes first, because removing the opening one would shift it by one
        // place.
        s.remove(close, 1);
        s.remove(open, 1);
    }
    m.text = s;
    return m;
}

// The reverse of parse: an empty selection is written as a caret, any other as a pair of brackets.
QString render(const QString &text, qsizetype start, qsizetype length)
{
    QString s = text;
    if (length == 0)
        return s.insert(start, u'|');
    // Inserting from the back keeps start valid for the second insertion.
    s.insert(start + length, u']');
    return s.insert(start, u'[');
}

QString apply(const QString &text, const Edit &e)
{
    QString s = text;
    s.replace(e.start, e.length, e.replacement);
    // The edit's selection refers to the text after the replacement, so it is drawn into the
    // changed string.
    return render(s, e.selStart, e.selLength);
}

// Lists the contents of the spans without their markers, joined by commas. No span gives an empty
// string.
QString spansOf(const QString &text, const QString &marker)
{
    QStringList out;
    for (const Span &s : spans(text, marker))
        out << text.mid(s.contentStart(), s.contentLength());
    return out.join(u',');
}

} // namespace

class TestNoteText : public QObject
{
    Q_OBJECT

private slots:
    void boldSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("contents");
        QTest::newRow("bold") << "**bold**"
                              << "bold";
        QTest::newRow("space after opening") << "** bold**" << "";
        QTest::newRow("star inside") << "**bo*ld**" << "";
        // Two markers with nothing between them are not a span.
        QTest::newRow("four stars") << "****" << "";
        QTest::newRow("split by a line break") << "**a\nb**" << "";
        QTest::newRow("two spans") << "**a** and **b**"
                                   << "a,b";
        // The first possible closing marker ends the span, and the last ** is left without a
        // partner.
        QTest::newRow("shortest first") << "**a**b**"
                                        << "a";
        // White space is refused only right after the opening marker, not before the closing one.
        QTest::newRow("trailing space is content") << "**a **"
                                                   << "a ";
        QTest::newRow("no-break space is white space") << "**\u00a0a**" << "";
        QTest::newRow("bold around highlight") << "**==x==**"
                                               << "==x==";
    }
    void boldSpans()
    {
        QFETCH(QString, text);
        QFETCH(QString, contents);
        QCOMPARE(spansOf(text, kBold), contents);
    }

    void highlightSpansAndDoneLines()
    {
        QCOMPARE(spansOf(QStringLiteral("**==x==**"), kHighlight), QStringLiteral("x"));
        QCOMPARE(spansOf(QStringLiteral("a ==x== b"), kHighlight), QStringLiteral("x"));
        QVERIFY(isDoneLine(u"\t\u2611 done"));
        QVERIFY(isDoneLine(u"  \u2611 done"));
        QVERIFY(isDoneLine(u"\u2611"));
        QVERIFY(!isDoneLine(u"\u2610 open"));
        QVERIFY(!isDoneLine(u"\u2022 item"));
        QVERIFY(!isDoneLine(u"1. item"));
        QVERIFY(!hasMarkers(u"plain * = text"));
        // The finished box counts as a marker even without a pair, because it alone changes how
        // its line is drawn.
        QVERIFY(hasMarkers(u"\u2611"));
    }

    void listKindAndStrip_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stripped");
        // A box is recognised without a space after it, whereas bullets, dashes and numbers need
        // one.
        QTest::newRow("box without space") << "\u2610x" << "chk" << "x";
        QTest::newRow("bullet without space") << "\u2022x" << "" << "\u2022x";
        QTest::newRow("lone dash") << "-" << "" << "-";
        QTest::newRow("number paren") << "12) x" << "num" << "x";
        QTest::newRow("number paren no space") << "12)x" << "" << "12)x";
        QTest::newRow("number no mark") << "12 x" << "" << "12 x";
        // Stripping removes the prefix but keeps the indent in front of it.
        QTest::newRow("indented dash") << "   - x" << "bul" << "   x";
        QTest::newRow("indented number") << "  3. item" << "num" << "  item";
        QTest::newRow("done box") << "\u2611 done" << "chk" << "done";
        QTest::newRow("plain") << "plain" << "" << "plain";
        QTest::newRow("other digits") << "\u0663. x" << "num" << "x";
        // This digit is a surrogate pair, so testing single UTF-16 units would not recognise it as
        // a number.
        QTest::newRow("digits beyond the BMP") << "\U0001D7D8. x" << "num" << "x";
    }
    void listKindAndStrip()
    {
        QFETCH(QString, line);
        QFETCH(QString, kind);
        QFETCH(QString, stripped);
        QCOMPARE(listKind(line), kind);
        QCOMPARE(stripList(line), stripped);
    }

    void textForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // Each line is wrapped by itself because a span can't cross a break. Indents stay outside
        // the markers, as white space after an opening marker would undo the span, and empty lines
        // are left alone.
        QTest::newRow("wrap lines") << "  a\n\nb" << "**" << "  **a**\n\n**b**";
        // The markers go behind the prefix, so the line is still recognised as a to-do.
        QTest::newRow("wrap behind box") << "\u2610 task" << "**" << "\u2610 **task**";
        QTest::newRow("empty to-do") << "\u2610 " << "**" << "\u2610 ";
        QTest::newRow("unwrap") << "**a**\n**b**" << "**" << "a\nb";
        QTest::newRow("wrap all blank") << " \n\t" << "==" << " \n\t";
        QTest::newRow("bullets") << "a\n\nb" << "bul" << "\u2022 a\n\n\u2022 b";
        QTest::newRow("bullets off") << "\u2022 a\n\n\u2022 b" << "bul" << "a\n\nb";
        // Choosing another kind replaces existing prefixes instead of adding to them, and dashes
        // and bullets both count as list lines.
        QTest::newRow("mixed to numbers") << "\u2022 a\n- b\nc" << "num" << "1. a\n2. b\n3. c";
        // Numbers follow the lines that have content, so b gets 2 although it stands on the third
        // line.
        QTest::newRow("blank lines not counted") << "a\n\nb" << "num" << "1. a\n\n2. b";
        QTest::newRow("list all blank") << "  \n" << "num" << "  \n";
        // The box goes before the indent, which stays behind it as content: box, its space, then
        // two spaces and b. Taking the box off therefore restores the line exactly.
        QTest::newRow("boxes") << "a\n  b" << "chk-lines" << "\u2610 a\n\u2610   b";
        QTest::newRow("boxes off") << "\u2610 a\n\u2610   b" << "chk-lines" << "a\n  b";
        // The empty last line has no box yet, so the toggle adds one there and leaves the first
        // line's box in place.
        QTest::newRow("box on blank line only") << "\u2610 a\n" << "chk-lines" << "\u2610 a\n\u2610 ";
    }
    void textForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, op);
        QFETCH(QString, expected);
        // The op column also selects the function: "chk-lines" is tested by name, a two-character
        // op is a marker, and "bul" or "num" is a list kind.
        if (op == QLatin1String("chk-lines"))
            QCOMPARE(toggledChecklist(text), expected);
        else if (op.size() == 2)
            QCOMPARE(toggledWrap(text, op), expected);
        else
            QCOMPARE(toggledList(text, op), expected);
    }

    // What plain-text places show: the markers the note hides, and nothing else, left out.
    void visibleText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "post the letter" << "post the letter";
        QTest::newRow("nested") << "post **==letter==**" << "post letter";
        QTest::newRow("two lines") << "**a** b\n==c== **d**" << "a b\nc d";
        QTest::newRow("list prefixes stay") << "\u2022 **milk**\n- bread\n1. eggs\n\u2611 ==done==" << "\u2022 milk\n- bread\n1. eggs\n\u2611 done";
        QTest::newRow("unpaired") << "2 ** 3 and a==b" << "2 ** 3 and a==b";
        QTest::newRow("not across lines") << "**a\nb**" << "**a\nb**";
        QTest::newRow("space after marker") << "** a**" << "** a**";
        // U+2028 separates lines just as "\n" does and is itself kept.
        QTest::newRow("line separator") << "**a**\u2028**b**" << "a\u2028b";
        QTest::newRow("empty") << "" << "";
        // From kPlainFrom units on the note is drawn unstyled with its markers in view, so
        // plain-text places must show them too.
        QTest::newRow("too long for styling") << (QStringLiteral("**a** ") + QString(kPlainFrom, u'x'))
                                              << (QStringLiteral("**a** ") + QString(kPlainFrom, u'x'));
    }
    void visibleText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(NoteText::visibleText(text), shown);
        // The same characters the painted note hides.
        QString painted = text;
        const auto formats = NoteHighlighter::layoutFormats(text, Qt::black);
        // Ranges are removed from the last to the first, so the offsets of those still to come
        // stay correct.
        for (auto it = formats.crbegin(); it != formats.crend(); ++it)
            if (it->format.intProperty(QTextFormat::FontPixelSize) == NoteHighlighter::kMarkerPixelSize)
                painted.remove(it->start, it->length);
        QCOMPARE(painted, shown);
    }

    void wrapCommand_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("wrap") << "a [word] b"
                              << "a **[word]** b";
        // Markers just outside the selection are enough to unwrap, which makes the command undo
        // itself when it is given twice.
        QTest::newRow("unwrap") << "a **[word]** b"
                                << "a [word] b";
        // The caret lands between the new markers, so typing continues inside the span.
        QTest::newRow("empty selection") << "a |b"
                                         << "a **|**b";
        // Only markers around the selection are looked at. Selected ones count as content, and a
        // second pair is added.
        QTest::newRow("markers selected") << "[**word**]"
                                          << "**[**word**]**";
        // Trailing breaks stay outside, since a span holding a break would not be recognised.
        QTest::newRow("line breaks outside") << "[word\n\n]"
                                             << "**[word]**\n\n";
    }
    void wrapCommand()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const Marked m = parse(before);
        QCOMPARE(apply(m.text, wrapEdit(m.text, m.start, m.length, kBold)), after);
    }

    void listCommand_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("after");
        QTest::newRow("bullet on empty line") << "a\n|" << "bul" << "a\n\u2022 |";
        // A line of nothing but spaces is replaced as a whole; the spaces on both sides of the
        // caret go.
        QTest::newRow("bullet on blank line") << "  |  " << "bul" << "\u2022 |";
        QTest::newRow("number on empty line") << "|" << "num" << "1. |";
        QTest::newRow("bullets over lines") << "[a\n\nb]\nc" << "bul" << "\u2022 a\n\n\u2022 b|\nc";
        // The selection ends right after a break, at the start of the next line, and that line is
        // not changed. The caret goes to the end of the last changed line.
        QTest::newRow("numbers with break") << "[a\nb\n]c" << "num" << "1. a\n2. b|\nc";
        QTest::newRow("boxes") << "[a\n  b]" << "chk" << "\u2610 a\n\u2610   b|";
        QTest::newRow("boxes off, break kept") << "[\u2610 a\n]" << "chk" << "a|\n";
        // The empty line lies inside the selection and gets the missing box, while the break that
        // ends the selection is kept.
        QTest::newRow("box on the empty line below") << "[\u2610 a\n\n]" << "chk" << "\u2610 a\n\u2610 |\n";
    }
    void listCommand()
    {
        QFETCH(QString, before);
        QFETCH(QString, kind);
        QFETCH(QString, after);
        const Marked m = parse(before);
        QCOMPARE(apply(m.text, listEdit(m.text, m.start, m.length, kind)), after);
    }

    void continuation_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after"); // empty: an ordinary line break
        QTest::newRow("bullet") << "\u2022 milk|" << "\u2022 milk\n\u2022 |";
        QTest::newRow("dash becomes bullet") << "- milk|" << "- milk\n\u2022 |";
        QTest::newRow("text moves along") << "\u2022 mi|lk" << "\u2022 mi\n\u2022 |lk";
        // The number is computed rather than copied, so 9 is followed by 10 and the prefix grows
        // by one character.
        QTest::newRow("next number") << "9. x|" << "9. x\n10. |";
        // New prefixes are written in one form, with a full stop, just as a dash is continued by a
        // bullet.
        QTest::newRow("paren number") << "3) item|" << "3) item\n4. |";
        QTest::newRow("indented number") << "a\n  1. x|" << "a\n  1. x\n  2. |";
        // A line break on an item without content ends the list: the prefix is removed and no new
        // line is added.
        QTest::newRow("empty bullet ends") << "\u2022 |" << "|";
        QTest::newRow("empty indented dash") << "  - |" << "  |";
        QTest::newRow("done continues open") << "\u2611 paid|" << "\u2611 paid\n\u2610 |";
        // An empty to-do loses its indent along with the box, unlike the empty dash above, which
        // keeps its two spaces.
        QTest::newRow("empty to-do cleared") << "a\n  \u2610 |" << "a\n|";
        // With the caret inside or before the prefix there is no item text to its left, so the
        // list is not continued.
        QTest::newRow("before the bullet space") << "\u2022| x" << "";
        QTest::newRow("before the box") << "|\u2610 x" << "";
        QTest::newRow("plain line") << "milk|" << "";
        // This is 2^63 - 1, the largest signed 64-bit value. Adding 1 would overflow, so the new
        // line gets no number.
        QTest::newRow("largest number") << "9223372036854775807. x|" << "9223372036854775807. x\n|";
        // A number too large to read counts as 0, so the next item is 0 + 1 = 1.
        QTest::newRow("beyond 64 bits") << "99999999999999999999. x|" << "99999999999999999999. x\n1. |";
        QTest::newRow("other digits count as 0") << "\u0663. x|" << "\u0663. x\n1. |";
    }
    void continuation()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const Marked m = parse(before);
        const auto edit = NoteText::continuation(m.text, m.start);
        // No edit turns into an empty string. It can't be confused with a real result, because
        // render puts in at least a caret.
        QCOMPARE(edit ? apply(m.text, *edit) : QString(), after);
    }
};

QTEST_APPLESS_MAIN(TestNoteText)
#include "tst_note_text.moc"
