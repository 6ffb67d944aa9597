// The assistant panel in a real window on a private X11 desktop with a window manager: the
// consent card, then a chat with a question, an answer with board links and a failure; the
// popover above a board low on the screen holds still while the scope switches.
// The popover cut to the room under its button shows its empty chat whole without a scroll bar.
// With CORKLE_SCREENSHOT=path the panel is saved as path-consent.png, path-chat.png,
// path-popover.png, path-scope-board.png, path-scope-all.png and path-cut-<height>.png.

#include "AIPanelFixture.h"

#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "aipanel/ChatLog.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "ui/Popover.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

using namespace corkle;

class TestAIPanelScreen : public QObject
{
    Q_OBJECT
private slots:
    void consentThenChat();
    void buttonTogglesPopover();
    void scopeSwitchKeepsThePanelStill();
    void emptyChatInACutPopover_data();
    void emptyChatInACutPopover();

private:
    // The panel's part of the screen once it holds still.
    static void save(const QWidget &panel, const char *suffix)
    {
        const QByteArray path = qgetenv("CORKLE_SCREENSHOT");
        if (path.isEmpty())
            return;
        test::DesktopUser user;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        user.still(QRect(panel.pos(), panel.size()).adjusted(-10, -10, 10, 10) & screen)
            .save(QString::fromLocal8Bit(path) + QLatin1String(suffix));
    }
    // What the event loop has queued so far has run.
    static void drain()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

void TestAIPanelScreen::consentThenChat()
{
    test::AIPanelFixture f;
    AIPanel panel(f.env);
    panel.move(60, 60);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.consentCard()->isVisible());
    save(panel, "-consent.png");

    QTest::mouseClick(panel.consentCard()->turnOnButton(), Qt::LeftButton);
    QTRY_COMPARE(panel.size(), QSize(360, 520));
    f.ai.setChatAll(true);
    f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("When is the dentist?")));
    f.ai.appendChat(CorkleAI::ChatLine::make(
        false, QStringLiteral("Your dentist appointment is on Tuesday at 9:30. <b>Bring</b> the insurance card."),
        false, {{QStringLiteral("web:clinic"), QStringLiteral("Clinic")}, {QStringLiteral("today:1"), QString()}}));
    f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("And the car?")));
    f.ai.appendChat(CorkleAI::ChatLine::make(false, QStringLiteral("Couldn't reach the AI. Check your internet connection."), true));
    f.ai.setMessage(QStringLiteral("Couldn't reach the AI. Check your internet connection."));
    f.ai.setQuestion(QStringLiteral("What else is due this week?"));
    QCOMPARE(panel.chatLog()->rows().size(), size_t(4));
    QVERIFY(panel.chatLog()->notice()->isHidden());
    save(panel, "-chat.png");
}

void TestAIPanelScreen::buttonTogglesPopover()
{
    test::AIPanelFixture f;
    QWidget window;
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(100, 40, 520, 160);
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    button->move(380, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->popover()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(button->popover()));
    save(*button->popover(), "-popover.png");

    // A click on the button while the panel is open closes it once, and clears the notice.
    f.ai.setMessage(QStringLiteral("Write a note first."));
    const QPoint at = button->mapToGlobal(button->rect().center());
    QWindow *popup = button->popover()->windowHandle();
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
    QTRY_VERIFY(!button->popover()->isVisible());
    drain();
    QVERIFY(!button->popover()->isVisible());
    QVERIFY(!f.ai.panelOpen());
    QVERIFY(!f.ai.message());

    // Opened again, a click elsewhere on the window closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->popover()->isVisible());
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(window.mapToGlobal(QPoint(20, 20))));
    QTRY_VERIFY(!f.ai.panelOpen());
}

void TestAIPanelScreen::scopeSwitchKeepsThePanelStill()
{
    test::AIPanelFixture f;
    setCloudConsent(f.ai, true);
    QWidget window;
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(100, 600, 520, 160); // a board low on the screen: the panel opens above it
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    button->move(380, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    Popover *popover = button->popover();
    QTRY_VERIFY(popover->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    QCOMPARE(popover->side(), Popover::Side::Above);
    AIPanel *panel = button->panel();
    QVERIFY(!f.ai.chatAll());
    const QRect opened = popover->geometry();
    const QScrollBar *bar = panel->chatLog()->verticalScrollBar();
    QVERIFY(panel->chatLog()->emptyState()->isVisible());
    QVERIFY(!bar->isVisible()); // the empty chat fits
    save(*popover, "-scope-board.png");

    // Each segment clicked twice on the same spot, as a user does: the panel stays where it
    // is, so the second click lands on the switch too.
    QWindow *popup = popover->windowHandle();
    AIScopeSwitch *scope = panel->scopeSwitch();
    for (const bool all : {true, false, true}) {
        const QPoint at = scope->mapToGlobal(scope->segmentRect(all).center());
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
            drain();
            QVERIFY(f.ai.panelOpen());
            QCOMPARE(f.ai.chatAll(), all);
            QCOMPARE(popover->geometry(), opened);
            QVERIFY(!bar->isVisible());
        }
    }
    QCOMPARE(panel->size(), QSize(AIPanel::kWidth, AIPanel::kHeight)); // there is room for all of it
    save(*popover, "-scope-all.png");
}

void TestAIPanelScreen::emptyChatInACutPopover_data()
{
    // The popover's height: the room under the button, less than the panel's full height.
    QTest::addColumn<int>("height");
    QTest::newRow("438") << 438;
    QTest::newRow("452") << 452;
    QTest::newRow("538") << 538;
}

// The popover cut to the room under its button: the empty chat shows whole, without a scroll bar.
void TestAIPanelScreen::emptyChatInACutPopover()
{
    QFETCH(int, height);
    test::AIPanelFixture f;
    setCloudConsent(f.ai, true);
    QWidget window;
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    button->move(380, 20);
    // The button's bottom edge `height` above the work area's bottom.
    const QPoint at(100, area.bottom() + 1 - height - 20 - button->height());
    window.setGeometry(QRect(at, QSize(520, 160)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::DesktopUser user;
    QTRY_VERIFY(user.placed(window.windowHandle()));
    QTest::mouseClick(button, Qt::LeftButton);
    Popover *popover = button->popover();
    QTRY_VERIFY(popover->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    QCOMPARE(popover->side(), Popover::Side::Below);
    QCOMPARE(popover->size(), QSize(AIPanel::kWidth + 2 * Popover::kPadding, height));
    const ChatLog *log = button->panel()->chatLog();
    QVERIFY(log->emptyState()->isVisible());
    drain();
    const QByteArray suffix = QStringLiteral("-cut-%1.png").arg(height).toLatin1();
    save(*popover, suffix.constData());
    QVERIFY(!log->verticalScrollBar()->isVisible());
    const QLabel *hint = log->emptyHint();
    QVERIFY(log->viewport()->rect().contains(QRect(hint->mapTo(log->viewport(), QPoint(0, 0)), hint->size())));
}

CORKLE_DESKTOP_TEST_MAIN(TestAIPanelScreen, QApplication, corkle::test::TestDesktop::All, true)
#include "tst_aipanel_screen.moc"
