// The board window's keys, wheel and pinch, and grips, driven through the panel's window as a
// real key, wheel or mouse event arrives: the shortcut offer, the monitors, then the views.

#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "app/FakePlatform.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "platform/null/NullBackend.h"
#include "text/RichNotes.h"
#include "tour/TourState.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSettings>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

using namespace corkle;

namespace {

// Each call makes a new random id, so items built in one test never share ids with those of
// another. The frame is in board points.
BoardItem item(BoardItem::Kind kind, QRectF frame, const QString &text = {})
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.x = frame.x();
    i.y = frame.y();
    i.w = frame.width();
    i.h = frame.height();
    i.text = text;
    i.color = QStringLiteral("F5C84C");
    return i;
}

// Position and size in one value, so a single comparison catches an item that moved as well as one
// that was resized.
QRectF frameOf(const BoardItem &i)
{
    return QRectF(i.x, i.y, i.w, i.h);
}

// Key presses and wheel turns that reach a view, after the window's monitors.
class KeySpy : public QObject
{
public:
    // Qt offers an ignored key press to the parent widget next, and the filter runs for each of
    // them, so one press can be listed several times. Tests ask whether a key is in the list, not
    // how often.
    QList<int> keys;
    int wheels = 0;
    // Watches without taking part: it returns false so that delivery goes on. Events sent to the
    // QWindow itself are not counted, as a window is no widget; they count once the window hands
    // them to a widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            keys << static_cast<QKeyEvent *>(event)->key();
        if (event->type() == QEvent::Wheel && watched->isWidgetType())
            ++wheels;
        return false;
    }
};

} // namespace

// Every test function, and every data row, runs between its own init() and cleanup(), so each
// starts with a newly launched app and the same four items. The tests act through the window and
// read the result from the board state, the selection in the UI object and the key spy.
class TestBoardInput : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void zoomKeys_data();
    void zoomKeys();
    void selectionKeys_data();
    void selectionKeys();
    void duplicateLeavesCopiesOnTheClipboard();
    void undoAndRedo();
    void textFocusKeys();
    void noteEditorKeys();
    void tourKeys();
    void wheelAndPinch();
    void wheelOverNotes();
    void grips_data();
    void grips();
    void groupBox_data();
    void groupBox();
    void doubleClickOnAGrip();

private:
    // Declared before the delegate, so that it is destroyed after it: the app never outlives its
    // home folder.
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<AppDelegate> m_app;
    KeySpy m_spy;
    // The items as init() put them on the board. They do not follow later changes, so tests use
    // their ids to look up the live item and their frames as the "before" value.
    BoardItem m_note, m_empty, m_picture, m_shape;

    // Null until the panel has a native window, so it is usable only after init() has shown the
    // board.
    QWindow *window() const { return m_app->boardPanel()->windowHandle(); }
    BoardUI &ui() const { return m_app->boardUI(); }
    AppState &state() const { return *m_app->state(); }
    canvas::BoardCanvas &canvas() const
    {
        return static_cast<BoardView *>(m_app->boardPanel()->content())->board();
    }
    // The pointer goes into the board's own list, so look the item up again after each change
    // instead of keeping it. Null means that the item is no longer on the board, which the delete
    // and undo tests rely on.
    const BoardItem *find(const QUuid &id) const
    {
        for (const BoardItem &i : state().board().items) {
            if (i.id == id)
                return &i;
        }
        return nullptr;
    }
    // The window point over a board point.
    QPoint at(QPointF board) const
    {
        // Pan is in window pixels and is not scaled; only the board point is. With a scale of 2
        // and a pan of (-200, -60), board point (500, 100) lies at (800, 140) from the frame's
        // corner. The result holds only for the current zoom and pan, so compute it after setting
        // them.
        return (ui().boardFrame.topLeft() + ui().pan() + board * ui().boardScale).toPoint();
    }
    QList<int> pressKey(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        // Cleared first, so that the list, and passed() which reads it, speaks of the latest
        // pressKey() alone. Keys sent with QTest::keyClick directly are added to whatever is
        // there.
        m_spy.keys.clear();
        QTest::keyClick(window(), key, mods);
        QCoreApplication::processEvents();
        return m_spy.keys;
    }
    bool passed(Qt::Key key) const { return m_spy.keys.contains(key); }
    // True when the board's monitor took the wheel (no view saw it).
    bool wheel(QPoint pos, QPoint angle, Qt::KeyboardModifiers mods = {}, QPoint pixels = {})
    {
        // Angles are in eighths of a degree, 120 to a notch; `pixels` carries the precise deltas
        // of a touchpad. The event is sent synchronously, so the count is final when sendEvent
        // returns. Only zero or not zero matters, as an ignored wheel event also climbs to parent
        // widgets.
        m_spy.wheels = 0;
        QWheelEvent e(pos, window()->mapToGlobal(pos), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window(), &e);
        return m_spy.wheels == 0;
    }
};

