// Dictation's piece chain, idle rules, stale results and failure paths, on a fake recogniser,
// fake audio and a fake clock.

#include "DictationFakes.h"

#include "speech/VoiceInput.h"

#include <QSignalSpy>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

// Drives VoiceInput through whole dictations without a microphone, a speech model or real waiting.
// Each test builds a Rig, which hands VoiceInput fakes for its services and keeps a shared handle
// on their logs. toggle() starts a dictation; the test then plays the recogniser by calling a
// logged task's handler, plays the microphone by calling the audio tap, and moves the clock by
// hand. Checks read the reported texts, the base that the next piece builds on, and the logs.
// Posted events have to run before a check, so the helpers that toggle or send a result settle
// first.
class TestVoiceInput : public QObject
{
    Q_OBJECT

private:
    // The logs are held by shared pointer, so a test can still read them after VoiceInput has
    // dropped its engine or recogniser, or has itself been destroyed.
    struct Rig
    {
        std::shared_ptr<FakeRecognizers> recognizers;
        std::shared_ptr<FakeAudioLog> audio = std::make_shared<FakeAudioLog>();
        std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
        std::unique_ptr<VoiceInput> voice;
        QStringList reported;

        // The defaults give a dictation that starts: an English model, an English user and a
        // microphone that answers Started. With std::nullopt as the answer the start stays open
        // until the test calls audio->done itself.
        explicit Rig(QStringList served = {QStringLiteral("en")},
                     QStringList languages = {QStringLiteral("en-US")},
                     std::optional<AudioEngine::StartResult> answer = AudioEngine::StartResult::Started)
            : recognizers(std::make_shared<FakeRecognizers>(served))
        {
            VoiceInput::Services s;
            s.recognizers = recognizers;
            // The log and the answer are captured by value, so this factory does not depend on the
            // constructor's arguments still being alive when toggle() calls it.
            s.audio = [log = audio, answer] { return std::make_unique<FakeAudio>(log, answer); };
            s.timers = timers;
            s.languages = [languages] { return languages; };
            s.systemLocale = [] { return QStringLiteral("de_DE"); };
            voice = std::make_unique<VoiceInput>(std::move(s));
        }

