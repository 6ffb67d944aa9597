#pragma once
// The assistant panel, the content of the assistant button's popover: a header (badge, title,
// the "This board" / "All notes" switch, close), a divider, then the working area (chat log,
// chips, input bar, footer) while a model can be used, else the consent card (or, in a copy
// built without the service, the card that says so). 360 wide; 520 high
// with the working area, as high as its content with the consent card.
//
// It keeps no state: it shows what the assistant, dictation and the central state publish and
// changes them only through their operations.

#include "aipanel/AIPanelEnv.h"
#include "ui/Fonts.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace corkle {

class AIChipsRow;
class AIInputBar;
class ChatLog;

// A small button drawn as underlined or accent-coloured text.
class AITextButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Look { Underlined, Accent };
    AITextButton(const QString &text, Look look, double pixels, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    PixelFont m_font;
};

// A line of plain text at a size in logical pixels (half pixels included), centred; it wraps
// at words when it gets less width than it needs.
class AISmallText : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    AISmallText(const QString &text, double pixels, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    PixelFont m_font;
};

// The "This board" / "All notes" switch.
class AIScopeSwitch : public QWidget
{
    Q_OBJECT
public:
    explicit AIScopeSwitch(CorkleAI &ai, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QRect segmentRect(bool all) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CorkleAI &m_ai;
};

// The consent card: what is sent, where, and the switch to allow it. Its texts take the height
// their lines need where the panel has it; on a short screen they scroll inside the card, and
// the buttons under them stay in view. In a copy built without the service it says so instead,
// with no switch and no privacy link.
class AIConsentCard : public QWidget
{
    Q_OBJECT
public:
    explicit AIConsentCard(CorkleAI &ai, QWidget *parent = nullptr);
    QAbstractButton *turnOnButton() const { return m_turnOn; }
    QAbstractButton *privacyButton() const { return m_privacy; }
    // The badge, the title and the two texts, in their scroll area.
    QScrollArea *texts() const { return m_texts; }
    // Its title and two texts.
    QStringList lines() const;
    // Its height with the texts at their least: the margins, a few lines and the buttons.
    int leastHeight() const;
    // Whether the relay has a service: the consent, else the card of a copy without one.
    void setService(bool set);

    static QString explanation();
    static QString whatIsSent();
    static QString noServiceTitle();
    static QString noServiceText();
    static QString noServiceNote();

private:
    QScrollArea *m_texts = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_sent = nullptr;
    QAbstractButton *m_turnOn = nullptr;
    QAbstractButton *m_privacy = nullptr;
};

class AIPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 520;
    // With the working area, it gives up height on a screen with less room: its chat shrinks,
    // down to this the empty chat still shows whole, below it the chat scrolls, down to
    // kMinChatHeight. The header, the chips, the input bar and the footer keep their height.
    // With the consent card, its texts shrink and scroll in the same way; its buttons keep
    // their height.
    static constexpr int kMinHeight = 340;
    static constexpr int kMinChatHeight = 72;

    explicit AIPanel(AIPanelEnv &env, QWidget *parent = nullptr);
    ~AIPanel() override;

    // A model can be used: the on-device one, else the relay with the user's consent.
    bool aiOn() const { return m_env.ai.canRun(); }

    AIScopeSwitch *scopeSwitch() const { return m_scope; }
    QAbstractButton *closeButton() const { return m_close; }
    ChatLog *chatLog() const { return m_chat; }
    AIChipsRow *chipsRow() const { return m_chips; }
    AIInputBar *inputBar() const { return m_input; }
    QWidget *footer() const { return m_footer; }
    AISmallText *footerNote() const { return m_footerNote; }
    QAbstractButton *turnOffButton() const { return m_turnOff; }
    QAbstractButton *clearChatButton() const { return m_clear; }
    AISmallText *footerDot() const { return m_dot; }
    QWidget *workingArea() const { return m_working; }
    AIConsentCard *consentCard() const { return m_consent; }

    // Reads every observed value again (the panel calls it when it opens).
    void refresh();
    // The least height it can be given without hiding a row: the chat (or the consent card's
    // texts) at its least.
    int leastHeight() const;
    // Gives the keyboard to the input field.
    void focusInput();
    QSize sizeHint() const override { return m_size; }
    // Its height is its own (fixed with the working area, its content's with the consent card),
    // not one its holder works out from its width: a line of chips more or less would move it.
    bool hasHeightForWidth() const override { return false; }

signals:
    // The panel's size changed between the working area and the consent card.
    void sizeChanged(QSize size);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncMode();
    // The least height again, after a row grew or shrank (the input's lines, the chips).
    void syncLeast();
    QSize m_size;
    void syncFooter();

    AIPanelEnv &m_env;
    AIScopeSwitch *m_scope = nullptr;
    QAbstractButton *m_close = nullptr;
    QWidget *m_working = nullptr;
    ChatLog *m_chat = nullptr;
    AIChipsRow *m_chips = nullptr;
    AIInputBar *m_input = nullptr;
    QWidget *m_footer = nullptr;
    AISmallText *m_footerNote = nullptr;
    AITextButton *m_turnOff = nullptr;
    AISmallText *m_dot = nullptr;
    AITextButton *m_clear = nullptr;
    AIConsentCard *m_consent = nullptr;
};

} // namespace corkle
