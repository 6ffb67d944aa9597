#pragma once
// An audio input that plays recorded speech: WAV files (PCM, 16 kHz, mono, 16-bit) or raw
// 16 kHz mono signed 16-bit little-endian samples, and stretches of silence, one after another,
// in blocks of 1024 frames from a thread of its own. At real-time pace each block leaves when its
// time has come; otherwise as fast as taken (a refused block is offered again).

#include "speech/AudioEngine.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

namespace corkle {

class FileAudioSource final : public AudioEngine
{
public:
    static constexpr int kBlockFrames = 1024;
    enum class Pace { RealTime, AsFastAsTaken };

    explicit FileAudioSource(Pace pace = Pace::RealTime);
    ~FileAudioSource() override;

    // The samples of a WAV or raw file; empty (with `error` set) when it cannot be read or
    // its format is not 16 kHz mono 16-bit PCM.
    static QVector<qint16> readSamples(const QString &path, QString *error = nullptr);

    // Queues a file, samples or silence to play. Before start().
    bool addFile(const QString &path);
    void addSamples(const QVector<qint16> &samples);
    void addSilence(int milliseconds);

    // Called on the source's thread after the last block.
    void setOnFinished(std::function<void()> onFinished);

    void installTap(AudioTap tap) override;
    void removeTap() override;
    void start(StartDone done) override;
    void stop() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
    Pace m_pace;
    bool m_started = false;
};

} // namespace corkle
