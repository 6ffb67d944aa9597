#pragma once
// The in-place note editor. Only the note being edited has one; every other note paints its
// text from a cached layout with the same formats.
//
// - CorkleTextView: the text edit. No frame, no scroll bars, no background; 5 points of line
//   padding at each side and 4 above and below, as TextMeasure lays text out; plain text only;
//   the caret in the ink colour, as tall as its line (also right after markers shrunk to
//   nothing, where the text layout's own caret would be a dot). It reports when it gains or loses the keyboard and lets a
//   single click flip a to-do box.
// - NoteScrollView: the widget placed on the canvas around it. The text always wraps at its
//   width and is never scrolled sideways; a mostly sideways wheel goes to the board.
// - NoteTextView: switches a note between painted and live. It binds the editor to the item's
//   text and to the editing id, applies font, colour and alignment, and asks the note to grow
//   when its text needs more room.

#include "model/NoteHighlighter.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QTextEdit>
#include <QUuid>

#include <functional>

class QGraphicsItem;
class QTimer;
class QGraphicsProxyWidget;

namespace corkle {

class CorkleTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit CorkleTextView(QWidget *parent = nullptr);

    std::function<void(bool gained)> onFocusChange;
    NoteHighlighter *highlighter() const { return m_highlighter; }
    // Whether it is still the one that takes the keys of its window (or of its canvas).
    bool holdsKeyboard() const;
    // The text as stored: paragraph breaks read back as "\n", nothing else changed.
    QString text() const;
    // Whether an input method composition is under way.
    bool composing() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect caretRect() const;
    // Shows the caret and starts its blinking over (a move, a key, the focus coming).
    void restartCaret();

    NoteHighlighter *m_highlighter = nullptr;
    QTimer *m_blink = nullptr;
    bool m_focused = false;
    bool m_caretOn = false;
    QRect m_caretDrawn;
};

class NoteScrollView : public QWidget
{
    Q_OBJECT
public:
    explicit NoteScrollView(QWidget *parent = nullptr);
    CorkleTextView *textView() const { return m_text; }
    // Keeps the text as wide as the view and never scrolled sideways.
    void fitText();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CorkleTextView *m_text = nullptr;
};

class NoteTextView : public QObject
{
    Q_OBJECT
public:
    struct Inputs
    {
        QString text;
        QUuid id;
        QFont font;
        QColor color;
        Qt::Alignment align = Qt::AlignLeft;
    };

    // The editor, when live, is a child of the host item placed over `area`.
    explicit NoteTextView(QGraphicsItem *host, QObject *parent = nullptr);
    ~NoteTextView() override;

    // The bindings: the text written back after the user's own edits, the editing id.
    std::function<void(const QString &)> writeText;
    std::function<QUuid()> editing;
    std::function<void(const QUuid &)> setEditing;
    // How much taller the note must become to show all of its text.
    std::function<void(double)> onGrow;

    // Follows the inputs: a live editor while `live`, else none. Also on every item change.
    void update(const Inputs &inputs, const QRectF &area, bool live);
    bool isLive() const { return m_proxy != nullptr; }
    CorkleTextView *textView() const;
    NoteScrollView *scrollView() const { return m_scroll; }
    void applyStyle(bool force);
    void checkGrow();

    // The growth a text of this used height asks of a view of this content height: the text
    // needs used + 2 × 4 + 4; only more than 1 point over the room counts.
    static double growthFor(double usedHeight, double contentHeight);
    // The text as a document holds it after setPlainText ("\r\n", "\r" and paragraph
    // separators become "\n").
    static QString documentForm(const QString &text);

private:
    void makeEditor(const QRectF &area);
    void dropEditor();
    void textChanged();
    void focusReport(bool gained);
    void focusSync();

    QGraphicsItem *m_host;
    Inputs m_in;
    QRectF m_area;
    QGraphicsProxyWidget *m_proxy = nullptr;
    QPointer<NoteScrollView> m_scroll;
    bool m_applying = false;
    bool m_styled = false;
    QFont m_lastFont;
    QColor m_lastColor;
    Qt::Alignment m_lastAlign;
};

} // namespace corkle
