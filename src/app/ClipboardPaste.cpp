#include "app/ClipboardPaste.h"

#include "model/ItemClipboard.h"

#include <QAbstractScrollArea>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <memory>

namespace corkle::ClipboardPaste {

namespace {

Q_LOGGING_CATEGORY(lcPaste, "corkle.paste", QtWarningMsg)

const QList<QByteArray> &textTargets()
{
    static const QList<QByteArray> targets{"text/plain;charset=utf-8", "UTF8_STRING", "STRING",
                                           "text/plain"};
    return targets;
}

// The picture forms the toolkit reads, PNG first.
QList<QByteArray> pictureTargets()
{
    QList<QByteArray> targets{"image/png"};
    for (const QByteArray &type : QImageReader::supportedMimeTypes()) {
        if (!targets.contains(type))
            targets.append(type);
    }
    return targets;
}

// The text input a widget belongs to: the widget, or the view whose viewport it is.
QWidget *textWidget(QObject *watched)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return nullptr;
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget)
        || qobject_cast<QPlainTextEdit *>(widget))
        return widget;
    auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget());
    if (area && area->viewport() == widget
        && (qobject_cast<QTextEdit *>(area) || qobject_cast<QPlainTextEdit *>(area)))
        return area;
    return nullptr;
}

bool isEditable(QObject *input)
{
    if (auto *line = qobject_cast<QLineEdit *>(input))
        return !line->isReadOnly();
    if (auto *edit = qobject_cast<QTextEdit *>(input))
        return !edit->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(input))
        return !plain->isReadOnly();
    if (auto *item = qobject_cast<QGraphicsTextItem *>(input))
        return item->textInteractionFlags() & Qt::TextEditable;
    return false;
}

// The views showing a widget that is embedded in a graphics scene (a note's editor on the
// canvas), none for a widget of a window of its own.
QList<QGraphicsView *> viewsShowing(const QWidget *input)
{
    const QGraphicsProxyWidget *proxy = input->window()->graphicsProxyWidget();
    return proxy && proxy->scene() ? proxy->scene()->views() : QList<QGraphicsView *>{};
}

// The window an input's menu belongs to: the input's own, or for an input embedded in a
// graphics scene the window of the view that shows it. A menu parented inside a scene is
// embedded in the scene as well: painted among the items with the input's colours, cut at the
// view's edge, and out of reach of Escape and of clicks elsewhere.
QWidget *menuHost(QWidget *input)
{
    QWidget *window = input->window();
    while (window && window->graphicsProxyWidget()) {
        const QList<QGraphicsView *> views = viewsShowing(window);
        window = views.isEmpty() ? nullptr : views.first()->window();
    }
    return window;
}

// Whether a point on the screen is where the input is seen: an input embedded in a scene may
// reach past the view that shows it, and no click lands on the part outside.
bool seenAt(const QWidget *input, QPoint globalPos)
{
    const QList<QGraphicsView *> views = viewsShowing(input);
    if (views.isEmpty())
        return true;
    for (const QGraphicsView *view : views) {
        const QWidget *viewport = view->viewport();
        if (viewport->isVisible() && viewport->rect().contains(viewport->mapFromGlobal(globalPos)))
            return true;
    }
    return false;
}

// A line field starts a new undo step where its cursor moves, and typing merges into the step
// before; it has no other way to start one. A move away and back (the selection kept) is how a
// paste becomes a step of its own, as the field's own paste makes it.
void beginUndoStep(QLineEdit *line)
{
    if (line->text().isEmpty())
        return;
    const int at = line->cursorPosition();
    const int start = line->selectionStart();
    const int length = line->selectionLength();
    line->setCursorPosition(at > 0 ? at - 1 : at + 1);
    if (start < 0)
        line->setCursorPosition(at);
    else if (at == start)
        line->setSelection(start + length, -length);
    else
        line->setSelection(start, length);
}

