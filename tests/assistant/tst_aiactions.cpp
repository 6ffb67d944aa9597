// Board actions, split and recap through the scripted relay: preconditions, what is sent, what
// lands on the board, and results that must not land (another board, a changed note, an empty
// answer).

#include "AIActionsFixture.h"

#include "model/BoardJson.h"
#include "model/TextCut.h"

#include <QFile>
#include <QTimer>

using namespace corkle;
using namespace corkle::test;

using Action = CorkleAI::Action;

namespace {

// The default text is not blank, so an image, shape or file made here is passed over for its kind
// and not for lack of words.
BoardItem kindItem(BoardItem::Kind kind, const QString &text = QStringLiteral("x"))
{
    return noteItem(text, 10, 10, 100, 100, kind);
}

} // namespace

// Most cases follow one order: put a board in place, queue the answer, start the action, then
// settle(). The answer has to be queued before the request reaches the relay, which replies with a
// 500 when its queue is empty. settle() also runs the event loop that both the relay and the
// assistant need. The fixture is built anew for each data row, so no queued answer, recorded body
// or message carries over.
class TestAIActions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AIFixture> fx;

private slots:
    void init() { fx = std::make_unique<AIFixture>(); }
    void cleanup() { fx.reset(); }

    // --- Board actions ------------------------------------------------------------------

    void preconditions_data()
    {
        QTest::addColumn<Board>("board");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("message"); // empty: the action runs

        Board one = boardWith({QStringLiteral("Milk")});
        // Two items but one note with text: the second holds white space alone and does not count
        // towards the two that a map needs.
        Board blank = boardWith({QStringLiteral("Milk"), QStringLiteral(" \n\t ")});
        Board nothing;
        // A title with the deco mark is text on the board, yet it counts as no note, just like the
        // image, shape and file beside it.
        BoardItem deco = kindItem(BoardItem::Kind::Text, QStringLiteral("**Group**"));
        deco.deco = true;
        nothing.items = {kindItem(BoardItem::Kind::Image), kindItem(BoardItem::Kind::Shape),
                         kindItem(BoardItem::Kind::File), deco};
        const QString two = QStringLiteral("Add at least two notes first.");
        const QString write = QStringLiteral("Write a note first.");
        QTest::newRow("organize one") << one << Action::Organize << two;
        QTest::newRow("map one") << one << Action::Visual << two;
        QTest::newRow("map with a blank note") << blank << Action::Visual << two;
        QTest::newRow("summary one") << one << Action::Summarize << QString();
        QTest::newRow("to-dos one") << one << Action::Checklist << QString();
        QTest::newRow("summary of no note") << nothing << Action::Summarize << write;
        QTest::newRow("to-dos of no note") << nothing << Action::Checklist << write;
        QTest::newRow("split of no note") << nothing << Action::Split
                                          << QStringLiteral("Write or dictate a note first, then split it.");
    }

    void preconditions()
    {
        QFETCH(Board, board);
        QFETCH(Action, action);
        QFETCH(QString, message);
        fx->start(board);
        // Queued for the refused rows too. There it stays in the queue, and a request sent by
        // mistake would still show up in the recorded bodies.
        fx->say(QStringLiteral("A summary.\n\u2610 A to-do"));
        fx->ai.run(action, fx->state(), 800, std::nullopt);
        if (message.isEmpty()) {
            // run() returns with the request still under way, so busy() tells at once whether the
            // action was accepted. A refusal is just as immediate: not busy, with the message
            // already set.
            QVERIFY(fx->ai.busy());
            QVERIFY(fx->settle());
            QCOMPARE(fx->bodies.size(), 1);
        } else {
            QVERIFY(!fx->ai.busy());
            QCOMPARE(fx->ai.message(), std::optional<QString>(message));
            // Runs the event loop for a moment. Without it, a request sent by mistake could not
            // have reached the relay yet and the check below would pass for nothing.
            QTest::qWait(20);
            QVERIFY(fx->bodies.isEmpty());
        }
    }

    void ignoredWhileBusyOrNotABoardAction()
    {
        fx->start(boardWith({QStringLiteral("a"), QStringLiteral("b")}));
        fx->ai.setMessage(QStringLiteral("kept"));
        // These three have entry points of their own, ask(), catchUp() and command(). Given to
        // run() they do nothing, and do not even clear the message that was there before.
        for (Action a : {Action::Ask, Action::Recap, Action::Command}) {
            fx->ai.run(a, fx->state(), 800);
            QVERIFY(!fx->ai.busy());
        }
        QCOMPARE(fx->ai.message(), std::optional<QString>(QStringLiteral("kept")));

        // The delay keeps the summary in flight while the other calls are made. Each of them has
        // to be dropped, not queued for later: the relay records every request, also one without a
        // scripted answer, so a second one would raise the count above 1.
        fx->delayMs = 100;
        fx->say(QStringLiteral("sum"));
        fx->ai.run(Action::Summarize, fx->state(), 800);
        for (Action a : {Action::Organize, Action::Split, Action::PageSummary, Action::Visual})
            fx->ai.run(a, fx->state(), 800);
        fx->ai.catchUp(fx->state());
        QVERIFY(fx->settle());
        QCOMPARE(fx->bodies.size(), 1);
    }

    void sentTexts_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("cut");
        QTest::newRow("organize") << Action::Organize << QStringLiteral("Milk Eggs") << 400;
        QTest::newRow("summary") << Action::Summarize << QStringLiteral("Milk Eggs") << 400;
        QTest::newRow("to-dos") << Action::Checklist << QStringLiteral("Milk Eggs") << 400;
        QTest::newRow("map") << Action::Visual << QStringLiteral("Milk \u23CE Eggs") << 1200;
    }

    void sentTexts()
    {
        QFETCH(Action, action);
        QFETCH(QString, first);
        QFETCH(int, cut);
        // Flags are whole characters of two code units each: a cut must not split them.
        QString longText;
        for (int i = 0; i < 1000; ++i)
            longText += QStringLiteral("\U0001F1EB\U0001F1F7");
        fx->start(boardWith({QStringLiteral("Milk\nEggs"), longText}));
        // An empty answer will do, because this test looks at the request alone and not at what
        // the action makes of the reply.
        fx->say(QString());
        fx->ai.run(action, fx->state(), 800);
        QVERIFY(fx->settle());
        const QStringList sent = fx->sentNotes();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0], first);
        QCOMPARE(sent[1], leftGraphemes(longText, cut));
        QCOMPARE(fx->bodies.constLast().value(QStringLiteral("action")).toString(), CorkleAI::actionName(action));
    }

    void organizeMakesColumns()
    {
        Board b = boardWith({"n1", "n2", "n3", "n4", "n5"});
        fx->start(b);
        int hook = 0;
        fx->ai.onLayoutChanged = [&] { ++hook; };
        fx->say(QStringLiteral("Food: 1, 2\nWork: 3"));
        fx->ai.run(Action::Organize, fx->state(), 800);
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::nullopt);
        // The layout hook runs once for the whole arrangement, not once for each note moved or
        // title added.
        QCOMPARE(hook, 1);
        QStringList titles;
        for (const BoardItem &item : fx->state().board().items) {
            if (item.deco == true)
                titles << item.text;
        }
        QCOMPARE(titles, (QStringList{"**Food**", "**Work**", "**\u2026**"}));
        // Each group's notes stand in one column under its title.
        auto x = [&](int i) { return itemWith(fx->state().board(), b.items[i].id)->x; };
        QCOMPARE(x(0), x(1));
        QVERIFY(x(2) != x(0));
        QCOMPARE(x(3), x(4));
        QVERIFY(x(3) != x(2));
    }

    void unusableAnswersLeaveTheBoard_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("failure");
        // No usable group is left in this answer: the first line lacks the colon after its title,
        // and the second names note 9 on a board of two.
        QTest::newRow("organize") << Action::Organize << QStringLiteral("Food 1 2\nWork: 9")
                                  << QStringLiteral("Couldn't organize these notes. Try again.");
        QTest::newRow("map") << Action::Visual << QStringLiteral("no map here")
                             << QStringLiteral("Couldn't design this board. Try again.");
        // Three lines that are empty once a dash or a box is taken off, so there is no to-do to
        // list.
        QTest::newRow("to-dos") << Action::Checklist << QStringLiteral("\n - \n \u2610\n")
                                << QStringLiteral("Couldn't find any to-dos.");
        QTest::newRow("empty summary") << Action::Summarize << QStringLiteral(" \n \n")
                                       << QStringLiteral("The AI couldn't answer this time. Try again.");
    }

    void unusableAnswersLeaveTheBoard()
    {
        QFETCH(Action, action);
        QFETCH(QString, answer);
        QFETCH(QString, failure);
        // This copy is compared with the board afterwards, which shows that a failed action leaves
        // no half-made change: no title, no moved note, no empty summary. The layout hook stays
        // silent as well.
        const Board b = boardWith({"a", "b"});
        fx->start(b);
        int hook = 0;
        fx->ai.onLayoutChanged = [&] { ++hook; };
        fx->say(answer);
        fx->ai.run(action, fx->state(), 800);
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::optional<QString>(failure));
        QCOMPARE(fx->state().board(), b);
        QCOMPARE(hook, 0);
        QVERIFY(fx->ai.flash() && !fx->ai.flash()->ok);
    }

    void notesAdded_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("card");
        QTest::newRow("summary") << Action::Summarize << QStringLiteral("\n  The board plans a trip.  \n")
                                 << QStringLiteral("\u2726 The board plans a trip.") << "9CD3F5"
                                 << QStringLiteral("Summary added");
        // A line without a box gets one, and a line that already has one does not get a second.
        QTest::newRow("to-dos") << Action::Checklist << QStringLiteral("Buy milk\n\u2610 Call Anna")
                                << QStringLiteral("\u2610 Buy milk\n\u2610 Call Anna") << "7EE0A1"
                                << QStringLiteral("To-do list ready");
    }

    void notesAdded()
    {
        QFETCH(Action, action);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QFETCH(QString, card);
        fx->start(boardWith({"Trip"}));
        // With this set, the outcome is also written to the chat, as the text of the card followed
        // by a check mark.
        fx->ai.fromChat = true;
        fx->say(answer);
        fx->ai.run(action, fx->state(), 800);
        QVERIFY(fx->settle());
        const Board &b = fx->state().board();
        QCOMPARE(b.items.size(), 2);
        QCOMPARE(b.items[1].text, text);
        QCOMPARE(b.items[1].color, color);
        QCOMPARE(fx->ai.flash()->text, card);
        QCOMPARE(fx->lastChat(), card + QStringLiteral(" \u2713"));
        // A single undo takes the added note away again, from two items back to one, so the action
        // has to be one step in the history.
        fx->state().undo();
        QCOMPARE(fx->state().board().items.size(), 1);
    }

    // The result belongs to the board the action started on.
    void anotherBoardGetsNothing_data()
    {
        // Each answer is one that the action could use. A result that wrongly landed would
        // therefore leave a trace: a third item on the first board, a changed other board, or a
        // recap text.
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("answer");
        QTest::newRow("organize") << Action::Organize << QStringLiteral("A: 1, 2");
        QTest::newRow("summary") << Action::Summarize << QStringLiteral("sum");
        QTest::newRow("to-dos") << Action::Checklist << QStringLiteral("do it");
        QTest::newRow("map") << Action::Visual
                             << QStringLiteral(R"({"center":"C","branches":[{"title":"T","notes":[{"from":1,"text":"a"},{"from":2,"text":"b"}]}]})");
        QTest::newRow("split") << Action::Split << QStringLiteral("one idea\nanother idea");
        QTest::newRow("recap") << Action::Recap << QStringLiteral("A recap.");
    }

    void anotherBoardGetsNothing()
    {
        QFETCH(Action, action);
        QFETCH(QString, answer);
        fx->start(boardWith({"a", "b"}));
        // Holds the answer back for 150 ms, long enough for the board to be replaced below while
        // the action is still busy.
        fx->delayMs = 150;
        fx->say(answer);
        int hook = 0;
        fx->ai.onLayoutChanged = [&] { ++hook; };
        // run() ignores a recap, so it has to be started through catchUp().
        if (action == Action::Recap)
            fx->ai.catchUp(fx->state());
        else
            fx->ai.run(action, fx->state(), 800);
        QVERIFY(fx->ai.busy());
        fx->state().load(app(QStringLiteral("Other")));
        const Board other = fx->state().board();
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::switchedBoardText()));
        QCOMPARE(fx->state().board(), other);
        QCOMPARE(hook, 0);
        QCOMPARE(fx->ai.recapText(), std::nullopt);
        // The first board stays in the store under "desktop" with its two notes. A result filed
        // there behind the user's back would be wrong too, for example a split of one note into
        // two, which would make three.
        QCOMPARE(fx->store().board(QStringLiteral("desktop")).items.size(), 2);
    }

    // --- Split --------------------------------------------------------------------------

    void splitTarget_data()
    {
        QTest::addColumn<int>("selected"); // index into the board, -1 none
        QTest::addColumn<int>("target");
        // A selection decides if it is a note or a text item, however old that is. An image can't
        // be split, so selecting one counts as selecting nothing, and the note created last is
        // taken.
        QTest::newRow("selected note") << 0 << 0;
        QTest::newRow("nothing selected: newest") << -1 << 1;
        QTest::newRow("image selected: newest") << 3 << 1;
        QTest::newRow("selected text item") << 4 << 4;
    }

    void splitTarget()
    {
        QFETCH(int, selected);
        QFETCH(int, target);
        Board b = boardWith({"old", "new", "tie"});
        b.items[0].created = 10;
        b.items[0].color = QStringLiteral("F7A8C4");
        b.items[1].created = 50; // ties with item 2: the earlier one wins
        b.items[2].created = 50;
        b.items.append(kindItem(BoardItem::Kind::Image));
        b.items.append(kindItem(BoardItem::Kind::Text, QStringLiteral("text item")));
        // The oldest item on the board, so the row that selects it can pass through the selection
        // alone and not through the choice of the newest.
        b.items[4].created = 1;
        fx->start(b);
        // One line for each new note. What follows the bar is its reminder, and a dash stands for
        // none, so the text has to arrive without the " | -".
        fx->say(QStringLiteral("Buy bread\nCall mum | -"));
        fx->ai.run(Action::Split, fx->state(), 800,
                   selected < 0 ? std::nullopt : std::optional<QUuid>(b.items[selected].id));
        QVERIFY(fx->settle());
        QCOMPARE(fx->sentNotes(), QStringList{b.items[target].text});
        QCOMPARE(fx->ai.message(), std::nullopt);
        const Board &now = fx->state().board();
        QVERIFY(!itemWith(now, b.items[target].id));
        // The target leaves and two parts come: 5 - 1 + 2 = 6, one more than before.
        QCOMPARE(now.items.size(), b.items.size() + 1);
        // Parts take the color of the note they came from. A text item passes on none, and its
        // parts get F5C84C.
        const QString color = target == 4 ? QStringLiteral("F5C84C") : b.items[target].color;
        QCOMPARE(now.items.constLast().color, color);
        QCOMPARE(now.items.constLast().text, QStringLiteral("Call mum"));
    }

    void splitResults_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message"); // empty: success
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("originalKept");

        QString fifteen;
        for (int i = 1; i <= 15; ++i)
            fifteen += QStringLiteral("Idea number %1\n").arg(i);
        const QString longNote = QString(3500, QLatin1Char('w'));
        QTest::newRow("one idea") << "a b" << "Just one line" << "This note has only one idea. Nothing to split."
                                  << "" << 0 << true;
        // Lines of a single character do not count as ideas, which leaves "Longer" alone, and one
        // idea is no split.
        QTest::newRow("short lines") << "a b" << "a\nb\nLonger" << "This note has only one idea. Nothing to split."
                                     << "" << 0 << true;
        QTest::newRow("three") << "a b c" << "Dentist | 2030-01-10 09:00\nBuy milk | -\nCall Bob" << ""
                               << "Split into 3 notes" << 3 << false;
        // Fifteen ideas come back and twelve become notes. The original stays, because three ideas
        // would otherwise be lost with it.
        QTest::newRow("answer cut at 12") << "many" << fifteen << "" << "Split into 12 notes" << 12 << true;
        // The model sees the first 2000 of 3500 characters, so the original has to stay: its other
        // 1500 are in no part.
        QTest::newRow("note cut at 2000") << longNote << "first half\nsecond half" << "" << "Split into 2 notes"
                                          << 2 << true;
    }

    void splitResults()
    {
        QFETCH(QString, note);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, card);
        QFETCH(int, added);
        QFETCH(bool, originalKept);
        const Board b = boardWith({note});
        fx->start(b);
        fx->say(answer);
        fx->ai.run(Action::Split, fx->state(), 800);
        QVERIFY(fx->settle());
        QCOMPARE(fx->sentNotes(), QStringList{leftGraphemes(note, 2000)});
        if (!message.isEmpty()) {
            QCOMPARE(fx->ai.message(), std::optional<QString>(message));
            // A refused split leaves the original in place and adds nothing, although the model
            // did answer.
            QCOMPARE(fx->state().board(), b);
            return;
        }
        QCOMPARE(fx->ai.message(), std::nullopt);
        QCOMPARE(fx->ai.flash()->text, card);
        const Board &now = fx->state().board();
        QCOMPARE(bool(itemWith(now, b.items[0].id)), originalKept);
        // For the answer cut at 12 this is 12 + 1 = 13 items, and for the three ideas 3 + 0 = 3.
        QCOMPARE(now.items.size(), added + (originalKept ? 1 : 0));
        // Holds for the "three" row alone, the one whose answer carries a time. The 09:00 in the
        // answer is read as local time, and the dash on the second line gives no reminder.
        if (added == 3) {
            QCOMPARE(now.items[0].text, QStringLiteral("Dentist"));
            QVERIFY(now.items[0].remind);
            QCOMPARE(dateTimeFromDate(*now.items[0].remind).toLocalTime(),
                     QDateTime(QDate(2030, 1, 10), QTime(9, 0)));
            QVERIFY(!now.items[1].remind);
        }
        // One undo removes the parts and brings the original back, where it was removed. The
        // comparison covers the whole board, not just the number of items.
        fx->state().undo();
        QCOMPARE(fx->state().board(), b);
    }

    // The note is edited or deleted while the model works.
    void splitOfAChangedNote()
    {
        const Board b = boardWith({"Buy bread and call mum"});
        fx->start(b);
        fx->delayMs = 150;
        fx->say(QStringLiteral("Buy bread\nCall mum"));
        fx->ai.run(Action::Split, fx->state(), 800);
        // Changes the note after its text was handed over and before the delayed answer arrives.
        // Splitting now would drop the words just added, so the answer is refused and the edited
        // note stays.
        fx->state().updateBoard([](Board &board) { board.items[0].text += QStringLiteral(" and the dog"); });
        const Board edited = fx->state().board();
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(),
                 std::optional<QString>(QStringLiteral("The note changed while the AI was working. Nothing was split.")));
        QCOMPARE(fx->state().board(), edited);

        fx->start(b);
        fx->say(QStringLiteral("Buy bread\nCall mum"));
        fx->ai.run(Action::Split, fx->state(), 800);
        // A deleted note is treated differently from an edited one: there is nothing left that a
        // split could overwrite, so the parts still land. The 150 ms delay set above is still in
        // force and gives the deletion time to come first.
        fx->state().removeItem(b.items[0].id);
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::nullopt);
        const Board &now = fx->state().board();
        QCOMPARE(texts(now), (QStringList{"Buy bread", "Call mum"}));
        // The original is gone and the board empty, and the first part stands at 24, 24.
        QCOMPARE(now.items[0].x, 24.0);
        QCOMPARE(now.items[0].y, 24.0);
    }

    // --- Recap --------------------------------------------------------------------------

    void recap()
    {
        // More than a recap takes, in number and in length: 50 notes of over 400 characters each,
        // of which 40 go out with 300 characters each.
        QStringList many;
        for (int i = 0; i < 50; ++i)
            many << QStringLiteral("Note %1\nsecond line ").arg(i) + QString(400, QLatin1Char('x'));
        Board b;
        for (const QString &t : many)
            b.items << noteItem(t);
        fx->start(b);
        fx->say(QStringLiteral("\n The board plans a trip. \n"));
        fx->ai.catchUp(fx->state());
        QVERIFY(fx->ai.busy());
        // A recap makes the assistant busy without naming a working action, so code that shows
        // progress can't rely on workingAction() alone.
        QVERIFY(!fx->ai.workingAction());
        QVERIFY(fx->settle());
        const QStringList sent = fx->sentNotes();
        QCOMPARE(sent.size(), 40);
        // The line break turns into a space before the cut, and the first note sent is the first
        // on the board.
        QCOMPARE(sent[0], leftGraphemes(QStringLiteral("Note 0 second line ") + QString(400, QLatin1Char('x')), 300));
        QCOMPARE(graphemeCount(sent[39]), 300);
        QCOMPARE(fx->ai.recapText(), std::optional<QString>(QStringLiteral("The board plans a trip.")));
        // A recap that worked shows no card, while the failed one further down does.
        QVERIFY(!fx->ai.flash());
        QCOMPARE(fx->state().board(), b);

        // A blank recap is no recap.
        fx->ai.setRecapText(std::nullopt);
        fx->say(QStringLiteral(" \n "));
        fx->ai.catchUp(fx->state());
        QVERIFY(fx->settle());
        // The earlier recap was cleared before this request. Had it been left, this check could
        // not tell a blank answer from an ignored one.
        QCOMPARE(fx->ai.recapText(), std::nullopt);
        QCOMPARE(fx->ai.message(), std::optional<QString>(QStringLiteral("The AI couldn't answer this time. Try again.")));
        QVERIFY(fx->ai.flash() && !fx->ai.flash()->ok);

        // No note: nothing happens.
        fx->start(Board{});
        // Removes the failure message left by the blank recap, so that the last check shows
        // catchUp() sets none for an empty board.
        fx->ai.setMessage(std::nullopt);
        fx->ai.catchUp(fx->state());
        QVERIFY(!fx->ai.busy());
        QCOMPARE(fx->ai.message(), std::nullopt);
    }

    // --- Every action once, then the boards file ----------------------------------------

    void endToEnd()
    {
        struct Page final : PageSource
        {
            std::optional<qint32> browserPID() override { return std::nullopt; }
            void visibleText(int, QObject *context, TextCallback done) override
            {
                // Answers from the event loop and not inside the call. The timer is tied to the
                // context, so the callback is dropped if that object is gone by then.
                QTimer::singleShot(0, context, [done] { done(QString(400, QLatin1Char('p'))); });
            }
            void text(const QString &, QObject *, TextCallback) override {}
            void recentClipboard(QObject *, TextCallback) override {}
        };
        fx->ai.setPageSource(std::make_unique<Page>());
        const PinContext trip = page(QStringLiteral("example.org"), QStringLiteral("/trip"), QStringLiteral("Trip"));
        // The switch has to come before start(), so that the notes belong to the page's board. The
        // end of the test looks for them in the file under trip.key.
        fx->state().switchTo(trip);
        const Board b = boardWith({"Book hotel", "Buy tickets\nPack bags", "Call mum and dad"});
        fx->start(b);
        // Runs one action to its end before the next begins, as an action started while another is
        // busy would be ignored. A failed check in here returns from the lambda and not from the
        // test, so the steps after it still run.
        auto step = [&](const QString &answer, const std::function<void()> &start) {
            fx->say(answer);
            start();
            QVERIFY(fx->settle());
            QCOMPARE(fx->ai.message(), std::nullopt);
        };
        auto run = [&](Action a, std::optional<QUuid> selected = std::nullopt) {
            return [this, a, selected] { fx->ai.run(a, fx->state(), 900, selected); };
        };
        step("Travel: 1, 2\nFamily: 3", run(Action::Organize));
        step("A trip.", run(Action::Summarize));
        step("Pack bags", run(Action::Checklist));
        step(R"({"center":"Trip","branches":[{"title":"Go","notes":[{"from":1,"text":"Hotel"},{"from":2,"text":"Tickets"}]}]})",
             run(Action::Visual));
        // Uses the id from the starting board, so organizing and mapping must have kept this note
        // and its id. The check near the end that "Call mum and dad" is gone depends on it.
        step("Call mum | -\nCall dad | 2031-05-01 10:00", run(Action::Split, b.items[2].id));
        step("Planning a trip.", [this] { fx->ai.catchUp(fx->state()); });
        step("Lisbon in May.", run(Action::PageSummary));
        step("Renew passport", run(Action::PageTodos));
        // The BOARDS line names boards by number. It is turned into a reference to the trip board,
        // which is compared below.
        step("In May.\nBOARDS: 1", [this] { fx->ai.ask(QStringLiteral("when is the trip?"), fx->state(), true); });
        // Comes last on purpose of the color check: "all" has to reach the notes that the earlier
        // steps added too.
        step(R"({"reply":"Pink now.","ops":[{"op":"color","i":"all","color":"F7A8C4"}]})",
             [this] { fx->ai.command(QStringLiteral("make everything pink"), fx->state(), 900); });

        QStringList actions;
        for (const QJsonObject &body : fx->bodies)
            actions << body.value(QStringLiteral("action")).toString();
        // The order in which the relay got the requests, exactly one for each step, so a repeated
        // or skipped request fails here.
        QCOMPARE(actions, (QStringList{"organize", "summarize", "checklist", "visual", "split", "recap",
                                       "page_summary", "page_todos", "ask", "command"}));
        QCOMPARE(fx->ai.recapText(), std::optional<QString>(QStringLiteral("Planning a trip.")));
        QCOMPARE(fx->ai.answer()->boards, (QList<CorkleAI::BoardRef>{{trip.key, QStringLiteral("Trip")}}));
        QCOMPARE(fx->lastChat(), QStringLiteral("Pink now."));

        // The fixture puts the delayed save off for a minute, so the board has to be saved by hand
        // and flushed before the file is read.
        fx->state().save();
        QVERIFY(fx->store().flush());
        QFile file(fx->store().file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Decodes the bytes on disk instead of asking the store, which could answer from memory.
        const std::optional<BoardMap> stored = decodeBoards(file.readAll());
        QVERIFY(stored && stored->contains(trip.key));
        const Board &saved = stored->value(trip.key);
        QCOMPARE(saved.items, fx->state().board().items);
        const QStringList all = texts(saved);
        for (const char *expected : {"\u2726 A trip.", "\u2610 Pack bags", "Call mum", "Call dad",
                                        "\u2726 Trip\nLisbon in May.", "\u2610 Renew passport"})
            QVERIFY2(all.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!all.contains(QStringLiteral("Call mum and dad")));
        // Titles, shapes and other kinds are left out: the color is checked on plain notes. The
        // reminder is checked on "Call dad", whose line in the split answer carried a date.
        for (const BoardItem &item : saved.items) {
            if (item.kind == BoardItem::Kind::Note && item.deco != true)
                QCOMPARE(item.color, QStringLiteral("F7A8C4"));
            if (item.text == QStringLiteral("Call dad"))
                QVERIFY(item.remind);
        }
    }
};

QTEST_MAIN(TestAIActions)
#include "tst_aiactions.moc"