void TestBoardInput::init()
{
    m_home = std::make_unique<test::TempHome>();
    // The tour of this version was decided: no board show starts it.
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(TourState::kVersionKey, TourState::shared().version());
    auto platform = std::make_unique<Platform>(
        QStringLiteral("fake"), std::make_unique<test::FakeFrontWindowSource>(),
        std::make_unique<test::FakeAccessibleReader>(), std::make_unique<test::FakeAccessibilityStatus>());
    platform->setNotifications(std::make_unique<NullNotifications>());
    // Installed before the monitors, so it sees what they let through.
    qApp->installEventFilter(&m_spy);
    // The delegate takes the platform over, so `platform` is empty from here on and must be fully
    // set up before this line.
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->launch();
    ui().setLiquidMotion(false);
    m_app->showBoard();
    QVERIFY(QTest::qWaitForWindowExposed(m_app->boardPanel()));
    m_app->boardPanel()->resize(900, 700);
    m_app->boardPanel()->activateWindow();
    // Focus and key tests need the active window, and activation arrives asynchronously, hence the
    // wait instead of a plain check.
    QTRY_VERIFY(m_app->boardPanel()->isActiveWindow());

    m_note = item(BoardItem::Kind::Note, {40, 40, 160, 130}, QStringLiteral("milk"));
    m_empty = item(BoardItem::Kind::Note, {240, 40, 160, 130});
    m_picture = item(BoardItem::Kind::Image, {40, 220, 200, 100});
    m_picture.image = QStringLiteral("none.png");
    m_shape = item(BoardItem::Kind::Shape, {300, 220, 80, 80});
    m_shape.shape = QStringLiteral("rect");
    // The order matters: copies are appended after these four, so the duplicate test finds them at
    // indexes 4 and 5.
    state().updateBoard([this](Board &b) { b.items = {m_note, m_empty, m_picture, m_shape}; });
    state().commit();
    QCoreApplication::processEvents();
    // The rightmost item, the empty note, ends at x = 240 + 160 = 400. A narrower board would put
    // some of the tests' presses outside it at zoom 1.
    QVERIFY(ui().boardFrame.width() > 400);
}

// The app goes before the spy and the home folder it ran in. Qt runs the filter installed last
// first, so the spy has to be removed here and installed again ahead of the next app's monitors;
// left in place it would not change rank by itself.
void TestBoardInput::cleanup()
{
    TourState::shared().end();
    QGuiApplication::clipboard()->clear();
    m_app.reset();
    qApp->removeEventFilter(&m_spy);
    m_home.reset();
}

void TestBoardInput::zoomKeys_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<double>("expectedZoom");
    QTest::addColumn<bool>("consumed");
    const int ctrl = Qt::ControlModifier;
    // 0.995 is so close to 1 that 1 counts as reached: the step goes to 1.25, not to a barely
    // visible 1.0.
    QTest::newRow("= above the next step") << 0.995 << QPointF() << false << int(Qt::Key_Equal) << ctrl << 1.25 << true;
    // At the upper limit the zoom stays, yet the key is still taken and does not reach a view.
    QTest::newRow("= at the top") << 3.0 << QPointF() << false << int(Qt::Key_Equal) << ctrl << 3.0 << true;
    // Shift turns the = key into Key_Plus, so both the key code and the extra modifier differ from
    // the plain = row.
    QTest::newRow("shift = is +") << 1.0 << QPointF() << false << int(Qt::Key_Plus) << int(ctrl | Qt::ShiftModifier) << 1.25 << true;
    QTest::newRow("keypad +") << 1.0 << QPointF() << false << int(Qt::Key_Plus) << int(ctrl | Qt::KeypadModifier) << 1.25 << true;
    QTest::newRow("-") << 1.25 << QPointF() << false << int(Qt::Key_Minus) << ctrl << 1.0 << true;
    QTest::newRow("0 resets pan too") << 2.0 << QPointF(-50, -40) << false << int(Qt::Key_0) << ctrl << 1.0 << true;
    // There is nothing to zoom here, but the pan must still go back to zero; a shortcut that stops
    // when the zoom is already 1 would fail this row.
    QTest::newRow("0 at 1 resets pan") << 1.0 << QPointF(-50, -40) << false << int(Qt::Key_0) << ctrl << 1.0 << true;
    QTest::newRow("= without ctrl") << 1.0 << QPointF() << false << int(Qt::Key_Equal) << 0 << 1.0 << false;
    // With all notes shown the zoom keys are not the board's: the zoom stays as set and the key
    // goes on to the views.
    QTest::newRow("all notes shown: =") << 1.0 << QPointF() << true << int(Qt::Key_Equal) << ctrl << 1.0 << false;
    QTest::newRow("all notes shown: 0") << 2.0 << QPointF() << true << int(Qt::Key_0) << ctrl << 2.0 << false;
}

