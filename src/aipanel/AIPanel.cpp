/*
 * Builds the assistant panel and keeps its layout in step with whether a model can be used.
 * syncMode() shows either the working area or the consent card, works out the panel's size and
 * announces a change of it through sizeChanged, while syncLeast() follows the rows as they grow
 * and shrink and moves the minimum height with them. Clicks that change the assistant's state go
 * to CorkleAI or setCloudConsent(), and its signals bring the result back to syncMode(),
 * syncFooter() and the scope switch. The env and the assistant are held by reference or pointer,
 * so both must outlive these widgets.
 */
#include "aipanel/AIPanel.h"

#include "aipanel/AIBadge.h"
#include "aipanel/AIChips.h"
#include "aipanel/AIInputBar.h"
#include "aipanel/ChatLog.h"
#include "speech/VoiceInput.h"
#include "update/ServiceAddress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

QColor primaryOf(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

// The format is fixed to plain text before the text goes in, so QLabel does not guess from the
// content whether it is rich text.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

// The header's close button: an x on a faint circle.
class CloseButton final : public QAbstractButton
{
public:
    explicit CloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setToolTip(QStringLiteral("Close"));
        // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard
        // where it was.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = primaryOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(aiLook::faded(primary, isDown() ? 0.16 : 0.08));
        p.drawEllipse(QRectF(0, 0, 24, 24));
        // The symbol's box is centred on (12, 12), the middle of the 24 x 24 button, by taking
        // half its side off both ways.
        const double box = aiSymbolBox(9);
        drawAISymbol(p, AISymbol::XMark, QRectF(12 - box / 2, 12 - box / 2, box, box), primary, 1.5);
    }
};

// The consent card's accent button, as wide as the card.
class AccentButton final : public QAbstractButton
{
public:
    AccentButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Fractions are rounded up so the last pixel of text is not cut, then 12 is added at each
        // side and 8 above and below: a text 70.3 wide asks for 71 + 24 = 95.
        return {int(std::ceil(m_font.advance(text()))) + 24, int(std::ceil(m_font.height())) + 16};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(shape, isDown() ? aiLook::kAccent.darker(110) : aiLook::kAccent);
        p.setPen(aiLook::kDarkInk);
        m_font.draw(p, QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    PixelFont m_font = aiLook::pixelFont(12.5, QFont::Bold);
};

} // namespace

// --- AITextButton --------------------------------------------------------------------------

namespace {
// The underline is part of the font, so paintEvent() draws no line of its own. It is set both
// ways, which also clears an underline the application's font might carry for the accent look.
PixelFont textButtonFont(AITextButton::Look look, double pixels)
{
    QFont f = QApplication::font();
    f.setUnderline(look == AITextButton::Look::Underlined);
    return PixelFont(f, pixels);
}
} // namespace

AITextButton::AITextButton(const QString &text, Look look, double pixels, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_font(textButtonFont(look, pixels))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AITextButton::sizeHint() const
{
    return {int(std::ceil(m_font.advance(text()))) + 2, int(std::ceil(m_font.height()))};
}

void AITextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The underlined look follows the widget's foreground role, which is how the panel's footer
    // gives its buttons the placeholder colour with setForegroundRole(). The accent look takes the
    // palette's link colour whatever the role.
    QColor ink = m_look == Look::Accent ? palette().color(QPalette::Link)
                                        : palette().color(foregroundRole());
    if (isDown())
        ink = aiLook::faded(ink, 0.6);
    p.setPen(ink);
    m_font.draw(p, QRectF(rect()), Qt::AlignCenter, text());
}

// --- AISmallText ---------------------------------------------------------------------------

AISmallText::AISmallText(const QString &text, double pixels, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(PixelFont(QApplication::font(), pixels))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The same text again returns early: syncFooter() sets the note at each chat change, and most of
// these need no new layout.
void AISmallText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // All the size hints are computed from the text, so the layout has to ask for them again; a
    // repaint alone would keep the old room.
    updateGeometry();
    update();
}

// The natural size is the whole text on one line; wrapping starts only when a layout gives less
// width than this.
QSize AISmallText::sizeHint() const
{
    return {int(std::ceil(m_font.advance(m_text))), int(std::ceil(m_font.height()))};
}

// Wrapping breaks at spaces, so the text can be narrowed to its longest word and no further. An
// empty text gives a width of 0 but still the height of one line.
QSize AISmallText::minimumSizeHint() const
{
    // The longest word.
    double widest = 0;
    for (const QString &word : m_text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, m_font.advance(word));
    return {int(std::ceil(widest)), int(std::ceil(m_font.height()))};
}

