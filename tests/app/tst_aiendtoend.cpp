// The assistant end to end in the board window the application delegate builds, on a private
// X11 desktop with a window manager, clicked and typed through XTest, with the real assistant
// and its relay client talking to a relay this test runs on 127.0.0.1:
// - consent off: the panel offers the consent card and nothing reaches the relay;
// - "Turn on AI", "All notes", a typed question: typing dots, then the answer with a link to
//   the board it used; the link closes the panel and opens that board in the all-notes view;
// - "This board", the "Summarize" chip: the panel closes, the working card stays at least
//   1.1 s and swallows clicks, then the board gets the summary note (also in boards.json) and
//   the result card shows;
// - "Turn off": the consent card is back and the assistant's entry points send nothing.
// With CORKLE_SCREENSHOT=path the screen is saved as path-answer.png, path-allnotes.png,
// path-working.png and path-result.png.

#include "aipanel/AIChips.h"
#include "aipanel/AIInputBar.h"
#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "aipanel/AIWorkingOverlay.h"
#include "aipanel/ChatLog.h"
#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/LoopbackServer.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/AppState.h"
#include "notes/AllNotesModel.h"
#include "notes/AllNotesPanel.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"
#include "ui/Popover.h"
#include "ui/TourTargets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <functional>

using namespace corkle;
using test::HttpReply;
using test::RecordedRequest;

namespace {

constexpr char kClinicKey[] = "web:clinic.example/visits";
constexpr char kQuestion[] = "what should i bring to the clinic";
constexpr char kSummary[] = "Two errands: the train and the plants.";

Board storedBoard(const QString &title, const QStringList &texts)
{
    Board board;
    board.title = title;
    double y = 20;
    for (const QString &text : texts) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.kind = BoardItem::Kind::Note;
        item.x = 20;
        item.y = y;
        item.w = 170;
        item.h = 110;
        item.text = text;
        item.color = QStringLiteral("F5C84C");
        board.items << item;
        y += 130;
    }
    return board;
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QStringList notesOf(const RecordedRequest &request)
{
    QStringList notes;
    for (const QJsonValue &v : bodyOf(request).value(QLatin1String("notes")).toArray())
        notes << v.toString();
    return notes;
}

QPoint middleOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

class TestAIEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void questionChipAndConsent();

private:
    // XTest input with the event loop running between the steps, as a user's would.
    void click(QPoint at);
    // Clicks where `at` says, once the X server has the window where the toolkit has it, until
    // `done` holds: once more when the first click found no target.
    bool clickFor(const std::function<QPoint()> &at, const std::function<bool()> &done);
    void type(const QByteArray &text);
    void shoot(const char *suffix);
    QRect boardWindow() const { return m_app->boardPanel()->frameGeometry(); }

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_x;
    std::unique_ptr<test::LoopbackServer> m_relay;
    std::unique_ptr<AppDelegate> m_app;
};

void TestAIEndToEnd::init()
{
    // The program's own names: the settings file of no names is the program's.
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    m_home = std::make_unique<test::TempHome>();
    m_x = std::make_unique<test::TestX11Client>();
    QVERIFY(m_x->isValid());
    m_relay = std::make_unique<test::LoopbackServer>();
    QVERIFY(m_relay->listen());
    // The relay answers a question from the note lines it was sent: the clinic's board number.
    m_relay->setHandler("/api/ai", [](const RecordedRequest &request) {
        const QJsonObject body = bodyOf(request);
        const QString action = body.value(QLatin1String("action")).toString();
        if (action == QLatin1String("ask")) {
            QString number;
            static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\] Clinic: "));
            for (const QString &note : notesOf(request)) {
                if (const auto m = line.match(note); m.hasMatch())
                    number = m.captured(1);
            }
            const QJsonObject reply{
                {QStringLiteral("text"),
                 QStringLiteral("Bring the insurance card and the referral letter.\nBOARDS: ") + number}};
            HttpReply r = HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
            r.delayMs = 900; // long enough to see the typing dots
            return r;
        }
        if (action == QLatin1String("summarize")) {
            const QJsonObject reply{{QStringLiteral("text"), QString::fromUtf8(kSummary)}};
            return HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        return HttpReply::json(500, "{}");
    });
}

void TestAIEndToEnd::cleanup()
{
    m_app.reset();
    m_relay.reset();
    m_x.reset();
    m_home.reset();
}

