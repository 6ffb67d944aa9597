/*
 * Runs dictation: toggle() picks a recogniser and opens the microphone, then speech is recognised
 * one piece after another until stop(). Audio goes from the engine's thread through the feed into
 * the current request, while the start outcome and the transcriptions come back through
 * MainThreadRelay as queued calls on the main thread. Two counters tell late arrivals from current
 * ones: m_startToken for engine starts, m_generation for pieces. After a final result a timer
 * starts the next piece while the engine keeps running.
 */
#include "speech/VoiceInput.h"

#include "speech/PocketSphinxRecognizer.h"
#include "speech/PulseAudioEngine.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <mutex>

Q_LOGGING_CATEGORY(lcDictation, "corkle.dictation")

namespace corkle {

// Posts work from any thread to the main thread, for as long as the target lives. The target
// detaches in its destructor (on the main thread); events already posted to it are discarded
// with it, so nothing ever runs on a destroyed object.
class MainThreadRelay
{
public:
    explicit MainThreadRelay(QObject *target) : m_target(target) {}

    void post(std::function<void()> fn)
    {
        // The lock spans both the check and the posting, so detach() cannot complete between them.
        // Being queued, fn runs later from the event loop even when post() is called on the main
        // thread.
        std::lock_guard lock(m_lock);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::move(fn), Qt::QueuedConnection);
    }

    void detach()
    {
        std::lock_guard lock(m_lock);
        m_target = nullptr;
    }

private:
    std::mutex m_lock;
    QObject *m_target;
};

QString VoiceInput::englishOnlyCause()
{
    return QStringLiteral("Corkle understands spoken English only.");
}

QString VoiceInput::microphoneFailedCause()
{
    return QStringLiteral("Corkle couldn't start the microphone.");
}

VoiceInput &VoiceInput::shared()
{
    // Never deleted, so the destructor does not run for this instance at exit.
    static VoiceInput *instance = new VoiceInput(systemServices());
    return *instance;
}

VoiceInput::Services VoiceInput::systemServices()
{
    Services s;
    s.recognizers = std::make_shared<PocketSphinxRecognizers>();
    s.audio = [] { return std::make_unique<PulseAudioEngine>(); };
    s.timers = makeQtTimers();
    s.languages = [] { return QLocale::system().uiLanguages(); };
    s.systemLocale = [] { return QLocale::system().name(); };
    return s;
}

