/*
 * Checks the text editor of a note inside a graphics scene, from the plain growth sum to typing,
 * outside changes, wheel events, caret painting and focus. Canvas plays the owner of the note: it
 * keeps the string and the editing id and gives the editor callbacks that read and change them.
 * Text goes in through refresh(), which copies bound into the inputs and calls update(); it comes
 * back through writeText, and height requests through onGrow, both recorded in lists. A test that
 * changes bound has to call refresh() before the editor can take it over. Focus changes and growth
 * may arrive from the event loop, so those tests wait or poll.
 */
#include "model/TextMeasure.h"
#include "text/NoteEditor.h"
#include "text/RichNotes.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

using namespace corkle;

namespace {

// One note editor on a canvas, bound to a string and an editing id.
struct Canvas
{
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    // The scene owns this item once addItem() has run, so Canvas never deletes it.
    QGraphicsRectItem *host = new QGraphicsRectItem(0, 0, 200, 150);
    // Declared after the scene so that it is destroyed first, while the host item still exists.
    NoteTextView note{host};
    QString bound;
    QStringList writes;
    QUuid editingId;
    QList<double> grows;
    NoteTextView::Inputs in;

    explicit Canvas(const QString &text)
    {
        scene.addItem(host);
        scene.setSceneRect(0, 0, 400, 300);
        view.resize(420, 320);
        view.show();
        bound = text;
        in = {text, QUuid::createUuid(), TextMeasure::font(FontChoice::Clean, 16), QColor(0x1E, 0x2A, 0x27), Qt::AlignLeft};
        // Records the write and also stores it, as a real owner would, so a later refresh() hands
        // the editor its own text and not a stale one.
        note.writeText = [this](const QString &t) {
            writes << t;
            bound = t;
        };
        note.editing = [this] { return editingId; };
        note.setEditing = [this](const QUuid &id) { editingId = id; };
        note.onGrow = [this](double d) { grows << d; };
        // Set before the first update, so that the note is already the one being edited when the
        // editor is asked for.
        editingId = in.id;
        refresh();
    }
    // The content area is 200 by 130, below a strip of 20 at the top of the host. The growth test
    // counts on that 130.
    void refresh(bool live = true)
    {
        in.text = bound;
        note.update(in, QRectF(0, 20, 200, 130), live);
    }
    CorkleTextView *tv() const { return note.textView(); }
};

} // namespace

class TestNoteEditor : public QObject
{
    Q_OBJECT

private slots:
    void growth_data()
    {
        QTest::addColumn<double>("used");
        QTest::addColumn<double>("content");
        QTest::addColumn<double>("grow");
        // The text needs used + 12.
        QTest::newRow("fits") << 50.0 << 100.0 << 0.0;
        // 89 + 12 = 101 is one point more than 100, which is still tolerated. The next row needs
        // 101.5 and asks for the whole 1.5, not just the part beyond the tolerance.
        QTest::newRow("1 point over") << 89.0 << 100.0 << 0.0;
        QTest::newRow("1.5 points over") << 89.5 << 100.0 << 1.5;
        // 100 + 12 is far more than 4, yet nothing is asked for: a content area this small does
        // not count as a real layout, and neither does one of 0.
        QTest::newRow("content of 4") << 100.0 << 4.0 << 0.0;
        QTest::newRow("no content") << 100.0 << 0.0 << 0.0;
    }
    void growth()
    {
        QFETCH(double, used);
        QFETCH(double, content);
        QFETCH(double, grow);
        QCOMPARE(NoteTextView::growthFor(used, content), grow);
    }

