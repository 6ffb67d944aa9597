/*
 * Feeds queued samples to a tap in blocks, from a detached thread. Files, silence, the tap and the
 * finish callback are set up first; start() then freezes them, and later changes to them are
 * ignored. The thread shares the State with this object and keeps it alive, so it can outlast the
 * object, whose destructor only asks it to stop. removeTap() is the call that waits, for a block
 * being delivered at that moment.
 */
#include "harness/FileAudioSource.h"

#include "speech/SpeechRecognizer.h"

#include <QFile>
#include <QtEndian>

#include <chrono>
#include <mutex>
#include <thread>

namespace corkle {

struct FileAudioSource::State
{
    QVector<qint16> samples;
    AudioTap tap;
    std::function<void()> onFinished;
    std::atomic<bool> tapped{false};
    std::atomic<bool> stopping{false};
    // Held during each call of the tap, so removeTap() can wait for that call to end.
    std::mutex tapLock;
};

FileAudioSource::FileAudioSource(Pace pace) : m_state(std::make_shared<State>()), m_pace(pace) {}

FileAudioSource::~FileAudioSource()
{
    stop();
}

QVector<qint16> FileAudioSource::readSamples(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QVector<qint16>();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray data = file.readAll();
    qsizetype offset = 0, length = data.size();
    // Anything without this header is taken as raw samples from the first byte on.
    if (data.startsWith("RIFF") && data.size() >= 12 && data.mid(8, 4) == "WAVE") {
        // Walk the chunks: "fmt " must say PCM, mono, 16 kHz, 16 bits; "data" holds the samples.
        qsizetype pos = 12;
        bool formatOk = false;
        length = -1;
        while (pos + 8 <= data.size()) {
            const QByteArray id = data.mid(pos, 4);
            const quint32 size = qFromLittleEndian<quint32>(data.constData() + pos + 4);
            const qsizetype body = pos + 8;
            const qsizetype available = data.size() - body;
            // Both sizes are checked because the fields read below reach up to byte 16 of the
            // chunk.
            if (id == "fmt " && size >= 16 && available >= 16) {
                const char *f = data.constData() + body;
                formatOk = qFromLittleEndian<quint16>(f) == 1 && qFromLittleEndian<quint16>(f + 2) == 1
                           && qFromLittleEndian<quint32>(f + 4) == quint32(kSpeechSampleRate)
                           && qFromLittleEndian<quint16>(f + 14) == 16;
            } else if (id == "data") {
                offset = body;
                // A size larger than the rest of the file is cut to what is there. The walk ends
                // here, so a "fmt " chunk has to come before the data to be seen.
                length = qMin<qsizetype>(qsizetype(size), available);
                break;
            }
            if (qsizetype(size) > available)
                break;
            // Chunks are padded to an even length: one of 5 bytes takes up 6.
            pos = body + qsizetype(size) + (size & 1);
        }
        if (!formatOk)
            return fail(QStringLiteral("not 16 kHz mono 16-bit PCM"));
        if (length < 0)
            return fail(QStringLiteral("no audio data"));
    }
    // An odd last byte is dropped: 5 bytes give 2 samples.
    QVector<qint16> samples(length / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(data.constData() + offset + 2 * i);
    return samples;
}

bool FileAudioSource::addFile(const QString &path)
{
    const QVector<qint16> samples = readSamples(path);
    if (samples.isEmpty())
        return false;
    addSamples(samples);
    return true;
}

void FileAudioSource::addSamples(const QVector<qint16> &samples)
{
    if (!m_started)
        m_state->samples += samples;
}

void FileAudioSource::addSilence(int milliseconds)
{
    // The new samples are zero. At 16 kHz, 250 ms add 4000 of them.
    if (!m_started)
        m_state->samples.resize(m_state->samples.size() + qsizetype(milliseconds) * kSpeechSampleRate / 1000);
}

void FileAudioSource::setOnFinished(std::function<void()> onFinished)
{
    if (!m_started)
        m_state->onFinished = std::move(onFinished);
}

void FileAudioSource::installTap(AudioTap tap)
{
    if (m_started)
        return;
    m_state->tap = std::move(tap);
    m_state->tapped = true;
}

void FileAudioSource::removeTap()
{
    m_state->tapped = false;
    // Waits for a tap call in progress; after this none runs or begins. Calling it from inside the
    // tap would deadlock.
    std::lock_guard guard(m_state->tapLock);
}

void FileAudioSource::start(StartDone done)
{
    if (m_started)
        return;
    m_started = true;
    std::thread([state = m_state, pace = m_pace, done = std::move(done)] {
        // Reported from the source's thread, before the first block.
        if (done)
            done(StartResult::Started, QString());
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        const QVector<qint16> &all = state->samples;
        for (qsizetype at = 0; at < all.size() && !state->stopping.load();) {
            // The last block can be shorter: 2500 samples leave as 1024, 1024 and 452.
            const qsizetype n = qMin<qsizetype>(kBlockFrames, all.size() - at);
            // Due times count from the beginning, so delays do not add up: the block at sample
            // 1024 is due after 64 ms.
            if (pace == Pace::RealTime)
                std::this_thread::sleep_until(begin + std::chrono::microseconds(at * 1000000 / kSpeechSampleRate));
            // Without a tap, blocks count as taken and playing goes on.
            bool taken = true;
            {
                std::lock_guard guard(state->tapLock);
                if (state->tapped.load())
                    taken = state->tap(all.constData() + at, n);
            }
            // At real-time pace a refused block is lost, as time moves on. Otherwise it is retried
            // after the lock is released, which lets removeTap() in, and stop() is noticed on each
            // retry.
            if (!taken && pace == Pace::AsFastAsTaken) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            at += n;
        }
        if (state->onFinished && !state->stopping.load())
            state->onFinished();
    }).detach();
}

void FileAudioSource::stop()
{
    // Returns at once; the thread sees it before its next block and then skips the finish
    // callback.
    m_state->stopping.store(true);
}

} // namespace corkle
