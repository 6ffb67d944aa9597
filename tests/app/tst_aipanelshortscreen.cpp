// The assistant panel on a short screen, in the board window the application delegate builds,
// on a private X11 desktop with a window manager, clicked and typed through XTest, with the real
// assistant talking to a relay this test runs on 127.0.0.1. The screen is 1440 × 500 unless
// CORKLE_TEST_SCREEN says another size ("1440x400"):
// - the consent card's buttons are on the screen and cut by no scroll area; its texts scroll
//   inside the card only where the screen is short: with the room for them they show whole;
// - with the working area the input is on the screen and not scrolled away; after a question
//   sent into a chat longer than the panel, the answer's last line and the input are both in
//   view, and the chat (not the panel) scrolls.
// With CORKLE_SCREENSHOT=path the screen is saved as path-consent.png and path-answer.png.

#include "aipanel/AIInputBar.h"
#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "aipanel/ChatLog.h"
#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/LoopbackServer.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"
#include "ui/Popover.h"
#include "ui/TourTargets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>

using namespace corkle;
using test::HttpReply;
using test::RecordedRequest;

namespace {

constexpr char kQuestion[] = "what is on the list";
constexpr char kAnswer[] = "Milk, bread, eggs, the train tickets for Friday and the tomatoes for the garden.";

QSize testScreen()
{
    const QByteArray size = qgetenv("CORKLE_TEST_SCREEN");
    const QList<QByteArray> parts = size.split('x');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
        return {parts[0].toInt(), parts[1].toInt()};
    return {1440, 500};
}

QPoint middleOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

// Where `w` is on the screen.
QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Whole on the screen and cut by none of the windows and scroll areas it is in.
bool wholeInView(const QWidget *w)
{
    const QRect screen = w->screen()->geometry();
    return w->isVisible() && w->visibleRegion().boundingRect() == w->rect() && screen.contains(globalRect(w));
}

} // namespace

class TestAIPanelShortScreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void inputAndNewestLineInView();

private:
    bool clickFor(const std::function<QPoint()> &at, const std::function<bool()> &done);
    void shoot(const char *suffix);

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::DesktopUser> m_user;
    std::unique_ptr<test::LoopbackServer> m_relay;
    std::unique_ptr<AppDelegate> m_app;
};

void TestAIPanelShortScreen::init()
{
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    m_home = std::make_unique<test::TempHome>();
    m_user = std::make_unique<test::DesktopUser>();
    m_relay = std::make_unique<test::LoopbackServer>();
    QVERIFY(m_relay->listen());
    m_relay->setHandler("/api/ai", [](const RecordedRequest &) {
        const QJsonObject reply{{QStringLiteral("text"), QString::fromLatin1(kAnswer) + QStringLiteral("\nBOARDS:")}};
        return HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    });
}

void TestAIPanelShortScreen::cleanup()
{
    m_app.reset();
    m_relay.reset();
    m_user.reset();
    m_home.reset();
}

bool TestAIPanelShortScreen::clickFor(const std::function<QPoint()> &at, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Aimed by the toolkit's coordinates: once the X server has the window there too.
        if (const QWidget *target = QApplication::widgetAt(at()))
            (void)QTest::qWaitFor([&] { return m_user->placed(target->window()->windowHandle()); }, 5000);
        m_user->click(at());
        if (QTest::qWaitFor(done, 5000))
            return true;
    }
    return false;
}

void TestAIPanelShortScreen::shoot(const char *suffix)
{
    const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
    if (!path.isEmpty())
        m_user->still().save(path + QLatin1String(suffix));
}