void TestBoardInput::zoomKeys()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    QFETCH(bool, showAll);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(double, expectedZoom);
    QFETCH(bool, consumed);
    ui().setShowAll(showAll);
    QCoreApplication::processEvents();
    ui().setZoomDirect(zoom);
    ui().setPan(pan);
    pressKey(Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(ui().zoom(), expectedZoom);
    QCOMPARE(passed(Qt::Key(key)), !consumed);
    // Rows in which the key passes leave the pan alone, so only a consumed 0 is held to a zero
    // pan.
    if (key == Qt::Key_0 && consumed)
        QCOMPARE(ui().pan(), QPointF(0, 0));
}

void TestBoardInput::selectionKeys_data()
{
    // Selections and results name items by letter: n the note, e the empty note, p the picture,
    // s the shape; "" for none.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("multi");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QString>("left");        // items left on the board
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<QString>("multiAfter");
    QTest::addColumn<QString>("copied");      // items on the clipboard
    QTest::addColumn<QString>("editing");
    const int ctrl = Qt::ControlModifier;
    // Escape is taken even with nothing to clear, unlike Delete, which passes on when nothing is
    // selected.
    QTest::newRow("escape, nothing selected") << "" << "" << int(Qt::Key_Escape) << 0 << true << "neps" << "" << "" << "" << "";
    QTest::newRow("escape clears the selection") << "n" << "" << int(Qt::Key_Escape) << 0 << true << "neps" << "" << "" << "" << "";
    QTest::newRow("delete removes the selected") << "p" << "" << int(Qt::Key_Delete) << 0 << true << "nes" << "" << "" << "" << "";
    QTest::newRow("backspace removes the selected") << "n" << "" << int(Qt::Key_Backspace) << 0 << true << "eps" << "" << "" << "" << "";
    QTest::newRow("delete, nothing selected") << "" << "" << int(Qt::Key_Delete) << 0 << false << "neps" << "" << "" << "" << "";
    QTest::newRow("delete removes the group") << "" << "ns" << int(Qt::Key_Delete) << 0 << true << "ep" << "" << "" << "" << "";
    // The group and the single selection are separate. Escape works on the group first and leaves
    // the selected picture; a second press would be needed for that one.
    QTest::newRow("escape empties the group, keeps selected") << "p" << "ns" << int(Qt::Key_Escape) << 0 << true << "neps" << "p" << "" << "" << "";
    // The copy, cut and duplicate keys are taken even with nothing selected, and the clipboard
    // must then keep its earlier text.
    QTest::newRow("ctrl+c, nothing selected") << "" << "" << int(Qt::Key_C) << ctrl << true << "neps" << "" << "" << "" << "";
    QTest::newRow("ctrl+x, nothing selected") << "" << "" << int(Qt::Key_X) << ctrl << true << "neps" << "" << "" << "" << "";
    QTest::newRow("ctrl+d, nothing selected") << "" << "" << int(Qt::Key_D) << ctrl << true << "neps" << "" << "" << "" << "";
    QTest::newRow("ctrl+c copies the group") << "" << "ps" << int(Qt::Key_C) << ctrl << true << "neps" << "" << "ps" << "ps" << "";
    QTest::newRow("ctrl+x cuts the selected") << "n" << "" << int(Qt::Key_X) << ctrl << true << "eps" << "" << "" << "n" << "";
    // Selecting all moves the selection into the group: the single selection ends empty and all
    // four items, the formerly selected note included, are in the group.
    QTest::newRow("ctrl+a selects all") << "n" << "" << int(Qt::Key_A) << ctrl << true << "neps" << "" << "neps" << "" << "";
    QTest::newRow("ctrl+other passes") << "n" << "" << int(Qt::Key_J) << ctrl << false << "neps" << "n" << "" << "" << "";
    QTest::newRow("return edits a note") << "n" << "" << int(Qt::Key_Return) << 0 << true << "neps" << "n" << "" << "" << "n";
    QTest::newRow("enter edits a note") << "e" << "" << int(Qt::Key_Enter) << 0 << true << "neps" << "e" << "" << "" << "e";
    // Return opens an editor for notes only. On a picture or a shape the key goes on to the views
    // and the selection stays.
    QTest::newRow("return on a picture passes") << "p" << "" << int(Qt::Key_Return) << 0 << false << "neps" << "p" << "" << "" << "";
    QTest::newRow("return on a shape passes") << "s" << "" << int(Qt::Key_Return) << 0 << false << "neps" << "s" << "" << "" << "";
    QTest::newRow("a letter passes") << "n" << "" << int(Qt::Key_Q) << 0 << false << "neps" << "n" << "" << "" << "";
}

