#pragma once
// Dictation into the assistant's input: speech from the microphone becomes text, in a chain of
// recognition pieces. Each piece is one recognition request; a final result commits the piece to
// the text and a fresh piece follows 0.15 s later, until stop(), 120 s without recognised text,
// or seven pieces in a row without text.
//
// Main thread only. The audio thread touches only the feed; recognition results reach the main
// thread through a relay that drops them once this object is gone.

#include "speech/AudioEngine.h"
#include "speech/DictationTimers.h"
#include "speech/SpeechRecognizer.h"
#include "speech/VoiceFeed.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corkle {

class MainThreadRelay;

class VoiceInput final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)

public:
    using TextCallback = std::function<void(const QString &)>;

    // What dictation runs on; the real ones by default, fakes in tests.
    struct Services
    {
        std::shared_ptr<SpeechRecognizers> recognizers;
        AudioEngineFactory audio;
        std::shared_ptr<DictationTimers> timers;
        // The user's languages in order of preference, and the system locale's name.
        std::function<QStringList()> languages;
        std::function<QString()> systemLocale;
    };

    static constexpr int kRestartMs = 150;
    static constexpr int kIdleMs = 120 * 1000;
    static constexpr int kMaxFailures = 7;

    // The texts of the alerts.
    static QString englishOnlyCause();
    static QString microphoneFailedCause();

    // The one dictation object of the application, made on first use.
    static VoiceInput &shared();
    // The services of the running system: pocketsphinx, PulseAudio and Qt timers.
    static Services systemServices();

    explicit VoiceInput(Services services, QObject *parent = nullptr);
    ~VoiceInput() override;

    bool listening() const { return m_listening; }

    // Stops dictation when it runs (or is starting). Otherwise starts it: `current`, trimmed,
    // becomes the base of the text, and every recognised result calls `onText` with the base
    // followed by the current piece's text.
    void toggle(const QString &current, TextCallback onText);
    // Ends dictation at once. Safe when nothing runs.
    void stop();

    // For tests: the committed text and the current generation.
    QString base() const { return m_base; }
    qint64 generation() const { return m_generation; }

signals:
    void listeningChanged(bool listening);
    // No microphone could be reached: the microphone alert.
    void microphoneAlertRequested();
    // Dictation cannot run here; `cause` is one sentence.
    void unavailableAlertRequested(const QString &cause);

private:
    void begin();
    void engineStarted(quint64 token, AudioEngine::StartResult result, const QString &detail);
    void micDenied();
    void unavailable(const QString &cause);
    void startPiece();
    void armIdle();
    void heard(const QString &text, bool final, qint64 gen);
    std::unique_ptr<SpeechRecognizer> pickRecognizer();
    RecognitionHandler handler(qint64 gen);
    void setListening(bool on);

    Services m_services;
    std::shared_ptr<MainThreadRelay> m_relay;

    bool m_listening = false;
    std::unique_ptr<AudioEngine> m_engine;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<RecognitionRequest> m_request;
    std::shared_ptr<RecognitionTask> m_task;
    std::shared_ptr<VoiceFeed> m_feed = std::make_shared<VoiceFeed>();
    QString m_base;
    QString m_piece;
    qint64 m_generation = 0;
    qint64 m_failures = 0;
    quint64 m_idle = 0;
    quint64 m_restart = 0; // the pending start of the next piece
    TextCallback m_onText;

    // Between toggle() and the engine's start answer.
    bool m_starting = false;
    quint64 m_startToken = 0;
};

} // namespace corkle
