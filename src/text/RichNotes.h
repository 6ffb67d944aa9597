#pragma once
// The rich-text service: one per process. It keeps the registry of open note editors by item
// id, remembers the note editor that last had the keyboard, puts the caret into a note when
// editing starts, runs the marker commands on an editor (each one undoable edit) and watches
// the keys of a focused note editor (Ctrl+B, Ctrl+Shift+H/L/8/7, Return on a list line).
//
// The text forms (toggledWrap, toggledList, listKind, stripList) are the pure functions of
// model/NoteText, offered here too for callers that think of them as the service's.
//
// Main thread only.

#include "model/NoteText.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QKeyEvent;
class QTextEdit;
class QGraphicsView;

namespace corkle {

class RichNotes : public QObject
{
    Q_OBJECT
public:
    static RichNotes &shared();

    // Installs the key monitor as an application event filter, once. Install it after the
    // board's own key monitor: Qt asks the filter installed last first.
    void install();
    bool installed() const { return m_installed; }

    // Registry: the editor of an item. The same view again keeps its entry; past 400 entries
    // the entries whose editor is gone are dropped.
    static constexpr int kPruneAbove = 400;
    void registerView(QTextEdit *view, const QUuid &id);
    int registeredCount() const { return int(m_views.size()); }
    // The live editor of the item when it exists and is shown by a window; else none.
    QTextEdit *textView(const std::optional<QUuid> &id) const;
    // Gives the item's editor the keyboard and puts the caret at the character under the
    // mouse pointer.
    void beginEditing(const QUuid &id);

    // The note editor that last had the keyboard.
    QPointer<QTextEdit> lastTextView;

    // Commands on an editor (none: the usable one; with none at all, a beep).
    void wrap(QTextEdit *view, const QString &marker);
    void toggleList(QTextEdit *view, const QString &kind);
    void toggleChecklist(QTextEdit *view);
    // Return with an empty selection on a list line: true when the list continued or ended.
    bool continueList(QTextEdit *view);
    // A single plain click on a to-do box flips it; true when the click was on a box.
    bool toggleBox(QTextEdit *view, const QPoint &viewportPos, int clickCount, Qt::KeyboardModifiers modifiers);

    static QString toggledWrap(const QString &text, const QString &marker) { return NoteText::toggledWrap(text, marker); }
    static QString toggledList(const QString &text, const QString &kind) { return NoteText::toggledList(text, kind); }
    static QString listKind(QStringView line) { return NoteText::listKind(line); }
    static QString stripList(QStringView line) { return NoteText::stripList(line); }

    // The key shortcuts of a focused note editor; true when the key was used.
    bool handleKey(QKeyEvent *event);
    // The editor that has the keyboard: a text edit with focus, also one inside the canvas.
    static QTextEdit *focusedTextEdit();
    QTextEdit *usableTextView() const;
    // Gives the editor the keyboard, keeping its selection.
    static void focusKeepingSelection(QTextEdit *view);
    // Gives a key pressed in another window that keeps the keyboard (a popover) to the editor,
    // as if it were typed there: the editor takes the keyboard within its window, keeping its
    // selection, and the key goes the way of a key typed in it (the shortcuts and the list
    // continuation here included). False without an editor.
    static bool passKey(QTextEdit *view, const QKeyEvent *event);
    // The graphics view that shows an editor placed in a scene, if any.
    static QGraphicsView *hostView(const QWidget *widget);
    // A point on the screen in the editor's viewport coordinates, through the canvas if needed.
    static QPoint viewportPoint(QTextEdit *view, const QPoint &global);

    // The beep of a command without an editor (tests replace it).
    std::function<void()> beep;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RichNotes();
    enum class KeyAction { None, Bold, Highlight, Checklist, Bullets, Numbers, Return };
    static KeyAction classify(const QKeyEvent *event);
    QTextEdit *noteEditorWithKeyboard() const;
    QTextEdit *take(QTextEdit *view);
    // Replaces a range as one undoable edit; false when the editor refuses changes.
    static bool apply(QTextEdit *view, const NoteText::Edit &edit, bool select = true);

    QHash<QUuid, QPointer<QTextEdit>> m_views;
    bool m_installed = false;
};

} // namespace corkle
