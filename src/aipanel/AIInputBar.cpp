/*
 * Joins a growing text field, a microphone button and a send button in one row and keeps the
 * field's text equal to the assistant's question. Typing reaches the question through textChanged;
 * a question set elsewhere, as dictation does, comes back through questionChanged. Both directions
 * compare before they write, which ends the echo. The placeholder and the buttons' states are
 * derived afresh from the assistant and the voice input at each signal, so the order of the
 * signals doesn't matter. Return keys are caught in an event filter before the field handles them.
 */
#include "aipanel/AIInputBar.h"

#include "aipanel/AIBadge.h"
#include "assistant/TextTrim.h"
#include "speech/VoiceInput.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

namespace corkle {

namespace {

// The text field: plain text, 6 above and below the text, no frame of its own.
class InputField final : public QPlainTextEdit
{
public:
    // The subclass exists because setViewportMargins is protected. The two margins of 6 are the 12
    // that fitHeight adds.
    explicit InputField(QWidget *parent) : QPlainTextEdit(parent) { setViewportMargins(0, 6, 0, 6); }
};

} // namespace

// --- AIRoundButton -------------------------------------------------------------------------

AIRoundButton::AIRoundButton(Kind kind, QWidget *parent) : QAbstractButton(parent), m_kind(kind)
{
    setFixedSize(30, 30);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(kind == Kind::Mic ? QStringLiteral("Dictate") : QStringLiteral("Send (Return)"));
}

void AIRoundButton::setListening(bool listening)
{
    // A send button ignores the call and so keeps its own tooltip.
    if (m_kind != Kind::Mic)
        return;
    m_listening = listening;
    setToolTip(listening ? QStringLiteral("Stop dictating") : QStringLiteral("Dictate"));
    update();
}

double AIRoundButton::drawnOpacity() const
{
    if (m_kind == Kind::Send)
        return isEnabled() ? 1.0 : 0.4;
    return isEnabled() ? 1.0 : 0.45;
}

void AIRoundButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void AIRoundButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity covers background and symbol alike, so the factors multiply: an
    // enabled button held down is drawn at 0.8.
    p.setOpacity(drawnOpacity() * (isDown() ? 0.8 : 1.0));
    const QRectF frame(0, 0, 30, 30);
    const double box = aiSymbolBox(13);
    const QRectF symbol(frame.center().x() - box / 2, frame.center().y() - box / 2, box, box);
    if (m_kind == Kind::Send) {
        QPainterPath shape;
        shape.addRoundedRect(frame, 10, 10);
        p.fillPath(shape, aiLook::kAccent);
        drawAISymbol(p, AISymbol::ArrowUp, symbol, aiLook::kDarkInk, 1.5);
        return;
    }
    if (m_listening) {
        p.setPen(Qt::NoPen);
        p.setBrush(aiLook::faded(aiLook::kRecording, 0.18));
        p.drawEllipse(frame);
    }
    const QColor ink = m_listening ? aiLook::kRecording
                                   : aiLook::faded(palette().color(QPalette::WindowText), 0.7);
    drawAISymbol(p, m_listening ? AISymbol::MicFill : AISymbol::Mic, symbol, ink, 1.15);
}

// --- AIInputBar ----------------------------------------------------------------------------

AIInputBar::AIInputBar(AIPanelEnv &env, QWidget *parent) : QWidget(parent), m_env(env)
{
    auto *row = new QHBoxLayout(this);
    // The bar sits 10 in from the panel's sides; the rounded field is padded 13/7 and 7.
    row->setContentsMargins(10 + 13, 7, 10 + 7, 7);
    row->setSpacing(6);

    m_field = new InputField(this);
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(aiLook::font(13));
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_field->setTabChangesFocus(true);
    QPalette pal = m_field->palette();
    // A transparent base lets the rounded background show through, which the bar paints behind the
    // field.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(pal);
    m_field->setBackgroundVisible(false);
    m_field->document()->setDocumentMargin(0);
    m_field->installEventFilter(this);
    // Bottom alignment keeps the buttons beside the last line while the field grows upwards.
    row->addWidget(m_field, 1, Qt::AlignBottom);

    m_mic = new AIRoundButton(AIRoundButton::Kind::Mic, this);
    row->addWidget(m_mic, 0, Qt::AlignBottom);
    m_send = new AIRoundButton(AIRoundButton::Kind::Send, this);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Also fires when fromQuestion fills the field. toQuestion then returns early, but fitHeight
    // still runs, so a question set from outside gets its height too.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        toQuestion();
        fitHeight();
    });
    connect(m_mic, &QAbstractButton::clicked, this, &AIInputBar::toggleDictation);
    connect(m_send, &QAbstractButton::clicked, this, [this] { sendRequest(m_env); });
    // The send button depends on the question's text, so the states are synced here as well, even
    // when the field already holds the text.
    connect(&env.ai, &CorkleAI::questionChanged, this, [this] {
        fromQuestion();
        syncState();
    });
    connect(&env.ai, &CorkleAI::busyChanged, this, &AIInputBar::syncState);
    connect(&env.ai, &CorkleAI::chatAllChanged, this, &AIInputBar::syncState);
    connect(&env.voice, &VoiceInput::listeningChanged, this, &AIInputBar::syncState);

    fromQuestion();
    syncState();
    fitHeight();
}

