#pragma once
// The assistant panel over a real central state in a temporary home, a test assistant whose
// relay has a service, and dictation on fakes. The assistant's entry points are recorded unless
// a test replaces them.

#include "aipanel/AIPanelEnv.h"
#include "assistant/CorkleAI.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "speech/DictationFakes.h"
#include "speech/VoiceInput.h"

#include <QCoreApplication>

#include <memory>

namespace corkle::test {

struct AIPanelFixture
{
    struct Call
    {
        QString kind; // "run", "ask" or "command"
        QString text; // the action's name or the request
        bool listening = false; // dictation ran when the entry point was called
    };

    TempHome home;
    BoardStore store;
    AppState state{store};
    CorkleAI ai;
    std::shared_ptr<FakeAudioLog> audioLog = std::make_shared<FakeAudioLog>();
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<FakeRecognizers> recognizers =
        std::make_shared<FakeRecognizers>(QStringList{QStringLiteral("en")});
    VoiceInput voice{services()};
    QList<Call> calls;
    QStringList opened;
    std::optional<qint32> browser;
    AIPanelEnv env{ai, voice, state};

    AIPanelFixture()
    {
        CorkleAI::Pauses fast;
        fast.minWorking = 0;
        fast.cardExit = 0;
        fast.okCard = 50;
        fast.failCard = 50;
        ai.setPauses(fast);
        // As a release is built: with a service (never asked here, the entry points are
        // recorded). A test of a copy built without one sets the address left unset.
        ai.relay().setBase(QUrl(QStringLiteral("https://service.corkle.example")));
        env.boardWidth = [] { return 800.0; };
        env.onOpenBoard = [this](const QString &key) { opened << key; };
        env.browserPID = [this] { return browser; };
        env.run = [this](CorkleAI::Action action, double, std::optional<QUuid>) {
            calls.append({QStringLiteral("run"), CorkleAI::actionName(action), voice.listening()});
        };
        env.ask = [this](const QString &q) {
            calls.append({QStringLiteral("ask"), q, voice.listening()});
        };
        env.command = [this](const QString &q, double) {
            calls.append({QStringLiteral("command"), q, voice.listening()});
        };
    }

    VoiceInput::Services services()
    {
        VoiceInput::Services s;
        s.recognizers = recognizers;
        const auto log = audioLog;
        s.audio = [log] { return std::make_unique<FakeAudio>(log, AudioEngine::StartResult::Started); };
        s.timers = timers;
        s.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        s.systemLocale = [] { return QStringLiteral("en_US"); };
        return s;
    }

    // A recognition result for the newest piece of dictation.
    void heard(const QString &text, bool final)
    {
        recognizers->log->tasks.back()->handler(text, final);
        QCoreApplication::processEvents();
    }

    // A run that stays busy until `finish` is called with its outcome.
    CorkleAI::Done hold(CorkleAI::Action action)
    {
        auto done = std::make_shared<CorkleAI::Done>();
        ai.perform(action, false, [done](CorkleAI::Done d) { *done = std::move(d); });
        return [done](CorkleAI::Outcome o) {
            // The work starts on a later turn.
            for (int i = 0; i < 100 && !*done; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (*done)
                (*done)(std::move(o));
        };
    }
};

} // namespace corkle::test