    void textSurvivesUntilTheUserEdits()
    {
        // Mixes both carriage return forms with a no-break space, a line separator and an emoji
        // outside the 16-bit range, the characters a round trip through a text document could
        // change.
        const QString stored = QStringLiteral("a\r\nb\u00a0c\u2028d \U0001F600\re");
        Canvas c(stored);
        QVERIFY(c.note.isLive());
        QCOMPARE(c.tv()->text(), NoteTextView::documentForm(stored));
        // Styling, updates and the focus turn write nothing back.
        c.refresh();
        c.in.color = Qt::red;
        c.refresh();
        // Gives delayed work, such as the focus turn, time to run before the check that nothing
        // was written.
        QTest::qWait(200);
        QVERIFY(c.writes.isEmpty());
        QCOMPARE(c.bound, stored);
        // Typing writes once per change.
        c.tv()->setFocus();
        c.tv()->moveCursor(QTextCursor::End);
        QTest::keyClicks(c.tv(), QStringLiteral("xy"));
        QCOMPARE(c.writes.size(), 2);
        // The first real edit writes the document's form: "\r\n" and the lone "\r" have become
        // "\n", while the no-break space and the line separator are kept.
        QCOMPARE(c.bound, QStringLiteral("a\nb\u00a0c\u2028d \U0001F600\nexy"));
    }

