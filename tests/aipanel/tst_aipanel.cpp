// The assistant panel: consent card and working area, footer, chips, input bar and sending,
// dictation, the chat log's rows, notice, links and typing row, plain text and the privacy page.

#include "AIPanelFixture.h"

#include "aipanel/AIBadge.h"
#include "aipanel/AIChips.h"
#include "aipanel/AIInputBar.h"
#include "aipanel/AIPanel.h"
#include "aipanel/ChatLog.h"
#include "assistant/FakeLocalModel.h"

#include <QDesktopServices>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

using namespace corkle;
using test::AIPanelFixture;

namespace {

QStringList chipTitles(const AIChipsRow &row)
{
    QStringList titles;
    for (const auto *chip : row.chips())
        titles << chip->text();
    return titles;
}

bool storedConsent()
{
    return test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).value(QStringLiteral("aiCloudConsent")).toBool();
}

// Catches the addresses that the panel asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestAIPanel : public QObject
{
    Q_OBJECT
private slots:
    void consentCardAndFooter();
    void withoutService();
    void onDeviceFooter();
    void chips_data();
    void chips();
    void chipStartedOrRefused();
    void sending();
    void sendStopsDictation();
    void chatRowsFollowTheChat();
    void emptyChatNeverScrolls_data();
    void emptyChatNeverScrolls();
    void noticeAndFailures();
    void boardLinks();
    void typingRow();
    void outsideTextIsPlain();
    void bindsTheAssistantsActions();
    void organizeWithOneNote();
    void privacyAddress_data();
    void privacyAddress();
};

namespace {

// The footer's row in the panel's width: its parts left to right without overlapping, inside
// the footer, the buttons at their full width and the note with room for all its lines.
void footerFits(AIPanel &panel)
{
    QTest::qWait(50); // the posted layout requests
    const QWidget *footer = panel.footer();
    int left = 0;
    for (const QWidget *part : {static_cast<const QWidget *>(panel.footerNote()),
                                static_cast<const QWidget *>(panel.turnOffButton()),
                                static_cast<const QWidget *>(panel.footerDot()),
                                static_cast<const QWidget *>(panel.clearChatButton())}) {
        if (part->isHidden())
            continue;
        QVERIFY2(part->x() >= left, qPrintable(part->objectName() + QString::number(part->x())));
        QVERIFY(part->geometry().right() < footer->width());
        left = part->geometry().right() + 1;
    }
    QVERIFY(panel.turnOffButton()->width() >= panel.turnOffButton()->sizeHint().width());
    QVERIFY(panel.clearChatButton()->width() >= panel.clearChatButton()->sizeHint().width());
    const AISmallText *note = panel.footerNote();
    QVERIFY(note->height() >= note->heightForWidth(note->width()));
    QVERIFY(footer->geometry().bottom() < panel.workingArea()->height());
}

} // namespace

