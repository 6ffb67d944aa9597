#include "speech/PulseAudioEngine.h"

#include "speech/SpeechRecognizer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace corkle {

struct PulseAudioEngine::State
{
    AudioTap tap;
    std::atomic<bool> tapped{false};
    std::atomic<bool> stopping{false};
    // Held by the audio thread around each tap call, so that removeTap() can wait for a call
    // that is under way (a tap call never waits itself).
    std::mutex tapLock;
};

PulseAudioEngine::PulseAudioEngine() : m_state(std::make_shared<State>()) {}

PulseAudioEngine::~PulseAudioEngine()
{
    stop();
}

void PulseAudioEngine::installTap(AudioTap tap)
{
    if (m_started)
        return;
    m_state->tap = std::move(tap);
    m_state->tapped = true;
}

void PulseAudioEngine::removeTap()
{
    m_state->tapped = false;
    std::lock_guard guard(m_state->tapLock); // lets a call under way finish
}

void PulseAudioEngine::start(StartDone done)
{
    if (m_started)
        return;
    m_started = true;
    std::thread([state = m_state, done = std::move(done)] {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_S16LE;
        sampleFormat.rate = kSpeechSampleRate;
        sampleFormat.channels = 1;
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = kBlockFrames * sizeof(qint16);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        int error = 0;
        pa_simple *stream = pa_simple_new(nullptr, "Corkle", PA_STREAM_RECORD, nullptr, "Dictation",
                                          &sampleFormat, nullptr, &attr, &error);
        if (!stream) {
            // No server to talk to, or no source on it: there is no microphone to use.
            const bool noDevice = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_NOENTITY
                                  || error == PA_ERR_INVALIDSERVER || error == PA_ERR_CONNECTIONTERMINATED;
            done(noDevice ? StartResult::NoDevice : StartResult::Failed, QString::fromUtf8(pa_strerror(error)));
            return;
        }
        done(StartResult::Started, QString());
        std::vector<qint16> block(kBlockFrames);
        while (!state->stopping.load(std::memory_order_acquire)) {
            if (pa_simple_read(stream, block.data(), block.size() * sizeof(qint16), &error) < 0)
                break;
            if (state->stopping.load(std::memory_order_acquire))
                break;
            std::lock_guard guard(state->tapLock);
            if (state->tapped.load(std::memory_order_acquire))
                state->tap(block.data(), qsizetype(block.size()));
        }
        pa_simple_free(stream);
    }).detach();
}

void PulseAudioEngine::stop()
{
    m_state->stopping.store(true, std::memory_order_release);
}

} // namespace corkle