int AISmallText::heightForWidth(int width) const
{
    // Measured with the same word wrap flag as paintEvent() draws with; if the two differed, the
    // lines drawn could need more height than was reserved.
    return int(std::ceil(m_font.size(m_text, Qt::AlignHCenter | Qt::TextWordWrap, width).height()));
}

void AISmallText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    m_font.draw(p, QRectF(rect()), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

// --- AIScopeSwitch -------------------------------------------------------------------------

namespace {
const QString kThisBoard = QStringLiteral("This board");
const QString kAllNotes = QStringLiteral("All notes");
} // namespace

// The switch keeps no copy of the choice: a click sets it on the assistant, and chatAllChanged
// brings the repaint, so a change made elsewhere shows here too.
AIScopeSwitch::AIScopeSwitch(CorkleAI &ai, QWidget *parent) : QWidget(parent), m_ai(ai)
{
    setFont(aiLook::font(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // Must come after setFont(), because sizeHint() measures the two labels with the widget's
    // current font.
    setFixedSize(sizeHint());
    connect(&ai, &CorkleAI::chatAllChanged, this, qOverload<>(&QWidget::update));
}

QSize AIScopeSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    // Each segment is its label plus 18, with 2 before, between and after them. Labels 60 and 50
    // wide give 2 + 78 + 2 + 68 + 2 = 152. segmentRect() repeats these numbers, so change both
    // together.
    const int w = 2 + fm.horizontalAdvance(kThisBoard) + 18 + 2 + fm.horizontalAdvance(kAllNotes) + 18 + 2;
    return {w, 22 + 4};
}

// With labels 60 and 50 wide, the first segment starts at x = 2 and is 78 wide, and the second
// starts at 82 and is 68 wide, which leaves the margin of 2 at the right. Painting and hit testing
// both use these rectangles.
QRect AIScopeSwitch::segmentRect(bool all) const
{
    const QFontMetrics fm(font());
    const int first = fm.horizontalAdvance(kThisBoard) + 18;
    if (!all)
        return QRect(2, 2, first, 22);
    return QRect(2 + first + 2, 2, fm.horizontalAdvance(kAllNotes) + 18, 22);
}

void AIScopeSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryOf(this);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 9, 9);
    p.fillPath(back, aiLook::faded(primary, 0.07));
    p.setFont(font());
    for (const bool all : {false, true}) {
        const QRect seg = segmentRect(all);
        const bool selected = m_ai.chatAll() == all;
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(seg), 7, 7);
            p.fillPath(shape, aiLook::faded(primary, 0.85));
        }
        // The selected label takes the window's colour because it stands on a nearly solid fill of
        // the text colour; text in the primary colour would vanish there.
        p.setPen(selected ? palette().color(QPalette::Window) : aiLook::faded(primary, 0.75));
        p.drawText(seg, Qt::AlignCenter, all ? kAllNotes : kThisBoard);
    }
}

void AIScopeSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release in the margin or in the gap between the segments hits neither rectangle and
    // changes nothing.
    for (const bool all : {false, true})
        if (segmentRect(all).contains(event->position().toPoint()))
            m_ai.setChatAll(all);
}

// --- AIConsentCard -------------------------------------------------------------------------

QString AIConsentCard::explanation()
{
    return QStringLiteral("Corkle has no AI of its own on this computer, but it can use an AI over "
                          "the internet to organize, summarize and answer questions about your notes.");
}

QString AIConsentCard::whatIsSent()
{
    return QStringLiteral(
        "Only when you send a message or tap a suggestion, Corkle sends the text it needs (this "
        "board's notes, the page you're on, or, for a question about all your notes, notes from "
        "all your boards, best matches first) to Corkle's server, which asks an AI and returns the "
        "answer. Nothing is saved or used to train anything.");
}

QString AIConsentCard::noServiceTitle()
{
    return QStringLiteral("Corkle AI isn't available");
}

QString AIConsentCard::noServiceText()
{
    return QStringLiteral("This copy of Corkle was built without the AI service, so it can't organize, "
                          "summarize or answer questions about your notes.");
}

QString AIConsentCard::noServiceNote()
{
    return QStringLiteral("Release builds of Corkle include it. Nothing is sent anywhere.");
}