// The edit menu of a text input, as the toolkit's own but for Paste, which is always offered
// (the toolkit asks the clipboard's owner whether there is anything to paste, and waits). A
// popup window of its own above everything, in the application's colours; it goes with the
// input.
void showEditMenu(SelectionSource &selections, QWidget *input, QPoint globalPos)
{
    auto *menu = new QMenu(menuHost(input));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(input, &QObject::destroyed, menu, [menu] {
        menu->hide();
        menu->deleteLater();
    });
    QPointer<QWidget> target(input);
    const auto add = [menu, target](const QString &title, const QKeySequence &keys, bool enabled, auto &&run) {
        QAction *action = menu->addAction(title);
        action->setShortcut(keys);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, menu, [target, run] {
            if (target)
                run();
        });
    };
    QPointer<SelectionSource> source(&selections);
    const auto paste = [target, source] {
        if (target && source)
            pasteInto(*source, target);
    };
    if (auto *line = qobject_cast<QLineEdit *>(input)) {
        const bool selected = line->hasSelectedText();
        add(QStringLiteral("&Undo"), QKeySequence::Undo, line->isUndoAvailable(), [line] { line->undo(); });
        add(QStringLiteral("&Redo"), QKeySequence::Redo, line->isRedoAvailable(), [line] { line->redo(); });
        menu->addSeparator();
        add(QStringLiteral("Cu&t"), QKeySequence::Cut, selected, [line] { line->cut(); });
        add(QStringLiteral("&Copy"), QKeySequence::Copy, selected, [line] { line->copy(); });
        add(QStringLiteral("&Paste"), QKeySequence::Paste, true, paste);
        add(QStringLiteral("Delete"), QKeySequence(), selected, [line] { line->del(); });
        menu->addSeparator();
        add(QStringLiteral("Select All"), QKeySequence::SelectAll, !line->text().isEmpty(),
            [line] { line->selectAll(); });
    } else {
        auto *edit = qobject_cast<QTextEdit *>(input);
        auto *plain = qobject_cast<QPlainTextEdit *>(input);
        QTextDocument *document = edit ? edit->document() : plain->document();
        const auto cursor = [edit, plain] { return edit ? edit->textCursor() : plain->textCursor(); };
        const bool selected = cursor().hasSelection();
        add(QStringLiteral("&Undo"), QKeySequence::Undo, document->isUndoAvailable(), [document] { document->undo(); });
        add(QStringLiteral("&Redo"), QKeySequence::Redo, document->isRedoAvailable(), [document] { document->redo(); });
        menu->addSeparator();
        add(QStringLiteral("Cu&t"), QKeySequence::Cut, selected, [edit, plain] { edit ? edit->cut() : plain->cut(); });
        add(QStringLiteral("&Copy"), QKeySequence::Copy, selected, [edit, plain] { edit ? edit->copy() : plain->copy(); });
        add(QStringLiteral("&Paste"), QKeySequence::Paste, true, paste);
        add(QStringLiteral("Delete"), QKeySequence(), selected, [cursor] { cursor().removeSelectedText(); });
        menu->addSeparator();
        add(QStringLiteral("Select All"), QKeySequence::SelectAll, !document->isEmpty(),
            [edit, plain] { edit ? edit->selectAll() : plain->selectAll(); });
    }
    menu->popup(globalPos);
}

} // namespace

QList<QByteArray> targetsFor(Use use, const QList<QByteArray> &offered)
{
    QList<QByteArray> wanted;
    if (use == Use::Board) {
        for (const QByteArray &type : {QByteArray(ItemClipboard::itemType.data()),
                                       QByteArray("text/uri-list")}) {
            if (offered.contains(type))
                wanted.append(type);
        }
        for (const QByteArray &type : pictureTargets()) {
            if (offered.contains(type)) {
                wanted.append(type);
                break;
            }
        }
    }
    for (const QByteArray &type : textTargets()) {
        if (offered.contains(type))
            wanted.append(type);
    }
    return wanted;
}

