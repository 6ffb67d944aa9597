/*
 * Edits a note's text in place on the canvas. NoteTextView owns the link to the board: update()
 * takes the note's current inputs and creates, refreshes or drops an editor held in a graphics
 * proxy under the host item. Typing goes out through writeText, needed height through onGrow, and
 * focus both ways through editing and setEditing. Work that depends on finished layout or focus
 * changes is posted to the event loop. CorkleTextView is the text widget itself, with its own
 * caret; NoteScrollView wraps it for the proxy.
 */
#include "text/NoteEditor.h"

#include "model/TextMeasure.h"
#include "text/RichNotes.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace corkle {

// Debug lines of this category stay silent unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcEdit, "corkle.edit", QtWarningMsg)

namespace {

constexpr int kFirstGrowCheckMs = 150;

void setTransparent(QWidget *w)
{
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    w->setPalette(pal);
}

} // namespace

// --- CorkleTextView -----------------------------------------------------------------------

CorkleTextView::CorkleTextView(QWidget *parent) : QTextEdit(parent)
{
    // Pasted text arrives without formatting; bold and highlight are markers in the plain text,
    // coloured by the highlighter.
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
    setTransparent(this);
    setTransparent(viewport());
    QTextDocument *doc = document();
    // The document's margin (which survives setPlainText) gives the 4 points above and below;
    // the viewport's side margins add the rest of the 5 points of line padding.
    doc->setDocumentMargin(TextMeasure::kInsetY);
    // With padding 5 and inset 4 the side margin is 1, and the document's own 4 bring the text to
    // 5.
    const int side = int(TextMeasure::kLinePadding - TextMeasure::kInsetY);
    setViewportMargins(side, 0, side, 0);
    doc->setUndoRedoEnabled(true);
    m_highlighter = new NoteHighlighter(doc);

    // The caret is drawn here: the layout's own takes its height from the text before it,
    // which is a one-pixel marker right after a bold or highlight span.
    setCursorWidth(0);
    m_blink = new QTimer(this);
    m_blink->setTimerType(Qt::CoarseTimer);
    // Repaints both the place last painted and the present one, so a caret that has moved leaves
    // no trace.
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update(m_caretDrawn.united(caretRect()));
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &CorkleTextView::restartCaret);
    connect(doc, &QTextDocument::contentsChanged, this, &CorkleTextView::restartCaret);
}

QRect CorkleTextView::caretRect() const
{
    const QRect r = cursorRect();
    return QRect(r.left(), r.top(), 1, r.height());
}

// Runs on each caret move, edit and focus change, so the caret is solid while typing and blinks
// only after a pause. A flash time of 1000 means 500 ms on and 500 off; zero or less means no
// blinking.
void CorkleTextView::restartCaret()
{
    if (!m_focused) {
        m_blink->stop();
        m_caretOn = false;
    } else {
        m_caretOn = true;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (flash > 0)
            m_blink->start(flash / 2);
        else
            m_blink->stop();
    }
    viewport()->update(m_caretDrawn.united(caretRect()));
}

void CorkleTextView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    // Cleared before the early return: with no caret painted there is no old place to repaint.
    m_caretDrawn = QRect();
    if (!m_caretOn || !m_focused || isReadOnly())
        return;
    m_caretDrawn = caretRect();
    QPainter p(viewport());
    p.fillRect(m_caretDrawn, palette().color(QPalette::Text));
}

// Inside a proxy two things must agree: the proxy is the scene's focus item, and this view is the
// focus widget within it. Whether the window is active is not asked.
bool CorkleTextView::holdsKeyboard() const
{
    const QWidget *top = window();
    if (QGraphicsProxyWidget *proxy = top->graphicsProxyWidget()) {
        return proxy->scene() && proxy->scene()->focusItem() == proxy && top->focusWidget() == this;
    }
    return top->focusWidget() == this;
}

