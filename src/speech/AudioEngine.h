#pragma once
// What dictation needs of an audio input: 16 kHz mono signed 16-bit blocks from the
// microphone (or a file), handed to a tap on the audio thread.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace corkle {

// Called on the audio thread for every block. Returns false when the block was not taken (no
// recognition wants audio just now, or its queue is full); a live microphone drops it then, a file
// source may offer it again.
using AudioTap = std::function<bool(const qint16 *samples, qsizetype count)>;

class AudioEngine
{
public:
    enum class StartResult { Started, NoDevice, Failed };
    // Called once, on any thread, when starting has succeeded or failed.
    using StartDone = std::function<void(StartResult result, const QString &detail)>;

    virtual ~AudioEngine() = default;
    // Before start(). The tap stays with the engine's thread until that thread ends.
    virtual void installTap(AudioTap tap) = 0;
    // No tap call begins after this returns.
    virtual void removeTap() = 0;
    // Starts the input without waiting (opening a device may take a while).
    virtual void start(StartDone done) = 0;
    // Stops the input without waiting for its thread. Safe to call more than once.
    virtual void stop() = 0;
};

using AudioEngineFactory = std::function<std::unique_ptr<AudioEngine>()>;

} // namespace corkle
