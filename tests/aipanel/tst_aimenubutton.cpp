// The assistant's toolbar button: opening and closing the panel through CorkleAI::panelOpen,
// the notice cleared by a click, the input's focus, and the busy spinner's timer; the chat laid
// out whole for the width it is shown at after lines came while the panel was closed, and the
// input's placeholder that follows the scope at once.

#include "AIPanelFixture.h"

#include "aipanel/AIInputBar.h"
#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "aipanel/ChatLog.h"
#include "harness/Legibility.h"
#include "ui/Popover.h"

#include <QLabel>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

using namespace corkle;

class TestAIMenuButton : public QObject
{
    Q_OBJECT
private slots:
    void opensAndClosesThePanel();
    void spinnerOnlyWhileBusyAndShown();
    void chatWholeAfterLinesWhileClosed();
    void placeholderFollowsScope();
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

void TestAIMenuButton::chatWholeAfterLinesWhileClosed()
{
    test::AIPanelFixture f;
    f.ai.setCloudOn(true);
    QWidget window;
    window.resize(500, 400);
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ChatLog *log = button->panel()->chatLog();
    // As with a chip pressed four times: each request closes the panel, its failure arrives
    // while the panel is closed, and the user opens it again.
    for (int i = 0; i < 4; ++i) {
        f.ai.setPanelOpen(true);
        QTRY_VERIFY(button->popover()->isVisible());
        f.ai.setPanelOpen(false);
        QTRY_VERIFY(!button->popover()->isVisible());
        f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("Summarize this page")));
        f.ai.appendChat(CorkleAI::ChatLine::make(
            false, QStringLiteral("Couldn't reach the AI. Check your internet connection and try again."), true));
    }
    f.ai.setPanelOpen(true);
    QTRY_VERIFY(button->popover()->isVisible());
    QTRY_COMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    QCOMPARE(log->rows().size(), size_t(8));
    QStringList problems;
    for (const ChatBubble *row : log->rows()) {
        const QRect bubble = row->bubbleRect().toAlignedRect();
        const QLabel *text = row->textLabel();
        // The bubble, its badge and its text inside the row; the text as tall as it needs.
        if (!row->rect().contains(bubble) || !bubble.contains(text->geometry())
            || text->height() < text->heightForWidth(text->width()) || row->height() < row->heightForWidth(row->width()))
            problems << QStringLiteral("%1: row %2×%3, bubble %4×%5 at %6, text %7 of %8 high")
                            .arg(text->text()).arg(row->width()).arg(row->height()).arg(bubble.width())
                            .arg(bubble.height()).arg(bubble.top()).arg(text->height())
                            .arg(text->heightForWidth(text->width()));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The last row ends where the log's content ends, with no room below it but the margin.
    const ChatBubble *last = log->rows().back();
    QVERIFY(last->geometry().bottom() < log->widget()->height());
    const QRect shown(QPoint(0, log->verticalScrollBar()->value()), log->viewport()->size());
    QVERIFY(shown.contains(last->geometry()));
}

void TestAIMenuButton::placeholderFollowsScope()
{
    test::AIPanelFixture f;
    f.ai.setCloudOn(true);
    QWidget window;
    auto *bar = new AIInputBar(f.env, &window);
    window.resize(400, 80);
    bar->setGeometry(0, 10, 400, bar->sizeHint().height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPlainTextEdit *field = bar->field();
    QCOMPARE(field->placeholderText(), QStringLiteral("Ask or tell Corkle…"));
    // The field paints the placeholder again on the switch, without anything else asking it
    // to (the caret's blink repaints only the caret).
    struct Paints : QObject
    {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } paints;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QCoreApplication::processEvents(); // what showing and focusing asked for
    field->viewport()->installEventFilter(&paints);
    f.ai.setChatAll(true);
    QCOMPARE(field->placeholderText(), QStringLiteral("Ask your notes…"));
    const QRect placeholder(0, 0, field->fontMetrics().horizontalAdvance(field->placeholderText()), field->fontMetrics().height());
    QTRY_VERIFY_WITH_TIMEOUT(QRegion(placeholder).subtracted(paints.painted).isEmpty(), 1200);
    field->viewport()->removeEventFilter(&paints);
}

QTEST_MAIN(TestAIMenuButton)
#include "tst_aimenubutton.moc"
