#pragma once
// Pastes that never wait on another program. The clipboard (or the X selection) is read at once
// through QClipboard when Corkle itself owns it or no other program can (no X11 display), else
// by the platform on a worker; an owner that leaves SelectionSource::kPasteTimeoutMs without a
// word (before its answer, between the pieces of a long transfer) pastes nothing.

#include "platform/Selections.h"

#include <QClipboard>
#include <QObject>
#include <QPointer>

#include <functional>

class QMimeData;

namespace corkle::ClipboardPaste {

// What the content is for: the board takes items, files, pictures and text; an editor text.
enum class Use { Board, Text };

// The targets a paste of this use fetches of those offered: the private item format, the file
// list, one picture (PNG first), the text forms.
QList<QByteArray> targetsFor(Use use, const QList<QByteArray> &offered);

// Reads the selection for a paste and hands the content to `done` on the main thread: null
// when it could not be read (its owner fell silent, or it is over kPasteMaxBytes). Content Corkle owns is handed over before read() returns.
// Another program's picture comes as that program encoded it, under its type: decoding it is the
// job of the worker that stores it. Nothing is handed to a `context` that is gone by then.
void read(SelectionSource &selections, QClipboard::Mode mode, Use use, QObject *context,
          std::function<void(const QMimeData *)> done);

// Inserts the text of `mime` into a text input (QLineEdit, QTextEdit, QPlainTextEdit, editable
// QGraphicsTextItem) at its cursor, as its own paste would; nothing without text or where the
// input is read-only.
void insertText(QObject *input, const QMimeData *mime);

// Reads the selection and pastes its text into the input.
void pasteInto(SelectionSource &selections, QObject *input,
               QClipboard::Mode mode = QClipboard::Clipboard);

// Installed on the application: takes the paste keys and the middle button's paste of every
// text field and text view, which would read another program's clipboard on the main thread
// (and crash the text views of this Qt when the clipboard has no owner), and pastes through
// pasteInto() instead.
class EditorPasteFilter : public QObject
{
    Q_OBJECT
public:
    EditorPasteFilter(SelectionSource &selections, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<SelectionSource> m_selections;
};

} // namespace corkle::ClipboardPaste
