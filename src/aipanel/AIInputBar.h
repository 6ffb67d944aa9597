#pragma once
// The assistant panel's input row: a text field of one to four lines bound both ways to the
// assistant's question, the microphone that starts and stops dictation into it, and the send
// button. Return and Enter send; Shift+Return breaks the line.

#include "aipanel/AIPanelEnv.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QWidget>

namespace corkle {

// The microphone and send buttons: a symbol on a drawn background.
class AIRoundButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { Mic, Send };
    AIRoundButton(Kind kind, QWidget *parent = nullptr);
    void setListening(bool listening);
    bool listening() const { return m_listening; }
    // The opacity the button is drawn with: 0.4 for a disabled send button.
    double drawnOpacity() const;
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Kind m_kind;
    bool m_listening = false;
};

class AIInputBar : public QWidget
{
    Q_OBJECT
public:
    explicit AIInputBar(AIPanelEnv &env, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return m_field; }
    AIRoundButton *micButton() const { return m_mic; }
    AIRoundButton *sendButton() const { return m_send; }

    static constexpr int kMaxLines = 4;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fromQuestion();
    void toQuestion();
    void syncState();
    void fitHeight();
    void toggleDictation();

    AIPanelEnv &m_env;
    QPlainTextEdit *m_field = nullptr;
    AIRoundButton *m_mic = nullptr;
    AIRoundButton *m_send = nullptr;
    bool m_writing = false; // the field is being set from the question
};

} // namespace corkle
