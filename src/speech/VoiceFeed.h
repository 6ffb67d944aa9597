#pragma once
// Hands the request of the current dictation piece to the audio thread. The lock covers only
// the request pointer: the audio thread copies the pointer under it and appends outside it, so a
// buffer never waits for more than a pointer copy. The request is shared, so one that the main
// thread ends and drops in between stays valid; appending to an ended request does nothing.

#include "speech/AudioEngine.h"
#include "speech/SpeechRecognizer.h"

#include <memory>
#include <mutex>

namespace corkle {

class VoiceFeed
{
public:
    void setRequest(std::shared_ptr<RecognitionRequest> request)
    {
        std::unique_lock lock(m_lock);
        m_request.swap(request);
        lock.unlock(); // the old request is released outside the lock
    }

    std::shared_ptr<RecognitionRequest> request() const
    {
        std::lock_guard lock(m_lock);
        return m_request;
    }

    // The audio tap over a feed: every buffer goes to the feed's current request, or is dropped
    // (and reported as not taken) when there is none.
    static AudioTap tap(std::shared_ptr<VoiceFeed> feed)
    {
        return [feed = std::move(feed)](const qint16 *samples, qsizetype count) {
            const std::shared_ptr<RecognitionRequest> request = feed->request();
            return request ? request->append(samples, count) : false;
        };
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<RecognitionRequest> m_request;
};

} // namespace corkle
