// The board window's keys and its zoom and pan gestures: members of the application delegate,
// plugged into its key and zoom monitors and the panel's gesture hook.

#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "app/ClipboardPaste.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "canvas/CanvasRules.h"
#include "model/AppState.h"
#include "platform/KeyboardLayout.h"
#include "text/RichNotes.h"
#include "tour/TourState.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsProxyWidget>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace corkle {

// What a key is to do. keyAction() chooses the value without changing anything and runKeyAction()
// carries it out, because one key can arrive twice, first as a shortcut offer and then as a press.
// Pass leaves the event to others. The Text values go to the focused input, while the plain Copy,
// Cut, Paste, Undo and the like work on the board's items.
enum class AppDelegate::KeyAction {
    Pass,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    LeaveText,
    RemoveEmptyNote,
    TextCopy,
    TextCut,
    TextPaste,
    TextSelectAll,
    TextUndo,
    TextRedo,
    Copy,
    Cut,
    Duplicate,
    Paste,
    Undo,
    Redo,
    Search,
    SelectAll,
    RemoveMulti,
    ClearMulti,
    EditSelected,
    RemoveSelected,
    ClearSelected,
};

namespace {

// The key's character as the commands read it: modifiers ignored except Shift (Shift+= is "+"),
// lower case; empty for keys without one. A key of another alphabet reads as the Latin key at
// the same place.
QChar keyCharacter(const QKeyEvent *event)
{
    const int key = event->key();
    // In this range Qt's key codes equal the ASCII codes, with letters in upper case: Key_C is
    // 0x43 and reads as "c".
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return QChar(char16_t(key)).toLower();
    // Keys such as Escape have codes from 0x01000000 up, and the upper bound keeps them from being
    // cut down to a meaningless 16-bit character. A Cyrillic letter such as 0x0421 passes and is
    // looked up by its scan code, so the shortcuts keep their places on the keyboard.
    if (key > Qt::Key_AsciiTilde && key < 0x10000 && QChar(char16_t(key)).isPrint()) {
        if (const auto latin = latinCharacterAt(event->nativeScanCode()))
            return *latin;
    }
    return {};
}

bool isDelete(int key)
{
    return key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The text input inside a widget that has the keyboard: the widget itself, or the live editor
// of the scene a canvas shows.
QObject *textInputIn(QWidget *focus)
{
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
        || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    auto *view = qobject_cast<QGraphicsView *>(focus);
    QGraphicsScene *scene = view ? view->scene() : nullptr;
    // A scene remembers its focus item even while it has no focus itself, so both are checked.
    QGraphicsItem *item = scene && scene->hasFocus() ? scene->focusItem() : nullptr;
    if (!item)
        return nullptr;
    if (QGraphicsObject *object = item->toGraphicsObject()) {
        // Text that can merely be read or selected does not count as an input, so the board's own
        // commands still work while it has the focus.
        if (auto *text = qobject_cast<QGraphicsTextItem *>(object))
            return text->textInteractionFlags() & Qt::TextEditable ? text : nullptr;
        if (auto *proxy = qobject_cast<QGraphicsProxyWidget *>(object)) {
            // An embedded widget may hold the keyboard in one of its children, so the search goes
            // on from that child, or from the widget itself when no child has it. An empty proxy
            // passes null down, which ends the search with null.
            QWidget *inner = proxy->widget() ? proxy->widget()->focusWidget() : nullptr;
            return textInputIn(inner ? inner : proxy->widget());
        }
    }
    return nullptr;
}

// The text of a text view (not of a one-line field) is empty.
bool emptyTextView(QObject *input)
{
    if (auto *edit = qobject_cast<QTextEdit *>(input))
        return edit->document()->isEmpty();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(input))
        return plain->document()->isEmpty();
    if (auto *text = qobject_cast<QGraphicsTextItem *>(input))
        return text->document()->isEmpty();
    return false;
}

} // namespace

// Gives the widget that has the keyboard, which for an editor inside a scene is the view showing
// that scene. Callers that need the input itself pass the result through textInputIn() again.
QWidget *AppDelegate::textFocus() const
{
    QWidget *focus = m_boardPanel ? m_boardPanel->focusWidget() : nullptr;
    return focus && textInputIn(focus) ? focus : nullptr;
}

