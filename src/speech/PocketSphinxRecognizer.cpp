/*
 * Turns 16-bit audio into text with PocketSphinx on a detached worker thread. Audio and control
 * messages enter the queues of Shared under one lock; the worker takes them out in the order they
 * were sent, decodes without the lock and calls the piece's handler on its own thread.
 * makeRequest() gives a piece its number, startTask() opens it, and the worker closes it on End,
 * on Cancel, or by itself when speech stops or a limit is reached. The recogniser, its requests,
 * its tasks and the worker each hold Shared, so it outlives whichever goes first.
 */
#include "speech/PocketSphinxRecognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLoggingCategory>

#include <pocketsphinx.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcDictation)

#ifndef CORKLE_SPEECH_MODEL_DIR
#define CORKLE_SPEECH_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

namespace corkle {

namespace {

// Counts worker threads rather than loaded models: raised before the thread starts, lowered after
// its decoder is freed.
std::atomic<int> g_liveDecoders{0};
std::atomic<qint64> g_longestWaitUs{0};

} // namespace

// --- Model and decoder ----------------------------------------------------------------------

SphinxModel SphinxModel::usEnglish(const QString &modelDir)
{
    const QString folder = modelDir + QStringLiteral("/en-us/");
    SphinxModel model{folder + QStringLiteral("en-us"), folder + QStringLiteral("en-us.lm.bin"),
                      folder + QStringLiteral("cmudict-en-us.dict")};
    if (!QFileInfo(model.acousticModel).isDir() || !QFileInfo(model.languageModel).isFile()
        || !QFileInfo(model.dictionary).isFile())
        return {};
    return model;
}

SphinxDecoder::~SphinxDecoder()
{
    // The decoder goes before the configuration it was made from.
    if (m_ps)
        ps_free(m_ps);
    if (m_config)
        cmd_ln_free_r(m_config);
}

bool SphinxDecoder::load(const SphinxModel &model)
{
    if (m_ps || !model.isComplete())
        return m_ps != nullptr;
    // Named variables keep the bytes alive while cmd_ln_init() reads the pointers. Its list of
    // names and values must end with a null pointer.
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                           "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!m_config)
        return false;
    m_ps = ps_init(m_config);
    return m_ps != nullptr;
}

bool SphinxDecoder::startUtterance()
{
    return m_ps && ps_start_utt(m_ps) >= 0;
}

bool SphinxDecoder::process(const qint16 *samples, qsizetype count)
{
    // The two FALSE arguments ask for the search to run now and say that these samples are not the
    // whole utterance, so the hypothesis can grow block by block.
    return m_ps && ps_process_raw(m_ps, samples, size_t(count), FALSE, FALSE) >= 0;
}

bool SphinxDecoder::endUtterance()
{
    return m_ps && ps_end_utt(m_ps) >= 0;
}

QString SphinxDecoder::hypothesis() const
{
    if (!m_ps)
        return {};
    const char *hyp = ps_get_hyp(m_ps, nullptr);
    return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
}

bool SphinxDecoder::inSpeech() const
{
    return m_ps && ps_get_in_speech(m_ps);
}

// --- The worker -----------------------------------------------------------------------------

// Shared between the recogniser (main thread), its requests (audio thread) and the worker.
// The lock guards the queues only; the worker decodes outside it.
struct PocketSphinxRecognizer::Shared
{
    struct Block
    {
        quint64 piece = 0;
        int count = 0;
        std::chrono::steady_clock::time_point queuedAt;
        qint16 samples[kBlockFrames];
    };
    struct Control
    {
        enum Kind { Begin, End, Cancel } kind;
        quint64 piece;
        RecognitionHandler handler;
        quint64 after; // blocks written when it was sent: handled once they are consumed
    };

    std::mutex lock;
    std::condition_variable wake;
    std::vector<Block> ring = std::vector<Block>(kQueueBlocks);
    std::size_t head = 0, size = 0;
    // written minus consumed equals size, because the three change together under the lock.
    quint64 written = 0, consumed = 0;
    std::deque<Control> control;
    bool quit = false;
    std::atomic<quint64> dropped{0};
    std::atomic<int> slowdownUs{0};

