// Typed board commands and questions over all notes: item descriptions and colour words, the
// answer's reply and operations, the follow-up action, the chat; question scoring, budget and
// the boards an answer cites.

#include "AIActionsFixture.h"

#include "model/TextCut.h"

using namespace corkle;
using namespace corkle::test;

using Action = CorkleAI::Action;

namespace {

// Lets the rows write JSON with single quotes, which would otherwise need escaping in a C++
// literal. Each single quote becomes a double one, so an apostrophe inside a reply would end the
// JSON string early.
QString answerWith(const char *json)
{
    return QString::fromUtf8(QByteArray(json).replace('\'', '"'));
}

// Leaving out the custom title stores no value, which is not the same as passing QString(): that
// stores a custom title that happens to be empty, and scoringAndOrder() depends on the difference.
Board titled(std::initializer_list<QString> texts, const QString &title,
             std::optional<QString> custom = std::nullopt)
{
    Board b = boardWith(texts);
    b.title = title;
    b.customTitle = custom;
    return b;
}

} // namespace

class TestAICommands : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AIFixture> fx;

    void send(const QString &request)
    {
        fx->ai.command(request, fx->state(), 800);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so chat, board,
    // scripted answers and recorded requests start fresh for every row.
    void init() { fx = std::make_unique<AIFixture>(); }
    void cleanup() { fx.reset(); }

    // --- Describing items ---------------------------------------------------------------

    void colorNames_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("word");
        QTest::newRow("cream beats pink") << "FFD1DC" << "cream";
        QTest::newRow("gray") << "808080" << "gray";
        // Colour words are given by nearness. Pure black has no word near enough and falls back to
        // # and its digits, although the lettering colour 1E1E1E is called black in
        // describe_data().
        QTest::newRow("black too far") << "000000" << "#000000";
        QTest::newRow("lower case") << "f5c84c" << "yellow";
        // The fallback does not check that the digits are hex; it puts them in upper case behind
        // the #, so zz gives #ZZ.
        QTest::newRow("not hex") << "zz" << "#ZZ";
        QTest::newRow("dark ink") << "1E2A27" << "dark green";
    }

    void colorNames()
    {
        QFETCH(QString, color);
        QFETCH(QString, word);
        QCOMPARE(CorkleAI::colorName(color), word);
    }

    void describe_data()
    {
        QTest::addColumn<BoardItem>("item");
        QTest::addColumn<QString>("line");
        // One item is one line for the model, so the line break inside the note is shown as a
        // return sign instead of splitting the line.
        BoardItem yellow = noteItem(QStringLiteral("Milk\nEggs"));
        QTest::newRow("yellow note") << yellow << QStringLiteral("[note \u00B7 yellow] Milk \u23CE Eggs");
        BoardItem title = noteItem(QStringLiteral("Trip plan"), 0, 0, 100, 40, BoardItem::Kind::Text);
        // Sizes are cut, not rounded: 24.9 is described as 24.
        title.fs = 24.9;
        title.align = QStringLiteral("center");
        QTest::newRow("text item") << title << QStringLiteral("[text \u00B7 size 24 \u00B7 center] Trip plan");
        BoardItem fraction = yellow;
        // On a note 16.7 gives no size word, while the text item further down does name its size
        // of 16. Whether a size is mentioned thus depends on the kind of item as well as on the
        // number.
        fraction.fs = 16.7;
        fraction.text = QStringLiteral("a");
        QTest::newRow("size 16.7 on a note") << fraction << QStringLiteral("[note \u00B7 yellow] a");
        BoardItem sixteen = title;
        sixteen.fs = 16;
        // With the alignment taken away its word goes too. The words left keep a fixed order:
        // lettering colour, size, font.
        sixteen.align.reset();
        sixteen.font = QStringLiteral("clean");
        sixteen.tc = QStringLiteral("1E1E1E");
        QTest::newRow("text of size 16") << sixteen
                                         << QStringLiteral("[text \u00B7 letters black \u00B7 size 16 \u00B7 clean] Trip plan");
        BoardItem both = fraction;
        // With both a time and a next-visit reminder set, the time wins and the visit is not
        // mentioned.
        both.remind = dateFromDateTime(QDateTime(QDate(2030, 1, 10), QTime(9, 5)));
        both.remindVisit = true;
        QTest::newRow("time and visit") << both << QStringLiteral("[note \u00B7 yellow \u00B7 reminder 2030-01-10 09:05] a");
        BoardItem visit = fraction;
        visit.remindVisit = true;
        QTest::newRow("visit") << visit << QStringLiteral("[note \u00B7 yellow \u00B7 reminder next visit] a");
        BoardItem huge = fraction;
        // Far beyond the range of int, so the size has to be written from the double itself. The
        // head takes 22 characters, the number 301 digits and the closing bracket with its space
        // 2, which leaves room for 75 of the 500 letters before the cut at 400.
        huge.fs = 1e300;
        huge.text = QString(500, QLatin1Char('z'));
        QTest::newRow("huge size, long text")
            << huge << leftGraphemes(QStringLiteral("[note \u00B7 yellow \u00B7 size ") + QString::number(1e300, 'f', 0)
                                         + QStringLiteral("] ") + huge.text, 400);
    }

    void describe()
    {
        QFETCH(BoardItem, item);
        QFETCH(QString, line);
        QCOMPARE(CorkleAI::describe(item), line);
    }

    // --- Commands -----------------------------------------------------------------------

    void deleteAndFollowUp()
    {
        const Board b = boardWith({"one", "two", "three"});
        fx->start(b);
        fx->ai.setQuestion(QStringLiteral("  remove the first and group  "));
        // The JSON is found even with prose in front of it. Item numbers count from 1, so this
        // deletes "one"; organize changes nothing by itself but is handed on as a second request.
        fx->say(answerWith("Sure: {'reply':'Done','ops':[{'op':'delete','i':1},{'op':'organize'}]}"));
        // Scripted answers are used in the order they were added, so this one goes to the
        // follow-up. Its numbers refer to the board after the delete: 1 is "two" and 2 is "three".
        fx->say(QStringLiteral("Group: 1, 2"));
        // Long enough that the check for a single request, made right after the command settles,
        // runs before the follow-up is sent.
        fx->ai.setFollowUpDelay(150);
        send(fx->ai.question());
        // These checks come before the event loop has run: the trimmed line is in the chat and the
        // question box is emptied as soon as the command starts, not when the answer arrives. A
        // command also does not count as a working action.
        QCOMPARE(fx->ai.chat().constLast().text, QStringLiteral("remove the first and group"));
        QVERIFY(fx->ai.chat().constLast().mine);
        QVERIFY(fx->ai.question().isEmpty());
        QVERIFY(!fx->ai.workingAction());
        QVERIFY(fx->settle());
        // A command sends the described items, because the request may be about colour or size.
        // The follow-up below sends the bare texts.
        QCOMPARE(fx->sentNotes(0), (QStringList{"[note \u00B7 yellow] one", "[note \u00B7 yellow] two",
                                                "[note \u00B7 yellow] three"}));
        QCOMPARE(fx->bodies[0].value("question").toString(), QStringLiteral("remove the first and group"));
        QCOMPARE(texts(fx->state().board()), (QStringList{"two", "three"}));
        QCOMPARE(fx->lastChat(), QStringLiteral("Done"));
        // The command reports through its chat line. The flash text seen further down comes from
        // the follow-up.
        QVERIFY(!fx->ai.flash());
        QCOMPARE(fx->bodies.size(), 1); // the follow-up waits
        QTRY_COMPARE(fx->bodies.size(), 2);
        QCOMPARE(fx->bodies[1].value("action").toString(), QStringLiteral("organize"));
        // The follow-up reads the board when it is sent, so the deleted note is no longer part of
        // it.
        QCOMPARE(fx->sentNotes(1), (QStringList{"two", "three"}));
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.flash()->text, QStringLiteral("Notes organized"));
        // Command and follow-up are separate undo steps, newest first. After both, the board must
        // equal the first one in full, not just in its texts.
        fx->state().undo(); // the groups
        fx->state().undo(); // the command
        QCOMPARE(fx->state().board(), b);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("changed");
        const QString plain = QString(700, QLatin1Char('p'));
        // Without JSON the answer itself is the reply, cut to 600 characters, and the board stays
        // as it was.
        QTest::newRow("plain text") << plain << plain.left(600) << false;
        // A missing reply does not stop the operations: the note is deleted and the chat gets a
        // stock text. A reply of the wrong type is replaced in the same way, but an empty string
        // is kept as it is.
        QTest::newRow("no reply") << answerWith("{'ops':[{'op':'delete','i':2}]}") << "Done." << true;
        QTest::newRow("reply not a string") << answerWith("{'reply':5,'ops':[]}") << "Done." << false;
        QTest::newRow("empty reply") << answerWith("{'reply':'','ops':[]}") << "" << false;
        // One entry that is not an object spoils the whole list. The delete in front of it is not
        // done either, while the reply is still shown.
        QTest::newRow("object and number") << answerWith("{'reply':'ok','ops':[{'op':'delete','i':1},3]}")
                                           << "ok" << false;
        QTest::newRow("ops not a list") << answerWith("{'reply':'ok','ops':{'op':'delete','i':1}}") << "ok" << false;
        // Two objects side by side do not form one JSON document, so the answer counts as plain
        // text: it is shown word for word and the delete in the second object is not carried out.
        QTest::newRow("two objects") << answerWith("{'reply':'a','ops':[]} {'reply':'b','ops':[{'op':'delete','i':1}]}")
                                     << answerWith("{'reply':'a','ops':[]} {'reply':'b','ops':[{'op':'delete','i':1}]}")
                                     << false;
        // The cut at 600 applies to a reply taken out of JSON as well as to plain text.
        QTest::newRow("long reply") << answerWith("{'reply':'") + plain + QStringLiteral("\"}") << plain.left(600) << false;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, chat);
        QFETCH(bool, changed);
        const Board b = boardWith({"one", "two"});
        fx->start(b);
        fx->say(answer);
        send(QStringLiteral("do it"));
        QVERIFY(fx->settle());
        // The user's line and one reply. Even an answer with unusable operations is an ordinary
        // reply here, neither marked as an error nor put into the message.
        QCOMPARE(fx->ai.chat().size(), 2);
        QCOMPARE(fx->lastChat(), chat);
        QVERIFY(!fx->ai.chat().constLast().mine && !fx->ai.chat().constLast().err);
        QCOMPARE(fx->state().board() != b, changed);
        QCOMPARE(fx->ai.message(), std::nullopt);
    }

    void refusedOrMisplacedCommands()
    {
        const Board b = boardWith({"one", "two"});
        fx->start(b);
        QString flood = QStringLiteral("{\"reply\":\"ok\",\"ops\":[");
        // 201 operations are over what one answer may ask for. The list is refused as a whole; the
        // first ones are not applied as far as the limit allows.
        for (int i = 0; i < 201; ++i)
            flood += QStringLiteral("{\"op\":\"duplicate\",\"i\":1},");
        // Drops the comma after the last operation. Left in, it would make the JSON invalid, and
        // the answer would be taken for plain text instead of being refused for its length.
        flood.chop(1);
        flood += QStringLiteral("]}");
        fx->say(flood);
        send(QStringLiteral("copy it a lot"));
        QVERIFY(fx->settle());
        const QString tooMany = QStringLiteral("The AI's answer asked for too many changes at once. Nothing was changed.");
        // The refusal is reported twice, as the message and as a chat line marked as an error.
        QCOMPARE(fx->ai.message(), std::optional<QString>(tooMany));
        QCOMPARE(fx->lastChat(), tooMany);
        QVERIFY(fx->ai.chat().constLast().err);
        QCOMPARE(fx->state().board(), b);

        // Another board opened while the model works is left alone, and so is the follow-up.
        fx->delayMs = 150;
        // Much shorter than the 50 ms wait at the end, so a follow-up sent by mistake would show
        // up there as a third request.
        fx->ai.setFollowUpDelay(10);
        fx->say(answerWith("{'reply':'ok','ops':[{'op':'delete','i':'all'},{'op':'visual'}]}"));
        send(QStringLiteral("delete everything"));
        // The answer is held back for 150 ms, so the board is changed while the command is still
        // at work. Applied to the open board, its delete of all items would empty x and y.
        fx->state().load(app(QStringLiteral("Other")));
        fx->state().setBoard(boardWith({"x", "y"}));
        const Board other = fx->state().board();
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::switchedBoardText()));
        QTest::qWait(50);
        // The refused command above and this one; the visual follow-up was not sent.
        QCOMPARE(fx->bodies.size(), 2);
        QCOMPARE(fx->state().board(), other);
    }

    void blankOrBusyCommandsAreDropped()
    {
        fx->start(boardWith({"one"}));
        // White space alone does not count as a question. It is dropped before anything changes,
        // so the box keeps what was typed and the chat gets no line.
        fx->ai.setQuestion(QStringLiteral(" \n "));
        send(fx->ai.question());
        QVERIFY(!fx->ai.busy());
        QVERIFY(fx->ai.chat().isEmpty());
        QCOMPARE(fx->ai.question(), QStringLiteral(" \n "));
        fx->ai.ask(QStringLiteral("\t\n"), fx->state(), true);
        QVERIFY(!fx->ai.busy());
        QVERIFY(fx->ai.chat().isEmpty());

        // The chat keeps 40 lines when the user's line is added; the reply makes 41.
        QList<CorkleAI::ChatLine> chat;
        for (int i = 0; i < 40; ++i)
            chat << CorkleAI::ChatLine::make(i % 2, QString::number(i));
        fx->ai.setChat(chat);
        fx->delayMs = 100;
        fx->say(QStringLiteral("fine"));
        send(QStringLiteral("hello"));
        QCOMPARE(fx->ai.chat().size(), 40);
        // Line "0" was pushed out by "hello": 40 old lines and the new one make 41, and the oldest
        // goes.
        QCOMPARE(fx->ai.chat().first().text, QStringLiteral("1"));
        // A second command or question during the first is dropped, not queued: the chat stays at
        // 40 lines and in the end one request has been sent.
        send(QStringLiteral("again"));
        fx->ai.ask(QStringLiteral("again?"), fx->state(), true);
        QCOMPARE(fx->ai.chat().size(), 40);
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.chat().size(), 41);
        QCOMPARE(fx->bodies.size(), 1);
    }

    void emptyBoardStillApplies()
    {
        // A board without items is no reason to refuse a command, since the request may be to add
        // one. The request goes out with an empty list of notes.
        fx->start(Board{});
        fx->say(answerWith("{'reply':'Added','ops':[{'op':'add','text':'New'}]}"));
        send(QStringLiteral("add a note"));
        QVERIFY(fx->settle());
        QVERIFY(fx->sentNotes().isEmpty());
        QCOMPARE(texts(fx->state().board()), QStringList{"New"});
    }

    // --- Questions over all notes -------------------------------------------------------

    void words()
    {
        // Words are compared in lower case and without accents, so both spellings of cafe become
        // one entry. Words under three characters (to, do, of, x1) fall out, while a digit makes
        // cafe2 a word of its own.
        QCOMPARE(CorkleAI::words(u"To do: the Café, CAFE and cafe2 \u2014 of x1"),
                 (QSet<QString>{"the", "cafe", "and", "cafe2"}));
        // The hyphen separates, and ma and na are each too short to stay.
        QCOMPARE(CorkleAI::words(u"Ma\u00F1ana, MANANA; ma-na"), (QSet<QString>{"manana"}));
        QVERIFY(CorkleAI::words(u"").isEmpty());
    }

    void scoringAndOrder()
    {
        BoardMap boards;
        boards.insert("a", titled({"nothing here", "hotel booking"}, "Misc"));  // note: 3
        boards.insert("b", titled({"flights"}, "Hotel ideas"));                  // title: 1
        boards.insert("c", titled({"the hotel near the river"}, "Hotels, hotel")); // both: 4
        boards.insert("d", titled({" ", "\n"}, "Blank"));                        // no number
        boards.insert("e", titled({"Wifi code"}, "auto", QString()));             // empty custom title
        // Only the word hotel finds anything: 3 points in a note, 1 in a board title. The order is
        // therefore 4, 3, 1, and then the two notes without points in board order. They are still
        // sent as long as the budget allows.
        const CorkleAI::QuestionInput in = CorkleAI::prepareQuestion(boards, "Which HOTEL?", 9000);
        // Numbers are given to boards with at least one note that is not blank. The blank board is
        // skipped, so "e" becomes 4. Its custom title wins over "auto" although it is empty.
        QCOMPARE(in.boards, (QList<CorkleAI::BoardRef>{{"a", "Misc"}, {"b", "Hotel ideas"},
                                                       {"c", "Hotels, hotel"}, {"e", ""}}));
        QCOMPARE(in.lines, (QStringList{"[3] Hotels, hotel: the hotel near the river",
                                        "[1] Misc: hotel booking", "[2] Hotel ideas: flights",
                                        "[1] Misc: nothing here", "[4] : Wifi code"}));
    }

    void budgetAndCuts()
    {
        BoardMap boards;
        const QString longTitle = QString(80, QLatin1Char('T'));
        // The word "match" stands behind the cut at 220 characters, yet this note is listed first.
        // Points are therefore given for the whole text, and the cut is made afterwards.
        boards.insert("k", titled({QString(300, QLatin1Char('a')) + " match", "match\nshort", "tiny"}, longTitle));
        const QString first = "[1] " + longTitle.left(50) + ": " + QString(220, QLatin1Char('a'));
        const QString second = "[1] " + longTitle.left(50) + ": match short";
        // Exactly enough for two lines: 4 + 50 + 2 + 220 = 276 and 4 + 50 + 2 + 11 = 67, together
        // 343. A line that just reaches the budget still fits; "tiny" with its 60 characters does
        // not.
        const int budget = int(first.size() + second.size());
        CorkleAI::QuestionInput in = CorkleAI::prepareQuestion(boards, "match", budget);
        QCOMPARE(in.lines, (QStringList{first, second}));
        // A line that would pass the budget ends the list, even if a later one would fit.
        in = CorkleAI::prepareQuestion(boards, "match", int(first.size()) - 1);
        QVERIFY(in.lines.isEmpty());
        // An empty list can also mean that nothing fitted. This flag keeps that case apart from
        // having no notes at all.
        QVERIFY(in.anyNote);
    }

    void readAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("boards"); // numbered boards
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("cited");
        const QString none = QStringLiteral("I couldn't find that in your notes.");
        // Board numbers count from 1 into the list that was sent. There is no board 5 here, so
        // that number is passed over.
        QTest::newRow("two of five named") << "Pack.\nBOARDS: 2, 5" << 2 << "Pack." << QStringList{"k2"};
        QTest::newRow("lower case, repeats") << "Yes\nboards: 1, 1, 3" << 3 << "Yes" << QStringList{"k1", "k3"};
        // At most four boards are cited, in the order the answer names them, so k1 is the one left
        // out.
        QTest::newRow("five boards") << "A\nBOARDS: 5,4,3,2,1" << 5 << "A" << QStringList{"k5", "k4", "k3", "k2"};
        // Nothing stands in front of the marker, so the text becomes the not-found sentence, but
        // the cited board is kept.
        QTest::newRow("marker alone") << " BOARDS: 1 " << 2 << none << QStringList{"k1"};
        QTest::newRow("empty") << "\n" << 2 << none << QStringList{};
        QTest::newRow("no marker") << " Just text \n" << 2 << "Just text" << QStringList{};
        // The last marker counts. An earlier one inside the prose stays part of the text.
        QTest::newRow("last marker") << "See BOARDS: 1 here\nBOARDS: 2" << 2 << "See BOARDS: 1 here" << QStringList{"k2"};
        // Numbers out of range are passed over one by one, even one too long for any integer type,
        // and the valid 2 after them is still read.
        QTest::newRow("huge and zero") << "X\nBOARDS: 0, 99999999999999999999999, 2" << 2 << "X" << QStringList{"k2"};
        QTest::newRow("other digits") << "X\nBOARDS: \u0662, \u00B2" << 3 << "X" << QStringList{"k2"};
    }

    void readAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(int, boards);
        QFETCH(QString, text);
        QFETCH(QStringList, cited);
        QList<CorkleAI::BoardRef> refs;
        for (int i = 1; i <= boards; ++i)
            refs.append({QStringLiteral("k%1").arg(i), QStringLiteral("t%1").arg(i)});
        const CorkleAI::Answer got = CorkleAI::readAnswer(answer, refs);
        QCOMPARE(got.text, text);
        QStringList keys;
        for (const auto &ref : got.boards)
            keys << ref.key;
        QCOMPARE(keys, cited);
    }

    void askOverAllBoards()
    {
        // No notes anywhere: answered at once, nothing sent.
        fx->start(Board{});
        // The last argument decides whether question and answer also go into the chat.
        fx->ai.ask(QStringLiteral("anything?"), fx->state(), true);
        QVERIFY(!fx->ai.busy());
        QCOMPARE(fx->ai.answer(), (std::optional<CorkleAI::Answer>({"You don't have any notes yet.", {}})));
        QCOMPARE(fx->ai.chat().size(), 2);
        QCOMPARE(fx->lastChat(), QStringLiteral("You don't have any notes yet."));
        QVERIFY(fx->bodies.isEmpty());

        // The open board's latest edits take part, unsaved as they are.
        fx->store().set(titled({"Lisbon hotel"}, "Trip"), "app:Trip");
        // The open board is found under the key "desktop", after "app:Trip", and so gets number 2.
        // Its custom title "Desk" is used instead of "x".
        fx->state().setBoard(titled({"Pick up keys"}, "x", QStringLiteral("Desk")));
        fx->say(QStringLiteral("The keys.\nBOARDS: 2"));
        fx->ai.ask(QStringLiteral(" where are the keys? "), fx->state(), false);
        QVERIFY(fx->ai.busy());
        // The answer to the earlier question is cleared when a new one starts, so it cannot be
        // taken for the new one's.
        QCOMPARE(fx->ai.answer(), std::nullopt);
        QVERIFY(fx->settle());
        QCOMPARE(fx->bodies[0].value("action").toString(), QStringLiteral("ask"));
        QCOMPARE(fx->bodies[0].value("question").toString(), QStringLiteral("where are the keys?"));
        // "keys" is found in the second board's note, which puts it in front of board 1. The
        // numbers still follow the boards, not the order of the lines.
        QCOMPARE(fx->sentNotes(), (QStringList{"[2] Desk: Pick up keys", "[1] Trip: Lisbon hotel"}));
        const CorkleAI::Answer expected{"The keys.", {{"desktop", "Desk"}}};
        QCOMPARE(fx->ai.answer(), std::optional<CorkleAI::Answer>(expected));
        QCOMPARE(fx->ai.chat().size(), 2); // not into the chat
        QVERIFY(!fx->ai.flash());

        fx->say(QStringLiteral("The keys.\nBOARDS: 2"));
        fx->ai.ask(QStringLiteral("keys?"), fx->state(), true);
        QVERIFY(fx->settle());
        // In the chat the cited boards are stored with the line itself, so they stay with it when
        // a later question replaces the current answer.
        QCOMPARE(fx->ai.chat().constLast().boards, expected.boards);
        QCOMPARE(fx->ai.chat().constLast().text, expected.text);
    }
};

QTEST_MAIN(TestAICommands)
#include "tst_aicommands.moc"
