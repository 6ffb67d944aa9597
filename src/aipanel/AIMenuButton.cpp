/*
 * Ties a toolbar button, a popover and the assistant's panel to one environment object that the
 * button owns. A click only flips the assistant's panelOpen flag; the popover is bound to that
 * flag and the button's look is read from it. While the assistant is busy, a spinner takes the
 * place of the symbol, repainted by a timer that is stopped when the button hides. The panel
 * refers to the environment, so the popover has to go before it.
 */
#include "aipanel/AIMenuButton.h"

#include "aipanel/AIBadge.h"
#include "aipanel/AIPanel.h"
#include "assistant/PageReader.h"
#include "model/BoardUI.h"
#include "ui/Popover.h"
#include "ui/TourTargets.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace corkle {

QString AIMenuButton::helpText()
{
    return QStringLiteral("Corkle AI: organize this board, read the page, ask your notes");
}

AIMenuButton::AIMenuButton(CorkleAI &ai, VoiceInput &voice, AppState &state, QWidget *host, QWidget *parent)
    : ToolButton(parent), m_env(std::make_unique<AIPanelEnv>(ai, voice, state))
{
    setToolTip(helpText());
    // The 22 of the symbol's area plus the padding of 4 on each side make 30.
    setFixedSize(22 + 8, 22 + 8);
    setPadding(QMargins(4, 4, 4, 4));
    m_fg = aiLook::kDarkInk;

    m_spin.setInterval(16);
    // The timer only asks for repaints, about 60 a second. The angle comes from the clock, so late
    // ticks make the motion coarser but not slower.
    connect(&m_spin, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    setLabelPainter([this](QPainter &p, const QRectF &r, const QColor &color) {
        const QRectF box(r.center().x() - 11, r.center().y() - 11, 22, 22);
        if (m_env->ai.busy()) {
            // A small indeterminate spinner.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            // One turn a second: at 12.25 s the remainder 0.25 gives 90 degrees.
            const double turn = std::fmod(aiLook::clockSeconds(), 1.0) * 360;
            p.setPen(QPen(aiLook::faded(color, 0.25), 2));
            p.drawEllipse(box.center(), 6.5, 6.5);
            p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
            // drawArc counts in sixteenths of a degree and anticlockwise, so the minus makes the
            // arc of 100 degrees run clockwise.
            p.drawArc(QRectF(box.center().x() - 6.5, box.center().y() - 6.5, 13, 13), int(-turn * 16), 100 * 16);
            p.restore();
            return;
        }
        const double side = aiSymbolBox(14);
        drawAISymbol(p, AISymbol::Sparkles, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                     color, 1.1);
    });

    // The popover is a child of the host and not of this button, which is why the destructor
    // deletes it.
    m_popover = new Popover(host, 0);
    m_popover->setAnchor(this);
    m_panel = new AIPanel(*m_env, m_popover);
    m_popover->addWidget(m_panel);
    m_popover->bind(&ai, &CorkleAI::panelOpen, &CorkleAI::setPanelOpen, &CorkleAI::panelOpenChanged);
    // Lets eventFilter see the presses that reach the popover while it is open.
    m_popover->installEventFilter(this);
    connect(m_popover, &Popover::opened, this, [this] {
        m_panel->refresh();
        m_panel->focusInput();
    });

    connect(this, &QAbstractButton::clicked, this, [this] {
        // The notice is cleared whether the click opens or closes the panel.
        m_env->ai.setMessage(std::nullopt);
        m_env->ai.setPanelOpen(!m_env->ai.panelOpen());
    });
    connect(&ai, &CorkleAI::panelOpenChanged, this, &AIMenuButton::syncLook);
    connect(&ai, &CorkleAI::busyChanged, this, [this] {
        syncSpin();
        update();
    });
    syncLook();
}

// `fields.state` is dereferenced unchecked and must be set. The callbacks are optional: an empty
// one leaves the environment's own value in place. `parent` serves both as the button's parent and
// as the popover's host.
AIMenuButton *AIMenuButton::forToolbar(const AIButtonFields &fields, CorkleAI &ai, VoiceInput &voice,
                                       QWidget *parent)
{
    auto *button = new AIMenuButton(ai, voice, *fields.state, parent, parent);
    AIPanelEnv &env = button->env();
    if (fields.boardWidth)
        env.boardWidth = fields.boardWidth;
    if (fields.selected)
        env.selected = fields.selected;
    if (fields.onOpenBoard)
        env.onOpenBoard = fields.onOpenBoard;
    env.browserPID = [] { return PageReader::browserPID(); };
    bindAssistantActions(env, ai);
    if (fields.fg) {
        button->setInk(fields.fg());
        // The handler keeps a copy of `fg`, since `fields` is a reference that needn't last beyond
        // this call. With the button as the context, the connection ends when the button does.
        if (fields.ui)
            connect(fields.ui, &BoardUI::windowColorChanged, button,
                    [button, fg = fields.fg] { button->setInk(fg()); });
    }
    TourTargets::shared().mark(QStringLiteral("ai"), button);
    return button;
}

AIMenuButton::~AIMenuButton()
{
    // The popover's panel refers to the environment this button owns.
    delete m_popover;
}

void AIMenuButton::setInk(const QColor &fg)
{
    m_fg = fg;
    syncLook();
}

void AIMenuButton::syncLook()
{
    setLook({m_env->ai.panelOpen(), m_fg});
}

// Runs on a busy change and on showing, so a button that was hidden when the work began starts to
// spin once it appears. A running timer isn't started again, which would restart its interval.
void AIMenuButton::syncSpin()
{
    const bool run = m_env->ai.busy() && isVisible();
    if (run && !m_spin.isActive())
        m_spin.start();
    else if (!run)
        m_spin.stop();
}

void AIMenuButton::showEvent(QShowEvent *event)
{
    ToolButton::showEvent(event);
    syncSpin();
}

void AIMenuButton::hideEvent(QHideEvent *event)
{
    ToolButton::hideEvent(event);
    // Needs no look at the busy state: a hidden button has nothing to animate, and showEvent
    // starts the timer again if work is still going on.
    m_spin.stop();
}

bool AIMenuButton::eventFilter(QObject *watched, QEvent *event)
{
    // A click on this button while the panel is open reaches the popover, which closes and
    // swallows it; the click still clears the notice, as a click on the button does.
    if (watched == m_popover && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The event's own position is relative to the popover, so the global point is mapped into
        // the button. A press inside the popover's rectangle is left out even where it covers the
        // button. The press is then passed on, so the popover can still close on it.
        const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
        if (isVisible() && rect().contains(local) && !m_popover->rect().contains(mouse->position().toPoint()))
            m_env->ai.setMessage(std::nullopt);
    }
    return ToolButton::eventFilter(watched, event);
}

} // namespace corkle
