// The microphone through PulseAudio: a private server with a pipe source as the fake microphone.

#include "harness/TestPulse.h"

#include "speech/PocketSphinxRecognizer.h"
#include "speech/PulseAudioEngine.h"
#include "speech/VoiceInput.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

// Runs dictation end to end with the real recogniser, timers and PulseAudio engine, replacing only
// the sound server and the language settings. One test plays recorded speech into a private server
// and follows it to the committed text; the other removes the server and expects the microphone
// alert. Both finish by waiting until no decoder is left alive, because decoders are released
// asynchronously.
class TestDictationPulse : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<VoiceInput> dictation()
    {
        VoiceInput::Services s;
        // Languages and locale are fixed below, so the machine's own settings can't change which
        // recogniser is picked.
        s.recognizers = std::make_shared<PocketSphinxRecognizers>();
        s.audio = [] { return std::make_unique<PulseAudioEngine>(); };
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
    }

    void speechReachesTheText()
    {
        QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        if (!file.open(QIODevice::ReadOnly))
            QSKIP("pocketsphinx-testdata is not installed");
        TestPulse pulse;
        if (!pulse.start()) {
            // Only a missing program skips the test; any other start failure is a real failure.
            if (pulse.missingProgram() == QLatin1String("pulseaudio"))
                QSKIP("pulseaudio is not installed");
            QFAIL(qPrintable(pulse.errorString()));
        }
        QStringList reported;
        // Declared after the server and the list, so it is destroyed first, while the reference
        // its callback holds is still valid.
        auto voice = dictation();
        voice->toggle(QString(), [&](const QString &text) { reported << text; });
        QTRY_VERIFY_WITH_TIMEOUT(voice->listening(), 10000);
        // The speech, then a second of silence for the end of speech to be heard.
        pulse.speak(file.readAll() + QByteArray(2 * kSpeechSampleRate, '\0'));
        // The committed base ends in a space, ready for the next words; the last reported text has
        // none.
        QTRY_COMPARE_WITH_TIMEOUT(voice->base(), QStringLiteral("go forward ten meters "), 20000);
        QCOMPARE(reported.last(), QStringLiteral("go forward ten meters"));
        voice->stop();
        pulse.stop();
        // The dictation object still exists here, so stopping alone has to let go of the decoder.
        QTRY_COMPARE_WITH_TIMEOUT(PocketSphinxRecognizer::liveDecoders(), 0, 10000);
    }

    void withoutServerTheMicrophoneAlertShows()
    {
        TestPulse::NoServer none;
        auto voice = dictation();
        QSignalSpy microphone(voice.get(), &VoiceInput::microphoneAlertRequested);
        QSignalSpy unavailable(voice.get(), &VoiceInput::unavailableAlertRequested);
        voice->toggle(QStringLiteral("typed"), [](const QString &) {});
        QTRY_COMPARE_WITH_TIMEOUT(microphone.count(), 1, 10000);
        // Checked after the microphone alert has arrived, so a failed start must raise that alert
        // and not the other.
        QCOMPARE(unavailable.count(), 0);
        QVERIFY(!voice->listening());
        QTRY_COMPARE_WITH_TIMEOUT(PocketSphinxRecognizer::liveDecoders(), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestDictationPulse)
#include "tst_dictation_pulse.moc"