void TestAIEndToEnd::click(QPoint at)
{
    m_x->movePointer(at.x(), at.y());
    QTest::qWait(40);
    m_x->pointerButton(true);
    QTest::qWait(40);
    m_x->pointerButton(false);
    QTest::qWait(40);
}

bool TestAIEndToEnd::clickFor(const std::function<QPoint()> &at, const std::function<bool()> &done)
{
    test::DesktopUser user;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Aimed by the toolkit's coordinates: once the X server has the window there too.
        if (const QWidget *target = QApplication::widgetAt(at()))
            (void)QTest::qWaitFor([&] { return user.placed(target->window()->windowHandle()); }, 5000);
        click(at());
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QTest::qWait(20);
        if (done())
            return true;
    }
    const QPoint point = at();
    const QWidget *under = QApplication::widgetAt(point);
    qWarning() << "a click at" << point << "did nothing; under it:" << (under ? under->metaObject()->className() : "nothing")
               << (under ? under->window()->metaObject()->className() : "");
    return false;
}

void TestAIEndToEnd::type(const QByteArray &text)
{
    for (const char c : text) {
        m_x->key(uint32_t(uchar(c)), true);
        m_x->key(uint32_t(uchar(c)), false);
        QTest::qWait(5);
    }
}

void TestAIEndToEnd::shoot(const char *suffix)
{
    // Once the screen holds still: the last repaint has reached it.
    const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
    if (!path.isEmpty())
        test::DesktopUser().still().save(path + QLatin1String(suffix));
}