// The order of the checks is the priority of the commands: title editing and the tour first, then
// zoom, the focused text input, Ctrl commands, the multi-selection and last the single selection.
// Any result but Pass guarantees that the panel and the state exist, which runKeyAction() relies
// on.
AppDelegate::KeyAction AppDelegate::keyAction(QObject *window, const QKeyEvent *event) const
{
    if (!m_boardPanel || !m_state || window != m_boardPanel->windowHandle())
        return KeyAction::Pass;
    if (m_boardUI.editingTitle())
        return KeyAction::Pass;
    // While a tour runs, Escape and Return belong to its card.
    if (TourState::shared().running() && (event->key() == Qt::Key_Escape || isReturn(event->key())))
        return KeyAction::Pass;
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();
    const QChar c = keyCharacter(event);

    // Tested ahead of the text focus, so zooming also works while a note is being edited. Both "="
    // and "+" zoom in, so Shift makes no difference on layouts where they share a key.
    if (command && !m_boardUI.showAll()) {
        if (c == u'=' || c == u'+')
            return KeyAction::ZoomIn;
        if (c == u'-')
            return KeyAction::ZoomOut;
        if (c == u'0')
            return KeyAction::ZoomReset;
    }

    const Board &board = m_state->board();
    // Gives null for a null id and for one that is no longer among the board's items. The pointer
    // leads into the board's own list, so it must not be kept across a change of the board.
    const auto onBoard = [&board](const QUuid &id) -> const BoardItem * {
        if (id.isNull())
            return nullptr;
        for (const BoardItem &item : board.items) {
            if (item.id == id)
                return &item;
        }
        return nullptr;
    };

    // With an input focused, each path through this block returns, so no key reaches the board
    // commands below: Ctrl+Z undoes typing rather than a board change, and Ctrl+D does nothing to
    // the items.
    if (QWidget *focus = textFocus()) {
        if (key == Qt::Key_Escape)
            return KeyAction::LeaveText;
        if (isDelete(key) && !command) {
            const BoardItem *item = onBoard(m_boardUI.selected());
            // Both the live editor and the stored item must be empty before the key removes the
            // note. A one-line field never counts as empty here, so Delete stays with it.
            if (emptyTextView(textInputIn(focus)) && item && item->carriesText() && item->text.isEmpty())
                return KeyAction::RemoveEmptyNote;
            return KeyAction::Pass;
        }
        if (!command)
            return KeyAction::Pass;
        switch (c.unicode()) {
        case u'c': return KeyAction::TextCopy;
        case u'x': return KeyAction::TextCut;
        case u'v': return KeyAction::TextPaste;
        case u'a': return KeyAction::TextSelectAll;
        case u'z': return shift ? KeyAction::TextRedo : KeyAction::TextUndo;
        default: return KeyAction::Pass;
        }
    }

    // Every Ctrl combination is settled here, so Ctrl+Delete or Ctrl+Return never acts as the
    // plain key below.
    if (command) {
        switch (c.unicode()) {
        case u'c': return KeyAction::Copy;
        case u'x': return KeyAction::Cut;
        case u'd': return KeyAction::Duplicate;
        case u'v': return KeyAction::Paste;
        case u'z': return shift ? KeyAction::Redo : KeyAction::Undo;
        case u'k': return KeyAction::Search;
        case u'a': return KeyAction::SelectAll;
        default: return KeyAction::Pass;
        }
    }

    // The multi-selection goes before the single one for Delete and Escape. Other keys, Return
    // among them, fall through to the checks for the selected item.
    if (!m_boardUI.multi().isEmpty()) {
        if (isDelete(key))
            return KeyAction::RemoveMulti;
        if (key == Qt::Key_Escape)
            return KeyAction::ClearMulti;
    }
    if (isReturn(key)) {
        if (const BoardItem *item = onBoard(m_boardUI.selected()); item && item->carriesText())
            return KeyAction::EditSelected;
    }
    if (isDelete(key) && !m_boardUI.selected().isNull())
        return KeyAction::RemoveSelected;
    // Escape is claimed even when nothing is selected, so it does not travel on to the window.
    if (key == Qt::Key_Escape)
        return KeyAction::ClearSelected;
    return KeyAction::Pass;
}