// Uses the raw text because toPlainText() would turn non-breaking spaces into plain ones, and the
// note would then seem edited.
QString CorkleTextView::text() const
{
    QString s = document()->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return s;
}

// True while an input method holds text not yet committed. update() must not replace the document
// then, or the composition would be lost.
bool CorkleTextView::composing() const
{
    const QTextBlock block = textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

void CorkleTextView::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    // As the text control counts it: from the focus coming to its going (a window that is
    // not the active one, a proxy on a canvas, still shows the caret it types at).
    m_focused = true;
    restartCaret();
    qCDebug(lcEdit, "note editor has the keyboard");
    RichNotes::shared().lastTextView = this;
    if (onFocusChange)
        onFocusChange(true);
}

void CorkleTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    m_focused = false;
    restartCaret();
    // Another window or a popup taking the keyboard leaves the note the one being edited.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (onFocusChange)
        onFocusChange(false);
}

void CorkleTextView::mousePressEvent(QMouseEvent *event)
{
    // Parts of a note outside the visible board area take no clicks.
    if (const QGraphicsView *gv = RichNotes::hostView(this)) {
        // Goes through global coordinates, as this widget lives in the proxy and not in the view's
        // own widget tree.
        const QPoint inView = gv->viewport()->mapFromGlobal(event->globalPosition().toPoint());
        if (!gv->viewport()->rect().contains(inView)) {
            event->ignore();
            return;
        }
    }
    // A press that toggles a box ends here, so the base class does not move the caret or start a
    // selection.
    if (event->button() == Qt::LeftButton
        && RichNotes::shared().toggleBox(this, event->position().toPoint(), 1, event->modifiers())) {
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void CorkleTextView::wheelEvent(QWheelEvent *event)
{
    // Pixel deltas count only when there is no angle delta. A move of (30, 10) goes to the board;
    // equal or mostly vertical moves scroll the text.
    const QPoint d = event->angleDelta().isNull() ? event->pixelDelta() : event->angleDelta();
    if (std::abs(d.x()) > std::abs(d.y())) {
        event->ignore(); // the board pans sideways
        return;
    }
    QTextEdit::wheelEvent(event);
}

// --- NoteScrollView -----------------------------------------------------------------------

NoteScrollView::NoteScrollView(QWidget *parent) : QWidget(parent)
{
    setTransparent(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_text = new CorkleTextView(this);
    layout->addWidget(m_text);
    setFocusProxy(m_text);
}

// Lines wrap, but the hidden horizontal bar can still be moved by the caret; this brings the text
// back to the left edge.
void NoteScrollView::fitText()
{
    if (m_text->horizontalScrollBar()->value() != 0)
        m_text->horizontalScrollBar()->setValue(0);
}

void NoteScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitText();
}

// --- NoteTextView -------------------------------------------------------------------------

NoteTextView::NoteTextView(QGraphicsItem *host, QObject *parent) : QObject(parent), m_host(host) {}

NoteTextView::~NoteTextView()
{
    dropEditor();
}

CorkleTextView *NoteTextView::textView() const
{
    return m_scroll ? m_scroll->textView() : nullptr;
}

// Returns the missing height, or 0. With inset 4, used 60 needs 72: a content height of 50 gives
// 22, while 71.5 gives 0 because a gap of up to 1 is tolerated. The negated comparisons also send
// NaN to 0, and a height of 4 or less counts as not laid out yet.
double NoteTextView::growthFor(double usedHeight, double contentHeight)
{
    const double needed = usedHeight + 2 * TextMeasure::kInsetY + 4;
    if (!(contentHeight > 4) || !(needed > contentHeight + 1) || !std::isfinite(needed))
        return 0;
    return needed - contentHeight;
}

// Mirrors how QTextDocument splits text into blocks. The pair "\r\n" must go first: "a\r\nb"
// becomes "a\nb", whereas replacing single characters first would give two breaks.
QString NoteTextView::documentForm(const QString &text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar c : {QChar(u'\r'), QChar(QChar::ParagraphSeparator), QChar(0xFDD0), QChar(0xFDD1)})
        s.replace(c, QLatin1Char('\n'));
    return s;
}

void NoteTextView::update(const Inputs &inputs, const QRectF &area, bool live)
{
    m_in = inputs;
    if (!live) {
        dropEditor();
        return;
    }
    const bool made = !m_proxy;
    if (made)
        makeEditor(area);
    if (area != m_area) {
        m_area = area;
        m_proxy->setPos(area.topLeft());
        // Rounded to whole pixels and at least 1, so an area of width 0.3 still gives a valid
        // widget.
        m_scroll->resize(std::max(1, int(std::lround(area.width()))), std::max(1, int(std::lround(area.height()))));
        QTimer::singleShot(0, this, [this] { checkGrow(); });
    }
    CorkleTextView *tv = textView();
    RichNotes::shared().registerView(tv, m_in.id);
    // Posted, so the focus change has settled before it is judged. The guard drops a report whose
    // editor has been deleted or replaced meanwhile.
    tv->onFocusChange = [this, guard = QPointer<CorkleTextView>(tv)](bool gained) {
        QTimer::singleShot(0, this, [this, guard, gained] {
            if (guard && guard == textView())
                focusReport(gained);
        });
    };
    // A new editor already has its text and style from makeEditor(); only the focus is left to
    // settle.
    if (made) {
        QTimer::singleShot(0, this, [this] { focusSync(); });
        return;
    }
    // The user's own typing comes back here equal to the document and is skipped, since
    // setPlainText() would clear the undo history and move the caret.
    if (documentForm(m_in.text) != tv->text() && !tv->composing()) {
        // setPlainText() emits textChanged at once; the flag keeps textChanged() from writing the
        // board's text back to it.
        m_applying = true;
        const int at = tv->textCursor().position();
        tv->setPlainText(m_in.text);
        const QString now = tv->text();
        qsizetype pos = std::min<qsizetype>(at, now.size());
        // Never inside a character: back to the grapheme boundary at or before the place.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, now);
        // An emoji of two code units after "a" has boundaries 1 and 3, so a caret at 2 goes back
        // to 1. No earlier boundary gives -1, hence the floor of 0.
        finder.setPosition(pos);
        if (!finder.isAtBoundary())
            pos = std::max<qsizetype>(0, finder.toPreviousBoundary());
        QTextCursor c = tv->textCursor();
        c.setPosition(int(pos));
        tv->setTextCursor(c);
        m_applying = false;
        // Also posts the growth check that textChanged() skipped while the flag was set.
        applyStyle(true);
    } else {
        applyStyle(false);
    }
    QTimer::singleShot(0, this, [this] { focusSync(); });
}

void NoteTextView::makeEditor(const QRectF &area)
{
    m_scroll = new NoteScrollView;
    CorkleTextView *tv = m_scroll->textView();
    m_proxy = new QGraphicsProxyWidget(m_host);
    // The proxy takes ownership of the widget, so deleting the proxy deletes the editor too.
    m_proxy->setWidget(m_scroll);
    m_area = area;
    m_proxy->setPos(area.topLeft());
    m_scroll->resize(std::max(1, int(std::lround(area.width()))), std::max(1, int(std::lround(area.height()))));
    // Size, font, ink and alignment first: the text is then laid out and styled once.
    m_styled = false;
    applyStyle(true);
    tv->setPlainText(m_in.text);
    // Undo must not reach behind the stored text the editor opened with.
    tv->document()->clearUndoRedoStacks();
    // Connected after the first fill, which is therefore not taken for an edit.
    connect(tv, &QTextEdit::textChanged, this, &NoteTextView::textChanged);
    QTimer::singleShot(kFirstGrowCheckMs, this, [this] { checkGrow(); });
}

void NoteTextView::dropEditor()
{
    if (!m_proxy)
        return;
    if (CorkleTextView *tv = textView()) {
        // Cut before hiding: that takes the focus away, and the loss would be reported as the user
        // leaving the note.
        tv->onFocusChange = nullptr;
        disconnect(tv, nullptr, this, nullptr);
    }
    QGraphicsProxyWidget *proxy = m_proxy;
    // Cleared before the proxy is touched, so a call that comes back in meanwhile finds no editor.
    m_proxy = nullptr;
    m_scroll = nullptr;
    proxy->hide();
    if (proxy->scene())
        proxy->scene()->removeItem(proxy);
    proxy->deleteLater(); // may be dropped from inside one of its own events
    m_area = QRectF();
}

void NoteTextView::applyStyle(bool force)
{
    CorkleTextView *tv = textView();
    if (!tv)
        return;
    if (!force && m_styled && m_lastFont == m_in.font && m_lastColor == m_in.color && m_lastAlign == m_in.align)
        return;
    m_styled = true;
    m_lastFont = m_in.font;
    m_lastColor = m_in.color;
    m_lastAlign = m_in.align;
    tv->setFont(m_in.font);
    tv->document()->setDefaultFont(m_in.font);
    // Starts from the present palette to keep the transparent Base and Window colours.
    QPalette pal = tv->palette();
    pal.setColor(QPalette::Text, m_in.color);
    tv->setPalette(pal);
    tv->viewport()->setPalette(pal);
    QTextOption option = TextMeasure::textOption(m_in.align);
    // The new option replaces the document's whole default, so its tab distance is carried over.
    option.setTabStopDistance(tv->document()->defaultTextOption().tabStopDistance());
    tv->document()->setDefaultTextOption(option);
    tv->highlighter()->setInk(m_in.color);
    QTimer::singleShot(0, this, [this] { checkGrow(); });
}

void NoteTextView::checkGrow()
{
    CorkleTextView *tv = textView();
    if (!tv || !m_scroll)
        return;
    m_scroll->fitText();
    const double docHeight = tv->document()->documentLayout()->documentSize().height();
    // The document's size includes its margins above and below, which growthFor() adds again: a
    // height of 68 passes as 60.
    const double used = docHeight - 2 * TextMeasure::kInsetY;
    const double d = growthFor(used, tv->viewport()->height());
    if (d > 0 && onGrow)
        onGrow(d);
}

void NoteTextView::textChanged()
{
    CorkleTextView *tv = textView();
    if (!tv || m_applying)
        return;
    const QString now = tv->text();
    // Compared in the document's form: a stored "\r\n" is not a change of the user's.
    if (now != documentForm(m_in.text)) {
        // Stored before the callback, so an update() it triggers finds the same text and leaves
        // document and caret alone.
        m_in.text = now;
        if (writeText)
            writeText(now);
    }
    checkGrow();
}

// Carries focus from the widget to the board. A loss clears the edited note only if it is still
// this one and the keyboard has not returned; another note may already have taken over.
void NoteTextView::focusReport(bool gained)
{
    if (!editing || !setEditing)
        return;
    CorkleTextView *tv = textView();
    if (gained) {
        if (editing() != m_in.id)
            setEditing(m_in.id);
    } else if (editing() == m_in.id && (!tv || !tv->holdsKeyboard())) {
        setEditing(QUuid());
    }
}

// The opposite direction of focusReport(): makes the widget follow the board's edited note.
void NoteTextView::focusSync()
{
    CorkleTextView *tv = textView();
    if (!tv || !editing)
        return;
    const bool wanted = editing() == m_in.id;
    if (wanted && !tv->holdsKeyboard()) {
        // The view needs the focus first, as a scene's focus item gets keys only through a focused
        // view.
        if (QGraphicsView *gv = RichNotes::hostView(tv))
            gv->setFocus(Qt::OtherFocusReason);
        tv->setFocus(Qt::OtherFocusReason);
    } else if (!wanted && tv->holdsKeyboard()) {
        // The loss this causes is reported too, but does nothing, because editing() already names
        // another note or none.
        tv->clearFocus();
    }
}

} // namespace corkle
