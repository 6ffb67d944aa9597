// Editing a note in place on the canvas: the live editor comes and goes with BoardUI.editing,
// the caret lands at the clicked character, keys and clicks edit the item's text, and painted
// and live notes lay out alike and grow alike.

#include "canvas/BoardCanvas.h"
#include "canvas/TextBlock.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/NoteHighlighter.h"
#include "model/TextMeasure.h"
#include "text/NoteEditor.h"
#include "text/RichNotes.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace corkle;
using namespace corkle::canvas;

namespace {

// Runs a real canvas in an active window and edits notes through it with mouse and key events. The
// tests put items into the shared state, start editing by a double click or through the board UI,
// and wait for the live editor to appear before using it. They then read results back from the
// item's text and height, so the whole way from event to stored item is covered. Layout tests
// compare line breaks and heights of the painted text, the live editor and the plain measurement,
// which have to agree or a note would shift when editing starts.
BoardItem note(double x, double y, double w, double h, const QString &text)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.text = text;
    item.color = QStringLiteral("F5C84C");
    return item;
}

// The members are built in the order written and destroyed in reverse: the home is in place before
// the store, the state is built from the store, and the canvas from the state and the UI.
// Reordering them breaks this.
struct Fixture
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    BoardCanvas canvas{state, ui};
    // Counts triggers of both window actions; it stays 0 as long as the editor takes the keys for
    // itself.
    int windowAction = 0;

    Fixture()
    {
        // As the board panel: a window that stays on top, with window actions on Ctrl+B and Ctrl+Z.
        canvas.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::CTRL | Qt::Key_Z)}) {
            auto *action = new QAction(&canvas);
            action->setShortcut(keys);
            QObject::connect(action, &QAction::triggered, [this] { ++windowAction; });
            canvas.addAction(action);
        }
        canvas.resize(800, 600);
        canvas.show();
        canvas.activateWindow();
        // Focus and shortcuts depend on an active window, and activation arrives through the event
        // loop, so it is awaited here.
        QVERIFY(QTest::qWaitForWindowActive(&canvas));
    }
    void setItems(const QList<BoardItem> &items)
    {
        state.updateBoard([&](Board &b) { b.items = items; });
    }
    QPoint at(QPointF board) { return canvas.mapFromScene(board); }
    QWidget *vp() { return canvas.viewport(); }
    const BoardItem &item(int i = 0) { return state.board().items[i]; }
    // Gives null when the note has no live editor; tests wait for a non-null result before using
    // it.
    QTextEdit *editor(const QUuid &id) { return RichNotes::shared().textView(id); }
    // The board point of a character of a one-line note text at the item's origin.
    QPointF charPoint(const BoardItem &n, int index)
    {
        const QFontMetricsF fm(TextMeasure::font(n.fontChoice(), n.fontSize()));
        // Measures the text before the character and goes one point further, just inside the
        // character's left edge, so the nearest caret position is the index itself. For index 6 in
        // "hello world" that is the text "hello " and the start of the "w".
        return QPointF(n.x + 6 + TextMeasure::kLinePadding + fm.horizontalAdvance(n.text.left(index)) + 1,
                       n.y + 20 + TextMeasure::kInsetY + fm.height() / 2);
    }
};

// The starts of the lines a layout made, in offsets of the whole text.
QList<int> lineStarts(QTextLayout &layout)
{
    QList<int> out;
    for (int i = 0; i < layout.lineCount(); ++i)
        out << layout.lineAt(i).textStart();
    return out;
}

// Line starts within a block count from that block, so the block's position is added. This makes
// the offsets comparable with the single layout above, where a line separator takes one character
// just as a block end does here.
QList<int> lineStarts(QTextDocument *doc)
{
    QList<int> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            out << b.position() + b.layout()->lineAt(i).textStart();
    return out;
}