bool AppDelegate::handleKey(QObject *window, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Worked out afresh for the offer and for the press, so the press acts on the focus and
    // selection of its own moment.
    const KeyAction action = keyAction(window, key);
    if (action == KeyAction::Pass)
        return false;
    // Before a key press Qt offers it to the window's actions; a key handled here is claimed
    // then, so that no action runs, and acted on at its press.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        runKeyAction(action, key);
    return true;
}

// A multi-selection wins over the single selection, and the list is empty when there is neither.
// Items of a multi-selection come in the set's order, which is arbitrary.
QList<QUuid> AppDelegate::keyTargets() const
{
    if (!m_boardUI.multi().isEmpty())
        return QList<QUuid>(m_boardUI.multi().cbegin(), m_boardUI.multi().cend());
    if (!m_boardUI.selected().isNull())
        return {m_boardUI.selected()};
    return {};
}

// Call it with an action that keyAction() has just returned: the state is dereferenced here
// without a check.
void AppDelegate::runKeyAction(KeyAction action, const QKeyEvent *event)
{
    BoardUI &ui = m_boardUI;
    AppState &state = *m_state;
    switch (action) {
    case KeyAction::Pass:
        break;
    case KeyAction::ZoomIn:
        ui.setZoom(BoardUI::nextZoomStep(ui.zoom(), 1));
        break;
    case KeyAction::ZoomOut:
        ui.zoomStep(-1);
        break;
    case KeyAction::ZoomReset:
        ui.setZoomDirect(1);
        ui.setPan(QPointF(0, 0));
        break;
    case KeyAction::LeaveText:
        clearTextFocus();
        break;
    case KeyAction::RemoveEmptyNote: {
        // Kept in a local because the selection is emptied before the item is removed. The editor
        // gives up the keyboard first, while its note still exists.
        const QUuid id = ui.selected();
        clearTextFocus();
        ui.setSelected(QUuid());
        state.removeItem(id);
        break;
    }
    case KeyAction::TextCopy:
        sendEditCommand("copy", event);
        break;
    case KeyAction::TextCut:
        sendEditCommand("cut", event);
        break;
    case KeyAction::TextPaste:
        // Never through the editor's own paste: that reads another program's clipboard on
        // this thread.
        if (QWidget *focus = textFocus())
            ClipboardPaste::pasteInto(m_platform->selections(), textInputIn(focus));
        break;
    case KeyAction::TextSelectAll:
        sendEditCommand("selectAll", event);
        break;
    case KeyAction::TextUndo:
        sendEditCommand("undo", event);
        break;
    case KeyAction::TextRedo:
        sendEditCommand("redo", event);
        break;
    case KeyAction::Copy:
        if (!state.copyItems(keyTargets()))
            QApplication::beep();
        break;
    case KeyAction::Cut: {
        const QList<QUuid> targets = keyTargets();
        // Items leave the board only once the copy has succeeded, so a failed copy loses nothing.
        // The selection is cleared first, so that it never names removed items.
        if (state.copyItems(targets)) {
            ui.setSelected(QUuid());
            ui.setMulti({});
            state.removeItems(QSet<QUuid>(targets.cbegin(), targets.cend()));
        }
        break;
    }
    case KeyAction::Duplicate:
        // Through the clipboard, so the duplicates stay on it.
        if (state.copyItems(keyTargets()))
            pasteOnBoard();
        break;
    case KeyAction::Paste:
        pasteOnBoard();
        break;
    case KeyAction::Undo:
        state.undo();
        break;
    case KeyAction::Redo:
        state.redo();
        break;
    case KeyAction::Search:
        showAllNotes(true);
        break;
    case KeyAction::SelectAll: {
        QSet<QUuid> all;
        for (const BoardItem &item : state.board().items)
            all.insert(item.id);
        ui.setSelected(QUuid());
        ui.setMulti(std::move(all));
        break;
    }
    case KeyAction::RemoveMulti: {
        // Copied out first, since the selection is empty by the time the items are removed.
        const QSet<QUuid> members = ui.multi();
        ui.setMulti({});
        state.removeItems(members);
        break;
    }
    case KeyAction::ClearMulti:
        ui.setMulti({});
        break;
    case KeyAction::EditSelected:
        beginEditingSelected(ui.selected());
        break;
    case KeyAction::RemoveSelected: {
        const QUuid id = ui.selected();
        ui.setSelected(QUuid());
        state.removeItem(id);
        break;
    }
    case KeyAction::ClearSelected:
        ui.setSelected(QUuid());
        break;
    }
}