void TestAIPanel::consentCardAndFooter()
{
    AIPanelFixture f;
    f.ai.setMessage(QStringLiteral("Couldn't reach the AI."));
    AIPanel panel(f.env);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // No model may be used: header without the switch, then the card, as high as its content.
    QVERIFY(!panel.aiOn());
    QVERIFY(panel.scopeSwitch()->isHidden());
    QVERIFY(panel.workingArea()->isHidden());
    QVERIFY(panel.consentCard()->isVisible());
    QCOMPARE(panel.width(), 360);
    QVERIFY(panel.height() < 520);
    QVERIFY(panel.height() >= panel.sizeHint().height() - 1);

    QTest::mouseClick(panel.consentCard()->turnOnButton(), Qt::LeftButton);
    QVERIFY(f.ai.cloudOn());
    QVERIFY(storedConsent());
    QVERIFY(!f.ai.message());
    QCOMPARE(panel.size(), QSize(360, 520));
    QVERIFY(panel.scopeSwitch()->isVisible());
    QVERIFY(panel.chatLog()->isVisible());
    QVERIFY(panel.chipsRow()->isVisible());
    QVERIFY(panel.inputBar()->isVisible());
    QCOMPARE(panel.footerNote()->text(), QStringLiteral("Sent to Corkle AI only to answer. Never saved."));
    QVERIFY(panel.turnOffButton()->isVisible());
    QVERIFY(panel.clearChatButton()->isHidden());
    QVERIFY(panel.footerDot()->isHidden());

    // "Clear chat" shows with a line and empties only the chat.
    f.ai.setQuestion(QStringLiteral("half typed"));
    f.ai.setChatAll(true);
    f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("Hello")));
    QVERIFY(panel.clearChatButton()->isVisible());
    QVERIFY(panel.footerDot()->isVisible());
    footerFits(panel);
    QTest::mouseClick(panel.clearChatButton(), Qt::LeftButton);
    QVERIFY(f.ai.chat().isEmpty());
    QCOMPARE(f.ai.question(), QStringLiteral("half typed"));
    QVERIFY(f.ai.chatAll());
    QVERIFY(f.ai.cloudOn());
    QVERIFY(panel.clearChatButton()->isHidden());

    // Scope switch.
    QTest::mouseClick(panel.scopeSwitch(), Qt::LeftButton, {}, panel.scopeSwitch()->segmentRect(false).center());
    QVERIFY(!f.ai.chatAll());
    QTest::mouseClick(panel.scopeSwitch(), Qt::LeftButton, {}, panel.scopeSwitch()->segmentRect(true).center());
    QVERIFY(f.ai.chatAll());

    // "Turn off" brings the card back at once; the scope stays.
    QTest::mouseClick(panel.turnOffButton(), Qt::LeftButton);
    QVERIFY(!f.ai.cloudOn());
    QVERIFY(!storedConsent());
    QVERIFY(panel.consentCard()->isVisible());
    QVERIFY(panel.workingArea()->isHidden());
    QVERIFY(panel.height() < 520);
    QVERIFY(f.ai.chatAll());
}

// A copy built without the service: the card says so, with no switch to turn the AI on and no
// privacy page, also with a consent stored by another copy; a model on this computer still
// gives the working area.
void TestAIPanel::withoutService()
{
    AIPanelFixture f;
    f.ai.relay().setBase(QUrl(QStringLiteral("https://service.corkle.invalid")));
    AIPanel panel(f.env);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (const bool consent : {false, true}) {
        f.ai.setCloudOn(consent);
        QVERIFY(!panel.aiOn());
        QVERIFY(panel.workingArea()->isHidden());
        AIConsentCard *card = panel.consentCard();
        QVERIFY(card->isVisible());
        QVERIFY(card->turnOnButton()->isHidden());
        QVERIFY(card->privacyButton()->isHidden());
        const QString said = card->lines().join(QLatin1Char('\n'));
        QVERIFY2(said.contains(QStringLiteral("built without the AI service")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("internet")) && !said.contains(QStringLiteral("Turn on")), qPrintable(said));
        // As high as what it says, which is less than the consent's.
        QVERIFY(panel.height() >= panel.sizeHint().height() - 1 && panel.height() < 520);
    }

    f.ai.setLocalModel(std::make_unique<test::FakeLocalModel>(
        true, test::FakeLocalModel::Mode::Answer, QString(), std::make_shared<test::FakeLocalModel::Log>()));
    panel.refresh();
    QVERIFY(panel.aiOn());
    QVERIFY(panel.workingArea()->isVisible());
    QVERIFY(panel.consentCard()->isHidden());
}

void TestAIPanel::onDeviceFooter()
{
    AIPanelFixture f;
    f.ai.setLocalModel(std::make_unique<test::FakeLocalModel>(
        true, test::FakeLocalModel::Mode::Answer, QString(), std::make_shared<test::FakeLocalModel::Log>()));
    AIPanel panel(f.env);
    panel.show();
    QVERIFY(panel.aiOn());
    QVERIFY(panel.consentCard()->isHidden());
    QCOMPARE(panel.size(), QSize(360, 520));
    QCOMPARE(panel.footerNote()->text(), QStringLiteral("Runs on this computer."));
    QVERIFY(panel.turnOffButton()->isHidden());
}

void TestAIPanel::chips_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("titles");
    const QStringList five = {"Mind map", "Organize", "Summarize", "To-do list", "Split a note"};
    const QStringList seven = five + QStringList{"Page summary", "Page to-dos"};
    QTest::newRow("web page") << "page" << seven;
    QTest::newRow("browser known, no address") << "browser" << seven;
    QTest::newRow("application") << "app" << five;
    QTest::newRow("pinned web page") << "pinned" << five;
    QTest::newRow("Today") << "today" << five;
    QTest::newRow("all notes") << "all" << QStringList{"What are my to-dos?", "Ideas I wrote down"};
}

