#pragma once
// Fakes for dictation tests: a recogniser whose results the test hands in, an audio engine whose
// buffers the test feeds, and timers on a clock that the test moves.

#include "speech/AudioEngine.h"
#include "speech/DictationTimers.h"
#include "speech/SpeechRecognizer.h"

#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <vector>

namespace corkle::test {

struct FakeRequest final : RecognitionRequest
{
    qsizetype samples = 0;
    bool ended = false;
    bool append(const qint16 *, qsizetype count) override
    {
        if (!ended)
            samples += count;
        return true;
    }
    void endAudio() override { ended = true; }
};

struct FakeTask final : RecognitionTask
{
    RecognitionHandler handler;
    bool finished = false;
    void finish() override { finished = true; }
};

struct FakeRecognizerLog
{
    QStringList asked;                                   // locales asked for, in order
    QStringList made;                                    // locales of the recognisers made
    std::vector<std::shared_ptr<FakeRequest>> requests;  // every request made
    std::vector<std::shared_ptr<FakeTask>> tasks;        // every task started
    int prepared = 0;
    int destroyed = 0;
};

class FakeRecognizer final : public SpeechRecognizer
{
public:
    explicit FakeRecognizer(std::shared_ptr<FakeRecognizerLog> log) : m_log(std::move(log)) {}
    ~FakeRecognizer() override { ++m_log->destroyed; }
    bool isAvailable() const override { return true; }
    void prepare() override { ++m_log->prepared; }
    std::shared_ptr<RecognitionRequest> makeRequest() override
    {
        auto request = std::make_shared<FakeRequest>();
        m_log->requests.push_back(request);
        return request;
    }
    std::shared_ptr<RecognitionTask> startTask(const std::shared_ptr<RecognitionRequest> &,
                                               RecognitionHandler handler) override
    {
        auto task = std::make_shared<FakeTask>();
        task->handler = std::move(handler);
        m_log->tasks.push_back(task);
        return task;
    }

private:
    std::shared_ptr<FakeRecognizerLog> m_log;
};

// Serves the languages in `languages` (by language part: "en" serves "en-GB").
class FakeRecognizers final : public SpeechRecognizers
{
public:
    explicit FakeRecognizers(QStringList languages) : m_languages(std::move(languages)) {}
    std::unique_ptr<SpeechRecognizer> recognizer(const QString &locale) override
    {
        log->asked << locale;
        if (!m_languages.contains(locale.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0)))
            return nullptr;
        log->made << locale;
        return std::make_unique<FakeRecognizer>(log);
    }
    std::shared_ptr<FakeRecognizerLog> log = std::make_shared<FakeRecognizerLog>();

private:
    QStringList m_languages;
};

struct FakeAudioLog
{
    AudioTap tap;
    AudioEngine::StartDone done;
    int made = 0, started = 0, stopped = 0, tapsRemoved = 0;
};

class FakeAudio final : public AudioEngine
{
public:
    // `answer`: what start() reports at once; unset leaves the answer to the test (log->done).
    FakeAudio(std::shared_ptr<FakeAudioLog> log, std::optional<StartResult> answer)
        : m_log(std::move(log)), m_answer(answer)
    {
        ++m_log->made;
    }
    void installTap(AudioTap tap) override { m_log->tap = std::move(tap); }
    void removeTap() override { ++m_log->tapsRemoved; }
    void start(StartDone done) override
    {
        ++m_log->started;
        if (m_answer)
            done(*m_answer, QString());
        else
            m_log->done = std::move(done);
    }
    void stop() override { ++m_log->stopped; }

private:
    std::shared_ptr<FakeAudioLog> m_log;
    std::optional<StartResult> m_answer;
};

// Timers on a clock that only advance() moves.
class FakeTimers final : public DictationTimers
{
public:
    quint64 start(int ms, std::function<void()> fn) override
    {
        const quint64 id = ++m_last;
        m_pending[id] = {m_now + ms, std::move(fn)};
        return id;
    }
    void cancel(quint64 id) override { m_pending.erase(id); }

    // Moves the clock, firing due timers in order of their due times.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            auto next = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->second.due <= end && (next == m_pending.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_pending.end())
                break;
            m_now = next->second.due;
            auto fn = std::move(next->second.fn);
            m_pending.erase(next);
            fn();
        }
        m_now = end;
    }
    qint64 now() const { return m_now; }
    std::size_t pending() const { return m_pending.size(); }

private:
    struct Timer
    {
        qint64 due;
        std::function<void()> fn;
    };
    std::map<quint64, Timer> m_pending;
    qint64 m_now = 0;
    quint64 m_last = 0;
};

} // namespace corkle::test