// Needs the panel to exist; keyAction() has checked that for the key actions that end up here.
void AppDelegate::clearTextFocus()
{
    QWidget *focus = m_boardPanel->focusWidget();
    if (!focus)
        return;
    if (auto *view = qobject_cast<QGraphicsView *>(focus); view && view->scene()) {
        // The note editor lets go of the keyboard; the canvas keeps it for the board's keys.
        view->scene()->setFocusItem(nullptr);
        return;
    }
    focus->clearFocus();
}

void AppDelegate::sendEditCommand(const char *command, const QKeyEvent *event)
{
    QWidget *focus = textFocus();
    QObject *input = focus ? textInputIn(focus) : nullptr;
    if (!input)
        return;
    // The command name doubles as the slot name: "selectAll" is looked up as "selectAll()".
    // QLineEdit and QTextEdit have these slots, whereas QGraphicsTextItem does not and takes the
    // key event below.
    if (input->metaObject()->indexOfMethod(QByteArray(command) + "()") >= 0) {
        QMetaObject::invokeMethod(input, command);
        return;
    }
    // An editor without the command as a slot reads it from its key, given straight to the
    // view that has the keyboard (past the window's actions and these monitors).
    QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), event->text());
    QCoreApplication::sendEvent(focus, &copy);
}

void AppDelegate::beginEditingSelected(const QUuid &id)
{
    m_boardUI.setEditing(id);
    // The note's editor exists from the next turn on: it then takes the keyboard, the caret at
    // the end of its text.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (!self)
            return;
        // There may be no editor for this note by the time the timer fires, in which case the
        // focus stays where it is.
        QTextEdit *view = RichNotes::shared().textView(id);
        if (!view)
            return;
        // An editor embedded in a scene gets key events through the view that shows it, so that
        // view takes the keyboard first.
        if (QGraphicsView *host = RichNotes::hostView(view))
            host->setFocus(Qt::OtherFocusReason);
        view->setFocus(Qt::OtherFocusReason);
        view->moveCursor(QTextCursor::End);
    });
}

void AppDelegate::pasteOnBoard()
{
    // Fixed at the key press and captured by value, so scrolling or zooming while the clipboard is
    // being read does not move the place of the paste.
    const QPointF at = canvas::dropPoint(m_boardUI);
    // The paste is an undo step from the key on, while the clipboard is read and its picture
    // stored: an undo pressed meanwhile takes back the paste, never the change before it.
    const quint64 step = m_state->beginPendingStep();
    ClipboardPaste::read(m_platform->selections(), QClipboard::Clipboard, ClipboardPaste::Use::Board,
                         this, [this, at, step](const QMimeData *mime) {
                             selectPasted(m_state->paste(mime, at, step));
                         });
}

// An empty list, from a paste that added nothing, leaves the selection and any editing alone.
// Otherwise one item becomes the single selection and several become the multi-selection, and the
// other kind is cleared so that the two never both apply.
void AppDelegate::selectPasted(const QList<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    m_boardUI.setEditing(QUuid());
    if (ids.size() == 1) {
        m_boardUI.setMulti({});
        m_boardUI.setSelected(ids.first());
    } else {
        m_boardUI.setSelected(QUuid());
        m_boardUI.setMulti(QSet<QUuid>(ids.cbegin(), ids.cend()));
    }
}

// --- Zoom and pan ---------------------------------------------------------------------------

std::optional<QPointF> AppDelegate::boardAreaPoint(QObject *window, const QEvent *event) const
{
    if (!m_boardPanel || !m_boardPanel->content())
        return std::nullopt;
    QPointF w;
    const auto *pointer = dynamic_cast<const QSinglePointEvent *>(event);
    // An event from this window carries its own position; for anything else the current cursor
    // position is mapped into the panel.
    if (pointer && window && window == m_boardPanel->windowHandle())
        w = pointer->position();
    else
        w = m_boardPanel->mapFromGlobal(QCursor::pos());
    const QRectF &f = m_boardUI.boardFrame;
    const QPointF a = w - f.topLeft();
    // The edges count as inside. With the frame at (10, 50) and 800 by 600 in size, window point
    // (110, 90) gives (100, 40), while (5, 90) gives x = -5 and so no point.
    if (a.x() >= 0 && a.x() <= f.width() && a.y() >= 0 && a.y() <= f.height())
        return a;
    return std::nullopt;
}