void TestAIPanel::chips()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, titles);
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    const PinContext page{QStringLiteral("web:example.com/a"), QStringLiteral("A"), {}, QStringLiteral("example.com"),
                          QStringLiteral("https://example.com/a")};
    const PinContext app{QStringLiteral("app:editor"), QStringLiteral("Editor"), {}, {}, {}};
    if (setup == "page" || setup == "pinned" || setup == "today")
        f.state.switchTo(page);
    else
        f.state.switchTo(app);
    if (setup == "browser")
        f.browser = 4242;
    if (setup == "pinned")
        f.state.togglePin();
    if (setup == "today")
        f.state.toggleToday();
    if (setup == "all")
        f.ai.setChatAll(true);
    AIPanel panel(f.env);
    panel.show();
    QCOMPARE(chipTitles(*panel.chipsRow()), titles);

    // Disabled while busy, enabled again after.
    auto finish = f.hold(CorkleAI::Action::Command);
    for (const auto *chip : panel.chipsRow()->chips())
        QVERIFY(!chip->isEnabled());
    finish(CorkleAI::Outcome::failure(QStringLiteral("x")));
    QTRY_VERIFY(!f.ai.busy());
    for (const auto *chip : panel.chipsRow()->chips())
        QVERIFY(chip->isEnabled());
}

void TestAIPanel::chipStartedOrRefused()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    QAbstractButton *organize = panel.chipsRow()->chips().at(1);

    // Refused: the chip's line, then the refusal as an error line; the panel stays open.
    f.ai.setPanelOpen(true);
    f.env.run = [&](CorkleAI::Action, double, std::optional<QUuid>) {
        f.ai.setMessage(QStringLiteral("Add at least two notes first."));
    };
    QTest::mouseClick(organize, Qt::LeftButton, {}, QPoint(organize->width() / 2, organize->height() / 2));
    QCOMPARE(f.ai.chat().size(), 2);
    QCOMPARE(f.ai.chat()[0].text, QStringLiteral("Organize"));
    QVERIFY(f.ai.chat()[0].mine);
    QCOMPARE(f.ai.chat()[1].text, QStringLiteral("Add at least two notes first."));
    QVERIFY(f.ai.chat()[1].err && !f.ai.chat()[1].mine);
    QVERIFY(!f.ai.fromChat);
    QVERIFY(!f.ai.busy());
    QVERIFY(f.ai.panelOpen());

    // Started: the runner takes over and fromChat stays set for its result line.
    CorkleAI::Done finish;
    f.env.run = [&](CorkleAI::Action action, double width, std::optional<QUuid>) {
        QCOMPARE(width, 800.0);
        f.ai.perform(action, false, [&](CorkleAI::Done d) { finish = std::move(d); });
    };
    QTest::mouseClick(organize, Qt::LeftButton, {}, QPoint(organize->width() / 2, organize->height() / 2));
    QCOMPARE(f.ai.chat().size(), 3);
    QVERIFY(f.ai.fromChat);
    QVERIFY(!f.ai.panelOpen());
    QTRY_VERIFY(bool(finish));
    finish(CorkleAI::Outcome::success(QStringLiteral("Notes organized"), [] {}));
    QTRY_COMPARE(f.ai.chat().size(), 4);
    QCOMPARE(f.ai.chat()[3].text, QStringLiteral("Notes organized ✓"));
}

