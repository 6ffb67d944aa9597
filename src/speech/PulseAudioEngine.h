#pragma once
// The microphone through PulseAudio (or PipeWire's PulseAudio service): the default source,
// read as 16 kHz mono signed 16-bit (the server converts), in blocks of 1024 frames on a thread
// of its own, the audio thread. Connecting happens on that thread, so start() never waits.

#include "speech/AudioEngine.h"

#include <memory>

namespace corkle {

class PulseAudioEngine final : public AudioEngine
{
public:
    static constexpr int kBlockFrames = 1024;

    PulseAudioEngine();
    ~PulseAudioEngine() override;

    void installTap(AudioTap tap) override;
    void removeTap() override;
    void start(StartDone done) override;
    void stop() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
    bool m_started = false;
};

} // namespace corkle