void AIInputBar::fromQuestion()
{
    // While the user types, the question comes back equal to the field. Without this check
    // setPlainText would run at each keystroke, throw away the undo history and send the cursor to
    // the end.
    if (m_field->toPlainText() == m_env.ai.question())
        return;
    // setPlainText emits textChanged before it returns; the flag keeps that signal from writing
    // the text back to the question.
    m_writing = true;
    m_field->setPlainText(m_env.ai.question());
    m_field->moveCursor(QTextCursor::End);
    m_writing = false;
}

void AIInputBar::toQuestion()
{
    if (m_writing)
        return;
    const QString text = m_field->toPlainText();
    if (text != m_env.ai.question())
        m_env.ai.setQuestion(text);
}

void AIInputBar::syncState()
{
    const bool listening = m_env.voice.listening();
    // Listening comes before the scope: during dictation the same hint shows for a board and for
    // all notes.
    const QString placeholder = listening          ? QStringLiteral("Listening… speak now")
                                : m_env.ai.chatAll() ? QStringLiteral("Ask your notes…")
                                                     : QStringLiteral("Ask or tell Corkle…");
    if (placeholder != m_field->placeholderText()) {
        m_field->setPlaceholderText(placeholder);
        // The field repaints by itself only when the placeholder comes or goes, not when it
        // changes while shown.
        m_field->viewport()->update();
    }
    m_mic->setListening(listening);
    const bool busy = m_env.ai.busy();
    m_mic->setEnabled(!busy);
    // A question of nothing but spaces and line breaks trims to empty and leaves the button
    // disabled.
    m_send->setEnabled(!busy && !trimWhiteAndBreaks(m_env.ai.question()).isEmpty());
}

void AIInputBar::fitHeight()
{
    // One to four lines, then the field scrolls.
    const QFontMetrics fm(m_field->font());
    int lines = 0;
    // Counts lines as wrapped, not paragraphs: one paragraph over three lines and an empty one
    // make 4. A block that has no layout lines yet counts as 1.
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    lines = std::clamp(lines, 1, kMaxLines);
    // With a line spacing of 16, one line gives 30, the height of the buttons, and four lines give
    // 78.
    const int height = lines * fm.lineSpacing() + 12 + 2;
    // Setting the height causes a resize event, which leads back here through the event filter;
    // the comparison ends that circle. The minimum is compared too, because the field may happen
    // to have this height without being fixed to it.
    if (m_field->height() != height || m_field->minimumHeight() != height)
        m_field->setFixedHeight(height);
}

void AIInputBar::toggleDictation()
{
    // The callback holds a guarded pointer and not the bar, so text that arrives after the
    // assistant is gone is dropped. The present question is handed over at the start.
    QPointer<CorkleAI> ai(&m_env.ai);
    m_env.voice.toggle(m_env.ai.question(), [ai](const QString &text) {
        if (ai)
            ai->setQuestion(text);
    });
}

bool AIInputBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !(key->modifiers() & Qt::ShiftModifier)) {
                // Returning true keeps the key from the field, which would otherwise add a line
                // break to the question.
                sendRequest(m_env);
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & Qt::ShiftModifier)) {
                // insertText replaces a selection, as typing does, and turns the "\n" into a new
                // block. The event ends here, so the field adds no break of its own.
                m_field->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            fitHeight();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AIInputBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    // The 10 at each side matches the inset in the constructor's margins, and the extra half pixel
    // puts the outline on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(10.5, 0.5, -10.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 16, 16);
    p.fillPath(shape, aiLook::faded(primary, 0.07));
    p.setPen(QPen(aiLook::faded(primary, 0.12), 1));
    p.drawPath(shape);
}

} // namespace corkle
