// The assistant's values, messages, instruction texts and the choice of back end.

#include "FakeLocalModel.h"
#include "assistant/CorkleAI.h"
#include "harness/LoopbackServer.h"
#include "model/AppStateFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

using Action = CorkleAI::Action;

// Tests CorkleAI from its static helpers up to whole requests. The value, message and body tests
// compare results with fixed texts, while the back-end tests build an assistant, give it a fake
// on-device model or point its relay at a loopback server, and ask a question. The settings store
// and the server are shared by the tests, so init() clears the store and restores the normal reply
// before each test and each data row. An assistant takes its stored consent when it is built, so a
// test that relies on the store must write to it first.
class TestCorkleAI : public QObject
{
    Q_OBJECT

private:
    // Asks and waits for the answer.
    CorkleAI::ModelAnswer ask(CorkleAI &ai, Action action, const QStringList &notes = {QStringLiteral("milk")},
                              const QString &question = {}, int timeoutMs = 10000)
    {
        // The slot is shared with the callback, because an answer may still arrive after the wait
        // has given up and this function has returned.
        auto got = std::make_shared<std::optional<CorkleAI::ModelAnswer>>();
        ai.askModel(action, notes, {}, {}, question, [got](CorkleAI::ModelAnswer a) { *got = a; });
        // On a timeout the macro records the failure and executes a bare return, which would not
        // compile in a function that returns a value; the lambda gives it a void function to
        // leave.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got->has_value(), timeoutMs); }();
        // After a timeout the caller goes on with this marker text, so its own comparisons fail
        // visibly instead of reading an empty optional.
        return got->value_or(CorkleAI::ModelAnswer{QStringLiteral("<no answer>"), {}, {}});
    }

    void useServer(CorkleAI &ai)
    {
        ai.relay().setBase(server.url());
        // Drops requests recorded by earlier tests, so that requestCount() starts from zero for
        // this one.
        server.clearRequests();
    }