    // Audio thread. Copies into preallocated blocks; never waits for decoding.
    bool append(quint64 piece, const qint16 *samples, qsizetype count)
    {
        bool all = true;
        {
            std::lock_guard guard(lock);
            // After stop() nobody reads the ring. The audio counts as taken, so that a source does
            // not keep offering it.
            if (quit)
                return true;
            while (count > 0) {
                if (size == ring.size()) {
                    all = false;
                    break;
                }
                Block &b = ring[(head + size) % ring.size()];
                // Long input is cut up: two full blocks and 10 samples more take three slots, the
                // last with a count of 10.
                const int n = int(std::min<qsizetype>(count, kBlockFrames));
                b.piece = piece;
                b.count = n;
                b.queuedAt = std::chrono::steady_clock::now();
                std::memcpy(b.samples, samples, std::size_t(n) * sizeof(qint16));
                ++size;
                ++written;
                samples += n;
                count -= n;
            }
        }
        // This counts calls that did not fit, not blocks: a call that loses several blocks adds 1.
        if (!all)
            dropped.fetch_add(1, std::memory_order_relaxed);
        wake.notify_one();
        return all;
    }

    void send(Control::Kind kind, quint64 piece, RecognitionHandler handler = {})
    {
        {
            std::lock_guard guard(lock);
            control.push_back({kind, piece, std::move(handler), written});
        }
        wake.notify_one();
    }

    void stop()
    {
        {
            std::lock_guard guard(lock);
            quit = true;
        }
        wake.notify_one();
    }
};

namespace {

class Worker
{
public:
    Worker(std::shared_ptr<PocketSphinxRecognizer::Shared> shared, SphinxModel model)
        : m_shared(std::move(shared)), m_model(std::move(model))
    {
    }

    void run()
    {
        if (!m_decoder.load(m_model))
            qCWarning(lcDictation) << "the speech model could not be loaded from" << m_model.acousticModel;
        using Shared = PocketSphinxRecognizer::Shared;
        Shared &s = *m_shared;
        Shared::Block block;
        for (;;) {
            std::unique_lock guard(s.lock);
            s.wake.wait(guard, [&] { return s.quit || !s.control.empty() || s.size > 0; });
            // Stopping comes before queued work: the remaining blocks and messages are discarded,
            // and their handlers get no final result.
            if (s.quit)
                break;
            // A message sent when 5 blocks were written waits while only 3 are consumed: two more
            // blocks are decoded first, and it is handled before the sixth.
            if (!s.control.empty() && s.control.front().after <= s.consumed) {
                Shared::Control c = std::move(s.control.front());
                s.control.pop_front();
                // The lock must be released first, because handle() can call a handler, and one
                // that ends or starts a request would take the same lock again.
                guard.unlock();
                handle(c);
                continue;
            }
            // A block is surely waiting here: a message held back by its `after` count refers to
            // blocks still in the ring.
            const Shared::Block &front = s.ring[s.head];
            block.piece = front.piece;
            block.count = front.count;
            const qint64 waitedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - front.queuedAt)
                                        .count();
            // Raises the maximum without a lock. A failed exchange reloads `longest`, so the loop
            // ends once an equal or larger wait is stored.
            for (qint64 longest = g_longestWaitUs.load(std::memory_order_relaxed);
                 waitedUs > longest
                 && !g_longestWaitUs.compare_exchange_weak(longest, waitedUs, std::memory_order_relaxed);) {
            }
            // Copied out so that the audio thread can reuse the slot as soon as the lock is
            // released, while this copy is decoded.
            std::memcpy(block.samples, front.samples, std::size_t(front.count) * sizeof(qint16));
            s.head = (s.head + 1) % s.ring.size();
            --s.size;
            ++s.consumed;
            guard.unlock();
            audio(block);
        }
        if (m_active)
            m_decoder.endUtterance();
    }

private:
    using Control = PocketSphinxRecognizer::Shared::Control;

