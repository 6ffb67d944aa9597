// The pocketsphinx recogniser on recorded speech, through the file audio source: alone, and
// under dictation with real timers.

#include "harness/FileAudioSource.h"
#include "speech/PocketSphinxRecognizer.h"
#include "speech/VoiceInput.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace corkle;

namespace {

const QString kTestData = QStringLiteral("/usr/share/pocketsphinx/test/data");
QString goForward()
{
    return kTestData + QStringLiteral("/goforward.raw");
}

struct Results
{
    std::mutex lock;
    QList<QPair<QString, bool>> list;
    RecognitionHandler handler()
    {
        return [this](const QString &text, bool final) {
            std::lock_guard guard(lock);
            list.append({text, final});
        };
    }
    QList<QPair<QString, bool>> take()
    {
        std::lock_guard guard(lock);
        return list;
    }
};

} // namespace

class TestDictationSphinx : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<VoiceInput> dictation(std::function<std::unique_ptr<FileAudioSource>()> source)
    {
        VoiceInput::Services s;
        s.recognizers = std::make_shared<PocketSphinxRecognizers>();
        s.audio = [source] { return std::unique_ptr<AudioEngine>(source()); };
        s.timers = makeQtTimers();
        s.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        s.systemLocale = [] { return QStringLiteral("en_US"); };
        return std::make_unique<VoiceInput>(std::move(s));
    }

private slots:
    void initTestCase()
    {
        if (!SphinxModel::usEnglish(PocketSphinxRecognizers::defaultModelDir()).isComplete())
            QSKIP("the US-English speech model (pocketsphinx-en-us) is not installed");
        if (!QFile::exists(goForward()))
            QSKIP("pocketsphinx-testdata is not installed");
    }

    void cleanup()
    {
        // Every decoder is freed on its worker once its recogniser is gone.
        QTRY_COMPARE_WITH_TIMEOUT(PocketSphinxRecognizer::liveDecoders(), 0, 10000);
    }

    void recognisersByLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("served");
        QTest::newRow("en-US") << QStringLiteral("en-US") << true;
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << true;
        QTest::newRow("en") << QStringLiteral("en") << true;
        QTest::newRow("C locale") << QStringLiteral("C") << true;
        QTest::newRow("de-DE") << QStringLiteral("de-DE") << false;
        QTest::newRow("es") << QStringLiteral("es") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void recognisersByLocale()
    {
        QFETCH(QString, locale);
        QFETCH(bool, served);
        PocketSphinxRecognizers recognizers;
        const auto recognizer = recognizers.recognizer(locale);
        QCOMPARE(bool(recognizer), served);
        if (recognizer)
            QVERIFY(recognizer->isAvailable());
        // A folder without the model serves nobody.
        QTemporaryDir empty;
        QVERIFY(!PocketSphinxRecognizers(empty.path()).recognizer(locale));
    }

    void goForwardWordForWord()
    {
        QStringList reported;
        auto voice = dictation([] {
            auto source = std::make_unique<FileAudioSource>(FileAudioSource::Pace::AsFastAsTaken);
            source->addFile(goForward());
            return source;
        });
        voice->toggle(QStringLiteral("Typed"), [&](const QString &text) { reported << text; });
        QTRY_COMPARE_WITH_TIMEOUT(voice->base(), QStringLiteral("Typed go forward ten meters "), 20000);
        QVERIFY(voice->listening());
        QCOMPARE(reported.first(), QStringLiteral("Typed go"));
        QVERIFY2(reported.contains(QStringLiteral("Typed go forward")), qPrintable(reported.join(u'|')));
        QCOMPARE(reported.last(), QStringLiteral("Typed go forward ten meters"));
        voice->stop();
        QVERIFY(!voice->listening());
    }

    void twoUtterancesAtRealTimePace()
    {
        QStringList reported;
        auto voice = dictation([] {
            auto source = std::make_unique<FileAudioSource>(FileAudioSource::Pace::RealTime);
            source->addFile(goForward());
            source->addSilence(1500);
            source->addFile(goForward());
            return source;
        });
        // The pieces follow the wall clock, so the result holds only where the decoder and the
        // main thread keep up with real time; a heavily loaded machine is told apart by the
        // time audio waited for the decoder and the longest the main thread was held up.
        QElapsedTimer clock;
        qint64 last = 0, held = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            held = qMax(held, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        ticker.start();
        PocketSphinxRecognizer::takeLongestQueueWaitMs();
        voice->toggle(QString(), [&](const QString &text) { reported << text; });
        const QString expected = QStringLiteral("go forward ten meters go forward ten meters ");
        const bool heard = QTest::qWaitFor([&] { return voice->base() == expected; }, 20000);
        const qint64 waited = PocketSphinxRecognizer::takeLongestQueueWaitMs();
        // The model loads while the first audio waits: allow for it.
        if (!heard && (waited > 1500 || held > 100))
            QSKIP(qPrintable(QStringLiteral("this machine does not keep up with real time (audio waited %1 ms, "
                                            "main thread held up %2 ms)").arg(waited).arg(held)));
        QCOMPARE(voice->base(), expected);
        QCOMPARE(reported.last(), QStringLiteral("go forward ten meters go forward ten meters"));
        voice.reset(); // destroying a running dictation frees everything
    }

    void silenceEndsAPieceWithoutText_data()
    {
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<QString>("text");
        // Up to 20 s of silence the piece stays open for the speech that follows.
        QTest::newRow("19 s, then speech") << 19000 << QStringLiteral("go forward ten meters");
        // Then it ends without text, and the speech after it reaches no piece.
        QTest::newRow("25 s, then speech") << 25000 << QString();
    }
    void silenceEndsAPieceWithoutText()
    {
        QFETCH(int, silenceMs);
        QFETCH(QString, text);
        PocketSphinxRecognizers recognizers;
        auto recognizer = recognizers.recognizer(QStringLiteral("en-US"));
        QVERIFY(recognizer);
        Results results;
        auto request = recognizer->makeRequest();
        auto task = recognizer->startTask(request, results.handler());
        FileAudioSource source(FileAudioSource::Pace::AsFastAsTaken);
        source.addSilence(silenceMs);
        source.addFile(goForward());
        source.addSilence(1000);
        std::atomic<bool> done{false};
        source.setOnFinished([&] { done = true; });
        source.installTap([request](const qint16 *samples, qsizetype count) { return request->append(samples, count); });
        source.start({});
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        request->endAudio(); // after the audio already queued
        QTRY_VERIFY_WITH_TIMEOUT(!results.take().isEmpty() && results.take().last().second, 30000);
        const auto all = results.take();
        QCOMPARE(all.last(), qMakePair(text, true));
        if (text.isEmpty())
            QCOMPARE(all.size(), 1); // no partial either
        // An ended request takes no more audio and reports nothing more.
        const std::vector<qint16> silence(1024, 0);
        QVERIFY(request->append(silence.data(), 1024));
        QTest::qWait(100);
        QCOMPARE(results.take().size(), all.size());
    }
};

QTEST_GUILESS_MAIN(TestDictationSphinx)
#include "tst_dictation_sphinx.moc"
