#pragma once
// The assistant's button in the toolbar: sparkles, or a small spinner while the assistant is
// busy; a click clears the notice and opens or closes the assistant panel in the window's
// popover, which is bound both ways to CorkleAI::panelOpen. The toolbar fills the panel's
// fields (board width, selection, opening a board) through env() and gives the ink with
// setInk(). The panel is built once; opening it only shows it and gives the input the keyboard.

#include "aipanel/AIPanelEnv.h"
#include "ui/ToolbarNeighbours.h"
#include "ui/ToolButtonStyle.h"

#include <QTimer>

#include <memory>

namespace corkle {

class AIPanel;
class Popover;

class AIMenuButton : public ToolButton
{
    Q_OBJECT
public:
    // `host`: a widget in the board window, which the popover belongs to.
    AIMenuButton(CorkleAI &ai, VoiceInput &voice, AppState &state, QWidget *host,
                 QWidget *parent = nullptr);
    ~AIMenuButton() override;

    // The toolbar's button: the panel gets the toolbar's fields, the assistant's entry points
    // and the browser in front; the ink follows the window colour; marked as tour target "ai".
    static AIMenuButton *forToolbar(const AIButtonFields &fields, CorkleAI &ai, VoiceInput &voice,
                                    QWidget *parent);

    AIPanelEnv &env() { return *m_env; }
    AIPanel *panel() const { return m_panel; }
    Popover *popover() const { return m_popover; }
    void setInk(const QColor &fg);
    bool spinning() const { return m_spin.isActive(); }

    static QString helpText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncLook();
    void syncSpin();

    std::unique_ptr<AIPanelEnv> m_env;
    AIPanel *m_panel = nullptr;
    Popover *m_popover = nullptr;
    QColor m_fg;
    QTimer m_spin;
};

} // namespace corkle