    void handle(Control &c)
    {
        switch (c.kind) {
        case Control::Begin:
            if (m_active) // an earlier piece that nobody ended
                m_decoder.endUtterance();
            m_active = true;
            m_piece = c.piece;
            m_handler = std::move(c.handler);
            m_samples = 0;
            m_heardSpeech = false;
            m_last.clear();
            m_droppedAtStart = m_shared->dropped.load(std::memory_order_relaxed);
            // When the model could not be loaded this fails for every piece, so each one gets an
            // empty final result at once.
            if (!m_decoder.startUtterance()) {
                finish(true);
                break;
            }
            // Audio heard after the previous piece's end, while its request was still current,
            // opens this piece: a worker running behind loses no speech at a piece boundary.
            while (m_active && !m_carry.empty()) {
                const std::vector<qint16> carried = std::move(m_carry.front());
                m_carry.pop_front();
                decode(carried.data(), qsizetype(carried.size()));
            }
            m_carry.clear();
            break;
        case Control::End:
            // The worker may already have closed this piece by itself, or begun another; End then
            // has nothing to do.
            if (m_active && c.piece == m_piece)
                finish(false);
            break;
        case Control::Cancel:
            // Kept audio is dropped even when the piece has already closed, so that it does not
            // open the next one.
            if (c.piece == m_piece)
                m_carry.clear();
            if (m_active && c.piece == m_piece) {
                m_decoder.endUtterance();
                m_active = false;
                // The handler is released without a call: a piece cancelled while active gets no
                // final result.
                m_handler = nullptr;
            }
            break;
        }
    }

    void audio(const PocketSphinxRecognizer::Shared::Block &block)
    {
        if (const int us = m_shared->slowdownUs.load(std::memory_order_relaxed); us > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(us));
        if (block.piece != m_piece)
            return; // audio of an earlier piece, or of one that never started
        // The store is bounded: once kQueueBlocks blocks are kept, further ones are discarded and
        // do not show in `dropped`.
        if (!m_active) {
            // The piece has ended but its request is still current: keep the audio for the next.
            if (m_carry.size() < std::size_t(PocketSphinxRecognizer::kQueueBlocks))
                m_carry.emplace_back(block.samples, block.samples + block.count);
            return;
        }
        decode(block.samples, block.count);
    }

    void decode(const qint16 *samples, qsizetype count)
    {
        if (!m_decoder.process(samples, count)) {
            finish(true);
            return;
        }
        m_samples += count;
        const QString hyp = m_decoder.hypothesis();
        if (!hyp.isEmpty() && hyp != m_last) {
            m_last = hyp;
            m_handler(hyp, false);
        }
        const bool speech = m_decoder.inSpeech();
        if (speech)
            m_heardSpeech = true;
        // Three things close a piece: a pause after speech, the overall length limit, and the
        // shorter wait for speech that never began. m_samples counts the silence as well.
        if ((m_heardSpeech && !speech) || m_samples >= PocketSphinxRecognizer::kMaxPieceSamples
            || (!m_heardSpeech && m_samples >= PocketSphinxRecognizer::kMaxSilentSamples))
            finish(false);
    }

    // Ends the piece with its final result; a decoder error gives a final result without text.
    void finish(bool error)
    {
        QString text;
        // The utterance is ended before its text is read, because PocketSphinx completes its
        // search at that point.
        if (!m_decoder.endUtterance())
            error = true;
        if (!error)
            text = m_decoder.hypothesis();
        // m_piece keeps its number, which is how audio() recognises later blocks of this piece and
        // stores them for the next.
        m_active = false;
        const quint64 dropped = m_shared->dropped.load(std::memory_order_relaxed) - m_droppedAtStart;
        if (dropped > 0)
            qCWarning(lcDictation) << "speech recogniser fell behind:" << dropped << "audio buffers dropped";
        RecognitionHandler handler = std::move(m_handler);
        m_handler = nullptr;
        if (handler)
            handler(text, true);
    }

    std::shared_ptr<PocketSphinxRecognizer::Shared> m_shared;
    SphinxModel m_model;
    SphinxDecoder m_decoder;
    bool m_active = false;
    quint64 m_piece = 0;
    RecognitionHandler m_handler;
    qint64 m_samples = 0;
    bool m_heardSpeech = false;
    QString m_last;
    quint64 m_droppedAtStart = 0;
    std::deque<std::vector<qint16>> m_carry;
};

class SphinxRequest final : public RecognitionRequest
{
public:
    SphinxRequest(std::shared_ptr<PocketSphinxRecognizer::Shared> shared, quint64 piece)
        : m_shared(std::move(shared)), m_piece(piece)
    {
    }

    bool append(const qint16 *samples, qsizetype count) override
    {
        if (m_ended.load(std::memory_order_acquire))
            return true;
        return m_shared->append(m_piece, samples, count);
    }

    void endAudio() override
    {
        // The exchange lets only the first call send End. From then on append() reports audio as
        // taken but ignores it.
        if (!m_ended.exchange(true))
            m_shared->send(PocketSphinxRecognizer::Shared::Control::End, m_piece);
    }

