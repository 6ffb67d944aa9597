// The assistant's runner with shortened pauses: working card, apply step, chat line, notice and
// result card, the board guard, and runs that outlive their assistant.

#include "assistant/CorkleAI.h"
#include "model/AppStateFixture.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

using Action = CorkleAI::Action;
using Outcome = CorkleAI::Outcome;

namespace {

// Pauses a tenth of the real ones.
constexpr CorkleAI::Pauses kPauses{110, 25, 170, 320};

// What the assistant published, with the time since the recorder started.
struct Recorder
{
    // The handlers capture this, so a recorder must not be copied or moved once built. It has to
    // exist before perform() is called, as the exact event lists below start with the first signal
    // of the run.
    explicit Recorder(CorkleAI &ai)
    {
        // Started before the run, so a stamp is never smaller than the time since perform(); a
        // slow start cannot break a lower bound.
        clock.start();
        QObject::connect(&ai, &CorkleAI::workingActionChanged, &ai, [this](const std::optional<Action> &a) {
            log.append({clock.elapsed(), a ? QStringLiteral("card up") : QStringLiteral("card down")});
        });
        QObject::connect(&ai, &CorkleAI::flashChanged, &ai, [this](const std::optional<CorkleAI::Flash> &f) {
            // ok is written as 1 or 0, as in "flash 1 Notes organized" and "flash 0 Couldn't catch
            // up."; an empty optional means that the card was taken away.
            log.append({clock.elapsed(), f ? QStringLiteral("flash %1 %2").arg(f->ok).arg(f->text)
                                           : QStringLiteral("flash none")});
        });
        QObject::connect(&ai, &CorkleAI::busyChanged, &ai, [this](bool busy) {
            log.append({clock.elapsed(), busy ? QStringLiteral("busy") : QStringLiteral("idle")});
        });
    }

    // Goes into an outcome as its step. It writes to the same log as the signals, which shows
    // where in the run the runner called it.
    std::function<void()> applyStep()
    {
        return [this] { log.append({clock.elapsed(), QStringLiteral("apply")}); };
    }

    QStringList events() const
    {
        QStringList out;
        for (const auto &e : log)
            out << e.second;
        return out;
    }

    // Counts matches from zero. The decrement stands after &&, so only entries with the right text
    // reach it: with nth = 1 the first match compares 1 and leaves 0, and the second returns its
    // time. An event that never came gives -1.
    qint64 at(const QString &event, int nth = 0) const
    {
        for (const auto &e : log) {
            if (e.second == event && nth-- == 0)
                return e.first;
        }
        return -1;
    }

    QElapsedTimer clock;
    QList<std::pair<qint64, QString>> log;
};

// A work that finishes at once with the outcome.
CorkleAI::Work answering(Outcome outcome)
{
    // Calls done before the work itself returns, so the runner has to cope with an answer that
    // arrives inside the call.
    return [outcome](const CorkleAI::Done &done) { done(outcome); };
}

} // namespace

class TestAIRunner : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CorkleAI> makeAI()
    {
        auto ai = std::make_unique<CorkleAI>();
        ai->setPauses(kPauses);
        return ai;
    }

    // Constructed with the test object, before the first slot runs, and so outlives every runner
    // and state made in the slots.
    TempHome home;