    void outsideChangeKeepsCaret_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("expected");
        QTest::newRow("kept") << "abcd" << 2 << "abcdef" << 2;
        // Position 5 lies past the end of "ab", so the caret is clamped to its length, 2.
        QTest::newRow("shorter text") << "abcdef" << 5 << "ab" << 2;
        // Positions count UTF-16 units: a is unit 0 and the emoji units 1 and 2. Position 2 would
        // split the pair, so the caret steps back to 1.
        QTest::newRow("inside an emoji") << "abcd" << 2 << "a\U0001F600d" << 1;
        // Here e is unit 1 and its accent unit 2, so position 2 falls between a letter and its
        // mark and also moves back to 1.
        QTest::newRow("inside a combined letter") << "abcd" << 2 << "ae\u0301d" << 1;
    }
    void outsideChangeKeepsCaret()
    {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, after);
        QFETCH(int, expected);
        Canvas c(before);
        QTextCursor cur = c.tv()->textCursor();
        cur.setPosition(caret);
        c.tv()->setTextCursor(cur);
        c.bound = after;
        c.refresh();
        QCOMPARE(c.tv()->text(), after);
        QCOMPARE(c.tv()->textCursor().position(), expected);
        // Taking over an outside text must not be reported as an edit, or the two sides would
        // answer each other.
        QVERIFY(c.writes.isEmpty());
    }

    void noReplacementDuringComposition()
    {
        Canvas c(QStringLiteral("ab"));
        c.tv()->setFocus();
        // The preedit text "ka" is shown while composing but is not part of the document, which is
        // why text() stays "ab" below.
        QInputMethodEvent compose(QStringLiteral("ka"), {});
        QApplication::sendEvent(c.tv(), &compose);
        QVERIFY(c.tv()->composing());
        // Replacing the document now would break off the composition, so update() has to leave the
        // text alone until the commit.
        c.bound = QStringLiteral("outside");
        c.refresh();
        QCOMPARE(c.tv()->text(), QStringLiteral("ab"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u304b"));
        QApplication::sendEvent(c.tv(), &commit);
        QVERIFY(!c.tv()->composing());
        // Set again because writeText assigns bound whenever the editor writes, and the commit is
        // an edit.
        c.bound = QStringLiteral("outside");
        c.refresh();
        QCOMPARE(c.tv()->text(), QStringLiteral("outside"));
    }

    void growsWhenTextNeedsRoom()
    {
        Canvas c(QStringLiteral("one"));
        QTest::qWait(200);
        QVERIFY(c.grows.isEmpty());
        c.bound = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
        c.refresh();
        QTRY_VERIFY(!c.grows.isEmpty());
        const double used = TextMeasure::usedHeight(c.bound, FontChoice::Clean, 16, 190);
        // The same sum as growthFor(): text height plus 12, less the 130 that refresh() gives.
        // With a used height of 200 this would be 82.
        QCOMPARE(c.grows.last(), used + 12 - 130);
    }

    void sidewaysWheelGoesToTheBoard()
    {
        // 200 line breaks make the text much taller than the 130 available, so there is something
        // to scroll.
        Canvas c(QString(200, u'\n'));
        // Returns whether the editor kept the event. One left unaccepted can travel on to whatever
        // lies behind the note.
        const auto wheel = [&](QPoint angle) {
            QWheelEvent e(QPointF(20, 20), c.tv()->viewport()->mapToGlobal(QPointF(20, 20)), {}, angle, Qt::NoButton,
                          {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(c.tv()->viewport(), &e);
            return e.isAccepted();
        };
        // The larger component decides: 120 sideways against 30 down is passed on, and the reverse
        // is kept.
        QVERIFY(!wheel(QPoint(-120, 30)));
        QVERIFY(wheel(QPoint(30, -120)));
        QVERIFY(c.tv()->verticalScrollBar()->value() > 0); // the note's text scrolled
    }

    // The caret is as tall as its line, also where it stands right after hidden markers.
    void caretHeight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::newRow("plain") << "post x" << 6;
        QTest::newRow("after bold at the end") << "post **x**" << 10;
        QTest::newRow("after highlight at the end") << "post ==x==" << 10;
        QTest::newRow("between two spans") << "**x**==y==" << 5;
        // Both closing markers end at position 9: two units of **, two of ==, the x, then two and
        // two again.
        QTest::newRow("nested") << "**==x==** z" << 9;
    }
    // Checks the caret twice, by the rectangle the editor reports and by the pixels it paints, as
    // either could be short without the other. With a line height of 20 the rectangle needs 18 and
    // the painted column 16.
    void caretHeight()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        Canvas c(text);
        QVERIFY(QTest::qWaitForWindowActive(&c.view));
        QTRY_VERIFY(c.tv()->holdsKeyboard());
        QTextCursor cur = c.tv()->textCursor();
        cur.setPosition(caret);
        c.tv()->setTextCursor(cur);
        const QRect at = c.tv()->cursorRect();
        const int line = QFontMetrics(c.in.font).height();
        QVERIFY2(at.height() >= line * 0.9, qPrintable(QString::number(at.height())));
        const QImage shot = c.tv()->viewport()->grab().toImage();
        int inked = 0;
        // Walks down the caret's left column and counts nearly opaque pixels. QRect::bottom() is
        // the last row inside the rectangle, hence the <=.
        for (int y = at.top(); y <= at.bottom(); ++y)
            inked += qAlpha(shot.pixel(at.left(), y)) > 200;
        QVERIFY2(inked >= line * 0.8, qPrintable(QStringLiteral("%1 of %2").arg(inked).arg(line)));
    }

    void focusRules()
    {
        Canvas c(QStringLiteral("text"));
        QVERIFY(QTest::qWaitForWindowActive(&c.view));
        // The focus turn gives the wanted note the keyboard.
        QTRY_VERIFY(c.tv()->holdsKeyboard());
        QTest::qWait(20); // the focus report
        QCOMPARE(c.editingId, c.in.id);
        QCOMPARE(RichNotes::shared().lastTextView.data(), c.tv());
        // Leaving the note clears the id only while it still names the note.
        const QUuid other = QUuid::createUuid();
        // Stands for another note that took over editing before this one lost the focus; clearing
        // the id now would end that other edit.
        c.editingId = other;
        c.scene.setFocusItem(nullptr);
        QTest::qWait(20);
        QCOMPARE(c.editingId, other);
        c.editingId = c.in.id;
        c.tv()->setFocus();
        QTRY_VERIFY(c.tv()->holdsKeyboard());
        QTest::qWait(20);
        c.scene.setFocusItem(nullptr);
        QTRY_VERIFY(c.editingId.isNull());
        // Not live: the editor goes.
        c.refresh(false);
        QVERIFY(!c.note.isLive());
        QCOMPARE(c.note.textView(), nullptr);
    }
};

QTEST_MAIN(TestNoteEditor)
#include "tst_noteeditor.moc"
