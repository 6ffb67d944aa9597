// Page summary and page to-dos with page sources of the test's own: which source's text goes
// to the model, the two failure texts by the accessibility test, and the notes added.

#include "AIActionsFixture.h"
#include "FakeLocalModel.h"

#include "harness/BusyPool.h"
#include "model/TextCut.h"
#include "platform/AccessibleReader.h"

#include <QThread>
#include <QTimer>

using namespace corkle;
using namespace corkle::test;

using Action = CorkleAI::Action;

namespace {

// Texts of given lengths; none for a source that gives nothing.
struct Script
{
    // No value means the source gave nothing, as after a failed fetch. The test holds the script
    // together with the source, so it can set texts and read the log after the source itself has
    // been handed over.
    std::optional<QString> visible, fetched, clipboard;
    std::optional<qint32> browser;
    QStringList calls;
    QList<int> limits;
    int answered = 0; // callbacks that have returned
};

class ScriptedSource final : public PageSource
{
public:
    explicit ScriptedSource(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::optional<qint32> browserPID() override { return m_script->browser; }

    // The limit is written down but not applied, so a cut seen in the request was made by the code
    // under test.
    void visibleText(int limit, QObject *context, TextCallback done) override
    {
        m_script->calls << QStringLiteral("visible");
        m_script->limits << limit;
        later(context, done, m_script->visible);
    }

    void text(const QString &address, QObject *context, TextCallback done) override
    {
        m_script->calls << QStringLiteral("fetch ") + address;
        later(context, done, m_script->fetched);
    }

    void recentClipboard(QObject *context, TextCallback done) override
    {
        m_script->calls << QStringLiteral("clipboard");
        later(context, done, m_script->clipboard);
    }

private:
    // Answers through the event loop after 5 ms, not inside the call. With the context as
    // receiver, Qt drops the callback if that object is gone by then. The script is captured by
    // shared pointer, so the timer does not depend on this source still existing.
    void later(QObject *context, TextCallback done, std::optional<QString> text)
    {
        QTimer::singleShot(5, context, [done, text, script = m_script] {
            done(text);
            // Counted after the callback has returned, so whatever the callback started is already
            // under way when a test sees the new number. switchGoesDuringTrustTest() relies on
            // this.
            ++script->answered;
        });
    }

    std::shared_ptr<Script> m_script;
};

class FixedStatus final : public AccessibilityStatus
{
public:
    // Atomic because the trust test asks from a worker thread while the test sets the value on its
    // own.
    std::atomic<bool> enabled{false};
    bool isEnabled() override { return enabled; }
};

// A bus that takes its time to answer: on, after 0.2 s.
class SlowStatus final : public AccessibilityStatus
{
public:
    bool isEnabled() override
    {
        QThread::msleep(200);
        return true;
    }
};

// The letter tells which source a text came from, and the length shows whether it was cut. A
// negative count stands for no text; 0 would be an empty one.
std::optional<QString> chars(int n, char c)
{
    if (n < 0)
        return std::nullopt;
    return QString(n, QLatin1Char(c));
}

} // namespace

class TestAIPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AIFixture> fx;
    std::shared_ptr<Script> script;
    FixedStatus status;

    void openPage(const QString &title = QStringLiteral("Trip page"))
    {
        fx->state().switchTo(page(QStringLiteral("example.org"), QStringLiteral("/trip"), title));
    }

private slots:
    void init()
    {
        fx = std::make_unique<AIFixture>();
        script = std::make_shared<Script>();
        // A new script for each row, so the calls and limits of the row before do not carry over.
        fx->ai.setPageSource(std::make_unique<ScriptedSource>(script));
        fx->ai.setAccessibility(&status);
        // The status is a member and outlives the fixture, so the value left by an earlier row has
        // to be set back here.
        status.enabled = true;
    }
    // The fixture's AI object holds a plain pointer to the status, so it has to go while the
    // status still exists.
    void cleanup() { fx.reset(); }

    void cascade_data()
    {
        QTest::addColumn<int>("visible"); // characters; -1 none
        QTest::addColumn<int>("fetched");
        QTest::addColumn<int>("clipboard");
        QTest::addColumn<char>("used"); // 'v', 'f', 'c'
        QTest::addColumn<int>("sent");
        QTest::addColumn<QStringList>("calls");
        const QString fetch = QStringLiteral("fetch https://example.org/trip");
        // 5000 shown characters are enough by themselves. The fetch would give more but is not
        // asked.
        QTest::newRow("long visible") << 5000 << 9000 << 9000 << 'v' << 5000 << QStringList{"visible"};
        // 200 are too few, so the page is fetched. Its 8000 characters are longer and sufficient,
        // and the clipboard is left alone.
        QTest::newRow("longer fetch") << 200 << 8000 << -1 << 'f' << 8000 << QStringList{"visible", fetch};
        // A later source replaces the text in hand only if it is longer: the 150 fetched lose to
        // the 250 shown, then the 400 from the clipboard win.
        QTest::newRow("shorter fetch, clipboard") << 250 << 150 << 400 << 'c' << 400
                                                  << QStringList{"visible", fetch, "clipboard"};
        QTest::newRow("failed fetch, short clipboard") << 250 << -1 << 150 << 'v' << 250
                                                       << QStringList{"visible", fetch, "clipboard"};
        // The same length is not longer, so the shown text stays. The clipboard is still asked,
        // since 200 characters are not enough.
        QTest::newRow("equal fetch keeps visible") << 200 << 200 << -1 << 'v' << 200
                                                   << QStringList{"visible", fetch, "clipboard"};
        // The fetched text is cut to 9000 characters for the relay.
        QTest::newRow("nothing shown, fetch") << -1 << 20000 << -1 << 'f' << 9000 << QStringList{"visible", fetch};
    }