namespace {

// Used by the card's layout and by ConsentTexts::sizeHint(), which must agree: the texts get 360 -
// 2 * 20 = 320.
constexpr int kCardMargin = 20;
constexpr int kCardSpacing = 8;

// The consent card's texts. Its natural height is that of its lines at the width it is given
// (a scroll area's own hint knows nothing of wrapped lines), so with the room for it nothing
// scrolls; with less it shrinks down to a few lines and scrolls, and the buttons under it keep
// their place. It is not height-for-width itself: the panel would then keep all of that height
// and cut the buttons instead.
class ConsentTexts final : public QScrollArea
{
public:
    static constexpr int kLeast = 48;

    explicit ConsentTexts(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        // The content follows the viewport's width, so its labels wrap to the room there is;
        // without this they would keep a width of their own, with no horizontal bar to reach the
        // rest.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // Its lines' height at `width`, the width the card gives it.
    int naturalHeight(int width) const
    {
        const QWidget *content = widget();
        if (!content || !content->layout())
            return kLeast;
        return std::max(kLeast, content->layout()->totalHeightForWidth(width));
    }
    QSize sizeHint() const override
    {
        const int w = AIPanel::kWidth - 2 * kCardMargin;
        return {w, naturalHeight(w)};
    }
    // No least width is asked for, since the panel's fixed width decides it; the least height is
    // what lets the layout squeeze the texts before the buttons.
    QSize minimumSizeHint() const override { return {0, kLeast}; }

protected:
    // The scroll bar shows exactly when the lines at the whole width do not fit. (Qt's own
    // choice weighs their height at the width left beside a scroll bar once one showed, and
    // keeps it where the lines fit.) The viewport's resizes come here too, with the viewport's
    // size: the whole is this area's own.
    void resizeEvent(QResizeEvent *event) override
    {
        const Qt::ScrollBarPolicy policy = naturalHeight(width()) > height()
                                               ? Qt::ScrollBarAlwaysOn
                                               : Qt::ScrollBarAlwaysOff;
        // A new policy lays the area out again and can bring another resize here. The test uses
        // the area's own width and height, which the bar does not alter, so the second pass finds
        // the same policy and stops.
        if (verticalScrollBarPolicy() != policy)
            setVerticalScrollBarPolicy(policy);
        QScrollArea::resizeEvent(event);
    }
};

} // namespace

AIConsentCard::AIConsentCard(CorkleAI &ai, QWidget *parent) : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    col->setSpacing(kCardSpacing);
    auto *scroll = new ConsentTexts(this);
    m_texts = scroll;
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(kCardSpacing);
    texts->addWidget(new AIBadge(44, 14, 19, content), 0, Qt::AlignHCenter);
    m_title = plainLabel(QStringLiteral("Turn on Corkle AI"), aiLook::font(14, QFont::Bold), content);
    m_title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_title);
    m_text = plainLabel(explanation(), aiLook::font(12), content);
    m_text->setAlignment(Qt::AlignHCenter);
    // Wrapping makes the label's height depend on its width, which is what naturalHeight() adds up
    // through the content's layout.
    m_text->setWordWrap(true);
    texts->addWidget(m_text);
    m_sent = plainLabel(whatIsSent(), aiLook::font(11), content);
    m_sent->setAlignment(Qt::AlignHCenter);
    m_sent->setWordWrap(true);
    m_sent->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_sent);
    // The content's layout has to be in place before setWidget(), or the scroll area would not
    // show the content properly.
    scroll->setWidget(content);
    col->addWidget(scroll);
    m_turnOn = new AccentButton(QStringLiteral("Turn on AI"), this);
    col->addWidget(m_turnOn);
    m_privacy = new AITextButton(QStringLiteral("Read the privacy notice"), AITextButton::Look::Accent, 11, this);
    col->addWidget(m_privacy, 0, Qt::AlignHCenter);

    CorkleAI *assistant = &ai;
    // The click only records the consent. The card is replaced by the working area when
    // cloudOnChanged reaches AIPanel::syncMode().
    connect(m_turnOn, &QAbstractButton::clicked, this, [assistant] { setCloudConsent(*assistant, true); });
    connect(m_privacy, &QAbstractButton::clicked, this, [] { openPrivacyNotice(serviceBase()); });
}

// The layout's minimum counts the texts at ConsentTexts::kLeast and leaves hidden buttons out:
// without a service that is 20 + 48 + 20 = 88, otherwise the two buttons and their spacing come on
// top.
int AIConsentCard::leastHeight() const
{
    return layout()->totalMinimumSize().height();
}

