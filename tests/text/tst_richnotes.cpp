/*
 * Drives the note editor's formatting commands by shortcuts, Return, clicks and direct calls, and
 * checks the resulting plain text and selection. Panel supplies a real top-level window with one
 * editor and a rival action on Ctrl+B. All tests share the one RichNotes object, which
 * initTestCase() installs before any of them runs, so what it remembers carries over from test to
 * test. Tests that need keyboard focus first wait for the window to become active.
 */
#include "text/NoteEditor.h"
#include "text/RichNotes.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <memory>

using namespace corkle;

namespace {

// A floating window that stays on top (as the board panel) holding one note editor.
struct Panel
{
    QWidget window{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    // A child of the window, which deletes it; the pointer is valid as long as the panel.
    CorkleTextView *edit = new CorkleTextView(&window);
    int toggles = 0;

    explicit Panel(const QString &text)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        // The window action that shares Ctrl+B.
        auto *toggle = new QAction(&window);
        toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        QObject::connect(toggle, &QAction::triggered, [this] { ++toggles; });
        window.addAction(toggle);
        edit->setPlainText(text);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }
    // Leaves the anchor at from and the caret at to. textCursor() returns a copy, so the selection
    // takes effect only once it is set back.
    void select(int from, int to)
    {
        QTextCursor c = edit->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
    }
    // Qt gives a paragraph break inside a selection as U+2029, not "\n"; the selections compared
    // here stay within one line.
    QString selected() const { return edit->textCursor().selectedText(); }
};

// A key as X11 delivers it: its keycode comes along.
void pressKeycode(QWidget *target, int key, Qt::KeyboardModifiers mods, quint32 keycode)
{
    // The keycode goes in as the native scan code. Only the press is sent, since the commands act
    // on it.
    QKeyEvent press(QEvent::KeyPress, key, mods, keycode, 0, 0);
    QApplication::sendEvent(target, &press);
}

} // namespace

