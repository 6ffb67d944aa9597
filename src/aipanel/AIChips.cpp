/*
 * Lays out a wrapping row of capsule buttons and rebuilds it when the assistant's scope or the
 * page in front changes. A refresh compares the present state with the one the chips were made for
 * and does nothing if they match. One layout function both measures the height for a width and
 * places the chips, so the two can't disagree. Clicks go on to askChip or startChip, while a
 * change of the busy state only enables or disables the chips.
 */
#include "aipanel/AIChips.h"

#include "aipanel/AIBadge.h"
#include "model/AppState.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {
constexpr int kChipHeight = 28;
constexpr int kChipPad = 11;
constexpr double kChipFont = 11.5;
constexpr int kRowMarginX = 12, kRowMarginY = 6, kChipGap = 6;
} // namespace

AIChipButton::AIChipButton(const QString &title, std::optional<AISymbol> symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_font(aiLook::pixelFont(kChipFont, QFont::DemiBold))
{
    setText(title);
    // The keyboard can reach the chip, but a click on it leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize AIChipButton::sizeHint() const
{
    // The 5 is the gap between symbol and title that paintEvent also uses; the two must change
    // together. Widths are rounded up so that the title isn't cut.
    const int symbol = m_symbol ? int(std::ceil(aiSymbolBox(kChipFont))) + 5 : 0;
    return {kChipPad + symbol + int(std::ceil(m_font.advance(text()))) + kChipPad, kChipHeight};
}

// Takes clicks only within the capsule, so the corners of the widget's rectangle outside the round
// ends don't react.
bool AIChipButton::hitButton(const QPoint &pos) const
{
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
    // Half a pixel inwards, the 1 pixel outline falls on whole pixels and isn't cut at the
    // widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = frame.height() / 2;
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

AIChipsRow::AIChipsRow(AIPanelEnv &env, QWidget *parent) : QWidget(parent), m_env(env)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag the parent's layout wouldn't ask heightForWidth, and wrapped lines would
    // get no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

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
    return {360, heightForWidth(360)};
}

int AIChipsRow::heightForWidth(int width) const
{
    return flow(width, false);
}

int AIChipsRow::flow(int width, bool place) const
{
    // Keeps the line at least 1 wide, even for the width 0 that minimumSizeHint asks about. Each
    // chip then takes a line of its own: three chips give 6 + 3 * 28 + 2 * 6 + 6 = 108.
    const int right = std::max(width - kRowMarginX, kRowMarginX + 1);
    int x = kRowMarginX, y = kRowMarginY;
    for (AIChipButton *chip : m_chips) {
        const QSize hint = chip->sizeHint();
        // The first chip of a line never wraps, which would only leave an empty line. At width 360
        // the right limit is 348: chips 150 wide start at 12 and 168, and a third at 324 would end
        // at 474, so it moves to x 12, y 40.
        if (x > kRowMarginX && x + hint.width() > right) {
            x = kRowMarginX;
            y += kChipHeight + kChipGap;
        }
        // A chip wider than the whole line gets the line.
        const int w = std::min(hint.width(), right - x);
        if (place)
            chip->setGeometry(x, y, w, kChipHeight);
        x += w + kChipGap;
    }
    return y + kChipHeight + kRowMarginY;
}

void AIChipsRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    flow(width(), true);
}

void AIChipsRow::refresh()
{
    const bool all = m_env.ai.chatAll();
    const bool page = !all && onWebPage(m_env.state, m_env.browserPID ? m_env.browserPID() : std::nullopt);
    const std::pair<bool, bool> wanted{all, page};
    // m_madeFor starts empty, so the first call always builds. Later signals that change neither
    // value leave the chips alone.
    if (m_madeFor == wanted)
        return;
    m_madeFor = wanted;
    // A chip may be the sender of what led here: it goes on the next turn.
    for (auto *chip : m_chips) {
        // Hidden at once, because the old chip lives on until the event loop deletes it and would
        // show among the new ones.
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    if (all) {
        for (const QString &text : aiQuestionChips()) {
            auto *chip = new AIChipButton(text, std::nullopt, this);
            connect(chip, &QAbstractButton::clicked, this, [this, text] { askChip(m_env, text); });
            m_chips.push_back(chip);
        }
    } else {
        for (const AIChip &def : aiBoardChips()) {
            if (def.pageOnly && !page)
                continue;
            auto *chip = new AIChipButton(def.title, def.symbol, this);
            // The click handler keeps its own copies and so doesn't depend on the list that `def`
            // refers to.
            const QString title = def.title;
            const CorkleAI::Action action = def.action;
            connect(chip, &QAbstractButton::clicked, this,
                    [this, title, action] { startChip(m_env, title, action); });
            m_chips.push_back(chip);
        }
    }
    // Placed here because a rebuild at an unchanged width brings no resize event, and before
    // show() so that no chip appears at its default position.
    flow(width(), true);
    for (auto *chip : m_chips)
        chip->show();
    // The new chips may need another number of lines, so the parent's layout has to ask for the
    // height again.
    updateGeometry();
    // New chips start enabled and must take on the present busy state.
    syncEnabled();
}

void AIChipsRow::syncEnabled()
{
    const bool enabled = !m_env.ai.busy();
    for (auto *chip : m_chips)
        chip->setEnabled(enabled);
}

} // namespace corkle