// Typing through the window, as the keyboard does.
void typeInto(QWindow *window, const QString &text)
{
    // Characters go through Latin-1, so text outside it, such as the bullet or the boxes, cannot
    // be typed this way.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

class TestNoteEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A fixed font, set before anything is measured, keeps widths and line breaks from
        // depending on the desktop's settings.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        RichNotes::shared().install();
    }

    void doubleClickEditsAtTheClickedCharacter()
    {
        Fixture f;
        f.setItems({note(100, 100, 220, 160, QStringLiteral("hello world"))});
        const QUuid id = f.item().id;
        const QPoint click = f.at(f.charPoint(f.item(), 6));
        // The real pointer goes to the same place, so the cursor position and the event's position
        // agree.
        QCursor::setPos(f.vp()->mapToGlobal(click));
        QTest::mouseDClick(f.vp(), Qt::LeftButton, {}, click);
        QCOMPARE(f.ui.editing(), id);
        // Editing is set at once by the double click, but focus may need turns of the event loop,
        // hence the retry.
        QTRY_VERIFY(f.editor(id) && f.editor(id)->hasFocus());
        QCOMPARE(f.editor(id)->textCursor().position(), 6);
        typeInto(f.canvas.windowHandle(), QStringLiteral("X"));
        // The insertion point proves the caret position a second time, now in the stored text.
        QCOMPARE(f.item().text, QStringLiteral("hello Xworld"));
        // Editing ends: the editor goes and the note paints again.
        f.ui.setEditing(QUuid());
        QCOMPARE(f.editor(id), nullptr);
        QCOMPARE(f.canvas.scene()->focusItem(), nullptr);
    }

    void keysAndClicksEditTheItem()
    {
        Fixture f;
        f.setItems({note(100, 100, 260, 200, QStringLiteral("a word b"))});
        const QUuid id = f.item().id;
        f.ui.setEditing(id);
        QTRY_VERIFY(f.editor(id) && f.editor(id)->hasFocus());
        QTextEdit *tv = f.editor(id);
        QTextCursor c = tv->textCursor();
        c.setPosition(2);
        // Selects positions 2 to 6, the word "word".
        c.setPosition(6, QTextCursor::KeepAnchor);
        tv->setTextCursor(c);
        // Ctrl+B bolds the word; the window's Ctrl+B action does not run.
        QTest::keyClick(f.canvas.windowHandle(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(f.item().text, QStringLiteral("a **word** b"));
        QCOMPARE(f.windowAction, 0);
        // The text undo takes it back.
        QTest::keyClick(f.canvas.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.item().text, QStringLiteral("a word b"));
        QCOMPARE(f.windowAction, 0);
        // Return continues a list.
        tv->moveCursor(QTextCursor::End);
        QTest::keyClick(f.canvas.windowHandle(), Qt::Key_Return);
        typeInto(f.canvas.windowHandle(), QStringLiteral("- milk"));
        QTest::keyClick(f.canvas.windowHandle(), Qt::Key_Return);
        QCOMPARE(f.item().text, QStringLiteral("a word b\n- milk\n\u2022 "));
        // A click on a box flips it.
        QTest::keyClick(f.canvas.windowHandle(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.item().text, QStringLiteral("a word b\n- milk\n\u2610 \u2022 "));
        QTextCursor box(tv->document());
        // The item's text and the document share their offsets, a line break counting as one
        // character in both: 9 for the first line and 7 for the second put the box at 16.
        box.setPosition(int(f.item().text.indexOf(QChar(0x2610))));
        // The caret rectangle is a thin strip at the left of the box, so three points to the right
        // land on the box itself.
        const QPoint inEditor = tv->cursorRect(box).center() + QPoint(3, 0);
        const QPoint global = tv->viewport()->mapToGlobal(inEditor);
        // The click goes to the canvas's viewport, not straight to the editor, so it takes the
        // same way as a user's click.
        QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.vp()->mapFromGlobal(global));
        QCOMPARE(f.item().text, QStringLiteral("a word b\n- milk\n\u2611 \u2022 "));
        // Flipping the box must not end the editing.
        QCOMPARE(f.ui.editing(), id);
    }

    void clickOutsideTheVisibleAreaMissesTheNote()
    {
        Fixture f;
        // The note reaches past the right edge of the canvas.
        f.setItems({note(700, 100, 300, 200, QStringLiteral("far text"))});
        const QUuid id = f.item().id;
        f.ui.setEditing(id);
        QTRY_VERIFY(f.editor(id));
        QTextEdit *tv = f.editor(id);
        // Puts the caret at a known place, so that a press which got through would show as a
        // changed position.
        tv->moveCursor(QTextCursor::Start);
        // A point 20 past the viewport's right edge, yet inside the note, which spans 700 to 1000
        // on a canvas 800 wide.
        const QPoint outside = f.vp()->mapToGlobal(QPoint(f.vp()->width() + 20, f.at(QPointF(0, 130)).y()));
        QMouseEvent press(QEvent::MouseButtonPress, tv->viewport()->mapFromGlobal(outside), outside, Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(tv->viewport(), &press);
        // A mouse event starts out accepted, so this holds only if the editor explicitly refused
        // it.
        QVERIFY(!press.isAccepted());
        QCOMPARE(tv->textCursor().position(), 0);
    }

    void paintedAndLiveLayOutAlike_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("script") << "script";
        QTest::newRow("clean") << "clean";
        QTest::newRow("classic") << "classic";
    }
    void paintedAndLiveLayOutAlike()
    {
        QFETCH(QString, choice);
        Fixture f;
        const QString text = QStringLiteral(
            "**Shopping** list for the ==weekend== trip, with words enough to wrap\n"
            "\u2611 done thing that is long enough to wrap over\n\u2610 open\n\n\u2022 **a** and **b** end");
        BoardItem n = note(50, 50, 210, 300, text);
        n.font = choice;
        f.setItems({n});
        const QUuid id = n.id;
        const QFont font = TextMeasure::font(n.fontChoice(), n.fontSize());
        // The text area is the note's width less 6 on both sides: 210 - 12 = 198.
        const double areaWidth = n.w - 12;
        // The painted note's layout.
        QString shown = text;
        // A text layout handles one paragraph and breaks at line separators, not at newlines.
        // Swapping one character for one keeps the offsets unchanged.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout painted(shown, font);
        painted.setTextOption(TextMeasure::textOption(Qt::AlignLeft));
        painted.setFormats(NoteHighlighter::layoutFormats(shown, Qt::black));
        // This call makes the lines as well as giving their height, so it must come before
        // lineStarts(painted) is read.
        const double paintedHeight = TextMeasure::layout(painted, areaWidth);
        // The measurement expects the width without line padding, while the layout call above
        // takes the full area.
        const double measured =
            TextMeasure::usedHeight(text, n.fontChoice(), n.fontSize(), areaWidth - 2 * TextMeasure::kLinePadding);
        QCOMPARE(paintedHeight, measured);
        // The live editor.
        f.ui.setEditing(id);
        QTRY_VERIFY(f.editor(id));
        QTextDocument *doc = f.editor(id)->document();
        // The document's height includes the inset at top and bottom, which the measurement leaves
        // out.
        QTRY_COMPARE(doc->documentLayout()->documentSize().height() - 2 * TextMeasure::kInsetY, measured);
        QCOMPARE(lineStarts(doc), lineStarts(painted));
        // The text has five lines of its own, the empty one included, so more than six means at
        // least two extra lines came from wrapping.
        QVERIFY(lineStarts(painted).size() > 6); // it wrapped
    }

    void paintedNotesGrow()
    {
        Fixture f;
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines << QStringLiteral("line %1").arg(i);
        BoardItem n = note(50, 50, 200, 60, lines.join(u'\n'));
        // 200 line breaks make a text far taller than the limit, so the second note must stop at
        // the maximum height.
        BoardItem tall = note(300, 50, 200, 60, QString(200, u'\n'));
        f.setItems({n, tall});
        const double used = TextMeasure::usedHeight(n.text, n.fontChoice(), n.fontSize(), 200 - 12 - 10);
        QTRY_COMPARE(f.item(0).h, 20 + 6 + used + 12);
        QTRY_COMPARE(f.item(1).h, kMaxGrownHeight);
        // No growth while the handles resize the note.
        f.ui.sizeStart.insert(n.id, QSizeF(200, 60));
        f.state.updateBoard([](Board &b) { b.items[0].text += QStringLiteral("\nmore\nand more"); });
        // Gives a growth that was wrongly queued the time to happen before the height is checked.
        QTest::qWait(30);
        // The value still comes from the twelve-line text, so equality means the added lines
        // changed nothing.
        QCOMPARE(f.item(0).h, 20 + 6 + used + 12);
        f.ui.sizeStart.clear();
        // The entry is gone, so the check is asked for directly and now takes in the two lines
        // added meanwhile.
        f.canvas.boardScene().checkGrowth(n.id);
        QVERIFY(f.item(0).h > 20 + 6 + used + 12);
        QCOMPARE(f.canvas.boardScene().overflowingTextAt(QPointF(60, 100)), QUuid());
        f.state.updateBoard([](Board &b) { b.items[0].text += QString(2000, u'\n'); });
        QTRY_COMPARE(f.item(0).h, kMaxGrownHeight);
        // At the height limit the text no longer fits, and the same point that gave a null id
        // before now gives the note's.
        QCOMPARE(f.canvas.boardScene().overflowingTextAt(QPointF(60, 100)), n.id);
    }
};

QTEST_MAIN(TestNoteEditing)
#include "tst_noteediting.moc"
