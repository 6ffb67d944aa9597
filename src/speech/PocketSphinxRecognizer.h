#pragma once
// Speech recognition with pocketsphinx and its US-English model. Each recogniser owns one decoder
// on its own worker thread: loaded there when the recogniser is prepared, freed there when the
// recogniser goes. Audio waits in a bounded queue that the worker drains; a full queue drops
// audio. A piece is one utterance; it ends with a final result at the end of speech, after 30 s
// of audio, or after 20 s of audio without speech (final without text). These lengths count
// samples, not wall time.

#include "speech/SpeechRecognizer.h"

#include <QString>

#include <atomic>
#include <memory>

struct ps_decoder_s;
struct cmd_ln_s;

namespace corkle {

// The three files of a pocketsphinx model.
struct SphinxModel
{
    QString acousticModel; // folder
    QString languageModel;
    QString dictionary;

    // The US-English model under `modelDir` (en-us/en-us, en-us/en-us.lm.bin,
    // en-us/cmudict-en-us.dict); empty paths when one is missing.
    static SphinxModel usEnglish(const QString &modelDir);
    bool isComplete() const { return !acousticModel.isEmpty(); }
};

// One pocketsphinx decoder. Not thread-safe: use it on one thread.
class SphinxDecoder
{
public:
    SphinxDecoder() = default;
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder &) = delete;
    SphinxDecoder &operator=(const SphinxDecoder &) = delete;

    bool load(const SphinxModel &model);
    bool isLoaded() const { return m_ps != nullptr; }
    bool startUtterance();
    bool process(const qint16 *samples, qsizetype count);
    bool endUtterance();
    QString hypothesis() const;
    bool inSpeech() const;

private:
    ps_decoder_s *m_ps = nullptr;
    cmd_ln_s *m_config = nullptr;
};

class PocketSphinxRecognizer final : public SpeechRecognizer
{
public:
    static constexpr qint64 kMaxPieceSamples = 30LL * kSpeechSampleRate;
    static constexpr qint64 kMaxSilentSamples = 20LL * kSpeechSampleRate;
    static constexpr int kBlockFrames = 1024;
    static constexpr int kQueueBlocks = 160; // about 10 s of audio

    explicit PocketSphinxRecognizer(SphinxModel model);
    ~PocketSphinxRecognizer() override;

    bool isAvailable() const override { return m_model.isComplete(); }
    void prepare() override;
    std::shared_ptr<RecognitionRequest> makeRequest() override;
    std::shared_ptr<RecognitionTask> startTask(const std::shared_ptr<RecognitionRequest> &request,
                                               RecognitionHandler handler) override;

    // Decoders alive in this process (loading, loaded, or not yet freed).
    static int liveDecoders();
    // The longest time a block of audio waited in a queue before its decoder took it, since the
    // last call; a recogniser that keeps up with real time keeps it near the model's load time.
    static qint64 takeLongestQueueWaitMs();
    // Slows the worker down by this many microseconds per block (for benchmarks).
    void setSlowdownForTesting(int microseconds);

    struct Shared;

private:
    SphinxModel m_model;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
    quint64 m_lastPiece = 0;
};

class PocketSphinxRecognizers final : public SpeechRecognizers
{
public:
    // The model folder of the installed pocketsphinx model package.
    static QString defaultModelDir();

    explicit PocketSphinxRecognizers(QString modelDir = defaultModelDir());
    // English locales (and the C locale) get the US-English model when it is installed.
    std::unique_ptr<SpeechRecognizer> recognizer(const QString &locale) override;

private:
    QString m_modelDir;
};

} // namespace corkle