void TestBoardInput::selectionKeys()
{
    QFETCH(QString, selected);
    QFETCH(QString, multi);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, consumed);
    QFETCH(QString, left);
    QFETCH(QString, selectedAfter);
    QFETCH(QString, multiAfter);
    QFETCH(QString, copied);
    QFETCH(QString, editing);
    // Built here and not in the data function: Qt Test runs that one before init(), when this
    // run's items and their ids do not exist yet. That is why the rows name items by letter.
    const QHash<QChar, QUuid> ids{{u'n', m_note.id}, {u'e', m_empty.id}, {u'p', m_picture.id}, {u's', m_shape.id}};
    const auto set = [&](const QString &letters) {
        QSet<QUuid> s;
        for (QChar c : letters)
            s.insert(ids[c]);
        return s;
    };
    // No letter gives a null id, which is how the UI says that nothing is selected or edited.
    const auto one = [&](const QString &letter) { return letter.isEmpty() ? QUuid() : ids[letter[0]]; };
    // A marker: if the key copies nothing, this text must still be on the clipboard at the end.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ui().setSelected(one(selected));
    ui().setMulti(set(multi));

    pressKey(Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(passed(Qt::Key(key)), !consumed);
    QSet<QUuid> onBoard;
    for (const BoardItem &i : state().board().items)
        onBoard.insert(i.id);
    // Compared as sets, so the order of the items on the board does not matter here.
    QCOMPARE(onBoard, set(left));
    QCOMPARE(ui().selected(), one(selectedAfter));
    QCOMPARE(ui().multi(), set(multiAfter));
    QCOMPARE(ui().editing(), one(editing));
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    // The item format must be there exactly when the row names copied items.
    QCOMPARE(clip->hasFormat(AppState::itemType), !copied.isEmpty());
    if (copied.isEmpty())
        QCOMPARE(clip->text(), QStringLiteral("before"));
}

void TestBoardInput::duplicateLeavesCopiesOnTheClipboard()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ui().setMulti({m_note.id, m_shape.id});
    pressKey(Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!passed(Qt::Key_D));
    // The four items of init() plus one copy each of the note and the shape.
    QCOMPARE(state().board().items.size(), 6);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(AppState::itemType));
    // The duplicates are the selection.
    const QList<BoardItem> &items = state().board().items;
    // The copies are appended, so they sit at 4 and 5 behind the originals. The originals leave
    // the group, and the single selection stays empty because two items came in.
    QCOMPARE(ui().multi(), (QSet<QUuid>{items[4].id, items[5].id}));
    QVERIFY(ui().selected().isNull());

    // One pasted item is selected alone.
    ui().setMulti({});
    // The group was emptied first, so that Ctrl+C takes the picture alone and the paste adds one
    // item, from six to seven.
    ui().setSelected(m_picture.id);
    pressKey(Qt::Key_C, Qt::ControlModifier);
    pressKey(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(state().board().items.size(), 7);
    QCOMPARE(ui().selected(), state().board().items.last().id);
    QVERIFY(ui().multi().isEmpty());
}

void TestBoardInput::undoAndRedo()
{
    ui().setSelected(m_note.id);
    pressKey(Qt::Key_Delete);
    QVERIFY(!find(m_note.id));
    state().commit();
    // No text has the focus here, so Ctrl+Z belongs to the board and must not reach a view. With a
    // focused text field the same key is the field's.
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!passed(Qt::Key_Z));
    QVERIFY(find(m_note.id));
    pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!find(m_note.id));
}