QStringList AIConsentCard::lines() const
{
    return {m_title->text(), m_text->text(), m_sent->text()};
}

void AIConsentCard::setService(bool set)
{
    m_title->setText(set ? QStringLiteral("Turn on Corkle AI") : noServiceTitle());
    m_text->setText(set ? explanation() : noServiceText());
    m_sent->setText(set ? whatIsSent() : noServiceNote());
    m_turnOn->setVisible(set);
    m_privacy->setVisible(set);
    // A card not shown yet passes no change of its lines' height on: its height is asked anew.
    m_texts->widget()->layout()->invalidate();
    m_texts->updateGeometry();
    // syncMode() reads the card's height right after this call, before any posted layout request
    // is handled, so the cached sizes must be dropped at once.
    layout()->invalidate();
}

// --- AIPanel -------------------------------------------------------------------------------

AIPanel::AIPanel(AIPanelEnv &env, QWidget *parent) : QWidget(parent), m_env(env)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(8);
    row->addWidget(new AIBadge(24, 7, 11, header));
    row->addWidget(plainLabel(QStringLiteral("Corkle AI"), aiLook::font(14, QFont::Bold), header));
    row->addStretch(1);
    m_scope = new AIScopeSwitch(env.ai, header);
    row->addWidget(m_scope);
    m_close = new CloseButton(header);
    row->addWidget(m_close);
    col->addWidget(header);

    // Divider: drawn in paintEvent under the header; this keeps its line of room.
    col->addSpacing(1);

    // Working area.
    m_working = new QWidget(this);
    auto *work = new QVBoxLayout(m_working);
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(0);
    // onOpenBoard is looked up when a board is opened, not copied here, so it can be filled in
    // after the panel is built.
    m_chat = new ChatLog(env.ai, [this](const QString &key) { m_env.onOpenBoard(key); }, m_working);
    m_chat->setMinimumHeight(kMinChatHeight);
    // The chat is the row with the stretch, so it takes the spare height and is the one to give
    // way when the panel is made lower.
    work->addWidget(m_chat, 1);
    m_chips = new AIChipsRow(env, m_working);
    work->addWidget(m_chips);
    m_input = new AIInputBar(env, m_working);
    work->addWidget(m_input);
    m_footer = new QWidget(m_working);
    auto *foot = new QHBoxLayout(m_footer);
    foot->setContentsMargins(10, 7, 10, 10);
    foot->setSpacing(4);
    // This stretch and the one after the last button share the spare width, which centres the row
    // whichever of its parts are hidden.
    foot->addStretch(1);
    // The note wraps, centred, when the row is wider than the panel; the buttons keep their width.
    m_footerNote = new AISmallText(QString(), 10.5, m_footer);
    m_footerNote->setForegroundRole(QPalette::PlaceholderText);
    foot->addWidget(m_footerNote);
    m_turnOff = new AITextButton(QStringLiteral("Turn off"), AITextButton::Look::Underlined, 10.5, m_footer);
    m_turnOff->setForegroundRole(QPalette::PlaceholderText);
    foot->addWidget(m_turnOff);
    m_dot = new AISmallText(QStringLiteral("·"), 10.5, m_footer);
    m_dot->setForegroundRole(QPalette::PlaceholderText);
    m_dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    foot->addWidget(m_dot);
    m_clear = new AITextButton(QStringLiteral("Clear chat"), AITextButton::Look::Underlined, 10.5, m_footer);
    m_clear->setForegroundRole(QPalette::PlaceholderText);
    foot->addWidget(m_clear);
    foot->addStretch(1);
    work->addWidget(m_footer);
    col->addWidget(m_working, 1);

    // Consent card.
    m_consent = new AIConsentCard(env.ai, this);
    col->addWidget(m_consent);

    connect(m_close, &QAbstractButton::clicked, this, [this] { m_env.ai.setPanelOpen(false); });
    connect(m_turnOff, &QAbstractButton::clicked, this, [this] { setCloudConsent(m_env.ai, false); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_env.ai.setChat({}); });
    connect(&env.ai, &CorkleAI::cloudOnChanged, this, &AIPanel::syncMode);
    connect(&env.ai, &CorkleAI::chatChanged, this, &AIPanel::syncFooter);
    // The working area has a layout of its own, so requests from its rows are posted to it and not
    // to the panel; the filter lets syncLeast() hear of them.
    m_working->installEventFilter(this);

    // Comes last because it uses the widgets made above. Nobody can be connected to sizeChanged
    // yet, so a holder takes the first size from sizeHint().
    syncMode();
}

