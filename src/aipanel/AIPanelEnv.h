#pragma once
// What the assistant panel works with: the observed objects, the toolbar's fields, and the
// panel's operations (sending, chips, the consent switch, the privacy page). The panel keeps no
// state of its own: everything it shows is read from these objects.

#include "aipanel/AISymbols.h"
#include "assistant/CorkleAI.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace corkle {

class AppState;
class VoiceInput;

struct AIPanelEnv
{
    AIPanelEnv(CorkleAI &ai_, VoiceInput &voice_, AppState &state_) : ai(ai_), voice(voice_), state(state_) {}

    CorkleAI &ai;
    VoiceInput &voice;
    AppState &state;
    // Filled by the toolbar.
    std::function<double()> boardWidth = [] { return 0.0; };
    std::function<std::optional<QUuid>()> selected = [] { return std::optional<QUuid>(); };
    std::function<void(const QString &key)> onOpenBoard = [](const QString &) {};
    // The assistant's entry points: a board or page action, a question over all notes (its
    // answer goes to the chat) and a typed board command.
    std::function<void(CorkleAI::Action, double boardWidth, std::optional<QUuid> selected)> run;
    std::function<void(const QString &question)> ask;
    std::function<void(const QString &request, double boardWidth)> command;
    // The browser process in front or recorded, for onWebPage().
    std::function<std::optional<qint32>()> browserPID;
};

// Points the panel's entry points at the assistant's own actions: run (a board or page action),
// ask (a question over all notes, answered into the chat) and command (a typed board command).
// An action the assistant does not offer leaves its entry point unset, and the panel then
// sends nothing for it.
template <typename AI>
void bindAssistantActions(AIPanelEnv &env, AI &ai)
{
    AppState *state = &env.state;
    if constexpr (requires(AI &a, AppState &s) { a.run(CorkleAI::Action::Organize, s, 0.0, std::optional<QUuid>()); })
        env.run = [&ai, state](CorkleAI::Action action, double width, std::optional<QUuid> selected) {
            ai.run(action, *state, width, selected);
        };
    if constexpr (requires(AI &a, AppState &s) { a.ask(QString(), s, true); })
        env.ask = [&ai, state](const QString &question) { ai.ask(question, *state, true); };
    if constexpr (requires(AI &a, AppState &s) { a.command(QString(), s, 0.0); })
        env.command = [&ai, state](const QString &request, double width) { ai.command(request, *state, width); };
}

// One chip of the scope "This board".
struct AIChip
{
    QString title;
    AISymbol symbol;
    CorkleAI::Action action;
    bool pageOnly; // shown only on a web page
};
const QList<AIChip> &aiBoardChips();
// The chips of the scope "All notes".
const QStringList &aiQuestionChips();

// The open board belongs to a web page (its context's or the front context's address, or a
// known browser) and is neither Today's board nor pinned.
bool onWebPage(const AppState &state, std::optional<qint32> browserPID);

// Stops dictation, then sends the input text: a question over all notes in the scope
// "All notes", else a board command. The entry points test the text and `busy` themselves.
void sendRequest(AIPanelEnv &env);
// A chip: the chip's line in the chat, then the action; when it did not start, its refusal
// becomes an error line.
void startChip(AIPanelEnv &env, const QString &title, CorkleAI::Action action);
// A question chip: its text becomes the question and is sent.
void askChip(AIPanelEnv &env, const QString &text);

// The one consent switch: cloudOn, the "aiCloudConsent" setting, and the notice cleared.
void setCloudConsent(CorkleAI &ai, bool on);

// The privacy page under the service's base address; nothing unless it is an https address
// with a host outside the reserved ".invalid" domain (a service address left unset).
std::optional<QUrl> privacyUrl(const QUrl &base);
// Opens it in the web browser; does nothing when no valid address can be formed.
void openPrivacyNotice(const QUrl &base);

// The working card's text of an action.
QString aiWorkingText(CorkleAI::Action action);

} // namespace corkle