void TestAIPanelShortScreen::inputAndNewestLineInView()
{
    const QSize screen = testScreen();
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), screen);
    test::SettingsOnDisk().setValue(QStringLiteral("axDontAsk"), true);
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle"))
        .setValue(QStringLiteral("tourVersion"), TourState::shared().version());
    auto platform = Platform::createNull();
    platform->setNotifications(std::make_unique<NullNotifications>());
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    // A stored board to ask about.
    Board list;
    list.title = QStringLiteral("List");
    BoardItem note;
    note.id = QUuid::createUuid();
    note.kind = BoardItem::Kind::Note;
    note.x = note.y = 20;
    note.w = 170;
    note.h = 110;
    note.text = QStringLiteral("Milk, bread, eggs");
    note.color = QStringLiteral("F5C84C");
    list.items << note;
    m_app->store().set(list, QStringLiteral("app:List"));
    m_app->launch();
    CorkleAI &ai = CorkleAI::shared();
    ai.relay().setBase(m_relay->url());
    QVERIFY(!ai.cloudOn());
    m_app->showBoard();
    auto *view = static_cast<BoardView *>(m_app->boardPanel()->content());
    QVERIFY(QTest::qWaitForWindowExposed(m_app->boardPanel()));
    QTRY_VERIFY(!view->animating());
    auto *button = qobject_cast<AIMenuButton *>(TourTargets::shared().target(QStringLiteral("ai")));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    AIPanel *panel = button->panel();
    Popover *popover = button->popover();

    QVERIFY(clickFor([&] { return middleOf(button); }, [&] { return popover->isVisible(); }));
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    // The consent card: its buttons in view, the panel not scrolled as a whole.
    AIConsentCard *card = panel->consentCard();
    QTRY_VERIFY(card->isVisible());
    QTRY_VERIFY(wholeInView(card->turnOnButton()));
    QVERIFY(wholeInView(card->privacyButton()));
    QVERIFY(!popover->scrolls());
    QVERIFY(popover->screen()->availableGeometry().contains(popover->frameGeometry()));
    // Its texts: whole while the panel has its full height, else scrolling inside the card.
    QScrollArea *texts = card->texts();
    const QScrollBar *textsBar = texts->verticalScrollBar();
    if (panel->height() == panel->sizeHint().height()) {
        QCOMPARE(textsBar->maximum(), 0);
        QVERIFY(!textsBar->isVisible());
        QCOMPARE(texts->widget()->height(), texts->widget()->heightForWidth(texts->viewport()->width()));
        QVERIFY(wholeInView(texts->widget()));
    } else {
        QVERIFY(textsBar->maximum() > 0);
        QVERIFY(textsBar->isVisible());
    }
    // A 900 px screen has the room for the card.
    if (screen.height() >= 900)
        QCOMPARE(panel->height(), panel->sizeHint().height());
    shoot("-consent.png");

    // Consent given: the working area, its input in view; the panel does not scroll as a whole.
    setCloudConsent(ai, true);
    QTRY_VERIFY(panel->inputBar()->isVisible());
    QTRY_VERIFY(!popover->scrolls());
    QTRY_VERIFY(wholeInView(panel->inputBar()->field()));
    QVERIFY(popover->screen()->availableGeometry().contains(popover->frameGeometry()));

    // A chat longer than the panel, then a question over all notes.
    for (int i = 0; i < 8; ++i)
        ai.appendChat(CorkleAI::ChatLine::make(i % 2 == 0, QStringLiteral("Earlier line %1 with a few words").arg(i)));
    ai.setChatAll(true);
    QVERIFY(clickFor([&] { return middleOf(panel->inputBar()->field()); },
                     [&] { return panel->inputBar()->field()->hasFocus(); }));
    m_user->type(QString::fromLatin1(kQuestion));
    QTRY_COMPARE(ai.question(), QString::fromLatin1(kQuestion));
    m_user->key(0xff0d); // Return
    ChatLog *chat = panel->chatLog();
    QTRY_COMPARE_WITH_TIMEOUT(chat->rows().size(), size_t(10), 15000);
    QTRY_VERIFY(!ai.busy());
    const ChatBubble *answer = chat->rows().back();
    QCOMPARE(answer->line().text, QString::fromLatin1(kAnswer));
    // The chat scrolls inside the panel, to its newest line; the input stays where it was.
    QTRY_VERIFY(chat->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(chat->verticalScrollBar()->value() == chat->verticalScrollBar()->maximum());
    QTRY_VERIFY(wholeInView(answer));
    QVERIFY(wholeInView(panel->inputBar()->field()));
    QVERIFY(!popover->scrolls());
    shoot("-answer.png");
}

CORKLE_DESKTOP_TEST_MAIN_SIZED(TestAIPanelShortScreen, QApplication, corkle::test::TestDesktop::All, true, testScreen())
#include "tst_aipanelshortscreen.moc"