void TestBoardInput::textFocusKeys()
{
    // A field in the window: the edit commands are its own, never the board's.
    auto *field = new QLineEdit(m_app->boardPanel());
    // A child of the panel, so that its focus is a text focus inside the board's window, which is
    // what decides between the text's commands and the board's.
    field->setGeometry(10, 60, 200, 24);
    field->show();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    for (Qt::Key k : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
        QTest::keyClick(window(), k);
    QCOMPARE(field->text(), QStringLiteral("abc"));
    ui().setSelected(m_note.id);
    // The count before the field's own undo. It must not change, or Ctrl+Z would have reached the
    // board as well.
    const int undoSteps = state().undoCount();
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    // The line edit joins letters typed in a row into one undo step, so a single Ctrl+Z empties
    // it.
    QCOMPARE(field->text(), QString());
    QCOMPARE(state().undoCount(), undoSteps);
    QCOMPARE(state().board().items.size(), 4);
    pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(field->text(), QStringLiteral("abc"));
    pressKey(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QStringLiteral("abc"));
    // Select-all stayed in the field: had the board run it too, all four items would be in the
    // group.
    QVERIFY(ui().multi().isEmpty());
    // Delete in a field edits the field, whatever is selected; zoom keys still zoom.
    pressKey(Qt::Key_Delete);
    // One Delete empties the field because Ctrl+A above selected the whole text. The selected note
    // stays.
    QCOMPARE(field->text(), QString());
    QVERIFY(find(m_note.id));
    pressKey(Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(ui().zoom(), 1.25);
    // Escape lets go of the field; the window keeps the keyboard.
    pressKey(Qt::Key_Escape);
    QVERIFY(!passed(Qt::Key_Escape));
    QVERIFY(!field->hasFocus());
    QVERIFY(m_app->boardPanel()->isActiveWindow());
    // This Escape only took the focus from the field. Clearing the selection takes another one,
    // pressed with no text focused.
    QCOMPARE(ui().selected(), m_note.id);
    delete field;

    // A text view: Delete in its empty text removes the selected empty note, else edits text.
    auto *view = new QTextEdit(m_app->boardPanel());
    view->setGeometry(10, 60, 200, 80);
    view->show();
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    ui().setSelected(m_note.id);
    // The view is empty but the selected note holds "milk", so the key must pass to the view and
    // the note must stay. An empty view alone is not enough to remove a note.
    pressKey(Qt::Key_Backspace);
    QVERIFY(passed(Qt::Key_Backspace));
    QVERIFY(find(m_note.id));
    ui().setSelected(m_empty.id);
    view->setPlainText(QStringLiteral("x"));
    // setPlainText leaves the caret at the start, where Backspace would delete nothing.
    view->moveCursor(QTextCursor::End);
    pressKey(Qt::Key_Backspace);
    QCOMPARE(view->toPlainText(), QString());
    QVERIFY(find(m_empty.id));
    // Now the focused text and the selected note are both empty, so the monitor takes the key,
    // removes the note and drops selection and focus.
    pressKey(Qt::Key_Backspace);
    QVERIFY(!passed(Qt::Key_Backspace));
    QVERIFY(!find(m_empty.id));
    QVERIFY(ui().selected().isNull());
    QVERIFY(!view->hasFocus());
    delete view;
}

void TestBoardInput::noteEditorKeys()
{
    // Return opens the note's editor with the caret at the end.
    ui().setSelected(m_note.id);
    pressKey(Qt::Key_Return);
    QTextEdit *editor = nullptr;
    // The editor appears and gets the focus some time after the key, hence the wait. The first
    // half must be true before the second counts: with no editor and no focus, two null pointers
    // would compare equal.
    QTRY_VERIFY((editor = RichNotes::shared().textView(m_note.id)) && RichNotes::focusedTextEdit() == editor);
    // "milk" has four characters, so 4 is the position behind the last one.
    QCOMPARE(editor->textCursor().position(), 4);
    // Keys edit the text; Ctrl+Z undoes text, never the board.
    pressKey(Qt::Key_S);
    // Each keystroke reaches the board item at once, not only when editing ends; the undo below
    // must bring the item back along with the editor.
    QCOMPARE(find(m_note.id)->text, QStringLiteral("milks"));
    const int undoSteps = state().undoCount();
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->toPlainText(), QStringLiteral("milk"));
    QCOMPARE(find(m_note.id)->text, QStringLiteral("milk"));
    QCOMPARE(state().board().items.size(), 4);
    // Undoing text may leave at most one more step on the board's undo list; it must not add one
    // for every change.
    QVERIFY(state().undoCount() <= undoSteps + 1);
    // Escape leaves the text; the board keeps the keyboard and the selection.
    pressKey(Qt::Key_Escape);
    QVERIFY(!passed(Qt::Key_Escape));
    QVERIFY(!RichNotes::focusedTextEdit());
    // The focus has left the editor by now, while the editing id may be cleared a little later,
    // hence the wait for this one only.
    QTRY_VERIFY(ui().editing().isNull());
    QCOMPARE(ui().selected(), m_note.id);

    // Delete in the empty text of the selected empty note removes it; with text it deletes text.
    ui().setSelected(m_empty.id);
    pressKey(Qt::Key_Return);
    QTRY_VERIFY((editor = RichNotes::shared().textView(m_empty.id)) && RichNotes::focusedTextEdit() == editor);
    pressKey(Qt::Key_A);
    QCOMPARE(find(m_empty.id)->text, QStringLiteral("a"));
    // Same key, two outcomes: the first Backspace reaches the editor and deletes the letter, the
    // second finds the text empty and removes the note.
    pressKey(Qt::Key_Backspace);
    QVERIFY(passed(Qt::Key_Backspace));
    QCOMPARE(find(m_empty.id)->text, QString());
    pressKey(Qt::Key_Backspace);
    QVERIFY(!find(m_empty.id));
    QVERIFY(ui().selected().isNull());
}

void TestBoardInput::tourKeys()
{
    // The board window carries the tour's overlay: while its card shows, Return and Escape go
    // to the card, not to the selected note.
    TourState &tour = TourState::shared();
    ui().setSelected(m_note.id);
    tour.start(TourState::full());
    // The card owns the keys only while it shows, so Return must not be sent before the overlay is
    // visible.
    QTRY_VERIFY(static_cast<BoardView *>(m_app->boardPanel()->content())->tourOverlay()->isVisible());
    // The tour moves from its first step, index 0, to the next. The selected note would open its
    // editor if the key got past the card.
    pressKey(Qt::Key_Return);
    QCOMPARE(tour.index(), 1);
    QVERIFY(ui().editing().isNull());
    pressKey(Qt::Key_Escape);
    QVERIFY(!tour.running());
    QCOMPARE(ui().selected(), m_note.id);
    // Without a tour they are the board's again.
    pressKey(Qt::Key_Escape);
    QVERIFY(ui().selected().isNull());
}

void TestBoardInput::wheelAndPinch()
{
    // Ctrl+wheel zooms 10 % a notch around the pointer: the board point under it stays.
    const QPointF target(100, 90);
    const QPoint pointer = at(target);
    QVERIFY(wheel(pointer, {0, 120}, Qt::ControlModifier));
    QCOMPARE(ui().zoom(), 1.1);
    // This undoes at(): window point back to board point, with the new pan and scale. The pointer
    // is (100, 90) from the frame's corner; at scale 1.1 the target would lie at (110, 99), so the
    // pan has to become (-10, -9). The tolerance covers floating-point error.
    QVERIFY(std::abs(((pointer - ui().boardFrame.topLeft() - ui().pan()) / ui().boardScale - target).manhattanLength()) < 0.01);
    // Precise deltas: 1 % a pixel.
    QVERIFY(wheel(pointer, {0, 0}, Qt::ControlModifier, {0, -20}));
    QCOMPARE(ui().zoom(), 1.1 * 0.8);
    // A delta that would make the factor zero or negative ends at the lower limit.
    QVERIFY(wheel(pointer, {0, -120 * 20}, Qt::ControlModifier));
    QCOMPARE(ui().zoom(), BoardUI::kMinZoom);

    // The wheel pans by 8 points a line; at the limit it passes, and the canvas does not scroll.
    ui().setZoomDirect(2);
    ui().setPan(QPointF(0, 0));
    QCoreApplication::processEvents();
    QVERIFY(wheel(pointer, {0, -120}));
    // With three lines a notch this is 8 × 3 = 24 points up.
    QCOMPARE(ui().pan(), QPointF(0, -8.0 * QApplication::wheelScrollLines()));
    // Both axes at once: two notches sideways pan by 16 points a line, and one notch up takes back
    // the 24 points from before, so y ends at 0, its upper limit.
    QVERIFY(wheel(pointer, {-240, 120}));
    QCOMPARE(ui().pan(), QPointF(-16.0 * QApplication::wheelScrollLines(), 0));
    QVERIFY(!wheel(pointer, {0, 120}));
    QCOMPARE(ui().pan().y(), 0.0);
    // Scene and pan must agree: at zoom 2 a pan of (-48, 0) puts scene point (24, 0) in the
    // canvas's corner. If the wheel that passed had scrolled the canvas too, the two would differ.
    QCOMPARE(canvas().mapToScene(QPoint(0, 0)), -ui().pan() / 2);

    // Pinches zoom around the pointer, in the board area only.
    ui().setZoomDirect(1);
    ui().setPan(QPointF(0, 0));
    const auto pinch = [this](Qt::NativeGestureType type, QPoint pos, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, pos, pos,
                              window()->mapToGlobal(pos), value, {}, 1);
        QCoreApplication::sendEvent(window(), &e);
        return e.isAccepted();
    };
    // The value is added to 1 to give the factor: 0.5 makes 1.5 times the zoom.
    QVERIFY(pinch(Qt::ZoomNativeGesture, pointer, 0.5));
    QCOMPARE(ui().zoom(), 1.5);
    // A value that is not a number is taken but must leave the zoom as it was; a NaN zoom would
    // spread into every position computed from it.
    QVERIFY(pinch(Qt::ZoomNativeGesture, pointer, qQNaN()));
    QCOMPARE(ui().zoom(), 1.5);
    QVERIFY(pinch(Qt::ZoomNativeGesture, pointer, 1e9));
    QCOMPARE(ui().zoom(), BoardUI::kMaxZoom);
    // A double tap: back to 1 and no pan, then 1.5 around the pointer.
    QVERIFY(pinch(Qt::SmartZoomNativeGesture, pointer, 0));
    QCOMPARE(ui().zoom(), 1.0);
    QCOMPARE(ui().pan(), QPointF(0, 0));
    QVERIFY(pinch(Qt::SmartZoomNativeGesture, pointer, 0));
    QCOMPARE(ui().zoom(), 1.5);
    // Over the header, the pinch is not the board's.
    ui().setZoomDirect(1);
    const QPoint header(int(ui().boardFrame.center().x()), int(ui().boardFrame.top()) - 10);
    // Ten pixels above the board must still be inside the window, otherwise the check below would
    // prove nothing about the header.
    QVERIFY(header.y() > 0);
    pinch(Qt::ZoomNativeGesture, header, 0.5);
    QCOMPARE(ui().zoom(), 1.0);
    // With all notes shown, wheel and pinch pass.
    ui().setShowAll(true);
    QCoreApplication::processEvents();
    // Calls the delegate directly, to see its own answer and not just whether a view got the
    // event. The temporary pointer keeps the event alive until the end of the whole statement.
    QVERIFY(!m_app->handleZoom(window(), std::make_unique<QWheelEvent>(
        pointer, window()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::ControlModifier, Qt::NoScrollPhase, false).get()));
    pinch(Qt::ZoomNativeGesture, pointer, 0.5);
    QCOMPARE(ui().zoom(), 1.0);
}

