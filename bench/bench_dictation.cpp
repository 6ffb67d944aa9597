// Dictation: the pocketsphinx decoder's real-time factor on recorded speech, the audio tap's
// call times while the decoder works flat out, and the main thread and memory from toggle() to
// listening and after stop().
//   BM_RealTimeFactor/N     file N of the test recordings (0 = goforward.raw, 1-5 = librivox),
//                           decoded in 1,024-frame blocks with a partial result after each block,
//                           on two CPUs; counter rtf = decoding time / audio length (goal < 1).
//   BM_TapWhileDecoding/S   every tap call while the decoder drains the queue as fast as it can,
//                           slowed by S microseconds per block; counters max_us and p99_us (goal:
//                           max under 1 ms, whatever S).
//   BM_ToggleToListening    counters toggle_ms (the call), busy_ms (the longest the main thread
//                           was busy until listening, goal under 16 ms), rss_listening_mb (decoder
//                           loaded), rss_stopped_mb (after stop, decoder freed).
#include "harness/FileAudioSource.h"
#include "speech/PocketSphinxRecognizer.h"
#include "speech/VoiceFeed.h"
#include "speech/VoiceInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>

using namespace corkle;
using Clock = std::chrono::steady_clock;

namespace {

const QString kData = QStringLiteral("/usr/share/pocketsphinx/test/data/");

const QStringList &recordings()
{
    static const QStringList files{
        kData + QStringLiteral("goforward.raw"),
        kData + QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-0870.wav"),
        kData + QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-0880.wav"),
        kData + QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-0890.wav"),
        kData + QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-0920.wav"),
        kData + QStringLiteral("librivox/sense_and_sensibility_01_austen_64kb-0930.wav"),
    };
    return files;
}

SphinxModel model()
{
    return SphinxModel::usEnglish(PocketSphinxRecognizers::defaultModelDir());
}

// Restricts the calling thread to the first two CPUs it may run on; `allowed` gets the CPUs it
// had before.
bool pinToTwoCpus(cpu_set_t &allowed)
{
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_RealTimeFactor(benchmark::State &state)
{
    const QString path = recordings().value(int(state.range(0)));
    const QVector<qint16> samples = FileAudioSource::readSamples(path);
    if (samples.isEmpty() || !model().isComplete()) {
        state.SkipWithError("pocketsphinx-testdata or pocketsphinx-en-us is not installed");
        return;
    }
    cpu_set_t before;
    if (!pinToTwoCpus(before)) {
        state.SkipWithError("could not pin to two CPUs");
        return;
    }
    SphinxDecoder decoder;
    if (!decoder.load(model())) {
        state.SkipWithError("the model did not load");
        return;
    }
    double decoding = 0;
    QString text;
    for (auto _ : state) {
        const auto start = Clock::now();
        decoder.startUtterance();
        for (qsizetype at = 0; at < samples.size(); at += 1024) {
            decoder.process(samples.constData() + at, qMin<qsizetype>(1024, samples.size() - at));
            text = decoder.hypothesis();
        }
        decoder.endUtterance();
        text = decoder.hypothesis();
        decoding += std::chrono::duration<double>(Clock::now() - start).count();
    }
    sched_setaffinity(0, sizeof before, &before);
    const double audio = double(samples.size()) / kSpeechSampleRate;
    state.counters["audio_s"] = audio;
    state.counters["rtf"] = decoding / double(state.iterations()) / audio;
    state.SetLabel(path.section(QLatin1Char('/'), -1).toStdString());
}
BENCHMARK(BM_RealTimeFactor)->DenseRange(0, 5)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TapWhileDecoding(benchmark::State &state)
{
    const QVector<qint16> speech = FileAudioSource::readSamples(recordings().at(1));
    if (speech.isEmpty() || !model().isComplete()) {
        state.SkipWithError("pocketsphinx-testdata or pocketsphinx-en-us is not installed");
        return;
    }
    std::vector<double> calls;
    calls.reserve(1 << 16);
    for (auto _ : state) {
        PocketSphinxRecognizer recognizer(model());
        recognizer.setSlowdownForTesting(int(state.range(0)));
        auto feed = std::make_shared<VoiceFeed>();
        const AudioTap tap = VoiceFeed::tap(feed);
        std::atomic<bool> ended{false};
        auto nextPiece = [&] {
            ended = false;
            auto request = recognizer.makeRequest();
            recognizer.startTask(request, [&ended](const QString &, bool final) {
                if (final)
                    ended = true;
            });
            feed->setRequest(request);
        };
        nextPiece();
        // Twenty seconds of speech, offered as fast as the queue takes it.
        const qsizetype total = 20 * kSpeechSampleRate;
        for (qsizetype sent = 0; sent < total;) {
            if (ended)
                nextPiece(); // keep the decoder busy: a new piece as soon as one ends
            const qsizetype at = sent % (speech.size() - 1024);
            const auto start = Clock::now();
            const bool taken = tap(speech.constData() + at, 1024);
            calls.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (taken)
                sent += 1024;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the queue is full
        }
        feed->setRequest(nullptr);
    }
    std::sort(calls.begin(), calls.end());
    state.counters["calls"] = double(calls.size());
    state.counters["max_us"] = calls.back();
    state.counters["p99_us"] = calls[calls.size() * 99 / 100];
    while (PocketSphinxRecognizer::liveDecoders() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
BENCHMARK(BM_TapWhileDecoding)->Arg(0)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ToggleToListening(benchmark::State &state)
{
    if (!model().isComplete()) {
        state.SkipWithError("pocketsphinx-en-us is not installed");
        return;
    }
    double toggleMs = 0, busyMs = 0, rssListening = 0, rssStopped = 0;
    for (auto _ : state) {
        VoiceInput::Services s;
        s.recognizers = std::make_shared<PocketSphinxRecognizers>();
        s.audio = [] {
            auto source = std::make_unique<FileAudioSource>(FileAudioSource::Pace::RealTime);
            source->addFile(recordings().at(0));
            source->addSilence(1000);
            return std::unique_ptr<AudioEngine>(std::move(source));
        };
        s.timers = makeQtTimers();
        s.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        VoiceInput voice(std::move(s));

        // A 1 ms ticker: the gap between ticks beyond 1 ms is time the main thread was busy.
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        ticker.start();
        const auto start = Clock::now();
        voice.toggle(QString(), [](const QString &) {});
        toggleMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worst = std::max<qint64>(worst, clock.nsecsElapsed());
        last = clock.nsecsElapsed();
        while (!voice.listening() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ticker.stop();
        busyMs = double(worst) / 1e6;
        // Listening with the model loaded: wait for the words.
        QElapsedTimer wait;
        wait.start();
        while (voice.base().isEmpty() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        rssListening = residentMb();
        voice.stop();
        while (PocketSphinxRecognizer::liveDecoders() > 0 && wait.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        rssStopped = residentMb();
    }
    state.counters["toggle_ms"] = toggleMs;
    state.counters["busy_ms"] = busyMs;
    state.counters["rss_listening_mb"] = rssListening;
    state.counters["rss_stopped_mb"] = rssStopped;
}
BENCHMARK(BM_ToggleToListening)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