    void cascade()
    {
        QFETCH(int, visible);
        QFETCH(int, fetched);
        QFETCH(int, clipboard);
        QFETCH(char, used);
        QFETCH(int, sent);
        QFETCH(QStringList, calls);
        script->visible = chars(visible, 'v');
        script->fetched = chars(fetched, 'f');
        script->clipboard = chars(clipboard, 'c');
        openPage();
        fx->say(QStringLiteral("A page about a trip."));
        fx->ai.run(Action::PageSummary, fx->state(), 800);
        QVERIFY(fx->settle());
        QCOMPARE(script->calls, calls);
        // The shown text is asked for once, with a higher limit than the 9000 characters that are
        // sent in the end.
        QCOMPARE(script->limits, QList<int>{12000});
        QCOMPARE(fx->bodies.size(), 1);
        const QJsonObject body = fx->bodies[0];
        QCOMPARE(body.value("action").toString(), QStringLiteral("page_summary"));
        // One letter throughout: the texts of different sources are not joined.
        QCOMPARE(body.value("page").toString(), QString(sent, QLatin1Char(used)));
        QCOMPARE(body.value("title").toString(), QStringLiteral("Trip page"));
        QCOMPARE(fx->ai.flash()->text, QStringLiteral("Page summary added"));
        // The new note is added at the end of the board.
        const BoardItem &note = fx->state().board().items.constLast();
        QCOMPARE(note.text, QStringLiteral("\u2726 Trip page\nA page about a trip."));
        QCOMPARE(note.color, QStringLiteral("9CD3F5"));
    }