AIPanel::~AIPanel() = default;

void AIPanel::refresh()
{
    syncMode();
    m_chips->refresh();
}

// With the consent card up the input field is hidden, so there is nothing to give the keyboard to.
void AIPanel::focusInput()
{
    if (aiOn())
        m_input->field()->setFocus(Qt::PopupFocusReason);
}

void AIPanel::syncMode()
{
    const bool on = aiOn();
    m_scope->setVisible(on);
    m_working->setVisible(on);
    // The texts and what is visible are settled before the height is measured below, because the
    // layout leaves hidden widgets out of its sum.
    m_consent->setService(m_env.ai.serviceSet());
    m_consent->setVisible(!on);
    syncFooter();
    QSize size;
    if (on) {
        size = QSize(kWidth, kHeight);
    } else {
        // The layout is asked directly, since the panel's own hasHeightForWidth() answers false.
        // The hidden working area adds nothing, so this is the header, the divider's line and the
        // card.
        const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                    : layout()->totalSizeHint().height();
        size = QSize(kWidth, h);
    }
    // m_size starts out invalid, so the first call gets through. It is stored before the rest
    // because syncLeast() and sizeHint() read it, and the signal goes last, when the new limits
    // already hold.
    if (m_size != size) {
        m_size = size;
        setFixedWidth(size.width());
        // Only the upper limit is set to the full height; the lower one comes from syncLeast(), so
        // a holder with less room can still make the panel shorter.
        setMaximumHeight(size.height());
        syncLeast();
        resize(size);
        updateGeometry();
        emit sizeChanged(size);
    }
}

// Adds up the rows at heights that hide none. A header of 48, chips of 60, an input of 44 and a
// footer of 30 give 48 + 1 + 72 + 60 + 44 + 30 = 255. The footer is measured at the panel's width
// because its note may wrap.
int AIPanel::leastHeight() const
{
    const int top = m_scope->parentWidget()->sizeHint().height() + 1; // header and divider
    if (!aiOn())
        return top + m_consent->leastHeight();
    const int footer = m_footer->hasHeightForWidth() ? m_footer->heightForWidth(kWidth) : m_footer->sizeHint().height();
    return top + kMinChatHeight + m_chips->heightForWidth(kWidth) + m_input->sizeHint().height() + footer;
}

void AIPanel::syncLeast()
{
    if (m_size.isEmpty())
        return;
    // Capped at the panel's full height, as a minimum above the maximum would win in Qt: rows that
    // need 540 still leave the minimum at 520.
    const int least = std::min(leastHeight(), m_size.height());
    if (minimumHeight() != least)
        setMinimumHeight(least);
}

bool AIPanel::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest)
        syncLeast();
    return QWidget::event(event);
}

bool AIPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_working && event->type() == QEvent::LayoutRequest)
        syncLeast();
    // The request is only observed, not consumed, so the working area still lays itself out.
    return QWidget::eventFilter(watched, event);
}

// The model's availability is read afresh at each call; it has no signal connected here, so a
// change shows at the next chat or consent change or when the panel is shown.
void AIPanel::syncFooter()
{
    const bool local = m_env.ai.localModel().available();
    m_footerNote->setText(local ? QStringLiteral("Runs on this computer.")
                                : QStringLiteral("Sent to Corkle AI only to answer. Never saved."));
    // Turning off withdraws the consent for the relay, which a local model does not run on.
    m_turnOff->setVisible(!local);
    const bool lines = !m_env.ai.chat().isEmpty();
    // The dot separates "Clear chat" from what stands before it, so the two come and go together.
    m_dot->setVisible(lines);
    m_clear->setVisible(lines);
}

void AIPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up with changes that no connected signal reported while the panel was hidden.
    refresh();
}

void AIPanel::paintEvent(QPaintEvent *)
{
    // The divider under the header, at half strength.
    QPainter p(this);
    const QWidget *header = m_scope->parentWidget();
    // QRect::bottom() is the last row inside the rectangle, so a header 48 high from 0 ends at 47
    // and the line lands on 48, the row kept free by the layout's spacing of 1.
    const int y = header->geometry().bottom() + 1;
    p.fillRect(QRect(0, y, width(), 1), aiLook::faded(palette().color(QPalette::Mid), 0.5));
}

} // namespace corkle