void TestAIPanel::sending()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    AIInputBar *bar = panel.inputBar();
    QPlainTextEdit *field = bar->field();

    // Blank: send disabled at 0.4; Return still goes to the entry point, which ignores it.
    f.ai.setQuestion(QStringLiteral("  \n "));
    QCOMPARE(field->toPlainText(), QStringLiteral("  \n "));
    QVERIFY(!bar->sendButton()->isEnabled());
    QCOMPARE(bar->sendButton()->drawnOpacity(), 0.4);
    QCOMPARE(field->placeholderText(), QStringLiteral("Ask or tell Corkle…"));

    // Typing writes the question; Shift+Return breaks the line; Return sends by scope.
    f.ai.setQuestion(QString());
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("tidy"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("up"));
    QCOMPARE(f.ai.question(), QStringLiteral("tidy\nup"));
    QVERIFY(bar->sendButton()->isEnabled());
    QCOMPARE(bar->sendButton()->drawnOpacity(), 1.0);
    const int oneLine = QFontMetrics(field->font()).lineSpacing();
    QVERIFY(field->height() >= 2 * oneLine);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.calls.size(), 1);
    QCOMPARE(f.calls[0].kind, QStringLiteral("command"));
    QCOMPARE(f.calls[0].text, QStringLiteral("tidy\nup"));

    // Grows to four lines, then scrolls.
    f.ai.setQuestion(QStringLiteral("1\n2\n3\n4\n5\n6"));
    QCOMPARE(field->toPlainText(), QStringLiteral("1\n2\n3\n4\n5\n6"));
    const int four = field->height();
    f.ai.setQuestion(QStringLiteral("1\n2\n3\n4"));
    QCOMPARE(field->height(), four);
    f.ai.setQuestion(QStringLiteral("1"));
    QVERIFY(field->height() < four);

    // "All notes": a question; a question chip replaces the text and sends it.
    f.ai.setChatAll(true);
    QCOMPARE(field->placeholderText(), QStringLiteral("Ask your notes…"));
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QCOMPARE(f.calls.last().kind, QStringLiteral("ask"));
    QAbstractButton *todos = panel.chipsRow()->chips().at(0);
    QTest::mouseClick(todos, Qt::LeftButton, {}, QPoint(todos->width() / 2, todos->height() / 2));
    QCOMPARE(f.ai.question(), QStringLiteral("What are my to-dos?"));
    QCOMPARE(f.calls.last().kind, QStringLiteral("ask"));
    QCOMPARE(f.calls.last().text, QStringLiteral("What are my to-dos?"));

    // While busy: send and microphone disabled, the field still takes typing.
    auto finish = f.hold(CorkleAI::Action::Ask);
    QVERIFY(!bar->sendButton()->isEnabled());
    QCOMPARE(bar->sendButton()->drawnOpacity(), 0.4);
    QVERIFY(!bar->micButton()->isEnabled());
    QVERIFY(field->isEnabled() && !field->isReadOnly());
    finish(CorkleAI::Outcome::failure(QStringLiteral("x")));
    QTRY_VERIFY(bar->sendButton()->isEnabled());
}

void TestAIPanel::sendStopsDictation()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    AIInputBar *bar = panel.inputBar();
    f.ai.setQuestion(QStringLiteral(" Buy milk\n"));
    QTest::mouseClick(bar->micButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(f.voice.listening());
    QVERIFY(bar->micButton()->listening());
    QCOMPARE(bar->micButton()->toolTip(), QStringLiteral("Stop dictating"));
    QCOMPARE(bar->field()->placeholderText(), QStringLiteral("Listening… speak now"));

    // A result replaces the field with the base and the recognised words, also over typing.
    f.heard(QStringLiteral("and eggs"), false);
    QCOMPARE(f.ai.question(), QStringLiteral("Buy milk and eggs"));
    QCOMPARE(bar->field()->toPlainText(), QStringLiteral("Buy milk and eggs"));
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), QStringLiteral("!"));
    f.heard(QStringLiteral("and eggs please"), false);
    QCOMPARE(f.ai.question(), QStringLiteral("Buy milk and eggs please"));

    // Sending stops dictation before the request is read.
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    QCOMPARE(f.calls.size(), 1);
    QVERIFY(!f.calls[0].listening);
    QCOMPARE(f.calls[0].text, QStringLiteral("Buy milk and eggs please"));
    QVERIFY(!f.voice.listening());
    QVERIFY(!bar->micButton()->listening());
    QCOMPARE(bar->field()->placeholderText(), QStringLiteral("Ask or tell Corkle…"));
}