        void toggle(const QString &current)
        {
            // The callback appends to this Rig's list through a captured this, so a Rig must stay
            // where it was built for as long as its voice can report.
            voice->toggle(current, [this](const QString &text) { reported << text; });
            settle();
        }
        // Runs what is already posted to this thread. Without it a check could look before a
        // queued result or microphone answer has arrived.
        static void settle() { QCoreApplication::processEvents(); }
        FakeRecognizerLog &log() { return *recognizers->log; }
        // A result for the task of the newest piece.
        void result(const QString &text, bool final) { resultFor(log().tasks.size() - 1, text, final); }
        // Takes the task's index so that a test can speak for an older piece. at() throws on an
        // index that has no task, so a piece that failed to start shows up here.
        void resultFor(std::size_t task, const QString &text, bool final)
        {
            log().tasks.at(task)->handler(text, final);
            settle();
        }
        // Sends silence, as the content plays no part, and returns what the tap returns: the tests
        // expect false when no request is there to take the audio.
        bool feed(qsizetype samples)
        {
            const std::vector<qint16> buffer(std::size_t(samples), 0);
            return audio->tap(buffer.data(), samples);
        }
    };

private slots:
    // Qt Test finds this table by its name, the test's name plus _data, and runs the test once for
    // each row.
    void baseIsTrimmedTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("base");
        // Trimming removes both ends and one blank is added for the words to come: "  Buy milk\n"
        // gives "Buy milk ", and then "Buy milk hello". Text that trims to nothing gets no blank,
        // so the report is plain "hello".
        QTest::newRow("blanks and line break") << QStringLiteral("  Buy milk\n") << QStringLiteral("Buy milk ");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only blanks") << QStringLiteral(" \n\t") << QString();
    }
    void baseIsTrimmedTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, base);
        Rig rig;
        rig.toggle(typed);
        QVERIFY(rig.voice->listening());
        QCOMPARE(rig.voice->base(), base);
        rig.result(QStringLiteral("hello"), false);
        QCOMPARE(rig.reported, QStringList{base + QStringLiteral("hello")});
    }

    // Each partial is joined to the unchanged base, not to the partial before it; otherwise the
    // second report would read "Buy milk call call Anna".
    void partialsReplaceOneAnother()
    {
        Rig rig;
        rig.toggle(QStringLiteral("Buy milk"));
        rig.result(QStringLiteral("call"), false);
        rig.result(QStringLiteral("call Anna"), false);
        rig.result(QString(), false); // an empty partial reports nothing
        QCOMPARE(rig.reported, (QStringList{QStringLiteral("Buy milk call"), QStringLiteral("Buy milk call Anna")}));
    }

    void finalCommitsThePieceAndTheNextFollows()
    {
        Rig rig;
        // The spy has to exist before the toggle, or it would miss the change to listening.
        QSignalSpy listening(rig.voice.get(), &VoiceInput::listeningChanged);
        rig.toggle(QStringLiteral("Note"));
        QCOMPARE(listening.count(), 1);
        rig.result(QStringLiteral("first"), false);
        rig.result(QStringLiteral("first phrase"), true);
        QCOMPARE(rig.voice->base(), QStringLiteral("Note first phrase "));
        QVERIFY(rig.log().requests.at(0)->ended);
        // The next piece starts 0.15 s later, not before.
        rig.timers->advance(149);
        QCOMPARE(rig.log().tasks.size(), std::size_t(1));
        // 149 ms and 1 ms make the 150 ms pause exactly, so a restart that is early or late by one
        // millisecond fails.
        rig.timers->advance(1);
        QCOMPARE(rig.log().tasks.size(), std::size_t(2));
        rig.result(QStringLiteral("second"), false);
        QCOMPARE(rig.reported.last(), QStringLiteral("Note first phrase second"));
        rig.result(QStringLiteral("second phrase"), true);
        QCOMPARE(rig.voice->base(), QStringLiteral("Note first phrase second phrase "));
        QVERIFY(rig.voice->listening());
        // The pauses between pieces are not visible outside: the count is still the 1 from the
        // start, so a button bound to this signal would not flicker.
        QCOMPARE(listening.count(), 1);
    }

    void staleResultsAndGapAudioChangeNothing()
    {
        Rig rig;
        rig.toggle(QString());
        rig.feed(1024);
        QCOMPARE(rig.log().requests.at(0)->samples, 1024);
        rig.result(QStringLiteral("one"), true);
        // In the gap between pieces audio reaches no request.
        QVERIFY(!rig.feed(1024));
        QCOMPARE(rig.log().requests.at(0)->samples, 1024);
        // Only after this pause does a second request exist, and the 512 samples that follow must
        // land there while the first stays at 1024.
        rig.timers->advance(VoiceInput::kRestartMs);
        rig.feed(512);
        QCOMPARE(rig.log().requests.at(1)->samples, 512);
        // A late result of the first piece is ignored.
        rig.resultFor(0, QStringLiteral("late"), false);
        // Both kinds are tried, because a late partial could disturb the reported text and a late
        // final could also be added to the base or start another piece.
        rig.resultFor(0, QStringLiteral("late"), true);
        QCOMPARE(rig.reported, QStringList{QStringLiteral("one")});
        QCOMPARE(rig.voice->base(), QStringLiteral("one "));

        rig.voice->stop();
        QVERIFY(rig.log().requests.at(1)->ended);
        QVERIFY(rig.log().tasks.at(1)->finished);
        // Goes to task 1, the newest, which stop() has already finished: being the latest piece is
        // not enough for a result to count.
        rig.result(QStringLiteral("after stop"), true);
        QCOMPARE(rig.reported, QStringList{QStringLiteral("one")});
        QCOMPARE(rig.voice->base(), QStringLiteral("one "));
        QVERIFY(!rig.feed(1024));
        QCOMPARE(rig.log().requests.at(1)->samples, 512);
        QCOMPARE(rig.audio->stopped, 1);
        QCOMPARE(rig.log().destroyed, 1); // the recogniser is let go
    }

    void emptyPiecesInARowStop_data()
    {
        QTest::addColumn<QList<bool>>("pieces"); // true: the piece brings text
        QTest::addColumn<bool>("listening");
        QTest::newRow("seven empty") << QList<bool>(7, false) << false;
        QTest::newRow("six empty") << QList<bool>(6, false) << true;
        QList<bool> reset(6, false);
        // Twelve empty pieces in all, but never more than six in a row, since the one with text
        // sets the count back to zero. A count over the whole dictation would stop this row too
        // early.
        reset << true << QList<bool>(6, false);
        QTest::newRow("six, text, six") << reset << true;
    }
    void emptyPiecesInARowStop()
    {
        QFETCH(QList<bool>, pieces);
        QFETCH(bool, listening);
        Rig rig;
        rig.toggle(QString());
        for (bool text : pieces) {
            // Checked before each piece, so the row of seven also proves that dictation is still
            // on after the sixth.
            QVERIFY(rig.voice->listening());
            rig.result(text ? QStringLiteral("word") : QString(), true);
            rig.timers->advance(VoiceInput::kRestartMs);
        }
        QCOMPARE(rig.voice->listening(), listening);
    }

    void idleStopsAfter120sWithoutText()
    {
        Rig rig;
        rig.toggle(QString());
        // Empty pieces keep restarting but do not hold dictation open.
        for (int i = 0; i < 3; ++i) {
            // Three rounds of 30 s use up 90 s, and three empty pieces stay well below the seven
            // in a row that would end dictation for the other reason.
            rig.timers->advance(30000);
            rig.result(QString(), true);
        }
        // With a limit of 120000 ms this advances 29999, to 119999 in total; the next millisecond
        // reaches the limit.
        rig.timers->advance(VoiceInput::kIdleMs - 90000 - 1);
        QVERIFY(rig.voice->listening());
        rig.timers->advance(1);
        QVERIFY(!rig.voice->listening());
    }

    void textMovesTheIdleStop()
    {
        Rig rig;
        rig.toggle(QString());
        rig.timers->advance(100000);
        // A partial is enough to move the limit. It arrives at 100000, so the stop is due at
        // 100000 + 120000 = 220000 and not at 120000.
        rig.result(QStringLiteral("still here"), false);
        rig.timers->advance(119999);
        QVERIFY(rig.voice->listening());
        rig.timers->advance(1);
        QVERIFY(!rig.voice->listening());
        QCOMPARE(rig.timers->now(), 220000);
    }

    void toggleAndStopAtAnyTime()
    {
        Rig rig;
        rig.voice->stop(); // idle: harmless
        QVERIFY(!rig.voice->listening());
        rig.toggle(QStringLiteral("Hi"));
        rig.result(QStringLiteral("there"), false);
        // While listening, toggle() stops, and the text passed with it is neither reported nor
        // made the base.
        rig.toggle(QStringLiteral("ignored"));
        QVERIFY(!rig.voice->listening());
        QCOMPARE(rig.reported, QStringList{QStringLiteral("Hi there")});
        rig.voice->stop();
        rig.voice->stop();
        // Neither the stopping toggle nor the extra stops opened a second audio engine.
        QCOMPARE(rig.audio->made, 1);
        // A new toggle starts over from the text it is given.
        rig.toggle(QStringLiteral("Again"));
        QVERIFY(rig.voice->listening());
        QCOMPARE(rig.voice->base(), QStringLiteral("Again "));
    }

    void destroyedWhileARestartIsPending()
    {
        Rig rig;
        rig.toggle(QString());
        rig.result(QStringLiteral("done"), true);
        // Copied before the reset, to stand for a callback that the recogniser still holds when
        // its owner is gone. Calling it must not reach the destroyed VoiceInput.
        auto handler = rig.log().tasks.at(0)->handler;
        rig.voice.reset();
        rig.timers->advance(VoiceInput::kRestartMs); // nothing runs on the destroyed object
        handler(QStringLiteral("late"), true);       // a result still on its way
        Rig::settle();
        QCOMPARE(rig.log().tasks.size(), std::size_t(1));
        QCOMPARE(rig.reported, QStringList{QStringLiteral("done")});
    }

    void stopWhileTheMicrophoneIsOpening()
    {
        Rig rig({QStringLiteral("en")}, {QStringLiteral("en-US")}, std::nullopt);
        rig.toggle(QString());
        // Listening begins with the microphone's answer, not with the press, so a start that is
        // still open counts as not listening even though the next toggle has to cancel it.
        QVERIFY(!rig.voice->listening());
        QVERIFY(rig.audio->done);
        rig.toggle(QString()); // pressed again before the microphone answered: stops
        QCOMPARE(rig.audio->stopped, 1);
        // The answer to the cancelled start comes after all. It must not revive the dictation, so
        // no recognition task may appear.
        rig.audio->done(AudioEngine::StartResult::Started, QString());
        Rig::settle();
        QVERIFY(!rig.voice->listening());
        QVERIFY(rig.log().tasks.empty());
    }

    void recogniserChoice_data()
    {
        QTest::addColumn<QStringList>("served");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("chosen"); // empty: the unavailable alert
        const QStringList en{QStringLiteral("en")};
        QTest::newRow("no model") << QStringList() << QStringList{QStringLiteral("en-US")} << QString();
        QTest::newRow("German only") << en << QStringList{QStringLiteral("de-DE")} << QString();
        // The languages are tried in the user's order: de-DE has no model here, so en-GB is taken,
        // served by "en". In the next row fr-FR fails and the system locale is the last resort.
        QTest::newRow("German, then British English")
            << en << QStringList{QStringLiteral("de-DE"), QStringLiteral("en-GB")} << QStringLiteral("en-GB");
        QTest::newRow("system locale") << QStringList{QStringLiteral("de")}
                                       << QStringList{QStringLiteral("fr-FR")} << QStringLiteral("de_DE");
    }
    void recogniserChoice()
    {
        QFETCH(QStringList, served);
        QFETCH(QStringList, languages);
        QFETCH(QString, chosen);
        Rig rig(served, languages);
        QSignalSpy unavailable(rig.voice.get(), &VoiceInput::unavailableAlertRequested);
        QSignalSpy microphone(rig.voice.get(), &VoiceInput::microphoneAlertRequested);
        rig.toggle(QString());
        QCOMPARE(rig.voice->listening(), !chosen.isEmpty());
        QCOMPARE(microphone.count(), 0);
        if (chosen.isEmpty()) {
            QCOMPARE(unavailable.count(), 1);
            QCOMPARE(unavailable.at(0).at(0).toString(), QStringLiteral("Corkle understands spoken English only."));
            // The recogniser is settled before any audio engine is made, so a user whose language
            // isn't served is not led to the microphone first.
            QCOMPARE(rig.audio->made, 0);
        } else {
            QCOMPARE(unavailable.count(), 0);
            QCOMPARE(rig.log().made, QStringList{chosen});
        }
    }

    void microphoneFailures_data()
    {
        // The enum travels as an int and is cast back in the test, so it needs no metatype of its
        // own for the table.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("micAlert");
        QTest::newRow("no input device") << int(AudioEngine::StartResult::NoDevice) << true;
        QTest::newRow("start fails") << int(AudioEngine::StartResult::Failed) << false;
    }
    void microphoneFailures()
    {
        QFETCH(int, answer);
        QFETCH(bool, micAlert);
        Rig rig({QStringLiteral("en")}, {QStringLiteral("en-US")}, AudioEngine::StartResult(answer));
        QSignalSpy unavailable(rig.voice.get(), &VoiceInput::unavailableAlertRequested);
        QSignalSpy microphone(rig.voice.get(), &VoiceInput::microphoneAlertRequested);
        QSignalSpy listening(rig.voice.get(), &VoiceInput::listeningChanged);
        rig.toggle(QStringLiteral("typed"));
        QVERIFY(!rig.voice->listening());
        // A failed start gives no signal at all, rather than a brief on and off.
        QCOMPARE(listening.count(), 0);
        QCOMPARE(microphone.count(), micAlert ? 1 : 0);
        QCOMPARE(unavailable.count(), micAlert ? 0 : 1);
        if (!micAlert)
            QCOMPARE(unavailable.at(0).at(0).toString(), QStringLiteral("Corkle couldn't start the microphone."));
        // A failure has to undo what the start had set up: the tap is removed once, the recogniser
        // is let go and no task was begun.
        QCOMPARE(rig.audio->tapsRemoved, 1);
        QCOMPARE(rig.log().destroyed, 1);
        QVERIFY(rig.log().tasks.empty());
    }
};

// A QCoreApplication is enough, as nothing here shows a window and settle() needs just its event
// loop.
QTEST_GUILESS_MAIN(TestVoiceInput)
#include "tst_voiceinput.moc"