    quint64 piece() const { return m_piece; }

private:
    std::shared_ptr<PocketSphinxRecognizer::Shared> m_shared;
    const quint64 m_piece;
    std::atomic<bool> m_ended{false};
};

class SphinxTask final : public RecognitionTask
{
public:
    SphinxTask(std::shared_ptr<PocketSphinxRecognizer::Shared> shared, quint64 piece)
        : m_shared(std::move(shared)), m_piece(piece)
    {
    }

    void finish() override
    {
        // Cancel goes out even when the piece already has its final result; the worker then only
        // clears the audio kept from it.
        if (!m_finished.exchange(true))
            m_shared->send(PocketSphinxRecognizer::Shared::Control::Cancel, m_piece);
    }

private:
    std::shared_ptr<PocketSphinxRecognizer::Shared> m_shared;
    const quint64 m_piece;
    std::atomic<bool> m_finished{false};
};

} // namespace

// --- The recogniser -------------------------------------------------------------------------

PocketSphinxRecognizer::PocketSphinxRecognizer(SphinxModel model)
    : m_model(std::move(model)), m_shared(std::make_shared<Shared>())
{
}

// A block in progress is still decoded to its end, so a handler may still run after the recogniser
// is gone.
PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    // The worker frees the decoder on its own thread; nothing here waits for it.
    m_shared->stop();
}

void PocketSphinxRecognizer::prepare()
{
    if (m_started)
        return;
    m_started = true;
    g_liveDecoders.fetch_add(1);
    // The thread holds copies of the shared state and the model, not `this`, so it can outlive the
    // recogniser. The model is loaded there too, and audio queues up meanwhile.
    std::thread([shared = m_shared, model = m_model] {
        {
            // The inner scope destroys the worker and its decoder before the memory is trimmed and
            // the count lowered.
            Worker worker(shared, model);
            worker.run();
        }
        malloc_trim(0); // the decoder's ~100 MB go back to the system
        g_liveDecoders.fetch_sub(1);
    }).detach();
}

std::shared_ptr<RecognitionRequest> PocketSphinxRecognizer::makeRequest()
{
    prepare();
    return std::make_shared<SphinxRequest>(m_shared, ++m_lastPiece);
}

std::shared_ptr<RecognitionTask> PocketSphinxRecognizer::startTask(
    const std::shared_ptr<RecognitionRequest> &request, RecognitionHandler handler)
{
    prepare();
    const auto *sphinx = dynamic_cast<const SphinxRequest *>(request.get());
    // A request of another kind has no piece number to use. Its handler gets an empty final result
    // on the calling thread, before the task is returned.
    if (!sphinx) {
        if (handler)
            handler(QString(), true);
        return std::make_shared<SphinxTask>(m_shared, 0);
    }
    m_shared->send(Shared::Control::Begin, sphinx->piece(), std::move(handler));
    return std::make_shared<SphinxTask>(m_shared, sphinx->piece());
}

int PocketSphinxRecognizer::liveDecoders()
{
    return g_liveDecoders.load();
}

qint64 PocketSphinxRecognizer::takeLongestQueueWaitMs()
{
    // Reading also resets the maximum, and the division drops the remainder: 2500 microseconds
    // give 2.
    return g_longestWaitUs.exchange(0) / 1000;
}

void PocketSphinxRecognizer::setSlowdownForTesting(int microseconds)
{
    m_shared->slowdownUs.store(microseconds);
}

// --- Recognisers by locale ------------------------------------------------------------------

QString PocketSphinxRecognizers::defaultModelDir()
{
    return QStringLiteral(CORKLE_SPEECH_MODEL_DIR);
}

PocketSphinxRecognizers::PocketSphinxRecognizers(QString modelDir) : m_modelDir(std::move(modelDir)) {}

std::unique_ptr<SpeechRecognizer> PocketSphinxRecognizers::recognizer(const QString &locale)
{
    // The C locale speaks English too.
    const QString language = locale.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
    // The part before the first separator decides: en_GB.UTF-8 gives en and is served with the US
    // English model, while de_DE gives de and no recogniser.
    if (language != QLatin1String("en") && language != QLatin1String("c") && language != QLatin1String("posix"))
        return nullptr;
    SphinxModel model = SphinxModel::usEnglish(m_modelDir);
    if (!model.isComplete())
        return nullptr;
    return std::make_unique<PocketSphinxRecognizer>(std::move(model));
}

} // namespace corkle