private slots:
    void quickBoardActionFromChat()
    {
        auto ai = makeAI();
        Recorder rec(*ai);
        // The open panel and the old notice are there to be removed; without them the checks after
        // perform() could pass for a runner that leaves both alone.
        ai->setPanelOpen(true);
        ai->setMessage(QStringLiteral("old notice"));
        ai->fromChat = true;
        ai->perform(Action::Organize, false, answering(Outcome::success(QStringLiteral("Notes organized"), rec.applyStep())));
        // Started at once: busy, notice cleared, panel closed, working card up.
        QVERIFY(ai->busy());
        QVERIFY(!ai->message());
        QVERIFY(!ai->panelOpen());
        QCOMPARE(ai->workingAction(), std::optional<Action>(Action::Organize));

        QTRY_VERIFY(!ai->busy());
        // The step runs after the working card has gone but before the runner turns idle, and the
        // result card follows that. "flash none" is published at the start even though no card was
        // showing.
        QCOMPARE(rec.events(), (QStringList{"busy", "flash none", "card up", "card down", "apply", "idle",
                                            "flash 1 Notes organized"}));
        // The answer was ready at once, so only the minimum time keeps the card up. The 5 ms of
        // slack allow for a timer that fires slightly early; there is no upper bound, as a busy
        // machine may delay any timer.
        QVERIFY(rec.at("card down") >= kPauses.minWorking - 5);
        QVERIFY(rec.at("apply") - rec.at("card down") >= kPauses.cardExit - 5);
        QCOMPARE(ai->chat().size(), 1);
        QCOMPARE(ai->chat().first().text, QStringLiteral("Notes organized \u2713"));
        QVERIFY(!ai->chat().first().mine);
        QVERIFY(!ai->chat().first().err);
        // The runner resets the flag after a board action, so the next run does not count as
        // coming from the chat.
        QVERIFY(!ai->fromChat);
        QVERIFY(!ai->message());

        QTRY_VERIFY(!ai->flash());
        // The card is gone by now, so the last entry is its "flash none" and the difference is the
        // time it was shown.
        QVERIFY(rec.log.last().first - rec.at("flash 1 Notes organized") >= kPauses.okCard - 5);
    }

    // With no text there is nothing to put on a result card: the success is told in the chat
    // alone, where "Done" takes the place of the text.
    void emptySuccessText()
    {
        auto ai = makeAI();
        Recorder rec(*ai);
        ai->fromChat = true;
        ai->perform(Action::Summarize, false, answering(Outcome::success(QString(), rec.applyStep())));
        QTRY_VERIFY(!ai->busy());
        QCOMPARE(ai->chat().size(), 1);
        QCOMPARE(ai->chat().first().text, QStringLiteral("Done \u2713"));
        // A result card is published after the idle signal, so the test waits before it looks for
        // one. Joining the events lets "flash 1" match whatever text follows it.
        QTest::qWait(kPauses.okCard);
        QVERIFY(!rec.events().join(u',').contains(u"flash 1"));
    }

    // fromChat keeps its default here: the chat line depends on it, the result card does not.
    void boardActionNotFromChatWritesNoLine()
    {
        auto ai = makeAI();
        ai->perform(Action::Checklist, false, answering(Outcome::success(QStringLiteral("To-do list ready"), [] {})));
        QTRY_VERIFY(!ai->busy());
        QVERIFY(ai->chat().isEmpty());
        QCOMPARE(ai->flash()->text, QStringLiteral("To-do list ready"));
    }

    void quietRecap_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }

    // The second argument of perform() makes the run quiet: no working card comes up, and the step
    // runs without one. A quiet success shows no result card either, while a failure still gets
    // its card and its notice.
    void quietRecap()
    {
        QFETCH(bool, succeeds);
        auto ai = makeAI();
        Recorder rec(*ai);
        ai->setPanelOpen(true);
        ai->perform(Action::Recap, true,
                    answering(succeeds ? Outcome::success(QStringLiteral("You were planning a trip."), rec.applyStep())
                                       : Outcome::failure(QStringLiteral("Couldn't catch up."))));
        QVERIFY(!ai->panelOpen());
        QVERIFY(!ai->workingAction());
        QTRY_VERIFY(!ai->busy());
        if (succeeds) {
            QCOMPARE(rec.events(), (QStringList{"busy", "flash none", "apply", "idle"}));
            QVERIFY(!ai->message());
        } else {
            QCOMPARE(rec.events(), (QStringList{"busy", "flash none", "idle", "flash 0 Couldn't catch up."}));
            QCOMPARE(ai->message(), std::optional<QString>(QStringLiteral("Couldn't catch up.")));
            QTRY_VERIFY(!ai->flash());
            QVERIFY(rec.log.last().first - rec.at("flash 0 Couldn't catch up.") >= kPauses.failCard - 5);
        }
        QVERIFY(ai->chat().isEmpty());
    }

    // A command keeps the panel open and shows no card. Its text is empty, as in emptySuccessText,
    // but the runner adds no "Done" line here: the step writes the reply itself, and the chat must
    // hold just that one line.
    void commandSucceeds()
    {
        auto ai = makeAI();
        Recorder rec(*ai);
        ai->setPanelOpen(true);
        CorkleAI *raw = ai.get();
        ai->perform(Action::Command, false, answering(Outcome::success(QString(), [raw] {
            raw->appendChat(CorkleAI::ChatLine::make(false, QStringLiteral("Made it red.")));
        })));
        QVERIFY(ai->panelOpen());
        QTRY_VERIFY(!ai->busy());
        QCOMPARE(rec.events(), (QStringList{"busy", "flash none", "idle"}));
        QCOMPARE(ai->chat().size(), 1);
        QCOMPARE(ai->chat().first().text, QStringLiteral("Made it red."));
        QVERIFY(ai->panelOpen());
    }

    // A failure told in the chat: a result card on the board only while the panel is closed,
    // as the open panel covers the board.
    void chatActionFailure_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("panelOpen");
        QTest::newRow("command, panel open") << Action::Command << true;
        QTest::newRow("ask, panel open") << Action::Ask << true;
        QTest::newRow("command, panel closed") << Action::Command << false;
    }

    void chatActionFailure()
    {
        QFETCH(Action, action);
        QFETCH(bool, panelOpen);
        auto ai = makeAI();
        Recorder rec(*ai);
        ai->setPanelOpen(panelOpen);
        const QString text = aiErrorText(AIError::Offline);
        ai->perform(action, false, answering(Outcome::failure(text)));
        QTRY_VERIFY(!ai->busy());
        QCOMPARE(ai->panelOpen(), panelOpen);
        QCOMPARE(ai->message(), std::optional<QString>(text));
        // The line is written although fromChat was not set; the failed recap in quietRecap, also
        // without the flag, writes none.
        QCOMPARE(ai->chat().size(), 1);
        QCOMPARE(ai->chat().first().text, text);
        QVERIFY(ai->chat().first().err);
        QCOMPARE(ai->flash().has_value(), !panelOpen);
        if (!panelOpen) {
            QVERIFY(!ai->flash()->ok);
            QCOMPARE(ai->flash()->text, text);
        }
        QVERIFY(!rec.events().contains(u"card up"));
    }

    void boardActionFailureFromChat()
    {
        auto ai = makeAI();
        Recorder rec(*ai);
        ai->fromChat = true;
        ai->perform(Action::Organize, false, answering(Outcome::failure(QStringLiteral("Couldn't organize these notes. Try again."))));
        QTRY_VERIFY(!ai->busy());
        // The working card still stays its minimum time.
        QVERIFY(rec.at("card down") >= kPauses.minWorking - 5);
        QVERIFY(!rec.events().contains(u"apply"));
        QCOMPARE(ai->chat().size(), 1);
        QVERIFY(ai->chat().first().err);
        QCOMPARE(ai->chat().first().text, QStringLiteral("Couldn't organize these notes. Try again."));
        QCOMPARE(ai->message(), std::optional<QString>(QStringLiteral("Couldn't organize these notes. Try again.")));
    }

    void slowAnswerTakesCardDownAtOnce()
    {
        auto ai = makeAI();
        Recorder rec(*ai);
        // done is only a reference here, so the timer's closure keeps a copy that stays valid
        // after the work has returned.
        ai->perform(Action::Summarize, false, [&rec](const CorkleAI::Done &done) {
            QTimer::singleShot(300, [done, &rec] { done(Outcome::success(QStringLiteral("Summary added"), rec.applyStep())); });
        });
        QTRY_VERIFY(!ai->busy());
        QVERIFY(rec.at("card down") >= 295);
        QVERIFY(rec.at("apply") - rec.at("card down") >= kPauses.cardExit - 5);
    }

    void secondRunKeepsItsOwnCard()
    {
        auto ai = makeAI();
        Recorder rec(*ai);
        ai->perform(Action::Summarize, true /* no working card: the card comes at once */,
                    answering(Outcome::failure(QStringLiteral("Same text"))));
        QTRY_VERIFY(ai->flash());
        const CorkleAI::Flash first = *ai->flash();
        // A second run clears the card at once and, in the same millisecond, shows one with the
        // same text; the first card's timer must not take it away.
        ai->perform(Action::Summarize, true, answering(Outcome::failure(QStringLiteral("Same text"))));
        QVERIFY(!ai->flash());
        QTRY_VERIFY(ai->flash());
        const CorkleAI::Flash second = *ai->flash();
        // Text and result are the same in both cards, so the comparison has to rest on something
        // else that differs from card to card.
        QVERIFY(!(first == second));
        QCOMPARE(second.text, first.text);
        QTRY_VERIFY_WITH_TIMEOUT(!ai->flash(), 3000);
        // Both entries read the same, so nth = 1 picks the second card. The last entry of the log
        // is the one that removed it.
        const qint64 shown = rec.at("flash 0 Same text", 1);
        QVERIFY(rec.log.last().first - shown >= kPauses.failCard - 5);
    }

    void guardStopsApplyAfterBoardSwitch()
    {
        StateFixture f;
        f.state().switchTo(page(QStringLiteral("example.org"), QStringLiteral("/a")));
        auto ai = makeAI();
        bool applied = false;
        // The guard is built as an argument, before the work is called, and so stands for board
        // /a. The work switches to /b and answers 10 ms later; the success then ends as a failed
        // card with the switched-board notice.
        ai->perform(Action::Organize, false,
                    [&f](const CorkleAI::Done &done) {
                        // The user moves on while the model works.
                        f.state().switchTo(page(QStringLiteral("example.org"), QStringLiteral("/b")));
                        QTimer::singleShot(10, [done] { done(Outcome::success(QStringLiteral("Notes organized"), {})); });
                    },
                    CorkleAI::BoardGuard::of(f.state()));
        QTRY_VERIFY(!ai->busy());
        QVERIFY(!applied);
        QCOMPARE(ai->message(), std::optional<QString>(CorkleAI::switchedBoardText()));
        QCOMPARE(ai->message().value(),
                 QStringLiteral("You switched to another board while the AI was working. Nothing was changed."));
        QVERIFY(ai->flash() && !ai->flash()->ok);

        // Same board: applied.
        ai->perform(Action::Organize, false, answering(Outcome::success(QStringLiteral("ok"), [&applied] { applied = true; })),
                    CorkleAI::BoardGuard::of(f.state()));
        QTRY_VERIFY(!ai->busy());
        // The second guard was built from the state as it stood by then, on /b, so the switch
        // during the first run does not count against it.
        QVERIFY(applied);
    }

    void guardWithStateGone()
    {
        auto f = std::make_unique<StateFixture>();
        auto ai = makeAI();
        bool applied = false;
        CorkleAI::Done pending;
        // The work only stores done, which keeps the run open until the test answers by hand.
        ai->perform(Action::Summarize, false, [&pending](const CorkleAI::Done &done) { pending = done; },
                    CorkleAI::BoardGuard::of(f->state()));
        QTRY_VERIFY(pending);
        // The guard was made from the state as it was before this call. The run must then end like
        // one whose board was switched, with the step left out.
        f->restartState();
        pending(Outcome::success(QStringLiteral("Summary added"), [&applied] { applied = true; }));
        QTRY_VERIFY(!ai->busy());
        QVERIFY(!applied);
        QCOMPARE(ai->message(), std::optional<QString>(CorkleAI::switchedBoardText()));
    }

    void doneTwiceCountsOnce()
    {
        auto ai = makeAI();
        int applied = 0;
        ai->fromChat = true;
        // Both answers arrive within one call. The first settles the run, and the second must not
        // leave its notice. The step is counted rather than flagged, so running it twice would
        // show.
        ai->perform(Action::Ask, false, [&applied](const CorkleAI::Done &done) {
            done(Outcome::success(QString(), [&applied] { ++applied; }));
            done(Outcome::failure(QStringLiteral("late failure")));
        });
        QTRY_VERIFY(!ai->busy());
        QTest::qWait(20);
        QCOMPARE(applied, 1);
        QVERIFY(!ai->message());
        QVERIFY(ai->fromChat); // left alone for ask and command
    }

    void assistantGoneMidRun()
    {
        auto ai = makeAI();
        CorkleAI::Done pending;
        bool applied = false;
        ai->perform(Action::Organize, false, [&pending](const CorkleAI::Done &done) { pending = done; });
        QTRY_VERIFY(pending);
        // pending outlives the runner it belongs to; calling it afterwards must not reach into the
        // destroyed object or run the step.
        ai.reset();
        pending(Outcome::success(QStringLiteral("x"), [&applied] { applied = true; }));
        QTest::qWait(kPauses.minWorking + kPauses.cardExit + 20);
        QVERIFY(!applied);

        // Gone while its card timer runs.
        auto other = makeAI();
        other->perform(Action::Summarize, true, answering(Outcome::failure(QStringLiteral("f"))));
        QTRY_VERIFY(other->flash());
        other.reset();
        // Nothing is compared here: this part passes when the event loop gets past the card's time
        // without the timer touching the destroyed runner.
        QTest::qWait(kPauses.failCard + 20);
    }
};

// Provides a QCoreApplication, whose event loop the timers and the QTRY_ macros need, without any
// GUI.
QTEST_GUILESS_MAIN(TestAIRunner)
#include "tst_airunner.moc"