void TestAIEndToEnd::questionChipAndConsent()
{
    // The user answered the accessibility question before: no dialog takes the keyboard.
    test::SettingsOnDisk().setValue(QStringLiteral("axDontAsk"), true);
    // The tour of this version was seen: no tour covers the board.
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle"))
        .setValue(QStringLiteral("tourVersion"), TourState::shared().version());
    // Two stored boards to ask about, then the program as it launches.
    auto platform = Platform::createNull();
    platform->setNotifications(std::make_unique<NullNotifications>());
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->store().set(storedBoard(QStringLiteral("Clinic"),
                                   {QStringLiteral("Bring the insurance card to the clinic"),
                                    QStringLiteral("Referral letter from Dr. Lee")}),
                       QString::fromLatin1(kClinicKey));
    m_app->store().set(storedBoard(QStringLiteral("Garden"), {QStringLiteral("Water the tomatoes")}),
                       QStringLiteral("app:Garden"));
    m_app->launch();
    CorkleAI &ai = CorkleAI::shared();
    ai.relay().setBase(m_relay->url());
    QVERIFY(!ai.cloudOn());

    m_app->showBoard();
    auto *view = static_cast<BoardView *>(m_app->boardPanel()->content());
    QVERIFY(QTest::qWaitForWindowExposed(m_app->boardPanel()));
    QTRY_VERIFY(!view->animating());
    AppState &state = *m_app->state();
    const QString openKey = state.openStoreKey();
    const Board notes = storedBoard(QString(), {QStringLiteral("Book the train to Porto"),
                                                QStringLiteral("Water the plants on Friday")});
    state.updateBoard([&](Board &b) { b.items = notes.items; });
    auto *button = qobject_cast<AIMenuButton *>(TourTargets::shared().target(QStringLiteral("ai")));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    AIPanel *panel = button->panel();

    // Consent off: the button opens the consent card; nothing has reached the relay.
    QVERIFY(clickFor([&] { return middleOf(button); }, [&] { return button->popover()->isVisible(); }));
    QVERIFY(QTest::qWaitForWindowExposed(button->popover()));
    QTRY_VERIFY(panel->consentCard()->isVisible());
    QCOMPARE(m_relay->requestCount(), 0);

    // "Turn on AI", "All notes", a typed question sent with Return.
    QVERIFY(clickFor([&] { return middleOf(panel->consentCard()->turnOnButton()); }, [&] { return ai.cloudOn(); }));
    QCOMPARE(test::SettingsOnDisk().value(QStringLiteral("aiCloudConsent")).toBool(), true);
    // The working area: 360 wide, 520 high where the screen has the room, else down to its least
    // height, and the whole panel on the screen.
    QTRY_VERIFY(panel->width() == AIPanel::kWidth && panel->height() >= AIPanel::kMinHeight
                && panel->height() <= AIPanel::kHeight);
    QTRY_VERIFY(button->popover()->screen()->availableGeometry().contains(button->popover()->frameGeometry()));
    QTRY_VERIFY(panel->scopeSwitch()->isVisible());
    const auto segment = [&](bool all) {
        return [&, all] { return panel->scopeSwitch()->mapToGlobal(panel->scopeSwitch()->segmentRect(all).center()); };
    };
    QVERIFY(clickFor(segment(true), [&] { return ai.chatAll(); }));
    // The consent card had the keyboard: the user clicks into the field.
    QVERIFY(clickFor([&] { return middleOf(panel->inputBar()->field()); },
                     [&] { return panel->inputBar()->field()->hasFocus(); }));
    type(kQuestion);
    QTRY_COMPARE(ai.question(), QString::fromLatin1(kQuestion));
    m_x->key(0xff0d, true); // Return
    m_x->key(0xff0d, false);

    // Typing dots while the relay thinks, then the answer with its link.
    ChatLog *chat = panel->chatLog();
    QTRY_VERIFY(ai.busy());
    QTRY_VERIFY(chat->typingRow()->isVisible() && chat->typingRow()->animating());
    QVERIFY(!ai.workingAction()); // no working card for a question
    QTRY_VERIFY(!ai.busy());
    QVERIFY(!chat->typingRow()->isVisible());
    QCOMPARE(m_relay->requestCount(), 1);
    const RecordedRequest asked = m_relay->requests().at(0);
    QCOMPARE(asked.path, QByteArray("/api/ai"));
    QCOMPARE(asked.header("content-type"), QByteArray("application/json"));
    QVERIFY(asked.header("user-agent").startsWith("Corkle/"));
    QCOMPARE(bodyOf(asked).value(QLatin1String("action")).toString(), QStringLiteral("ask"));
    QCOMPARE(bodyOf(asked).value(QLatin1String("question")).toString(), QString::fromLatin1(kQuestion));
    QVERIFY(!bodyOf(asked).contains(QLatin1String("today")));
    QVERIFY(!bodyOf(asked).value(QLatin1String("device")).toString().isEmpty());
    // Every note of every board, the open board's latest edits included, best matches first.
    const QStringList lines = notesOf(asked);
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines.first().contains(QLatin1String("Clinic: Bring the insurance card to the clinic")),
             qPrintable(lines.first()));
    QVERIFY(lines.filter(QStringLiteral("Book the train to Porto")).size() == 1);

    QCOMPARE(chat->rows().size(), size_t(2));
    ChatBubble *answer = chat->rows().back();
    QCOMPARE(answer->textLabel()->text(), QStringLiteral("Bring the insurance card and the referral letter."));
    QCOMPARE(answer->links().size(), size_t(1));
    BoardLinkButton *link = answer->links().front();
    QCOMPARE(link->text(), QStringLiteral("Clinic"));
    QTRY_VERIFY(!link->visibleRegion().isEmpty());
    shoot("-answer.png");

    // The link closes the panel and opens the clinic's board in the all-notes view.
    QVERIFY(clickFor([&] { return middleOf(link); }, [&] { return !button->popover()->isVisible(); }));
    QVERIFY(!ai.panelOpen());
    QTRY_VERIFY(m_app->boardUI().showAll());
    QCOMPARE(m_app->boardUI().allNotes->openKey(), std::optional<QString>(QString::fromLatin1(kClinicKey)));
    QTRY_COMPARE(view->allNotesPanel()->page(), AllNotesPanel::Page::Detail);
    QVERIFY(view->allNotesPanel()->isVisible());
    QCOMPARE(state.openStoreKey(), openKey); // the canvas still has the open board
    shoot("-allnotes.png");

    // Back on the board: "This board", the "Summarize" chip.
    m_app->boardUI().setShowAll(false);
    QTRY_VERIFY(view->board().isVisible() && button->isVisible());
    QTRY_VERIFY(!view->animating());
    QVERIFY(clickFor([&] { return middleOf(button); }, [&] { return button->popover()->isVisible(); }));
    QVERIFY(clickFor(segment(false), [&] { return !ai.chatAll(); }));
    AIChipButton *chip = nullptr;
    for (AIChipButton *c : panel->chipsRow()->chips())
        if (c->text() == QLatin1String("Summarize"))
            chip = c;
    QVERIFY(chip);
    QTRY_VERIFY(chip->isVisible() && chip->isEnabled());

    QElapsedTimer working, flashing;
    qint64 workingMs = -1, flashMs = -1;
    connect(&ai, &CorkleAI::workingActionChanged, this,
            [&](const std::optional<CorkleAI::Action> &action) {
                if (action)
                    working.start();
                else if (working.isValid())
                    workingMs = working.elapsed();
            });
    connect(&ai, &CorkleAI::flashChanged, this, [&](const std::optional<CorkleAI::Flash> &flash) {
        if (flash)
            flashing.start();
        else if (flashing.isValid() && flashMs < 0)
            flashMs = flashing.elapsed();
    });
    const auto *overlay = qobject_cast<AIWorkingOverlay *>(view->workingOverlay());
    QVERIFY(overlay);
    const BoardItem &first = state.board().items.first();
    const auto &canvas = view->board();
    const QPoint onNote = canvas.viewport()->mapToGlobal(
        canvas.mapFromScene(QPointF(first.x + first.w / 2, first.y + first.h / 2)));
    m_app->boardUI().setSelected(QUuid());
    QVERIFY(clickFor([&] { return middleOf(chip); }, [&] { return ai.workingAction() == CorkleAI::Action::Summarize; }));
    QTRY_VERIFY(!button->popover()->isVisible());
    QTRY_VERIFY(overlay->isVisible() && overlay->blocking());
    QCOMPARE(QApplication::widgetAt(onNote), static_cast<const QWidget *>(overlay));
    click(onNote);
    QVERIFY(m_app->boardUI().selected().isNull());
    shoot("-working.png");

    // The board changes after the card has gone, then the result card shows.
    const QString summary = QStringLiteral("\u2726 ") + QString::fromUtf8(kSummary);
    QTRY_VERIFY_WITH_TIMEOUT(ai.flash().has_value(), 8000);
    QVERIFY2(workingMs >= 1100, qPrintable(QString::number(workingMs)));
    QVERIFY(ai.flash()->ok);
    QCOMPARE(ai.flash()->text, QStringLiteral("Summary added"));
    QVERIFY(!overlay->blocking());
    QCOMPARE(state.board().items.size(), notes.items.size() + 1);
    QCOMPARE(state.board().items.last().text, summary);
    QCOMPARE(m_relay->requestCount(), 2);
    const RecordedRequest summarized = m_relay->requests().at(1);
    QCOMPARE(bodyOf(summarized).value(QLatin1String("action")).toString(), QStringLiteral("summarize"));
    QCOMPARE(notesOf(summarized),
             (QStringList{QStringLiteral("Book the train to Porto"), QStringLiteral("Water the plants on Friday")}));
    shoot("-result.png");
    // The summary reaches the boards file like any other edit.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->store().board(openKey).items.size() == notes.items.size() + 1, 3000);
    QVERIFY(m_app->store().flush());
    QFile file(m_app->store().file());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).contains(summary));
    // The result card stays its time, then goes.
    QTRY_VERIFY_WITH_TIMEOUT(!ai.flash().has_value(), 4000);
    QVERIFY2(flashMs >= ai.pauses().okCard - 10, qPrintable(QString::number(flashMs)));

    // "Turn off": the consent card again, and nothing more reaches the relay.
    QVERIFY(clickFor([&] { return middleOf(button); }, [&] { return button->popover()->isVisible(); }));
    QTRY_VERIFY(panel->turnOffButton()->isVisible());
    QVERIFY(clickFor([&] { return middleOf(panel->turnOffButton()); }, [&] { return !ai.cloudOn(); }));
    QCOMPARE(test::SettingsOnDisk().value(QStringLiteral("aiCloudConsent")).toBool(), false);
    QTRY_VERIFY(panel->consentCard()->isVisible());
    const qsizetype lineCount = ai.chat().size();
    ai.ask(QStringLiteral("what about the tomatoes"), state, true);
    QTRY_VERIFY(!ai.busy());
    QCOMPARE(ai.chat().size(), lineCount + 2);
    QVERIFY(ai.chat().last().err);
    QCOMPARE(ai.chat().last().text, QStringLiteral("The AI couldn't answer this time. Try again."));
    ai.run(CorkleAI::Action::Summarize, state, 800);
    QTRY_VERIFY_WITH_TIMEOUT(!ai.busy(), 8000);
    ai.command(QStringLiteral("delete the train note"), state, 800);
    QTRY_VERIFY_WITH_TIMEOUT(!ai.busy(), 8000);
    QCOMPARE(m_relay->requestCount(), 2);
    QCOMPARE(m_relay->connectionCount(), 2);
}

CORKLE_DESKTOP_TEST_MAIN(TestAIEndToEnd, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_aiendtoend.moc"
