/*
 * Holds the chips the panel offers and the operations behind its controls, which act on the
 * assistant directly and on the rest through the env's callbacks. Typed questions and question
 * chips both end in sendRequest(), where the chat's scope picks the callback; action chips go
 * through startChip(), which also reports a run that ended at once. Consent and the privacy notice
 * are handled here for the card and the footer.
 */
#include "aipanel/AIPanelEnv.h"

#include "model/AppState.h"
#include "model/SettingsWriter.h"
#include "net/HttpManager.h"
#include "speech/VoiceInput.h"
#include "update/ServiceAddress.h"

#include <QDesktopServices>

namespace corkle {

const QList<AIChip> &aiBoardChips()
{
    using A = CorkleAI::Action;
    // Built at the first call and kept, so the returned reference stays valid. The last field is
    // true for the two chips about a page.
    static const QList<AIChip> chips = {
        {QStringLiteral("Mind map"), AISymbol::MindMap, A::Visual, false},
        {QStringLiteral("Organize"), AISymbol::Grid, A::Organize, false},
        {QStringLiteral("Summarize"), AISymbol::AlignLeft, A::Summarize, false},
        {QStringLiteral("To-do list"), AISymbol::Checklist, A::Checklist, false},
        {QStringLiteral("Split a note"), AISymbol::Scissors, A::Split, false},
        {QStringLiteral("Page summary"), AISymbol::DocPlain, A::PageSummary, true},
        {QStringLiteral("Page to-dos"), AISymbol::CheckCircle, A::PageTodos, true},
    };
    return chips;
}

const QStringList &aiQuestionChips()
{
    static const QStringList chips = {QStringLiteral("What are my to-dos?"),
                                      QStringLiteral("Ideas I wrote down")};
    return chips;
}

bool onWebPage(const AppState &state, std::optional<qint32> browserPID)
{
    // Today and pinned rule a page out first, whatever the browser shows. Otherwise one sign is
    // enough: a browser PID counts even when both addresses are empty.
    if (state.today() || state.pinned())
        return false;
    return !state.context().url.isEmpty() || !state.front().url.isEmpty() || browserPID.has_value();
}

void sendRequest(AIPanelEnv &env)
{
    // Dictation is stopped before the question is read, so the text is taken once listening has
    // ended.
    if (env.voice.listening())
        env.voice.stop();
    const QString question = env.ai.question();
    if (env.ai.chatAll()) {
        // An unset ask callback ends the request; it does not fall through to command, which works
        // on the board.
        if (env.ask)
            env.ask(question);
    } else if (env.command) {
        env.command(question, env.boardWidth());
    }
}

void startChip(AIPanelEnv &env, const QString &title, CorkleAI::Action action)
{
    env.ai.appendChat(CorkleAI::ChatLine::make(true, title));
    // Set before run, which may finish or refuse at once. If the assistant is busy afterwards the
    // flag stays up for the work under way; otherwise it is taken back here and the message, if
    // there is one, becomes a chat line.
    env.ai.fromChat = true;
    if (env.run)
        env.run(action, env.boardWidth(), env.selected());
    if (env.ai.busy())
        return;
    env.ai.fromChat = false;
    if (const auto &message = env.ai.message())
        env.ai.appendChat(CorkleAI::ChatLine::make(false, *message, true));
}

void askChip(AIPanelEnv &env, const QString &text)
{
    env.ai.setQuestion(text);
    sendRequest(env);
}

void setCloudConsent(CorkleAI &ai, bool on)
{
    ai.setCloudOn(on);
    writeSetting(QStringLiteral("aiCloudConsent"), on, {QStringLiteral("Corkle"), QStringLiteral("Corkle")});
    // Clears the message, so a notice from before the switch does not linger.
    ai.setMessage(std::nullopt);
}

std::optional<QUrl> privacyUrl(const QUrl &base)
{
    if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty())
        return std::nullopt;
    // The built address is checked again like the base, so that only an https address with a host
    // is opened; without one, openPrivacyNotice() does nothing.
    const QUrl url = serviceUrl(base, QStringLiteral("/privacy"));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    // A build whose service address was left unset has no page to show.
    if (HttpManager::neverResolves(url))
        return std::nullopt;
    return url;
}

void openPrivacyNotice(const QUrl &base)
{
    if (const auto url = privacyUrl(base))
        QDesktopServices::openUrl(*url);
}

QString aiWorkingText(CorkleAI::Action action)
{
    using A = CorkleAI::Action;
    // There is no default case, so compilers can warn when a new action lacks a text; a value
    // outside the list gives an empty string.
    switch (action) {
    case A::Organize: return QStringLiteral("Organizing your notes");
    case A::Summarize: return QStringLiteral("Summarizing");
    case A::Checklist: return QStringLiteral("Making your to-do list");
    case A::PageSummary: return QStringLiteral("Reading the page");
    case A::PageTodos: return QStringLiteral("Making your to-do list");
    case A::Ask: return QStringLiteral("Looking through your notes");
    case A::Split: return QStringLiteral("Splitting your note");
    case A::Recap: return QStringLiteral("Catching you up");
    case A::Visual: return QStringLiteral("Designing your board");
    case A::Command: return QStringLiteral("Working on it");
    }
    return {};
}

} // namespace corkle
