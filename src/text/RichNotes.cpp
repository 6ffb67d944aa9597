/*
 * Routes editing commands and key presses to the text edit that should receive them, whether it
 * sits in a graphics scene or in a window of its own. Key events arrive through the application
 * event filter, are classified, and end in wrap, toggleList or continueList. Those read the
 * document as one string, ask NoteText for an edit, and pass it to apply, which changes the
 * document in a single undo step. Offsets computed on the string are used directly as document
 * positions, so the string must keep one character per position. Without a given editor, a command
 * falls back on the focused one and then on lastTextView.
 */
#include "text/RichNotes.h"

#include "text/NoteEditor.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QCursor>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

namespace corkle {

namespace {

// X11 keycodes of the keys labelled 8 and 7 on a US keyboard.
constexpr quint32 kKeycode8 = 17;
constexpr quint32 kKeycode7 = 16;

QString rawText(const QTextEdit *view)
{
    // Raw text keeps special characters such as no-break spaces, which toPlainText would turn into
    // ordinary ones. The replacement below swaps one character for one, so an index in the result
    // is also a cursor position.
    QString s = view->document()->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

} // namespace

RichNotes::RichNotes()
{
    beep = [] { QApplication::beep(); };
}

RichNotes &RichNotes::shared()
{
    // Never deleted, so no static destructor touches it after the application object is gone.
    static RichNotes *instance = new RichNotes; // lives as long as the process
    return *instance;
}

void RichNotes::install()
{
    if (m_installed)
        return;
    // Installing the same filter again would move it to the front of the application's filters and
    // change the order in which they are asked.
    m_installed = true;
    qApp->installEventFilter(this);
}

void RichNotes::registerView(QTextEdit *view, const QUuid &id)
{
    // A cleared pointer differs from the view, so a new editor for the same id replaces the dead
    // entry.
    auto it = m_views.find(id);
    if (it == m_views.end() || it->data() != view)
        m_views.insert(id, QPointer<QTextEdit>(view));
    if (m_views.size() > kPruneAbove) {
        // Only entries with a deleted editor go, so the table can stay above the limit while that
        // many editors live. erase returns the next iterator, hence no step in that branch.
        for (auto i = m_views.begin(); i != m_views.end();) {
            if (i->isNull())
                i = m_views.erase(i);
            else
                ++i;
        }
    }
}

QGraphicsView *RichNotes::hostView(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const QWidget *top = widget->window();
    // An embedded widget has its proxy on its top-level widget, so the lookup starts from the
    // window and not from the widget itself.
    QGraphicsProxyWidget *proxy = top->graphicsProxyWidget();
    if (!proxy || !proxy->scene())
        return nullptr;
    const QList<QGraphicsView *> views = proxy->scene()->views();
    return views.isEmpty() ? nullptr : views.first();
}

QTextEdit *RichNotes::textView(const std::optional<QUuid> &id) const
{
    if (!id)
        return nullptr;
    // An unknown id and a deleted editor both end as null here.
    QTextEdit *view = m_views.value(*id).data();
    if (!view)
        return nullptr;
    // In a window: shown by a canvas, or a window of its own.
    if (!hostView(view) && view->window()->graphicsProxyWidget())
        return nullptr;
    return view;
}

QPoint RichNotes::viewportPoint(QTextEdit *view, const QPoint &global)
{
    QWidget *top = view->window();
    if (QGraphicsView *gv = hostView(view)) {
        // Screen to canvas viewport, to scene, to proxy, to editor viewport: going through the
        // scene takes the canvas's scroll and zoom into account, which a plain mapFromGlobal on
        // the embedded editor would not.
        const QPointF scenePoint = gv->mapToScene(gv->viewport()->mapFromGlobal(global));
        const QPointF inTop = top->graphicsProxyWidget()->mapFromScene(scenePoint);
        return view->viewport()->mapFrom(top, inTop.toPoint());
    }
    return view->viewport()->mapFromGlobal(global);
}

void RichNotes::focusKeepingSelection(QTextEdit *view)
{
    if (!view || view->hasFocus())
        return;
    // Taken before the focus moves, because handlers that run on the focus change may alter the
    // selection or the text.
    const QTextCursor before = view->textCursor();
    if (QGraphicsView *gv = hostView(view))
        gv->setFocus(Qt::OtherFocusReason);
    view->setFocus(Qt::OtherFocusReason);
    // characterCount includes the final paragraph separator: "abc" counts 4, and the last valid
    // position is 3. A selection that no longer fits is not restored.
    const int length = view->document()->characterCount() - 1;
    if (before.selectionEnd() <= length)
        view->setTextCursor(before);
}

bool RichNotes::passKey(QTextEdit *view, const QKeyEvent *event)
{
    if (!view)
        return false;
    focusKeepingSelection(view);
    // On a canvas through the view that shows it, which hands keys to the item with the focus.
    QWidget *receiver = hostView(view);
    if (!receiver)
        receiver = view;
    // sendEvent does not take ownership, so the copy is freed here. The result is true once the
    // key was sent, whether or not the receiver used it.
    const std::unique_ptr<QKeyEvent> copy(event->clone());
    QCoreApplication::sendEvent(receiver, copy.get());
    return true;
}

void RichNotes::beginEditing(const QUuid &id)
{
    QTextEdit *view = textView(id);
    if (!view)
        return;
    if (QGraphicsView *gv = hostView(view))
        gv->setFocus(Qt::OtherFocusReason);
    // The focus is set before the caret, so whatever the focus change does to the cursor is
    // overwritten by the position under the pointer.
    view->setFocus(Qt::MouseFocusReason);
    const QPoint at = viewportPoint(view, QCursor::pos());
    const int length = view->document()->characterCount() - 1;
    QTextCursor c = view->cursorForPosition(at);
    c.setPosition(std::clamp(c.position(), 0, length));
    view->setTextCursor(c);
}

QTextEdit *RichNotes::focusedTextEdit()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *edit = qobject_cast<QTextEdit *>(focus))
        return edit;
    // For an embedded editor Qt reports the canvas as the focus widget, so the search goes on
    // through the scene's focus item.
    if (auto *gv = qobject_cast<QGraphicsView *>(focus)) {
        if (!gv->scene())
            return nullptr;
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(gv->scene()->focusItem());
        if (proxy && proxy->widget()) {
            QWidget *inner = proxy->widget()->focusWidget();
            // The focus may lie in a child of the text edit, so the parents are tried too.
            for (QWidget *w = inner; w; w = w->parentWidget())
                if (auto *edit = qobject_cast<QTextEdit *>(w))
                    return edit;
        }
    }
    return nullptr;
}