    void noPage()
    {
        fx->start(boardWith({"a"}));
        // With neither a page nor a browser the action fails at once: it does not become busy and
        // asks no source.
        fx->ai.run(Action::PageTodos, fx->state(), 800);
        QVERIFY(!fx->ai.busy());
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::pageMissingText()));
        QVERIFY(script->calls.isEmpty());

        // A browser but no address: shown text and clipboard, no fetch.
        script->browser = 42;
        script->visible = chars(100, 'v');
        script->clipboard = chars(300, 'c');
        fx->say(QStringLiteral("Pay the bill\nBook seats"));
        fx->ai.run(Action::PageTodos, fx->state(), 800);
        QVERIFY(fx->settle());
        QCOMPARE(script->calls, (QStringList{"visible", "clipboard"}));
        QCOMPARE(fx->bodies[0].value("page").toString(), *script->clipboard);
        const BoardItem &note = fx->state().board().items.constLast();
        // Both lines of the answer go into one note, with a box put in front of each.
        QCOMPARE(note.text, QStringLiteral("\u2610 Pay the bill\n\u2610 Book seats"));
        QCOMPARE(note.color, QStringLiteral("7EE0A1"));
        QCOMPARE(fx->ai.flash()->text, QStringLiteral("To-do list ready"));
    }

    void unreadablePage_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("accessibility on") << true;
        QTest::newRow("accessibility off") << false;
    }

    void unreadablePage()
    {
        QFETCH(bool, trusted);
        status.enabled = trusted;
        // 119 characters with nothing from the fetch or the clipboard are too few to count as a
        // page that could be read, so nothing is sent and the board stays as it was.
        script->visible = chars(119, 'v');
        openPage();
        const Board before = fx->state().board();
        fx->ai.run(Action::PageSummary, fx->state(), 800);
        QVERIFY(fx->settle());
        // The failure text depends on whether accessibility is on, so that the user is told the
        // reason that applies.
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::pageUnreadText(trusted)));
        QVERIFY(fx->bodies.isEmpty());
        QCOMPARE(fx->state().board(), before);
        // Without any trust test installed, the page counts as not trusted.
        fx->ai.setAccessibility(nullptr);
        fx->ai.run(Action::PageSummary, fx->state(), 800);
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::pageUnreadText(false)));
    }

    // The trust test still waiting for a worker when the accessibility switch goes (the program
    // quits while the shared pool is busy): the switch is never asked once it is gone.
    void switchGoesDuringTrustTest()
    {
        // Takes up the shared pool, so the trust test has to wait in the queue until release().
        test::BusyPool busy;
        QVERIFY(busy.hold());
        auto slow = std::make_unique<SlowStatus>();
        fx->ai.setAccessibility(slow.get());
        script->visible = chars(100, 'v');
        openPage();
        fx->ai.run(Action::PageSummary, fx->state(), 800);
        // Shown text, page and clipboard have answered: the trust test is under way.
        QTRY_COMPARE(script->answered, 3);
        // The AI object has to let go of the pointer before the status is destroyed. In the other
        // order it would hold a dangling pointer while the test is still queued.
        fx->ai.setAccessibility(nullptr);
        slow.reset();
        // The queued trust test gets its worker now, after the status has gone.
        QVERIFY(busy.release());
        QVERIFY(fx->settle());
        // A switch that goes in mid-test leads to the text for accessibility being on. One missing
        // from the start, as in unreadablePage(), counts as off.
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::pageUnreadText(true)));
    }

    void answers_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("note");    // empty: failure
        QTest::addColumn<QString>("failure");
        const QString ninety = QString(90, QLatin1Char('t'));
        // The title is cut to 60 characters for the note, and the white space around the summary
        // is removed.
        QTest::newRow("long title") << Action::PageSummary << ninety << " Sum. "
                                    << QStringLiteral("\u2726 ") + ninety.left(60) + "\nSum." << "";
        // An empty title does not stop the note: the star and its space stay as the first line.
        QTest::newRow("empty title") << Action::PageSummary << "" << "Sum." << QStringLiteral("\u2726 \nSum.") << "";
        QTest::newRow("empty summary") << Action::PageSummary << "T" << " \n" << ""
                                       << "The AI couldn't answer this time. Try again.";
        // A line that holds just a box has no to-do left once the box is taken off, so the answer
        // counts as empty and no note is added.
        QTest::newRow("no to-dos") << Action::PageTodos << "T" << "\n \u2610 \n" << ""
                                   << "Couldn't find any to-dos on this page.";
    }

    void answers()
    {
        QFETCH(Action, action);
        QFETCH(QString, title);
        QFETCH(QString, answer);
        QFETCH(QString, note);
        QFETCH(QString, failure);
        script->visible = chars(500, 'v');
        // The title is the front page's, fixed when the action starts.
        PinContext front = page(QStringLiteral("example.org"), QStringLiteral("/p"));
        front.title = title;
        fx->state().switchTo(front);
        const Board before = fx->state().board();
        fx->say(answer);
        fx->ai.run(action, fx->state(), 800);
        QVERIFY(fx->settle());
        // In the failure rows the board must also be unchanged, so no empty note was left behind.
        if (note.isEmpty()) {
            QCOMPARE(fx->ai.message(), std::optional<QString>(failure));
            QCOMPARE(fx->state().board(), before);
        } else {
            QCOMPARE(fx->ai.message(), std::nullopt);
            QCOMPARE(fx->state().board().items.constLast().text, note);
        }
    }

    // The on-device model reads less of the page than the relay.
    void onDeviceLimit()
    {
        auto log = std::make_shared<FakeLocalModel::Log>();
        // With a local model at hand the request goes there, and the relay must see nothing. The
        // log is shared because the AI object takes over the model.
        fx->ai.setLocalModel(std::make_unique<FakeLocalModel>(true, FakeLocalModel::Mode::Answer,
                                                              QStringLiteral("Sum."), log));
        QCOMPARE(fx->ai.textBudget(), 2600);
        script->visible = chars(5000, 'v');
        openPage();
        fx->ai.run(Action::PageSummary, fx->state(), 800);
        QVERIFY(fx->settle());
        QVERIFY(fx->bodies.isEmpty());
        QCOMPARE(log->requests.size(), 1);
        // The line break in front fixes the count: with one character more than 2600, a "v" would
        // stand in its place.
        QVERIFY(log->requests[0].second.endsWith(QStringLiteral("\n") + QString(2600, QLatin1Char('v'))));
        QCOMPARE(fx->state().board().items.constLast().text, QStringLiteral("\u2726 Trip page\nSum."));
    }

    void anotherPageGetsNothing()
    {
        script->visible = chars(500, 'v');
        openPage();
        fx->delayMs = 150;
        fx->say(QStringLiteral("Sum."));
        fx->ai.run(Action::PageSummary, fx->state(), 800);
        // The switch comes before the source's 5 ms timer has fired, so the action is still
        // waiting for the page text when the front page changes.
        fx->state().switchTo(page(QStringLiteral("other.org"), QStringLiteral("/")));
        // Taken after the switch, so the comparison below shows that the summary did not land on
        // the page now open.
        const Board other = fx->state().board();
        QVERIFY(fx->settle());
        QCOMPARE(fx->ai.message(), std::optional<QString>(CorkleAI::switchedBoardText()));
        QCOMPARE(fx->state().board(), other);
    }
};

QTEST_MAIN(TestAIPage)
#include "tst_aipage.moc"
