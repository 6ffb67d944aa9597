// The assistant's toolbar button: opening and closing the panel through CorkleAI::panelOpen,
// the notice cleared by a click, the input's focus, and the busy spinner's timer.

#include "AIPanelFixture.h"

#include "aipanel/AIInputBar.h"
#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "ui/Popover.h"

#include <QTest>

using namespace corkle;

class TestAIMenuButton : public QObject
{
    Q_OBJECT
private slots:
    void opensAndClosesThePanel();
    void spinnerOnlyWhileBusyAndShown();
};

void TestAIMenuButton::opensAndClosesThePanel()
{
    test::AIPanelFixture f;
    f.ai.setCloudOn(true);
    QWidget window;
    window.resize(500, 400);
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    button->move(200, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(button->toolTip(), QStringLiteral("Corkle AI: organize this board, read the page, ask your notes"));

    f.ai.setMessage(QStringLiteral("Add at least two notes first."));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f.ai.panelOpen());
    QVERIFY(!f.ai.message());
    QTRY_VERIFY(button->popover()->isVisible());
    QVERIFY(button->look().on);
    QTRY_VERIFY(button->panel()->inputBar()->field()->hasFocus());

    // The runner or the close button clears the flag: the popover goes.
    f.ai.setPanelOpen(false);
    QTRY_VERIFY(!button->popover()->isVisible());
    QVERIFY(!button->look().on);
    f.ai.setPanelOpen(true);
    QTRY_VERIFY(button->popover()->isVisible());
    QTest::mouseClick(button->panel()->closeButton(), Qt::LeftButton);
    QVERIFY(!f.ai.panelOpen());
    QTRY_VERIFY(!button->popover()->isVisible());

    // Opening keeps the chat and the question.
    f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("Hi")));
    f.ai.setQuestion(QStringLiteral("draft"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->popover()->isVisible());
    QCOMPARE(f.ai.chat().size(), 1);
    QCOMPARE(f.ai.question(), QStringLiteral("draft"));
}

void TestAIMenuButton::spinnerOnlyWhileBusyAndShown()
{
    test::AIPanelFixture f;
    QWidget window;
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    window.show();
    QVERIFY(!button->spinning());
    auto finish = f.hold(CorkleAI::Action::Command);
    QVERIFY(button->spinning());
    button->hide();
    QVERIFY(!button->spinning());
    button->show();
    QVERIFY(button->spinning());
    // Still opens while busy.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f.ai.panelOpen());
    finish(CorkleAI::Outcome::failure(QStringLiteral("x")));
    QTRY_VERIFY(!f.ai.busy());
    QVERIFY(!button->spinning());
}

QTEST_MAIN(TestAIMenuButton)
#include "tst_aimenubutton.moc"
