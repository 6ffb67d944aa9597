// The working and result cards over the board: what takes clicks, what the cards read, how
// long their timers run, and a long result that wraps.

#include "AIPanelFixture.h"

#include "aipanel/AIPanelEnv.h"
#include "aipanel/AIWorkingOverlay.h"

#include <QMouseEvent>
#include <QTest>
#include <QWindow>

using namespace corkle;
using test::AIPanelFixture;

namespace {

// Stands for the board under the overlay: counts the clicks that reach it.
class ClickCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;
    int wheels = 0;

protected:
    // A double click that got through would count here too, as QWidget's default double-click
    // handler calls mousePressEvent.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void wheelEvent(QWheelEvent *) override { ++wheels; }
};

// A window with two children of the same rectangle. The overlay is created after the board, so it
// stacks above it, and the window deletes both. The fixture that owns the CorkleAI has to be
// declared before the Stage, so that it outlives the overlay.
struct Stage
{
    QWidget window;
    ClickCounter *board;
    AIWorkingOverlay *overlay;

    explicit Stage(CorkleAI &ai)
    {
        window.resize(600, 420);
        board = new ClickCounter(&window);
        board->setGeometry(window.rect());
        board->setAutoFillBackground(true);
        QPalette pal = board->palette();
        pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xE0));
        board->setPalette(pal);
        overlay = new AIWorkingOverlay(ai, &window);
        overlay->setGeometry(window.rect());
        window.show();
    }

    // Sent to the QWindow, not to a widget, so that Qt itself picks the child under the point. A
    // click sent straight to the overlay or the board would skip the very choice these tests
    // check.
    void click(QPoint at)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    }
};

} // namespace

// Each slot builds its own fixture and Stage, so click counts and the assistant's state start
// fresh.
class TestAIWorkingOverlay : public QObject
{
    Q_OBJECT
private slots:
    void workingCardTakesClicks();
    void resultCardLetsClicksThrough();
    void longFailureWraps();
};

void TestAIWorkingOverlay::workingCardTakesClicks()
{
    AIPanelFixture f;
    Stage stage(f.ai);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
    QVERIFY(stage.overlay->isHidden());

    // The action stays under way until `finish` is called with an outcome, so the checks in
    // between can't race its end.
    auto finish = f.hold(CorkleAI::Action::PageTodos);
    QCOMPARE(aiWorkingText(*f.ai.workingAction()), QStringLiteral("Making your to-do list"));
    QVERIFY(stage.overlay->isVisible());
    QVERIFY(stage.overlay->blocking());
    QVERIFY(stage.overlay->frameTimerRunning());
    // Jumps to the end of the fade: the grab below would otherwise catch the dimming halfway.
    stage.overlay->finishTransitions();
    QCOMPARE(stage.overlay->workingShown(), 1.0);

    stage.click(QPoint(40, 40));
    QTest::mouseDClick(stage.window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 300));
    QCOMPARE(stage.board->presses, 0);

    // The board is dimmed around the dark card.
    const QImage shot = stage.window.grab().toImage();
    const QColor corner = shot.pixelColor(10, 10);
    // The board's fill 0xF0F0E0 has the lightness (0xF0 + 0xE0) / 2 = 0xE8, or 232, so the corner
    // has to read below 174: darker by more than a quarter.
    QVERIFY(corner.lightness() < 0xE8 * 0.75);
    const QRect card = stage.overlay->workingCardRect();
    QVERIFY(card.width() >= 210 && card.height() > 150);
    QVERIFY(shot.pixelColor(card.left() + 12, card.bottom() - 12).lightness() < 60);

    finish(CorkleAI::Outcome::failure(QStringLiteral("The AI couldn't answer this time. Try again.")));
    QTRY_VERIFY(!stage.overlay->blocking());
    stage.click(QPoint(40, 40));
    QCOMPARE(stage.board->presses, 1);
}

void TestAIWorkingOverlay::resultCardLetsClicksThrough()
{
    AIPanelFixture f;
    CorkleAI::Pauses pauses = f.ai.pauses();
    // Has to outlast the card's entrance: the flash is checked to be still there once the frame
    // timer has stopped.
    pauses.okCard = 1500;
    f.ai.setPauses(pauses);
    Stage stage(f.ai);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));

    auto finish = f.hold(CorkleAI::Action::Summarize);
    finish(CorkleAI::Outcome::success(QStringLiteral("Summary added"), [] {}));
    QTRY_VERIFY(f.ai.flash().has_value());
    QVERIFY(!stage.overlay->blocking());
    QVERIFY(stage.overlay->isVisible());
    QVERIFY(stage.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRect card = stage.overlay->flashCardRect();
    QVERIFY(!card.isEmpty());
    // Even the middle of the card passes the click on, not just the empty space around it.
    stage.click(card.center());
    QCOMPARE(stage.board->presses, 1);

    // The frame timer runs for the entrance only; after the card has gone nothing runs.
    QVERIFY(stage.overlay->frameTimerRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!stage.overlay->frameTimerRunning(), 1500);
    QVERIFY(f.ai.flash().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(!f.ai.flash().has_value(), 3000);
    QTRY_VERIFY(stage.overlay->isHidden());
    QVERIFY(!stage.overlay->springRunning());
    QVERIFY(!stage.overlay->frameTimerRunning());
}

void TestAIWorkingOverlay::longFailureWraps()
{
    AIPanelFixture f;
    Stage stage(f.ai);
    auto finish = f.hold(CorkleAI::Action::Organize);
    // 23 characters six times over, 138 in all: too long for one line within the width allowed
    // below.
    finish(CorkleAI::Outcome::failure(QString(QStringLiteral("Couldn't reach the AI. ")).repeated(6)));
    QTRY_VERIFY(f.ai.flash().has_value());
    const QRect card = stage.overlay->flashCardRect();
    // The width may come to 327 at most. The height has to exceed three lines of the default font
    // plus 14, so a text cut to one line fails.
    QVERIFY(card.width() <= 20 + 34 + 12 + 240 + 20 + 1);
    QVERIFY(card.height() > 14 + 3 * QFontMetrics(QFont()).height());
}

QTEST_MAIN(TestAIWorkingOverlay)
#include "tst_aiworkingoverlay.moc"