void TestBoardInput::wheelOverNotes()
{
    // A note whose text is taller than it can grow scrolls its text; one that fits pans.
    BoardItem longNote = item(BoardItem::Kind::Note, {420, 40, 160, 130}, QStringLiteral("line\n").repeated(400));
    state().updateBoard([&](Board &b) { b.items.append(longNote); });
    ui().setZoomDirect(2);
    ui().setPan(QPointF(0, 0));
    QCoreApplication::processEvents();
    ui().setPan(QPointF(-200, -60));
    QCoreApplication::processEvents();
    // Makes sure that the long note really has more text than room. If it fitted, the wheel would
    // pan and the next check would fail for the wrong reason.
    QVERIFY(!canvas().boardScene().overflowingTextAt(QPointF(500, 100)).isNull());
    const QPointF pan = ui().pan();
    QVERIFY(!wheel(at(QPointF(500, 100)), {0, -120}));
    QCOMPARE(ui().pan(), pan);
    // Board point (120, 100) is inside the "milk" note, whose text fits, so the wheel pans
    // although the pointer is over a note.
    QVERIFY(wheel(at(QPointF(120, 100)), {0, -120}));
    QCOMPARE(ui().pan(), pan + QPointF(0, -8.0 * QApplication::wheelScrollLines()));
}