void TestAIPanel::chatRowsFollowTheChat()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    ChatLog *log = panel.chatLog();

    // Empty state by scope.
    QVERIFY(log->emptyState()->isVisible());
    QCOMPARE(log->emptyTitle()->text(), QStringLiteral("What should I do with this board?"));
    f.ai.setChatAll(true);
    QCOMPARE(log->emptyTitle()->text(), QStringLiteral("Ask anything about all your notes"));
    QCOMPARE(log->emptyHint()->text(), QStringLiteral("For example: “What did I need to tell the client?”"));

    // Rows are added, changed and removed one by one; the others stay the same widgets.
    const auto a = CorkleAI::ChatLine::make(true, QStringLiteral("Question"));
    auto b = CorkleAI::ChatLine::make(false, QStringLiteral("Answer"));
    const auto c = CorkleAI::ChatLine::make(true, QStringLiteral("More"));
    f.ai.appendChat(a);
    f.ai.appendChat(b);
    QVERIFY(log->emptyState()->isHidden());
    QCOMPARE(log->rows().size(), size_t(2));
    ChatBubble *first = log->rows()[0];
    ChatBubble *second = log->rows()[1];
    f.ai.appendChat(c);
    QCOMPARE(log->rows()[0], first);
    QCOMPARE(log->rows()[1], second);
    b.err = true;
    f.ai.setChat({a, b, c});
    QCOMPARE(log->rows()[0], first);
    QVERIFY(log->rows()[1]->line().err);
    f.ai.setChat({a, c});
    QCOMPARE(log->rows().size(), size_t(2));
    QCOMPARE(log->rows()[0], first);
    QCOMPARE(log->rows()[1]->line().text, QStringLiteral("More"));

    // Mine at the right, the assistant's at the left after its badge.
    QTRY_VERIFY(log->rows()[1]->width() > 0);
    const ChatBubble *mine = log->rows()[1];
    QCOMPARE(qRound(mine->bubbleRect().right()), mine->width());
    f.ai.appendChat(CorkleAI::ChatLine::make(false, QStringLiteral("Sure")));
    QTRY_VERIFY(log->rows()[2]->width() > 0);
    QCOMPARE(qRound(log->rows()[2]->bubbleRect().left()), 30);

    // Many lines: the log ends scrolled to the newest.
    for (int i = 0; i < 30; ++i)
        f.ai.appendChat(CorkleAI::ChatLine::make(i % 2, QStringLiteral("Line %1 with some words in it").arg(i)));
    QTRY_VERIFY(log->verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
}

void TestAIPanel::emptyChatNeverScrolls_data()
{
    // The panel's heights: its popover cut to fit above a task bar (the popover adds its arrow
    // and padding, 28), its least and its full height.
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("all");
    QTest::newRow("least") << AIPanel::kMinHeight << false;
    QTest::newRow("least, all notes") << AIPanel::kMinHeight << true;
    QTest::newRow("popover 380x438") << 438 - 28 << false;
    QTest::newRow("popover 380x452") << 452 - 28 << false;
    QTest::newRow("popover 380x538") << 538 - 28 << false;
    QTest::newRow("full") << AIPanel::kHeight << false;
}

// With no chat yet the log shows its empty state whole at every height from kMinHeight up,
// without a scroll bar; the room above the empty state is what gives way.
void TestAIPanel::emptyChatNeverScrolls()
{
    QFETCH(int, height);
    QFETCH(bool, all);
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    f.ai.setChatAll(all);
    AIPanel panel(f.env);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.resize(AIPanel::kWidth, height);
    QTRY_COMPARE(panel.height(), height);
    ChatLog *log = panel.chatLog();
    const QWidget *viewport = log->viewport();
    const QLabel *hint = log->emptyHint();
    // Laid out at this height: the hint's last line inside the log.
    const auto inView = [&] {
        const QRect r(hint->mapTo(viewport, QPoint(0, 0)), hint->size());
        return hint->height() >= hint->heightForWidth(hint->width()) && viewport->rect().contains(r);
    };
    QTRY_VERIFY2(inView(), qPrintable(QStringLiteral("log %1 high, hint at %2")
                                         .arg(viewport->height()).arg(hint->mapTo(viewport, QPoint(0, 0)).y())));
    QCoreApplication::processEvents();
    QVERIFY(!log->verticalScrollBar()->isVisible());
    QCOMPARE(log->verticalScrollBar()->maximum(), 0);
    QVERIFY(inView());
    // Where there is room, the empty state stands as low as it is meant to.
    if (height == AIPanel::kHeight) {
        const AIBadge *badge = log->emptyState()->findChild<AIBadge *>();
        QVERIFY(badge);
        QCOMPARE(badge->mapTo(viewport, QPoint(0, 0)).y(), 14 + 90);
    }

    // A chat that overflows still scrolls.
    for (int i = 0; i < 12; ++i)
        f.ai.appendChat(CorkleAI::ChatLine::make(i % 2, QStringLiteral("Line %1 with some words in it").arg(i)));
    QTRY_VERIFY(log->verticalScrollBar()->isVisible());
    QVERIFY(log->verticalScrollBar()->maximum() > 0);
}

