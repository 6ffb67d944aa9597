#pragma once
// What dictation needs of a speech recogniser. Audio arrives as 16 kHz mono signed 16-bit
// samples. One recognition request covers one piece of speech; its task reports the best
// transcription so far (partial results) and one final result.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace corkle {

// The sample format every audio source and recogniser here speaks.
constexpr int kSpeechSampleRate = 16000;

// Takes the audio of one piece. Thread-safe: append() is called on the audio thread and must
// neither wait nor allocate. After endAudio() appends do nothing.
class RecognitionRequest
{
public:
    virtual ~RecognitionRequest() = default;
    // Queues the samples. False when they were dropped because the queue was full; a request
    // that has ended takes nothing and returns true.
    virtual bool append(const qint16 *samples, qsizetype count) = 0;
    // No more audio: the piece ends with its final result.
    virtual void endAudio() = 0;
};

// The recognition of one request. Releasing it does not cancel it; finish() does.
class RecognitionTask
{
public:
    virtual ~RecognitionTask() = default;
    // Ends the recognition without a further result.
    virtual void finish() = 0;
};

// Called on the recogniser's thread. `text` is the best transcription (empty when there is none);
// `final` is true for the last call of a task, also when it ends through an error.
using RecognitionHandler = std::function<void(const QString &text, bool final)>;

class SpeechRecognizer
{
public:
    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    // Starts getting ready (a model load, say) before the first request. Returns at once.
    virtual void prepare() {}
    virtual std::shared_ptr<RecognitionRequest> makeRequest() = 0;
    // Audio reaches the request's recognition from the moment its task has started.
    virtual std::shared_ptr<RecognitionTask> startTask(const std::shared_ptr<RecognitionRequest> &request,
                                                       RecognitionHandler handler) = 0;
};

// Makes recognisers by locale name ("en-US", "de").
class SpeechRecognizers
{
public:
    virtual ~SpeechRecognizers() = default;
    // Null when no model serves the locale's language.
    virtual std::unique_ptr<SpeechRecognizer> recognizer(const QString &locale) = 0;
};

} // namespace corkle