void TestBoardInput::grips_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("which");     // n the note, p the picture, s the shape
    QTest::addColumn<QPointF>("press");     // board point
    QTest::addColumn<QPointF>("offset");    // board points
    QTest::addColumn<int>("tool");
    QTest::addColumn<QRectF>("expected");   // the item's frame after the drag
    // The note is (40, 40, 160, 130), the picture (40, 220, 200, 100), the shape (300, 220, 80, 80).
    const int select = int(Tool::Select);
    // A note's corner keeps the proportions: the width grows to 160 + 80 = 240, so the height
    // becomes 130 × 240 / 160 = 195, though the pointer moved sideways only.
    QTest::newRow("note corner") << 1.0 << "n" << QPointF(200, 170) << QPointF(80, 0) << select << QRectF(40, 40, 240, 195);
    QTest::newRow("note corner within the tolerance") << 1.0 << "n" << QPointF(206, 176) << QPointF(80, 0) << select << QRectF(40, 40, 240, 195);
    // The press is 5 board points off the corner in each direction, beyond the 4 that zoom 2
    // allows, so no resize starts. The same offset would be within reach at zoom 1.
    QTest::newRow("zoom 2: 4 points of tolerance") << 2.0 << "n" << QPointF(205, 175) << QPointF(80, 0) << select << QRectF(40, 40, 160, 130);
    QTest::newRow("zoom 2 on the corner") << 2.0 << "n" << QPointF(202, 172) << QPointF(80, 0) << select << QRectF(40, 40, 240, 195);
    // A side changes the width only: 160 - 30 = 130. The 50 points downwards are ignored.
    QTest::newRow("note right side") << 1.0 << "n" << QPointF(200, 105) << QPointF(-30, 50) << select << QRectF(40, 40, 130, 130);
    // The press is 3 points right of the picture's edge at x = 240, near enough for a side grip if
    // pictures had one.
    QTest::newRow("picture side has no grip") << 1.0 << "p" << QPointF(243, 270) << QPointF(40, 0) << select << QRectF(40, 220, 200, 100);
    // The width goes from 200 to 300, a factor of 1.5, so the height goes from 100 to 150.
    QTest::newRow("picture corner keeps its proportions") << 1.0 << "p" << QPointF(240, 320) << QPointF(100, 0) << select << QRectF(40, 220, 300, 150);
    // Width and height follow the pointer separately: 80 + 20 = 100 and 80 - 40 = 40.
    QTest::newRow("shape corner is free") << 1.0 << "s" << QPointF(380, 300) << QPointF(20, -40) << select << QRectF(300, 220, 100, 40);
    QTest::newRow("another tool") << 1.0 << "n" << QPointF(200, 170) << QPointF(80, 0) << int(Tool::Pen) << QRectF(40, 40, 160, 130);
}