    TempHome home;
    LoopbackServer server;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    void init()
    {
        // Removes the consent and the device identifier an earlier test may have stored; both
        // would change which back end is used or what is sent.
        test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).clear();
        // Puts the good reply back after relayErrorsBecomeUserTexts(), which replaces this route
        // three times.
        server.setRoute("/api/ai", HttpReply::json(200, R"({"text":"from the relay"})"));
    }

    // --- Values -------------------------------------------------------------------------

    void actionNames()
    {
        // Compared with allActions() position by position, so the order counts as well as the
        // spelling. The same names go into the "action" field of the relay request.
        const QStringList names = {"organize", "summarize", "checklist", "page_summary", "page_todos",
                                   "ask", "split", "recap", "visual", "command"};
        QCOMPARE(CorkleAI::allActions().size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Action action = CorkleAI::allActions().at(i);
            QCOMPARE(CorkleAI::actionName(action), names[i]);
            QCOMPARE(CorkleAI::actionFromName(names[i]), std::optional<Action>(action));
        }
        // The loop shows that the two conversions agree with each other; this line ties a name to
        // a particular enumerator.
        QCOMPARE(CorkleAI::actionFromName(u"page_summary"), std::optional<Action>(Action::PageSummary));
        // Matching is exact: a capital letter, an empty name or a trailing space gives no action.
        QVERIFY(!CorkleAI::actionFromName(u"Organize"));
        QVERIFY(!CorkleAI::actionFromName(u""));
        QVERIFY(!CorkleAI::actionFromName(u"organize "));
    }

    void construction()
    {
        // Written before the assistant is built, since the first check expects the stored consent
        // to be in effect from the start.
        test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(QStringLiteral("aiCloudConsent"), true);
        CorkleAI ai;
        QVERIFY(ai.cloudOn());
        QVERIFY(!ai.busy());
        QVERIFY(!ai.panelOpen());
        QVERIFY(!ai.message());
        QVERIFY(!ai.workingAction());
        QVERIFY(!ai.flash());
        QVERIFY(ai.question().isEmpty());
        QVERIFY(ai.chat().isEmpty());
        QVERIFY(!ai.chatAll());
        QVERIFY(!ai.fromChat);
        QVERIFY(!ai.localModel().available()); // this desktop has no on-device model
        CorkleAI without;
        test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).clear();
        // With the store empty, a new assistant starts without consent.
        QVERIFY(!CorkleAI().cloudOn());
    }

    // An available on-device model is enough by itself. Without one, both a consent and a real
    // service address are needed, so the row with consent but no service still cannot run.
    void canRun_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("runs");
        const QString service = QStringLiteral("https://service.corkle.example");
        // An address under .invalid marks a copy that has no service;
        // withoutServiceNothingIsSent() uses the same one.
        const QString unset = QStringLiteral("https://service.corkle.invalid");
        QTest::newRow("service, no consent") << service << false << false << false;
        QTest::newRow("service, consent") << service << false << true << true;
        QTest::newRow("on this computer") << service << true << false << true;
        QTest::newRow("no service, consent") << unset << false << true << false;
        QTest::newRow("no service, on this computer") << unset << true << false << true;
    }

    void canRun()
    {
        QFETCH(QString, base);
        QFETCH(bool, local);
        QFETCH(bool, consent);
        CorkleAI ai;
        ai.relay().setBase(QUrl(base));
        ai.setCloudOn(consent);
        if (local)
            ai.setLocalModel(std::make_unique<FakeLocalModel>(true, FakeLocalModel::Mode::Answer, QString(),
                                                              std::make_shared<FakeLocalModel::Log>()));
        QTEST(ai.canRun(), "runs");
    }

    void everyAssignmentIsPublished()
    {
        CorkleAI ai;
        QSignalSpy spy(&ai, &CorkleAI::questionChanged);
        ai.setQuestion(QStringLiteral("a"));
        ai.setQuestion(QStringLiteral("a"));
        // Setting an equal value still signals. A setter that returned early when nothing changed
        // would give 1 here.
        QCOMPARE(spy.count(), 2);
    }

    void boardNotes()
    {
        StateFixture f;
        BoardItem note = noteItem(QStringLiteral("milk"));
        BoardItem text = noteItem(QStringLiteral("Title"), 0, 0, 100, 40, BoardItem::Kind::Text);
        // Holds a Unicode line separator and a no-break space besides the ASCII blanks, so
        // trimming ASCII alone would let this note through.
        BoardItem blank = noteItem(QStringLiteral(" \t\n\u2028\u00a0 "));
        BoardItem deco = noteItem(QStringLiteral("**Group**"), 0, 0, 100, 40, BoardItem::Kind::Text);
        deco.deco = true;
        BoardItem notDeco = noteItem(QStringLiteral("kept"));
        // An explicit false has to count the same as a note where the flag was never set.
        notDeco.deco = false;
        BoardItem image = noteItem(QStringLiteral("caption"), 0, 0, 10, 10, BoardItem::Kind::Image);
        BoardItem shape = noteItem(QStringLiteral("label"), 0, 0, 10, 10, BoardItem::Kind::Shape);
        BoardItem file = noteItem(QStringLiteral("a.pdf"), 0, 0, 10, 10, BoardItem::Kind::File);
        Board board;
        // The kinds are mixed on purpose. Of these eight items, three remain: images, shapes,
        // files, blank notes and decorations drop out, and the rest keep their order on the board.
        board.items = {image, note, blank, deco, shape, text, file, notDeco};
        f.state().setBoard(board);
        const QList<BoardItem> notes = CorkleAI::boardNotes(f.state());
        QCOMPARE(notes, (QList<BoardItem>{note, text, notDeco}));
    }

    // --- Instruction texts --------------------------------------------------------------

    void instructionTexts_data()
    {
        QTest::addColumn<Action>("action");
        // Both lengths are exact, so any edit to an instruction text needs new numbers here. They
        // differ where a character takes several bytes: the checklist text has one ballot box,
        // three bytes but one UTF-16 unit, hence 160 and 158.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("characters");
        QTest::newRow("organize") << Action::Organize << 218 << 218;
        QTest::newRow("summarize") << Action::Summarize << 129 << 129;
        QTest::newRow("checklist") << Action::Checklist << 160 << 158;
        QTest::newRow("pageSummary") << Action::PageSummary << 172 << 170;
        QTest::newRow("pageTodos") << Action::PageTodos << 255 << 253;
        QTest::newRow("ask") << Action::Ask << 332 << 332;
        QTest::newRow("split") << Action::Split << 348 << 348;
        QTest::newRow("recap") << Action::Recap << 163 << 163;
        QTest::newRow("visual") << Action::Visual << 876 << 870;
        // A negative count turns the character check off, leaving the byte count for this text.
        QTest::newRow("command") << Action::Command << 4497 << -1;
    }

    void instructionTexts()
    {
        QFETCH(Action, action);
        QFETCH(int, bytes);
        QFETCH(int, characters);
        const QString text = CorkleAI::instructions(action);
        QCOMPARE(text.toUtf8().size(), bytes);
        if (characters >= 0)
            QCOMPARE(text.size(), characters); // every character here is one UTF-16 unit
    }

    void instructionTextShapes()
    {
        QVERIFY(CorkleAI::instructions(Action::Organize).contains(u"like:\nGroup title: 1, 4, 5\nUse"));
        QVERIFY(CorkleAI::instructions(Action::Checklist).endsWith(u"start with \"\u2610 \". At most 10 lines."));
        QVERIFY(CorkleAI::instructions(Action::Visual).contains(u"(\u23ce marks a line break)"));
        // Three line breaks make four lines, with none to spare for a break at the end of the last
        // one.
        QCOMPARE(CorkleAI::instructions(Action::Visual).count(QLatin1Char('\n')), 3);

        const QString command = CorkleAI::instructions(Action::Command);
        const QStringList lines = command.split(QLatin1Char('\n'));
        // The checks below address lines by index, from 0 to 35. Adding or removing a line shifts
        // the later ones, so the indexes must be updated with this count.
        QCOMPARE(lines.size(), 36);
        QVERIFY(!command.endsWith(QLatin1Char('\n')));
        QVERIFY(lines[0].startsWith(u"You are the assistant inside Corkle"));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[7], QString());
        QCOMPARE(lines[26], QString());
        // The model has to see a backslash and an n here. A real line break in its place would
        // split the line and also change the count above.
        QVERIFY(lines[12].contains(u"Write line breaks as \\n. Keep"));
        QCOMPARE(lines[10], QStringLiteral("Ops:"));
        QCOMPARE(lines[27], QStringLiteral("How to choose:"));
        QVERIFY(lines[35].endsWith(u"in the person's language."));
    }

    // --- Messages and bodies ------------------------------------------------------------

    void userMessages_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("message");
        const QStringList two = {"milk", "call Anna"};
        // Notes are numbered from 1, and no line break follows the last one.
        QTest::newRow("organize") << Action::Organize << two << "" << "" << "" << "Notes:\n1. milk\n2. call Anna";
        // The heading and its line break stay when there are no notes.
        QTest::newRow("visual, no notes") << Action::Visual << QStringList() << "" << "" << "" << "Notes:\n";
        QTest::newRow("recap") << Action::Recap << QStringList{"a"} << "" << "" << "" << "Notes:\n1. a";
        QTest::newRow("page summary") << Action::PageSummary << QStringList() << "Body" << "Title" << ""
                                      << "Page title: Title\n\nPage text:\nBody";
        // Questions get notes that already carry their own numbers in brackets, so the message
        // must not number them a second time.
        QTest::newRow("ask") << Action::Ask << QStringList{"[1] a", "[2] b"} << "" << "" << "When?"
                             << "Question: When?\n\nNotes:\n[1] a\n[2] b";
        // Splitting works on one note: "second" is passed in but does not reach the message.
        QTest::newRow("split") << Action::Split << QStringList{"first", "second"} << "" << "" << ""
                               << "Today is T.\n\nNote:\nfirst";
        QTest::newRow("split, no note") << Action::Split << QStringList() << "" << "" << "" << "Today is T.\n\nNote:\n";
        QTest::newRow("command") << Action::Command << two << "" << "" << "tidy up"
                                 << "Today is T.\n\nRequest: tidy up\n\nItems:\n1. milk\n2. call Anna";
        // An empty board is spelled out in words, unlike the empty list under "Notes:" for the
        // visual action.
        QTest::newRow("command, empty board") << Action::Command << QStringList() << "" << "" << "tidy up"
                                              << "Today is T.\n\nRequest: tidy up\n\nItems:\n(the board is empty)";
    }

    void userMessages()
    {
        QFETCH(Action, action);
        QFETCH(QStringList, notes);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(QString, message);
        // The last argument takes the place of the current date, which makes the result fixed.
        // Among these rows it shows up for split and command only.
        QCOMPARE(CorkleAI::userMessage(action, notes, page, title, question, QStringLiteral("T")), message);
    }

    // The rows fix which keys each action sends. Split has a date but no question, ask has a
    // question but no date, and command has both; "notes" is present even when it is empty.
    void relayBodies_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected"); // JSON
        QTest::newRow("command, empty board")
            << Action::Command << QStringList() << "" << "" << "tidy"
            << R"({"device":"D","action":"command","notes":[],"question":"tidy","today":"T"})";
        QTest::newRow("split") << Action::Split << QStringList{"x"} << "" << "" << ""
                               << R"({"device":"D","action":"split","notes":["x"],"today":"T"})";
        QTest::newRow("question") << Action::Ask << QStringList{"[1] a"} << "" << "" << "Where?"
                                  << R"({"device":"D","action":"ask","notes":["[1] a"],"question":"Where?"})";
        // Without page text the title is left out too, although one was given.
        QTest::newRow("page, empty page") << Action::PageSummary << QStringList() << "" << "Title" << ""
                                          << R"({"device":"D","action":"page_summary","notes":[]})";
        // With page text both keys are sent, even when the title is empty.
        QTest::newRow("page") << Action::PageTodos << QStringList() << "Body" << "" << ""
                              << R"({"device":"D","action":"page_todos","notes":[],"page":"Body","title":""})";
        // The relay gets the notes as they are, without the numbers that userMessage() puts before
        // them for this action.
        QTest::newRow("organize") << Action::Organize << QStringList{"milk", "call Anna"} << "" << "" << ""
                                  << R"({"device":"D","action":"organize","notes":["milk","call Anna"]})";
    }

    void relayBodies()
    {
        QFETCH(Action, action);
        QFETCH(QStringList, notes);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(QString, expected);
        const QJsonObject body = CorkleAI::relayBody(QStringLiteral("D"), action, notes, page, title, question,
                                                     QStringLiteral("T"));
        // Comparing objects ignores the order of the keys, but a missing or extra key still fails.
        QCOMPARE(body, QJsonDocument::fromJson(expected.toUtf8()).object());
    }

    void todayText()
    {
        const QDateTime when(QDate(2026, 3, 14), QTime(9, 30), Qt::LocalTime);
        // The time is in 24-hour form and the day name is in English, as the instruction texts
        // are.
        QCOMPARE(CorkleAI::todayString(when), QStringLiteral("2026-03-14 09:30 Saturday"));
        // The call without an argument depends on the moment it runs, so only the form of its
        // result can be checked.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d [A-Z][a-z]+day$"))
                    .match(CorkleAI::todayString())
                    .hasMatch());
    }

    void deviceIdMadeOnceAndKept()
    {
        // With a value this writes it and then reads it back; without one it just reads. It opens
        // the settings anew on each call, so it sees what is stored and not a copy held by the
        // assistant.
        const auto stored = [](const QVariant &value = {}) {
            SettingsOnDisk settings(QStringLiteral("Corkle"), QStringLiteral("Corkle"));
            if (value.isValid())
                settings.setValue(QStringLiteral("aiDeviceId"), value);
            return settings.value(QStringLiteral("aiDeviceId")).toString();
        };
        const QString made = CorkleAI::deviceId();
        // Five groups of capital hex digits without braces, 36 characters in all; a plain
        // QUuid::toString() would give braces and small letters.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(made)
                    .hasMatch());
        QCOMPARE(stored(), made);
        QCOMPARE(CorkleAI::deviceId(), made);

        // Stored text is kept whatever its form, so an installation does not change its identifier
        // just because it does not look like a UUID.
        stored(QStringLiteral("kept as it is"));
        QCOMPARE(CorkleAI::deviceId(), QStringLiteral("kept as it is"));

        // A list of two entries does not convert to one text and reads back as empty, so a new
        // identifier has to be made and stored over it.
        stored(QStringList{"a", "b"}); // not text
        const QString replaced = CorkleAI::deviceId();
        QCOMPARE(replaced.size(), 36);
        QCOMPARE(stored(), replaced);
    }

    // --- Back ends ----------------------------------------------------------------------

    void withoutConsentNothingIsSent()
    {
        CorkleAI ai;
        useServer(ai);
        // Taken as a starting value because the server is shared and earlier tests may have
        // connected to it.
        const int connections = server.connectionCount();
        const CorkleAI::ModelAnswer got = ask(ai, Action::Summarize);
        QVERIFY(!got.ok());
        QCOMPARE(got.failureText(), QStringLiteral("The AI couldn't answer this time. Try again."));
        // Gives a connection that was wrongly opened time to arrive. The connection count is
        // checked besides the requests, so even one that sends nothing is noticed.
        QTest::qWait(50);
        QCOMPARE(server.connectionCount(), connections);
        QCOMPARE(server.requestCount(), 0);
    }

    // A copy built without the service names it, with or without a consent, at once.
    void withoutServiceNothingIsSent_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::newRow("no consent") << false;
        QTest::newRow("consent") << true;
    }

    void withoutServiceNothingIsSent()
    {
        // Both rows expect the same text, so the missing service has to be reported ahead of a
        // missing consent.
        QFETCH(bool, consent);
        CorkleAI ai;
        ai.relay().setBase(QUrl(QStringLiteral("https://service.corkle.invalid")));
        ai.setCloudOn(consent);
        const CorkleAI::ModelAnswer got = ask(ai, Action::Summarize);
        QVERIFY(!got.ok());
        QCOMPARE(got.failureText(), QStringLiteral("This copy of Corkle was built without the AI service."));
        // No installation code is made for a request that is never sent.
        QVERIFY(!test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).contains(QStringLiteral("aiDeviceId")));
    }

    void relayGetsTheRequest()
    {
        CorkleAI ai;
        ai.setCloudOn(true);
        useServer(ai);
        const CorkleAI::ModelAnswer first = ask(ai, Action::Command, {}, QStringLiteral("tidy"));
        // The text equals the one in the reply that init() set for this route.
        QCOMPARE(first.text, QStringLiteral("from the relay"));
        QVERIFY(ask(ai, Action::Summarize).ok());
        QCOMPARE(server.requestCount(), 2);
        const QJsonObject a = QJsonDocument::fromJson(server.requests().at(0).body).object();
        const QJsonObject b = QJsonDocument::fromJson(server.requests().at(1).body).object();
        // QJsonObject lists its keys in sorted order, so this is the full set of fields and not
        // the order in which they were added.
        QCOMPARE(a.keys(), (QStringList{"action", "device", "notes", "question", "today"}));
        QCOMPARE(a.value("action").toString(), QStringLiteral("command"));
        // The empty list must arrive as an array; the key check above would accept a null there,
        // but the comparison of the whole list of keys says nothing about types, and toArray()
        // alone is the weaker test.
        QCOMPARE(a.value("notes").toArray(), QJsonArray());
        // One device identifier, made on the first request and stored.
        const QString device = test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle"))
                                   .value(QStringLiteral("aiDeviceId")).toString();
        // init() emptied the store, so this identifier can only have been made by the first
        // request.
        QCOMPARE(device.size(), 36);
        QCOMPARE(a.value("device").toString(), device);
        // The second request must reuse the stored identifier instead of making another.
        QCOMPARE(b.value("device").toString(), device);
    }

    void relayErrorsBecomeUserTexts()
    {
        CorkleAI ai;
        ai.setCloudOn(true);
        useServer(ai);
        // The next two replies share status 429, and the body decides between them: the "busy"
        // error means the service is loaded, an empty body means the daily allowance is used up.
        server.setRoute("/api/ai", HttpReply::json(429, R"({"error":"busy"})"));
        QCOMPARE(ask(ai, Action::Summarize).failureText(),
                 QStringLiteral("The AI is very busy right now. Try again in a bit."));
        server.setRoute("/api/ai", HttpReply::text(429, ""));
        QCOMPARE(ask(ai, Action::Summarize).failureText(),
                 QStringLiteral("You've used all of today's AI requests. Try again tomorrow."));
        // The connection ends without a reply, so there is no status to go by and the text speaks
        // of the network.
        server.setRoute("/api/ai", HttpReply::drop());
        QCOMPARE(ask(ai, Action::Summarize).failureText(),
                 QStringLiteral("Couldn't reach the AI. Check your internet connection."));
    }

    void localModelWinsOverRelay()
    {
        CorkleAI ai;
        // The relay is fully usable here, with consent and a running server, so the result shows a
        // preference and not a lack of choice.
        ai.setCloudOn(true);
        useServer(ai);
        auto log = std::make_shared<FakeLocalModel::Log>();
        ai.setLocalModel(std::make_unique<FakeLocalModel>(true, FakeLocalModel::Mode::Answer,
                                                          QStringLiteral(" on device "), log));
        const CorkleAI::ModelAnswer got = ask(ai, Action::Organize, {QStringLiteral("milk"), QStringLiteral("call Anna")});
        // The spaces at both ends must survive, since any trimming is left to whoever uses the
        // answer.
        QCOMPARE(got.text, QStringLiteral(" on device ")); // unchanged
        QCOMPARE(log->requests.size(), 1);
        // The fake logs each request as a pair: the instruction text first, then the user message,
        // which is the same numbered text that userMessages() expects.
        QCOMPARE(log->requests[0].first, CorkleAI::instructions(Action::Organize));
        QCOMPARE(log->requests[0].second, QStringLiteral("Notes:\n1. milk\n2. call Anna"));
        // A request sent to the relay in parallel would arrive late, so wait a little before
        // counting.
        QTest::qWait(50);
        QCOMPARE(server.requestCount(), 0);
    }

    void unavailableLocalModelFallsToRelay()
    {
        CorkleAI ai;
        ai.setCloudOn(true);
        useServer(ai);
        auto log = std::make_shared<FakeLocalModel::Log>();
        // The first argument makes the model report itself as unavailable. It would answer "x" if
        // asked, so both the text and the empty log show that it was passed over.
        ai.setLocalModel(std::make_unique<FakeLocalModel>(false, FakeLocalModel::Mode::Answer, QStringLiteral("x"), log));
        QCOMPARE(ask(ai, Action::Summarize).text, QStringLiteral("from the relay"));
        QCOMPARE(log->requests.size(), 0);
    }

    void localModelError()
    {
        CorkleAI ai;
        ai.setLocalModel(std::make_unique<FakeLocalModel>(true, FakeLocalModel::Mode::Fail,
                                                          QStringLiteral("the prompt is too long"),
                                                          std::make_shared<FakeLocalModel::Log>()));
        // The model's own words follow a fixed beginning. Consent is off in this test, so the
        // relay cannot supply the text.
        QCOMPARE(ask(ai, Action::Summarize).failureText(),
                 QStringLiteral("The AI couldn't do it: the prompt is too long"));
    }

    void silentLocalModelHitsDeadline()
    {
        CorkleAI ai;
        // A short deadline keeps the test quick, and the wait of 5000 below leaves ample room for
        // a slow machine.
        ai.setLocalDeadline(150);
        auto log = std::make_shared<FakeLocalModel::Log>();
        ai.setLocalModel(std::make_unique<FakeLocalModel>(true, FakeLocalModel::Mode::Silent, QString(), log));
        // Counts the calls as well as keeping the answer, because a second call with another
        // answer is the failure this test looks for.
        int calls = 0;
        std::optional<CorkleAI::ModelAnswer> got;
        ai.askModel(Action::Summarize, {QStringLiteral("a")}, {}, {}, {}, [&](CorkleAI::ModelAnswer a) {
            ++calls;
            got = a;
        });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000);
        QCOMPARE(got->failureText(), QStringLiteral("The AI couldn't answer this time. Try again."));
        // The answer that comes after the deadline is dropped.
        QVERIFY(log->pending);
        // The silent fake keeps the reply function in the log, which lets the test answer by hand
        // after the deadline.
        log->pending(LocalModel::Reply{QStringLiteral("late"), {}});
        QTest::qWait(20);
        // Each question is answered once: the deadline has already used up the callback.
        QCOMPARE(calls, 1);
    }

    void answerAfterAssistantIsGone()
    {
        // The log and the counter live outside the inner block, so the stored reply function and
        // the variable it might change outlast the assistant.
        auto log = std::make_shared<FakeLocalModel::Log>();
        int calls = 0;
        {
            CorkleAI ai;
            ai.setLocalModel(std::make_unique<FakeLocalModel>(true, FakeLocalModel::Mode::Silent, QString(), log));
            ai.askModel(Action::Summarize, {}, {}, {}, {}, [&](CorkleAI::ModelAnswer) { ++calls; });
        }
        QVERIFY(log->pending);
        // The assistant and its model are destroyed by now. The reply must neither touch them nor
        // reach the caller's callback.
        log->pending(LocalModel::Reply{QStringLiteral("late"), {}});
        QTest::qWait(20);
        QCOMPARE(calls, 0);
    }
};

// Runs with a core application instead of a graphical one, so this test needs no display.
QTEST_GUILESS_MAIN(TestCorkleAI)
#include "tst_corkleai.moc"