QTextEdit *RichNotes::usableTextView() const
{
    if (QTextEdit *edit = focusedTextEdit(); edit && !edit->isReadOnly())
        return edit;
    QTextEdit *last = lastTextView.data();
    if (!last)
        return nullptr;
    // An embedded editor is judged by the window of the canvas that shows it. A CorkleTextView
    // counts even while read-only; another text edit must be writable.
    const QGraphicsView *gv = hostView(last);
    const QWidget *window = gv ? gv->window() : last->window();
    if (!window->isVisible() || (!qobject_cast<CorkleTextView *>(last) && last->isReadOnly()))
        return nullptr;
    return last;
}

QTextEdit *RichNotes::take(QTextEdit *view)
{
    if (!view)
        view = usableTextView();
    if (!view) {
        if (beep)
            beep();
        return nullptr;
    }
    focusKeepingSelection(view);
    return view;
}

bool RichNotes::apply(QTextEdit *view, const NoteText::Edit &edit, bool select)
{
    const bool allowed = !view->isReadOnly();
    if (allowed) {
        QTextCursor c(view->document());
        // The block joins the removal and the insertion, so one undo reverts both.
        c.beginEditBlock();
        c.setPosition(int(edit.start));
        c.setPosition(int(edit.start + edit.length), QTextCursor::KeepAnchor);
        c.insertText(edit.replacement);
        c.endEditBlock();
    }
    if (select) {
        // Measured after the replacement, since the new selection refers to the new text. It is
        // also set when a read-only editor refused the change.
        const int length = view->document()->characterCount() - 1;
        const int from = std::clamp(int(edit.selStart), 0, length);
        const int to = std::clamp(int(edit.selStart + edit.selLength), from, length);
        QTextCursor c(view->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    return allowed;
}

void RichNotes::wrap(QTextEdit *view, const QString &marker)
{
    view = take(view);
    if (!view)
        return;
    const QTextCursor c = view->textCursor();
    apply(view, NoteText::wrapEdit(rawText(view), c.selectionStart(), c.selectionEnd() - c.selectionStart(), marker));
}

void RichNotes::toggleList(QTextEdit *view, const QString &kind)
{
    view = take(view);
    if (!view)
        return;
    const QTextCursor c = view->textCursor();
    apply(view, NoteText::listEdit(rawText(view), c.selectionStart(), c.selectionEnd() - c.selectionStart(), kind));
}

void RichNotes::toggleChecklist(QTextEdit *view)
{
    toggleList(view, NoteText::kCheckKind);
}

bool RichNotes::continueList(QTextEdit *view)
{
    if (!view || view->textCursor().hasSelection())
        return false;
    // No continuation means the caret is not on a list line; false then lets the editor insert its
    // ordinary line break.
    const auto edit = NoteText::continuation(rawText(view), view->textCursor().position());
    if (!edit)
        return false;
    apply(view, *edit);
    return true;
}

bool RichNotes::toggleBox(QTextEdit *view, const QPoint &pos, int clickCount, Qt::KeyboardModifiers modifiers)
{
    if (!view || clickCount != 1)
        return false;
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = rawText(view);
    const int k = view->cursorForPosition(pos).position();
    // cursorForPosition gives the nearest gap between characters. A click on the right half of a
    // box at index 6 gives 7, so the character before the gap is tried as well.
    for (int at : {k, k - 1}) {
        if (at < 0 || at >= text.size())
            continue;
        const QChar c = text[at];
        if (c != NoteText::kOpenBox && c != NoteText::kDoneBox)
            continue;
        QTextCursor left(view->document()), right(view->document());
        left.setPosition(at);
        right.setPosition(at + 1);
        const QRect a = view->cursorRect(left), b = view->cursorRect(right);
        // The rectangle test works only when both edges lie on one line, left to right; otherwise
        // the character match is enough. Edges at 20 and 34 with a top of 10 and a height of 18
        // accept x from 15 to 38 and y from 6 to 31.
        const bool hit = b.left() <= a.left() || b.top() != a.top()
            || QRect(a.left(), a.top(), b.left() - a.left(), a.height()).adjusted(-5, -4, 5, 4).contains(pos);
        if (!hit)
            continue;
        const QTextCursor before = view->textCursor();
        const QString flipped = c == NoteText::kOpenBox ? QString(NoteText::kDoneBox) : QString(NoteText::kOpenBox);
        if (apply(view, NoteText::Edit{at, 1, flipped, 0, 0}, false)) {
            const int length = view->document()->characterCount() - 1;
            if (before.selectionEnd() <= length)
                view->setTextCursor(before);
        }
        return true;
    }
    return false;
}

RichNotes::KeyAction RichNotes::classify(const QKeyEvent *event)
{
    // The keypad modifier is masked out, so Enter on the keypad counts as a plain Return.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (mods == Qt::ControlModifier)
        return key == Qt::Key_B ? KeyAction::Bold : KeyAction::None;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_H)
            return KeyAction::Highlight;
        if (key == Qt::Key_L)
            return KeyAction::Checklist;
        // With Shift held, key() reports the shifted symbol, which depends on the layout, so the
        // physical key is compared instead.
        if (event->nativeScanCode() == kKeycode8)
            return KeyAction::Bullets;
        if (event->nativeScanCode() == kKeycode7)
            return KeyAction::Numbers;
        return KeyAction::None;
    }
    if (mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter))
        return KeyAction::Return;
    return KeyAction::None;
}