void TestBoardInput::grips()
{
    QFETCH(double, zoom);
    QFETCH(QString, which);
    QFETCH(QPointF, press);
    QFETCH(QPointF, offset);
    QFETCH(int, tool);
    QFETCH(QRectF, expected);
    const BoardItem &target = which == u"n" ? m_note : which == u"p" ? m_picture : m_shape;
    ui().setZoomDirect(zoom);
    ui().setPan(QPointF(0, 0));
    QCoreApplication::processEvents();
    ui().setSelected(target.id);
    ui().setTool(Tool(tool));
    // Taken after zoom and pan are set, as the window point depends on both.
    const QPoint start = at(press);
    QTest::mousePress(window(), Qt::LeftButton, {}, start);
    const bool dragging = m_app->drag().has_value();
    if (dragging)
        QCOMPARE(ui().sizeStart.value(target.id), frameOf(target).size());
    // Two moves on purpose: the end size must follow from the whole offset. A drag that added each
    // move to the size already reached would overshoot.
    QTest::mouseMove(window(), at(press + offset / 2));
    QTest::mouseMove(window(), at(press + offset));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(press + offset));
    QCOMPARE(frameOf(*find(target.id)), expected);
    // The release must clear all that a drag leaves behind: the record of the drag, the start
    // sizes and the cursor set for the whole application.
    QVERIFY(!m_app->drag());
    QVERIFY(ui().sizeStart.isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Without a drag the click went to whatever lies under the pointer, which may change the
    // selection.
    if (dragging)
        QCOMPARE(ui().selected(), target.id);
}

void TestBoardInput::groupBox_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QRectF>("expectedNote");
    QTest::addColumn<double>("expectedEmptyX");
    QTest::addColumn<bool>("keepsGroup");
    // The group is the note (40, 40, 160, 130) and the empty note (240, 40, 160, 130): its box
    // is (40, 40, 360, 130), clickable 6 points around.
    QTest::newRow("move by a note inside") << QPointF(100, 100) << QPointF(30, 20) << 0 << QRectF(70, 60, 160, 130) << 270.0 << true;
    // The press is in the gap between the notes, so only the group's box can take it. The left
    // limit holds for each item: the note stops at 0 after 40 points, while the empty note goes
    // the full 100, from 240 to 140.
    QTest::newRow("move against the left edge") << QPointF(220, 100) << QPointF(-100, 0) << 0 << QRectF(0, 40, 160, 130) << 140.0 << true;
    // One point is no move yet: the click empties the group.
    QTest::newRow("click without moving") << QPointF(220, 100) << QPointF(0, 1) << 0 << QRectF(40, 41, 160, 130) << 240.0 << false;
    // The box grows from 360 to 540, a factor of 1.5 measured from its top left corner. The note
    // becomes 240 × 195, and the empty note's x becomes 40 + 200 × 1.5 = 340.
    QTest::newRow("corner scales") << QPointF(406, 176) << QPointF(180, 0) << 0 << QRectF(40, 40, 240, 195) << 340.0 << true;
    // With Shift the press is the note's own: it moves alone.
    QTest::newRow("shift passes to the note") << QPointF(100, 100) << QPointF(30, 20) << int(Qt::ShiftModifier) << QRectF(70, 60, 160, 130) << 240.0 << false;
}

void TestBoardInput::groupBox()
{
    QFETCH(QPointF, press);
    QFETCH(QPointF, offset);
    QFETCH(int, mods);
    QFETCH(QRectF, expectedNote);
    QFETCH(double, expectedEmptyX);
    QFETCH(bool, keepsGroup);
    const QSet<QUuid> group{m_note.id, m_empty.id};
    ui().setMulti(group);
    const auto m = Qt::KeyboardModifiers(mods);
    QTest::mousePress(window(), Qt::LeftButton, m, at(press));
    QTest::mouseMove(window(), at(press + offset / 2));
    QTest::mouseMove(window(), at(press + offset));
    QTest::mouseRelease(window(), Qt::LeftButton, m, at(press + offset));
    QCOMPARE(frameOf(*find(m_note.id)), expectedNote);
    QCOMPARE(find(m_empty.id)->x, expectedEmptyX);
    if (mods)
        return; // the selection is then the note's own business
    QCOMPARE(ui().multi() == group, keepsGroup);
    QVERIFY(ui().selected().isNull()); // the note under the pointer never took the click
}

void TestBoardInput::doubleClickOnAGrip()
{
    ui().setSelected(m_note.id);
    const QPoint corner = at(QPointF(200, 170));
    // The grip takes both clicks: the note's editor stays closed, and the drags without movement
    // leave its frame as it was.
    QTest::mouseDClick(window(), Qt::LeftButton, {}, corner);
    QVERIFY(ui().editing().isNull());
    QCOMPARE(frameOf(*find(m_note.id)), frameOf(m_note));

    // A press while a drag is still recorded (its release went elsewhere) ends that drag.
    QTest::mousePress(window(), Qt::LeftButton, {}, corner);
    QVERIFY(m_app->drag());
    // Empty board: no item reaches beyond x = 400. This press has to clean up after the first one
    // exactly as a release would.
    QTest::mousePress(window(), Qt::LeftButton, {}, at(QPointF(600, 300)));
    QVERIFY(!m_app->drag());
    QVERIFY(ui().sizeStart.isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Gives the button back, so that the simulated mouse does not stay pressed after the test.
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(QPointF(600, 300)));
}

QTEST_MAIN(TestBoardInput)
#include "tst_boardinput.moc"