// Returning false lets the event go on to the widgets under the pointer, which is how a note gets
// to scroll its own text.
bool AppDelegate::handleZoom(QObject *window, QEvent *event)
{
    if (event->type() != QEvent::Wheel && event->type() != QEvent::NativeGesture)
        return false;
    if (!m_boardPanel || !m_boardPanel->isVisible() || m_boardUI.showAll())
        return false;
    auto *gesture = event->type() == QEvent::NativeGesture ? static_cast<QNativeGestureEvent *>(event) : nullptr;
    if (gesture && gesture->gestureType() != Qt::ZoomNativeGesture
        && gesture->gestureType() != Qt::SmartZoomNativeGesture)
        return false;
    const bool ours = window && window == m_boardPanel->windowHandle();
    // A gesture may come without a window and is then accepted if the cursor is over the panel. A
    // wheel event has to belong to the panel's window.
    if (!ours && !(window == nullptr && gesture && m_boardPanel->frameGeometry().contains(QCursor::pos())))
        return false;
    const std::optional<QPointF> a = boardAreaPoint(window, event);
    if (!a)
        return false;

    BoardUI &ui = m_boardUI;
    if (gesture) {
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The value is a relative change: 0.1 at zoom 2 asks for 2.2. A value that is not
            // finite is dropped, as it would spoil the zoom for every later step, but the gesture
            // still counts as handled.
            const double m = gesture->value();
            if (std::isfinite(m))
                ui.setZoom(ui.zoom() * (1 + m), *a);
        } else if (std::abs(ui.zoom() - 1) > 0.01) {
            // The smart zoom gesture is a toggle: a zoom more than 0.01 away from 1 returns to 1
            // with no pan, and from 1 it goes to 1.5 around the pointer.
            ui.setZoomDirect(1);
            ui.setPan(QPointF(0, 0));
        } else {
            ui.setZoom(1.5, *a);
        }
        return true;
    }

    auto *wheel = static_cast<QWheelEvent *>(event);
    const bool precise = !wheel->pixelDelta().isNull();
    if (wheel->modifiers() & Qt::ControlModifier) {
        // One wheel notch is an angle of 120 and changes the zoom by a tenth, so 1 becomes 1.1 and
        // then 1.21. For devices that report pixels, 20 pixels make a factor of 1.2.
        const double dy = precise ? wheel->pixelDelta().y() * 0.01 : wheel->angleDelta().y() / 120.0 * 0.1;
        ui.setZoom(ui.zoom() * (1 + dy), *a);
        return true;
    }
    if (wheelScrollsNote(event))
        return false;
    // A notch moves by eight points per scroll line: with three lines set in the desktop, 120 /
    // 120 * 3 * 8 = 24.
    const QPointF delta = precise ? QPointF(wheel->pixelDelta())
                                  : QPointF(wheel->angleDelta()) / 120.0 * QApplication::wheelScrollLines() * 8;
    const QPointF before = ui.pan();
    ui.scrollBy(delta);
    // A wheel turn that could not move the board is not consumed.
    return ui.pan() != before;
}

// Relies on handleZoom() having checked the panel. The scene is asked in board coordinates, so
// boardPoint() first takes off the frame's corner and the pan and divides by the scale: with the
// corner at (10, 50), a pan of (20, 0) and scale 2, window point (130, 90) becomes (50, 20). A
// null id means that no overflowing text lies there.
bool AppDelegate::wheelScrollsNote(const QEvent *event) const
{
    auto *view = qobject_cast<BoardView *>(m_boardPanel->content());
    const std::optional<QPointF> p = boardPoint(m_boardPanel->windowHandle(), event);
    return view && p && !view->board().boardScene().overflowingTextAt(*p).isNull();
}

} // namespace corkle
