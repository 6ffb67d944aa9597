/*
 * Draws the assistant's suggestion chips and keeps a row of them in step with the app. The row
 * makes its buttons anew when the chat scope changes or a web page comes or goes, and separately
 * enables or disables them as the assistant turns idle or busy. A click passes the chip's text, or
 * its title and action, on to askChip or startChip.
 */
#include "board/AIChips.h"

#include "board/AIBadge.h"
#include "model/AppState.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corkle {

namespace {
constexpr int kChipHeight = 28;
constexpr int kChipPad = 11;
constexpr double kChipFont = 11.5;
} // namespace

AIChipButton::AIChipButton(const QString &title, std::optional<AISymbol> symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_font(aiLook::pixelFont(kChipFont, QFont::DemiBold))
{
    setText(title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize AIChipButton::sizeHint() const
{
    // The 5 is the gap paintEvent leaves after the symbol. Widths are rounded up so the title is
    // not cut: without a symbol, a title 40.2 wide asks for 11 + 0 + 41 + 11 = 63.
    const int symbol = m_symbol ? int(std::ceil(aiSymbolBox(kChipFont))) + 5 : 0;
    return {kChipPad + symbol + int(std::ceil(m_font.advance(text()))) + kChipPad, kChipHeight};
}

bool AIChipButton::hitButton(const QPoint &pos) const
{
    // Matches the painted shape, so a press in a corner outside the rounded ends does not count as
    // a click.
    QPainterPath capsule;
    const double r = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), r, r);
    return capsule.contains(pos);
}

void AIChipButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QColor primary = palette().color(QPalette::WindowText);
    // Half a pixel in on each side keeps the 1 px outline wholly inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = frame.height() / 2;
    // A painter starts without a brush, so a chip that is not held down gets the outline alone.
    if (isDown())
        p.setBrush(aiLook::faded(primary, 0.08));
    p.setPen(QPen(aiLook::faded(primary, 0.16), 1));
    p.drawRoundedRect(frame, r, r);
    double x = kChipPad;
    if (m_symbol) {
        const double box = aiSymbolBox(kChipFont);
        drawAISymbol(p, *m_symbol, QRectF(x, (height() - box) / 2, box, box), primary, 1.2);
        x += box + 5;
    }
    p.setPen(primary);
    m_font.draw(p, QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

AIChipsRow::AIChipsRow(AIPanelEnv &env, QWidget *parent) : QScrollArea(parent), m_env(env)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_content);
    m_layout->setContentsMargins(12, 6, 12, 6);
    m_layout->setSpacing(6);
    // The stretch stays last: refresh inserts chips in front of it, which keeps them packed to the
    // left.
    m_layout->addStretch(1);
    setWidget(m_content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(&env.ai, &CorkleAI::chatAllChanged, this, &AIChipsRow::refresh);
    connect(&env.ai, &CorkleAI::busyChanged, this, &AIChipsRow::syncEnabled);
    connect(&env.state, &AppState::contextChanged, this, &AIChipsRow::refresh);
    connect(&env.state, &AppState::frontChanged, this, &AIChipsRow::refresh);
    connect(&env.state, &AppState::todayChanged, this, &AIChipsRow::refresh);
    connect(&env.state, &AppState::pinnedChanged, this, &AIChipsRow::refresh);
    refresh();
}

QSize AIChipsRow::sizeHint() const
{
    return {360, kChipHeight + 12};
}

void AIChipsRow::refresh()
{
    const bool all = m_env.ai.chatAll();
    // The page counts only when the chat is about the board, and an unset browserPID is taken as
    // no browser.
    const bool page = !all && onWebPage(m_env.state, m_env.browserPID ? m_env.browserPID() : std::nullopt);
    const std::pair<bool, bool> wanted{all, page};
    // Many signals lead here without changing either value; returning early keeps the existing
    // buttons.
    if (m_madeFor == wanted)
        return;
    m_madeFor = wanted;
    // A chip may be the sender of what led here: it goes on the next turn.
    for (auto *chip : m_chips) {
        m_layout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    // With the old chips out of the layout only the stretch is left, so inserting from 0 puts the
    // new ones before it in order.
    int at = 0;
    if (all) {
        for (const QString &text : aiQuestionChips()) {
            auto *chip = new AIChipButton(text, std::nullopt, m_content);
            connect(chip, &QAbstractButton::clicked, this, [this, text] { askChip(m_env, text); });
            m_layout->insertWidget(at++, chip);
            m_chips.push_back(chip);
        }
    } else {
        for (const AIChip &def : aiBoardChips()) {
            if (def.pageOnly && !page)
                continue;
            auto *chip = new AIChipButton(def.title, def.symbol, m_content);
            const QString title = def.title;
            const CorkleAI::Action action = def.action;
            connect(chip, &QAbstractButton::clicked, this,
                    [this, title, action] { startChip(m_env, title, action); });
            m_layout->insertWidget(at++, chip);
            m_chips.push_back(chip);
        }
    }
    // New buttons start enabled, so the busy state has to be applied to them here.
    syncEnabled();
}

void AIChipsRow::syncEnabled()
{
    const bool enabled = !m_env.ai.busy();
    for (auto *chip : m_chips)
        chip->setEnabled(enabled);
}

} // namespace corkle