class TestRichNotes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RichNotes::shared().install();
        RichNotes::shared().beep = [this] { ++m_beeps; };
    }

    // Gone views stay in the registry until a registration finds it full. The 401st one then drops
    // the 50 destroyed views and adds itself: 400 - 50 + 1 = 351.
    void registryPrunesGoneViewsPast400()
    {
        RichNotes &rn = RichNotes::shared();
        std::vector<std::unique_ptr<QTextEdit>> views;
        QList<QUuid> ids;
        for (int i = 0; i < 401; ++i) {
            views.push_back(std::make_unique<QTextEdit>());
            ids << QUuid::createUuid();
        }
        for (int i = 0; i < 400; ++i)
            rn.registerView(views[size_t(i)].get(), ids[i]);
        rn.registerView(views[0].get(), ids[0]); // the same view again keeps its entry
        for (int i = 0; i < 50; ++i)
            views[size_t(i)].reset();
        // Read after the 50 views were destroyed, to show that their entries are still counted at
        // this point.
        const int before = rn.registeredCount();
        rn.registerView(views[400].get(), ids[400]);
        QCOMPARE(before, 400);
        QCOMPARE(rn.registeredCount(), 351);
        QCOMPARE(rn.textView(ids[400]), views[400].get());
        // Nothing for no id, an unknown id and a removed view.
        QCOMPARE(rn.textView(std::nullopt), nullptr);
        QCOMPARE(rn.textView(QUuid::createUuid()), nullptr);
        QCOMPARE(rn.textView(ids[10]), nullptr);
    }

    void boldShortcutWinsOverWindowAction()
    {
        Panel p(QStringLiteral("a word b"));
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        p.select(2, 6);
        // Sent to the native window and not to the editor, so that the key passes through Qt's
        // shortcut handling, where the window's action competes for it.
        QTest::keyClick(p.window.windowHandle(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("a **word** b"));
        // The selection still covers just the word, without its markers, so the same key can take
        // the markers off again.
        QCOMPARE(p.selected(), QStringLiteral("word"));
        QCOMPARE(p.toggles, 0);
        QTest::keyClick(p.window.windowHandle(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("a word b"));
        QCOMPARE(p.selected(), QStringLiteral("word"));
        // Each command is one undo step.
        p.edit->undo();
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("a **word** b"));
        // Without a note editor the window's action gets the key.
        p.edit->setReadOnly(true);
        QTest::keyClick(p.window.windowHandle(), Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(p.toggles, 1);
    }

    // Runs each list command on the result of the one before, so the selection ranges follow the
    // growing text: 3 units at first, 7 with bullets, 9 with numbers.
    void shortcutsByKey()
    {
        Panel p(QStringLiteral("a\nb"));
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        p.select(0, 3);
        // With Shift held the key arrives as the character it types, * here and & below, and not
        // as a digit. The keycode that comes along still tells which key was pressed.
        pressKeycode(p.edit, Qt::Key_Asterisk, Qt::ControlModifier | Qt::ShiftModifier, 17);
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("\u2022 a\n\u2022 b"));
        p.select(0, 7);
        pressKeycode(p.edit, Qt::Key_Ampersand, Qt::ControlModifier | Qt::ShiftModifier, 16);
        // Numbers take the place of the bullets, whereas the checklist command below puts its box
        // in front of the number.
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("1. a\n2. b"));
        p.select(0, 9);
        QTest::keyClick(p.edit, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("\u2610 1. a\n\u2610 2. b"));
        // After the box, a space, the 1, the dot and another space, the letter a is at position 5.
        p.select(5, 6);
        QTest::keyClick(p.edit, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("\u2610 1. ==a==\n\u2610 2. b"));
    }

    void returnContinuesLists()
    {
        Panel p(QStringLiteral("- milk"));
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        p.edit->moveCursor(QTextCursor::End);
        QTest::keyClick(p.edit, Qt::Key_Return);
        // The new item starts with a bullet sign although the line above was written with a
        // hyphen, which itself is left as typed.
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("- milk\n\u2022 "));
        QTest::keyClick(p.edit, Qt::Key_Return); // an empty item ends the list
        QCOMPARE(p.edit->toPlainText(), QStringLiteral("- milk\n"));
        QTest::keyClicks(p.edit, QStringLiteral("eggs"));
        QTest::keyClick(p.edit, Qt::Key_Return, Qt::ShiftModifier); // never continued
        QVERIFY(!p.edit->toPlainText().contains(QChar(0x2022)));
    }

    void clickFlipsBox_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("after");
        QTest::newRow("click") << Qt::KeyboardModifiers() << 1 << QStringLiteral("\u2611 task");
        QTest::newRow("shift-click") << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1 << QStringLiteral("\u2610 task");
        // A double click delivers a second press with a count of 2. If that one flipped too, the
        // box would end up where it started.
        QTest::newRow("second click of a double click") << Qt::KeyboardModifiers() << 2
                                                        << QStringLiteral("\u2610 task");
    }
    void clickFlipsBox()
    {
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(int, clicks);
        QFETCH(QString, after);
        Panel p(QStringLiteral("\u2610 task"));
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        // Selects "as" within the word, to show later that flipping the box does not disturb the
        // selection.
        p.select(3, 5);
        QTextCursor box(p.edit->document());
        box.setPosition(0);
        // The caret rectangle at position 0 is a thin line at the left edge of the box, so 3
        // pixels to the right lands on the sign itself.
        const QPoint at = p.edit->cursorRect(box).center() + QPoint(3, 0);
        // The expected return value follows from the row: only the plain click changes the text,
        // so only it has to report a flip.
        const bool flips = after != p.edit->toPlainText();
        QCOMPARE(RichNotes::shared().toggleBox(p.edit, at, clicks, mods), flips);
        QCOMPARE(p.edit->toPlainText(), after);
        if (clicks == 1 && !mods) {
            QCOMPARE(p.selected(), QStringLiteral("as")); // the selection stays
            // A real click flips it back.
            QTest::mouseClick(p.edit->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(p.edit->toPlainText(), QStringLiteral("\u2610 task"));
        }
        // A click on the text is no box.
        QTextCursor word(p.edit->document());
        // Between a and s in "task", well away from the box.
        word.setPosition(4);
        QVERIFY(!RichNotes::shared().toggleBox(p.edit, p.edit->cursorRect(word).center(), 1, {}));
    }

    void commandWithoutEditorBeeps()
    {
        // Earlier tests may have left an editor remembered here, and the command would then act on
        // it and not beep.
        RichNotes::shared().lastTextView = nullptr;
        QWidget other;
        other.show();
        // Puts the focus on a widget that is no note editor, so the focus offers no target either.
        other.setFocus();
        const int before = m_beeps;
        // With no view passed, none focused and none remembered, the command has nothing to work
        // on and can only beep.
        RichNotes::shared().wrap(nullptr, NoteText::kBold);
        QCOMPARE(m_beeps, before + 1);
    }

    // These two are static and turn text into text, so they need neither a window nor an editor.
    void textFormsForward()
    {
        QCOMPARE(RichNotes::toggledWrap(QStringLiteral("a"), QStringLiteral("==")), QStringLiteral("==a=="));
        QCOMPARE(RichNotes::toggledList(QStringLiteral("a"), QStringLiteral("chk")), QStringLiteral("\u2610 a"));
    }

private:
    // Counts over the whole run, so a test compares it with the value it read beforehand and not
    // with 0.
    int m_beeps = 0;
};

QTEST_MAIN(TestRichNotes)
#include "tst_richnotes.moc"