QTextEdit *RichNotes::noteEditorWithKeyboard() const
{
    QTextEdit *edit = focusedTextEdit();
    if (!edit || edit->isReadOnly())
        return nullptr;
    // Only the board panel: a floating window that stays on top.
    const QGraphicsView *gv = hostView(edit);
    const QWidget *window = gv ? gv->window() : edit->window();
    if (!(window->windowFlags() & Qt::WindowStaysOnTopHint))
        return nullptr;
    return edit;
}

bool RichNotes::handleKey(QKeyEvent *event)
{
    QTextEdit *view = noteEditorWithKeyboard();
    if (!view)
        return false;
    switch (classify(event)) {
    case KeyAction::None:
        return false;
    case KeyAction::Bold:
        wrap(view, NoteText::kBold);
        return true;
    case KeyAction::Highlight:
        wrap(view, NoteText::kHighlight);
        return true;
    case KeyAction::Checklist:
        toggleChecklist(view);
        return true;
    case KeyAction::Bullets:
        toggleList(view, NoteText::kBulletKind);
        return true;
    case KeyAction::Numbers:
        toggleList(view, NoteText::kNumberKind);
        return true;
    // Return is used up only when a list continued or ended; otherwise it goes on to the editor.
    case KeyAction::Return:
        return continueList(view);
    }
    return false;
}

bool RichNotes::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys used here win over window actions with the same keys (Ctrl+B opens and closes
        // the board otherwise).
        const auto action = classify(static_cast<QKeyEvent *>(event));
        // Accepting the override makes Qt deliver the key as a KeyPress, which handleKey then
        // uses. Return is left out because its use depends on the caret's line.
        if (action != KeyAction::None && action != KeyAction::Return && noteEditorWithKeyboard()) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    return false;
}

} // namespace corkle