VoiceInput::VoiceInput(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_relay(std::make_shared<MainThreadRelay>(this))
{
}

// Tears down without emitting listeningChanged, unlike stop(). Detaching comes first, so results
// that arrive during the rest are no longer posted.
VoiceInput::~VoiceInput()
{
    m_relay->detach();
    if (m_idle)
        m_services.timers->cancel(m_idle);
    if (m_restart)
        m_services.timers->cancel(m_restart);
    m_feed->setRequest(nullptr);
    if (m_engine) {
        m_engine->removeTap();
        m_engine->stop();
    }
    if (m_request)
        m_request->endAudio();
    if (m_task)
        m_task->finish();
}

void VoiceInput::setListening(bool on)
{
    if (m_listening == on)
        return;
    m_listening = on;
    emit listeningChanged(on);
}

void VoiceInput::toggle(const QString &current, TextCallback onText)
{
    if (m_listening || m_starting) {
        stop();
        return;
    }
    m_onText = std::move(onText);
    const QString trimmed = current.trimmed();
    // m_base is the settled text and m_piece the current guess. With " buy milk " in the field,
    // m_base becomes "buy milk "; hearing "and eggs" reports "buy milk and eggs", and the final
    // result makes m_base "buy milk and eggs ".
    m_base = trimmed.isEmpty() ? QString() : trimmed + QLatin1Char(' ');
    m_piece.clear();
    // Recognition runs in this process and the desktop has no per-application microphone
    // prompt: both permissions count as granted.
    begin();
}

// Takes the first of the user's languages that has an available recogniser, so a later language
// can serve when an earlier one has none. The system locale is the last resort; its result may be
// null or unavailable, which the caller has to check.
std::unique_ptr<SpeechRecognizer> VoiceInput::pickRecognizer()
{
    if (!m_services.recognizers)
        return nullptr;
    const QStringList languages = m_services.languages ? m_services.languages() : QStringList();
    for (const QString &language : languages) {
        if (auto recognizer = m_services.recognizers->recognizer(language);
            recognizer && recognizer->isAvailable())
            return recognizer;
    }
    const QString fallback = m_services.systemLocale ? m_services.systemLocale() : QString();
    return m_services.recognizers->recognizer(fallback);
}

void VoiceInput::begin()
{
    std::unique_ptr<SpeechRecognizer> recognizer = pickRecognizer();
    if (!recognizer || !recognizer->isAvailable()) {
        unavailable(englishOnlyCause());
        return;
    }
    std::unique_ptr<AudioEngine> engine = m_services.audio ? m_services.audio() : nullptr;
    if (!engine) {
        micDenied();
        return;
    }
    recognizer->prepare(); // the model loads while the microphone opens
    // The tap must be in place before start(), because PulseAudioEngine ignores one installed
    // later. Until startPiece() sets a request, the feed drops the audio.
    engine->installTap(VoiceFeed::tap(m_feed));
    m_engine = std::move(engine);
    m_recognizer = std::move(recognizer);
    m_starting = true;
    const quint64 token = ++m_startToken;
    std::weak_ptr<MainThreadRelay> relay = m_relay;
    m_engine->start([relay, this, token](AudioEngine::StartResult result, const QString &detail) {
        if (auto r = relay.lock())
            r->post([this, token, result, detail] { engineStarted(token, result, detail); });
    });
}

void VoiceInput::engineStarted(quint64 token, AudioEngine::StartResult result, const QString &detail)
{
    // The token covers a stop followed by a new start: m_starting is true again, but this answer
    // belongs to the earlier engine.
    if (!m_starting || token != m_startToken)
        return; // stopped while the microphone was opening
    m_starting = false;
    if (result != AudioEngine::StartResult::Started) {
        qCInfo(lcDictation) << "microphone did not start:" << detail;
        m_engine->removeTap();
        m_engine->stop();
        m_engine.reset();
        m_recognizer.reset();
        if (result == AudioEngine::StartResult::NoDevice)
            micDenied();
        else
            unavailable(microphoneFailedCause());
        return;
    }
    m_failures = 0;
    setListening(true);
    startPiece();
    armIdle();
}

void VoiceInput::micDenied()
{
    setListening(false);
    emit microphoneAlertRequested();
}

void VoiceInput::unavailable(const QString &cause)
{
    setListening(false);
    emit unavailableAlertRequested(cause);
}

void VoiceInput::startPiece()
{
    if (!m_listening || !m_recognizer)
        return;
    std::shared_ptr<RecognitionRequest> request = m_recognizer->makeRequest();
    // From here on, heard() ignores results still queued from earlier pieces.
    ++m_generation;
    m_request = request;
    // The task starts before the feed hands audio to the request, so no buffer of the new
    // piece arrives before its recognition.
    m_task = m_recognizer->startTask(request, handler(m_generation));
    m_feed->setRequest(std::move(request));
}

RecognitionHandler VoiceInput::handler(qint64 gen)
{
    std::weak_ptr<MainThreadRelay> relay = m_relay;
    return [relay, this, gen](const QString &text, bool final) {
        if (auto r = relay.lock())
            r->post([this, text, final, gen] { heard(text, final, gen); });
    };
}

// Restarts the countdown to an automatic stop. It runs from the start of listening and from each
// non-empty result, so silent pieces that follow one another do not extend it.
void VoiceInput::armIdle()
{
    if (m_idle)
        m_services.timers->cancel(m_idle);
    QPointer<VoiceInput> self(this);
    m_idle = m_services.timers->start(kIdleMs, [self] {
        if (self) {
            self->m_idle = 0;
            self->stop();
        }
    });
}

void VoiceInput::heard(const QString &text, bool final, qint64 gen)
{
    if (!m_listening || gen != m_generation)
        return;
    if (!text.isEmpty()) {
        m_piece = text;
        m_failures = 0;
        if (m_onText)
            m_onText(m_base + m_piece);
        armIdle();
    }
    if (!final)
        return;
    // An empty final result still keeps the last partial text, since m_piece holds it. Only a
    // piece that gave no text at all counts as a failure, and any text resets the count, so
    // kMaxFailures means failures in a row.
    if (!m_piece.isEmpty()) {
        m_base += m_piece + QLatin1Char(' ');
        m_piece.clear();
    } else {
        ++m_failures;
    }
    m_task.reset();
    if (m_request)
        m_request->endAudio();
    m_request.reset();
    m_feed->setRequest(nullptr);
    if (m_failures >= kMaxFailures) {
        stop();
        return;
    }
    QPointer<VoiceInput> self(this);
    m_restart = m_services.timers->start(kRestartMs, [self] {
        if (self) {
            self->m_restart = 0;
            self->startPiece();
        }
    });
}

// Also cancels a start still in progress. Both counters move on before the teardown, so a start
// outcome or result already queued finds itself outdated. Partial text needs no saving here, as
// heard() has already reported it.
void VoiceInput::stop()
{
    if (m_idle) {
        m_services.timers->cancel(m_idle);
        m_idle = 0;
    }
    if (m_restart) {
        m_services.timers->cancel(m_restart);
        m_restart = 0;
    }
    ++m_generation;
    m_starting = false;
    ++m_startToken;
    m_feed->setRequest(nullptr);
    if (m_engine) {
        m_engine->stop();
        m_engine->removeTap();
    }
    if (m_request)
        m_request->endAudio();
    if (m_task)
        m_task->finish();
    m_engine.reset();
    m_request.reset();
    m_task.reset();
    m_recognizer.reset();
    // Comes last, so slots of listeningChanged see everything released and may call toggle() to
    // start afresh.
    setListening(false);
}

} // namespace corkle