void read(SelectionSource &selections, QClipboard::Mode mode, Use use, QObject *context,
          std::function<void(const QMimeData *)> done)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool selection = mode == QClipboard::Selection;
    if (selection && !clipboard->supportsSelection())
        return done(nullptr);
    // Corkle's own content, or a clipboard no other program reaches: answered at once.
    const bool own = selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (own || QGuiApplication::platformName() != QLatin1String("xcb"))
        return done(clipboard->mimeData(mode));

    QPointer<QObject> guard(context);
    selections.readContent(
        selection ? SelectionSource::Selection::Primary : SelectionSource::Selection::Clipboard,
        [use](const QList<QByteArray> &offered) { return targetsFor(use, offered); },
        SelectionSource::kPasteTimeoutMs,
        [guard, done = std::move(done)](std::optional<ClipboardSnapshot> snapshot) {
            if (!guard)
                return;
            if (!snapshot)
                return done(nullptr);
            qint64 bytes = 0;
            for (const ClipboardSnapshot::Entry &entry : std::as_const(snapshot->entries))
                bytes += entry.bytes.size();
            qCDebug(lcPaste, "read %lld bytes for a paste", bytes);
            // A picture stays as its owner encoded it: whoever stores it reads it on a worker.
            const std::unique_ptr<QMimeData> mime(mimeDataFor(*snapshot));
            done(mime.get());
        });
}

void insertText(QObject *input, const QMimeData *mime)
{
    if (!input || !mime || !isEditable(input))
        return;
    const QString text = mime->text();
    if (auto *line = qobject_cast<QLineEdit *>(input)) {
        if (!text.isEmpty() || line->hasSelectedText()) {
            beginUndoStep(line);
            line->insert(text);
            beginUndoStep(line);
        }
        return;
    }
    if (text.isNull())
        return;
    const QTextDocumentFragment fragment = QTextDocumentFragment::fromPlainText(text);
    if (auto *edit = qobject_cast<QTextEdit *>(input)) {
        QTextCursor cursor = edit->textCursor();
        cursor.insertFragment(fragment);
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(input)) {
        QTextCursor cursor = plain->textCursor();
        cursor.insertFragment(fragment);
        plain->setTextCursor(cursor);
        plain->ensureCursorVisible();
    } else if (auto *item = qobject_cast<QGraphicsTextItem *>(input)) {
        QTextCursor cursor = item->textCursor();
        cursor.insertFragment(fragment);
        item->setTextCursor(cursor);
    }
}

void pasteInto(SelectionSource &selections, QObject *input, QClipboard::Mode mode)
{
    if (!input || !isEditable(input))
        return;
    QPointer<QObject> target(input);
    read(selections, mode, Use::Text, input, [target](const QMimeData *mime) {
        insertText(target, mime);
    });
}

EditorPasteFilter::EditorPasteFilter(SelectionSource &selections, QObject *parent)
    : QObject(parent), m_selections(&selections)
{
}

bool EditorPasteFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::ContextMenu)
        return false;
    if (!m_selections)
        return false;
    QWidget *input = textWidget(watched);
    if (!input || !isEditable(input))
        return false;

    if (type == QEvent::ContextMenu) {
        if (input->contextMenuPolicy() != Qt::DefaultContextMenu)
            return false;
        showEditMenu(*m_selections, input, static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (type == QEvent::KeyPress) {
        if (!static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
            return false;
        pasteInto(*m_selections, input);
        return true;
    }

    // The middle button pastes the selection where it is released.
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection())
        return false;
    if (type == QEvent::MouseButtonPress) {
        // A text view ignores the press; in a window the release comes back all the same, but a
        // graphics scene hands the release only to the item that took the press. Taken here,
        // the release follows on a canvas too. A line field takes the press itself.
        if (qobject_cast<QLineEdit *>(input) || !seenAt(input, mouse->globalPosition().toPoint()))
            return false;
        mouse->accept();
        return true;
    }
    const QPoint at = mouse->position().toPoint();
    if (auto *line = qobject_cast<QLineEdit *>(input)) {
        if (!line->rect().contains(at))
            return true;
    } else if (auto *edit = qobject_cast<QTextEdit *>(input)) {
        edit->setTextCursor(edit->cursorForPosition(at));
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(input)) {
        plain->setTextCursor(plain->cursorForPosition(at));
    }
    pasteInto(*m_selections, input, QClipboard::Selection);
    return true;
}

} // namespace corkle::ClipboardPaste