void TestAIPanel::noticeAndFailures()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    ChatLog *log = panel.chatLog();

    // An empty chat with a message: the empty state and the orange notice under it.
    f.ai.setMessage(QStringLiteral("Write a note first."));
    QVERIFY(log->emptyState()->isVisible());
    QVERIFY(log->notice()->isVisible());
    QCOMPARE(log->notice()->text(), QStringLiteral("Write a note first."));

    // A failed question: one orange bubble, no second notice.
    auto finish = f.hold(CorkleAI::Action::Ask);
    QVERIFY(!f.ai.message());
    QVERIFY(log->notice()->isHidden());
    finish(CorkleAI::Outcome::failure(QStringLiteral("Couldn't reach the AI. Check your internet connection.")));
    QTRY_VERIFY(!f.ai.busy());
    QCOMPARE(f.ai.chat().size(), 1);
    QVERIFY(f.ai.chat()[0].err);
    QVERIFY(log->notice()->isHidden());

    // A message that is not the last line's text shows below the last row.
    f.ai.setMessage(QStringLiteral("Something else"));
    QVERIFY(log->notice()->isVisible());
}

void TestAIPanel::boardLinks()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    f.ai.setPanelOpen(true);
    AIPanel panel(f.env);
    panel.show();
    auto line = CorkleAI::ChatLine::make(false, QStringLiteral("You planned it on two boards."), false,
                                         {{QStringLiteral("web:trip"), QStringLiteral("Trip")},
                                          {QStringLiteral("app:editor"), QString()}});
    f.ai.appendChat(line);
    ChatBubble *row = panel.chatLog()->rows().at(0);
    QCOMPARE(row->links().size(), size_t(2));
    BoardLinkButton *empty = row->links()[1];
    // Only the arrow.
    QVERIFY(empty->sizeHint().width() < 20);
    QTRY_VERIFY(empty->width() > 0);
    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(empty->width() / 2, empty->height() / 2));
    QVERIFY(!f.ai.panelOpen());
    QCOMPARE(f.opened, QStringList{QStringLiteral("app:editor")});
}

void TestAIPanel::typingRow()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    TypingRow *typing = panel.chatLog()->typingRow();
    QVERIFY(typing->isHidden());
    QVERIFY(!typing->animating());

    // A command: typing dots while it runs.
    auto finish = f.hold(CorkleAI::Action::Command);
    QVERIFY(typing->isVisible());
    QVERIFY(typing->animating());
    finish(CorkleAI::Outcome::failure(QStringLiteral("x")));
    QTRY_VERIFY(typing->isHidden());
    QVERIFY(!typing->animating());

    // A board action with its working card: busy, but no typing row.
    auto finishBoard = f.hold(CorkleAI::Action::Summarize);
    QVERIFY(f.ai.busy());
    QVERIFY(typing->isHidden());
    finishBoard(CorkleAI::Outcome::failure(QStringLiteral("x")));
    QTRY_VERIFY(!f.ai.busy());
}

void TestAIPanel::outsideTextIsPlain()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    AIPanel panel(f.env);
    panel.show();
    const QString reply = QStringLiteral("<b>bold</b> <img src=\"file:///etc/x.png\"> <a href=\"https://evil.example\">x</a>");
    f.ai.appendChat(CorkleAI::ChatLine::make(false, reply, false, {{QStringLiteral("k"), QStringLiteral("<i>Title</i>")}}));
    f.ai.setMessage(reply + QStringLiteral("!"));
    const ChatBubble *row = panel.chatLog()->rows().at(0);
    QCOMPARE(row->textLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(row->textLabel()->text(), reply);
    QVERIFY(!(row->textLabel()->textInteractionFlags() & Qt::LinksAccessibleByMouse));
    QVERIFY(!row->textLabel()->openExternalLinks());
    QCOMPARE(panel.chatLog()->notice()->textFormat(), Qt::PlainText);
    // The label is as wide as the literal text needs, mark-up included.
    const QFontMetrics fm(row->textLabel()->font());
    QVERIFY(row->textLabel()->sizeHint().height() >= fm.height());
    QVERIFY(row->textLabel()->heightForWidth(10000) <= fm.lineSpacing() + 2);
    QCOMPARE(row->links().at(0)->text(), QStringLiteral("<i>Title</i>"));
}

namespace {
// An assistant with the three entry points, recording what it was asked.
struct ActionsRecorder
{
    QStringList calls;
    void run(CorkleAI::Action action, AppState &, double width, std::optional<QUuid> selected)
    {
        calls << QStringLiteral("run %1 %2 %3").arg(CorkleAI::actionName(action)).arg(width).arg(selected.has_value());
    }
    void ask(const QString &question, AppState &, bool toChat) { calls << QStringLiteral("ask %1 %2").arg(question).arg(toChat); }
    void command(const QString &request, AppState &, double width) { calls << QStringLiteral("command %1 %2").arg(request).arg(width); }
};
struct NoActions
{
};
} // namespace

void TestAIPanel::bindsTheAssistantsActions()
{
    AIPanelFixture f;
    ActionsRecorder recorder;
    AIPanelEnv env(f.ai, f.voice, f.state);
    env.boardWidth = [] { return 640.0; };
    bindAssistantActions(env, recorder);
    startChip(env, QStringLiteral("Organize"), CorkleAI::Action::Organize);
    f.ai.setQuestion(QStringLiteral("tidy up"));
    sendRequest(env);
    f.ai.setChatAll(true);
    sendRequest(env);
    QCOMPARE(recorder.calls, (QStringList{QStringLiteral("run organize 640 0"), QStringLiteral("command tidy up 640"),
                                          QStringLiteral("ask tidy up 1")}));

    // Without the entry points nothing is bound, and sending does nothing.
    AIPanelEnv bare(f.ai, f.voice, f.state);
    NoActions none;
    bindAssistantActions(bare, none);
    QVERIFY(!bare.run && !bare.ask && !bare.command);
    sendRequest(bare);
}

void TestAIPanel::organizeWithOneNote()
{
    AIPanelFixture f;
    f.ai.setCloudOn(true);
    f.ai.setPanelOpen(true);
    f.state.updateBoard([](Board &b) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.kind = BoardItem::Kind::Note;
        item.w = 160;
        item.h = 130;
        item.text = QStringLiteral("Buy milk");
        b.items << item;
    });
    AIPanelEnv env(f.ai, f.voice, f.state);
    bindAssistantActions(env, f.ai);
    if (!env.run)
        QSKIP("the assistant has no board actions in this build");
    startChip(env, QStringLiteral("Organize"), CorkleAI::Action::Organize);
    QCOMPARE(f.ai.chat().size(), 2);
    QCOMPARE(f.ai.chat()[0].text, QStringLiteral("Organize"));
    QVERIFY(f.ai.chat()[1].err);
    QCOMPARE(f.ai.chat()[1].text, QStringLiteral("Add at least two notes first."));
    QVERIFY(f.ai.panelOpen());
    QVERIFY(!f.ai.busy());
    QVERIFY(!f.ai.fromChat);
}

void TestAIPanel::privacyAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << "https://corkle.example" << "https://corkle.example/privacy";
    QTest::newRow("https with a path") << "https://corkle.example/svc/" << "https://corkle.example/svc/privacy";
    QTest::newRow("http") << "http://corkle.example" << "";
    QTest::newRow("no host") << "https:///privacy" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("service left unset") << "https://service.corkle.invalid" << "";
}

void TestAIPanel::privacyAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, opened);
    UrlCatcher catcher;
    for (const char *scheme : {"https", "http", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    openPrivacyNotice(QUrl(base));
    for (const char *scheme : {"https", "http", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    if (opened.isEmpty())
        QVERIFY(catcher.urls.isEmpty());
    else
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(opened)});
}

QTEST_MAIN(TestAIPanel)
#include "tst_aipanel.moc"
