// The tour overlay over a real board window, offscreen: where the card goes, which control a
// step spotlights, the card's buttons and keys, clicks that must not reach the board, and the
// dim with its hole.

#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "board/Toolbar.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "tour/TourOverlay.h"
#include "tour/TourState.h"
#include "ui/ToolButtonStyle.h"
#include "ui/TourTargets.h"
#include "update/Updater.h"

#include <QPainter>
#include <QShortcut>
#include <QTest>

#include <memory>
#include <optional>

using namespace corkle;

namespace {

BoardItem note()
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = BoardItem::Kind::Note;
    i.x = 40;
    i.y = 40;
    i.w = 160;
    i.h = 100;
    i.text = QStringLiteral("Call the vet");
    i.color = QStringLiteral("F5C84C");
    return i;
}

TourState::Step step(QStringList targets)
{
    return {QUuid::createUuid(), QStringLiteral("globe"), QStringLiteral("A step"), QStringLiteral("Some text"),
            std::move(targets)};
}

// A shown board window with its tour overlay, on a tour of its own.
struct Tour
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    TourState tour;
    std::unique_ptr<BoardView> view;
    TourOverlay *overlay = nullptr;

    Tour()
    {
        view = std::make_unique<BoardView>(state, ui, ai, Updater::shared());
        overlay = new TourOverlay(tour);
        view->setTourOverlay(overlay);
        view->resize(620, 460);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // The spotlight a widget gets: its rectangle in the view, grown by 5 across and 4 down.
    QRectF spot(const QWidget *w) const
    {
        return QRectF(w->mapTo(view.get(), QPointF(0, 0)), QSizeF(w->size())).adjusted(-5, -4, 5, 4);
    }
    QWidget *noteTool() const { return view->toolbar()->toolButton(Tool::Note); }
    void startAt(int index)
    {
        tour.start(TourState::full());
        for (int i = 0; i < index; ++i)
            tour.next();
        overlay->resolveNow();
        overlay->finishTransitions();
    }
};

} // namespace

class TestTourOverlay : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void stepSevenFallsBack();
    void laterMarkWins();
    void hiddenTarget();
    void cardButtonsAndKeys();
    void lastStep();
    void clicksStayOnTheOverlay();
    void dimWithHoleAndRings();
    void quietWithoutTour();
};

void TestTourOverlay::placement_data()
{
    QTest::addColumn<QRectF>("target"); // null: no target
    QTest::addColumn<QSizeF>("overlay");
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("arrowX");
    QTest::addColumn<double>("tipY"); // the arrow's point; for a centred card its top

    using S = TourPlacement::Side;
    QTest::newRow("centre 20 from the left edge") << QRectF(10, 100, 20, 30) << QSizeF(620, 460) << int(S::Below)
                                                 << 12.0 << 22.0 << 136.0;
    QTest::newRow("centre 20 from the right edge") << QRectF(590, 100, 20, 30) << QSizeF(620, 460) << int(S::Below)
                                                  << 308.0 << 278.0 << 136.0;
    QTest::newRow("centred under the target") << QRectF(260, 20, 100, 30) << QSizeF(620, 460) << int(S::Below)
                                             << 160.0 << 150.0 << 56.0;
    QTest::newRow("near the bottom: above") << QRectF(200, 600, 60, 30) << QSizeF(620, 700) << int(S::Above)
                                           << 80.0 << 150.0 << 594.0;
    QTest::newRow("just room above") << QRectF(200, 253, 60, 30) << QSizeF(620, 400) << int(S::Above) << 80.0
                                    << 150.0 << 247.0;
    QTest::newRow("assumed card higher than the room above") << QRectF(200, 252, 60, 30) << QSizeF(620, 400)
                                                            << int(S::Below) << 80.0 << 150.0 << 159.0;
    QTest::newRow("narrower than 324: pinned at 12") << QRectF(100, 20, 100, 30) << QSizeF(320, 460)
                                                     << int(S::Below) << 12.0 << 138.0 << 56.0;
    QTest::newRow("room neither way: pulled up, never above 6") << QRectF(100, 100, 60, 30) << QSizeF(620, 200)
                                                               << int(S::Below) << 12.0 << 118.0 << 6.0;
    QTest::newRow("no target: centred") << QRectF() << QSizeF(620, 460) << int(S::Centred) << 160.0 << 150.0
                                        << 112.5;
}

void TestTourOverlay::placement()
{
    QFETCH(QRectF, target);
    QFETCH(QSizeF, overlay);
    QFETCH(int, side);
    QFETCH(double, x);
    QFETCH(double, arrowX);
    QFETCH(double, tipY);
    const std::optional<QRectF> rect = target.isNull() ? std::nullopt : std::optional<QRectF>(target);
    const TourPlacement p = placeTourCard(rect, overlay, QSizeF(300, 235));
    QCOMPARE(int(p.side), side);
    QCOMPARE(p.x, x);
    QCOMPARE(p.arrowX, arrowX);
    if (p.side == TourPlacement::Side::Centred)
        QCOMPARE(p.y, tipY);
    else
        QCOMPARE(p.arrowTip(235).y(), tipY);
    if (p.side == TourPlacement::Side::Below)
        QCOMPARE(p.y, tipY + 9);
    // A card taller than assumed above a target still ends with its arrow at the same point.
    if (p.side == TourPlacement::Side::Above)
        QCOMPARE(placeTourCard(rect, overlay, QSizeF(300, 235), 260).arrowTip(260).y(), tipY);
}

void TestTourOverlay::stepSevenFallsBack()
{
    Tour t;
    const BoardItem item = note();
    t.state.updateBoard([&](Board &b) { b.items << item; });
    t.startAt(6);
    QCOMPARE(t.tour.current()->title, QStringLiteral("Reminders"));
    // Nothing selected: no Remind button, the style row.
    QCOMPARE(t.overlay->target(), std::optional<QRectF>(t.spot(t.view->styleRow())));
    QCOMPARE(t.overlay->placement().side, TourPlacement::Side::Below);

    // A note selected: the Remind button appears a turn later and gets the spotlight.
    t.ui.setSelected(item.id);
    QTRY_VERIFY(TourTargets::shared().target(QStringLiteral("remind"))
                && TourTargets::shared().target(QStringLiteral("remind"))->isVisible());
    QWidget *remind = TourTargets::shared().target(QStringLiteral("remind"));
    QTRY_COMPARE(t.overlay->target(), std::optional<QRectF>(t.spot(remind)));
    const TourPlacement p = t.overlay->placement();
    QCOMPARE(p.x + p.arrowX, std::clamp(t.spot(remind).center().x(), p.x + 22, p.x + 278));

    // No style row: the sticky-note tool.
    t.view->styleRow()->hide();
    QTRY_COMPARE(t.overlay->target(), std::optional<QRectF>(t.spot(t.noteTool())));

    // A resized window finds its targets again.
    t.view->resize(700, 500);
    QTRY_COMPARE(t.overlay->target(), std::optional<QRectF>(t.spot(t.noteTool())));
    QCOMPARE(t.overlay->geometry(), t.view->rect());
}

void TestTourOverlay::laterMarkWins()
{
    Tour t;
    auto *first = new QWidget(t.view.get());
    first->setGeometry(40, 200, 60, 30);
    auto *row = new QWidget(t.view.get());
    row->setGeometry(0, 0, 600, 400);
    auto *second = new QWidget(row);
    second->setGeometry(300, 250, 80, 40);
    first->show();
    row->show();
    TourTargets::shared().mark(QStringLiteral("test-target"), first);
    TourTargets::shared().mark(QStringLiteral("test-target"), second);
    t.tour.start({step({QStringLiteral("test-target")})});
    t.overlay->finishTransitions();
    QCOMPARE(t.overlay->target(), std::optional<QRectF>(QRectF(295, 246, 90, 48)));
    // Moving the marked widget, or the row it sits in, moves the spotlight.
    second->move(320, 260);
    QTRY_COMPARE(t.overlay->target(), std::optional<QRectF>(QRectF(315, 256, 90, 48)));
    row->move(-20, 10);
    QTRY_COMPARE(t.overlay->target(), std::optional<QRectF>(QRectF(295, 266, 90, 48)));
}

void TestTourOverlay::hiddenTarget()
{
    Tour t;
    auto *tiny = new QWidget(t.view.get());
    tiny->setGeometry(40, 200, 4, 30);
    tiny->show();
    auto *below = new QWidget(t.view.get());
    below->setGeometry(40, 470, 60, 30);
    below->show();
    TourTargets::shared().mark(QStringLiteral("test-tiny"), tiny);
    TourTargets::shared().mark(QStringLiteral("test-below"), below);
    t.noteTool()->hide();
    t.tour.start({step({QStringLiteral("note"), QStringLiteral("test-tiny"), QStringLiteral("test-below"),
                        QStringLiteral("test-unmarked")})});
    t.overlay->finishTransitions();
    QCOMPARE(t.overlay->target(), std::nullopt);
    QCOMPARE(t.overlay->hole(), std::nullopt);
    QCOMPARE(t.overlay->placement().side, TourPlacement::Side::Centred);
    QVERIFY(!t.overlay->ringTimerRunning());
    // Centred in the window.
    const QRectF card = t.overlay->card()->cardRect().translated(t.overlay->card()->pos());
    QVERIFY(std::abs(card.center().x() - 310) <= 1);
    QVERIFY(std::abs(card.center().y() - 230) <= 1);
    // The whole window dimmed: where the note tool is, too.
    QImage image(t.overlay->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    t.overlay->render(&image, {}, {}, QWidget::RenderFlags());
    const QPoint tool = t.noteTool()->mapTo(t.view.get(), t.noteTool()->rect().center());
    QCOMPARE(qAlpha(image.pixel(tool)), 128);
    QCOMPARE(qAlpha(image.pixel(5, 5)), 128);

    // Shown again: the spotlight and its rings come back.
    t.noteTool()->show();
    QTRY_COMPARE(t.overlay->target(), std::optional<QRectF>(t.spot(t.noteTool())));
    QVERIFY(t.overlay->ringTimerRunning());
}

void TestTourOverlay::cardButtonsAndKeys()
{
    Tour t;
    t.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.view.get()));
    t.startAt(0);
    TourCard *card = t.overlay->card();
    QCOMPARE(card->titleText(), QStringLiteral("Welcome to Corkle"));
    QCOMPARE(card->counterText(), QStringLiteral("1 OF 13"));
    QCOMPARE(card->iconName(), QStringLiteral("hand.wave.fill"));
    QVERIFY(!card->backButton()->isEnabled());
    QCOMPARE(card->backOpacity(), 0.35);
    QVERIFY(card->skipButton()->isVisible());
    QCOMPARE(card->nextButton()->text(), QStringLiteral("Next"));
    card->backButton()->click();
    QCOMPARE(t.tour.index(), 0);

    // Return goes on; the hole springs to the new target while the new card fades in.
    QTest::keyClick(t.view.get(), Qt::Key_Return);
    QCOMPARE(t.tour.index(), 1);
    QCOMPARE(card->counterText(), QStringLiteral("2 OF 13"));
    card->nextButton()->click();
    QCOMPARE(card->counterText(), QStringLiteral("3 OF 13"));
    QCOMPARE(card->titleText(), QStringLiteral("Text"));
    QVERIFY(card->backButton()->isEnabled());
    QCOMPARE(card->backOpacity(), 1.0);
    QVERIFY(t.overlay->moving());
    QVERIFY(t.overlay->cardOpacity() < 0.5);
    QTRY_VERIFY(!t.overlay->moving());
    QCOMPARE(t.overlay->hole(), t.overlay->target());
    QCOMPARE(t.overlay->target(), std::optional<QRectF>(t.spot(t.view->toolbar()->toolButton(Tool::Text))));
    QCOMPARE(t.overlay->cardOpacity(), 1.0);

    card->backButton()->click();
    QCOMPARE(t.tour.index(), 1);

    // Escape skips.
    QTest::keyClick(t.view.get(), Qt::Key_Escape);
    QVERIFY(!t.tour.running());
    QVERIFY(t.overlay->isVisible()); // fading out
    QVERIFY(t.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY(!t.overlay->isVisible());
    QVERIFY(!t.overlay->ringTimerRunning());
    // No card, no keys: Return reaches nothing of the tour.
    QTest::keyClick(t.view.get(), Qt::Key_Return);
    QVERIFY(!t.tour.running());
}

void TestTourOverlay::lastStep()
{
    Tour t;
    t.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.view.get()));
    t.startAt(12);
    TourCard *card = t.overlay->card();
    QCOMPARE(card->counterText(), QStringLiteral("13 OF 13"));
    QVERIFY(card->skipButton()->isHidden());
    QVERIFY(!t.overlay->skipShortcut()->isEnabled());
    QCOMPARE(card->nextButton()->text(), QStringLiteral("Start using Corkle"));
    QTest::keyClick(t.view.get(), Qt::Key_Escape);
    QVERIFY(t.tour.running());
    QCOMPARE(t.tour.index(), 12);
    QTest::mouseClick(t.view->windowHandle(), Qt::LeftButton, {},
                      card->nextButton()->mapTo(t.view.get(), card->nextButton()->rect().center()));
    QVERIFY(!t.tour.running());
    QTRY_VERIFY(!t.overlay->isVisible());
}

void TestTourOverlay::clicksStayOnTheOverlay()
{
    Tour t;
    const QPoint tool = t.noteTool()->mapTo(t.view.get(), t.noteTool()->rect().center());
    QWindow *window = t.view->windowHandle();
    // Without a tour the click picks the tool (so the click does reach it).
    QTest::mouseClick(window, Qt::LeftButton, {}, tool);
    QCOMPARE(t.ui.tool(), Tool::Note);
    t.ui.setTool(Tool::Select);

    t.startAt(1);
    QVERIFY(t.overlay->hole()->contains(tool));
    QTest::mouseClick(window, Qt::LeftButton, {}, tool);
    QTest::mouseDClick(window, Qt::LeftButton, {}, tool);
    QCOMPARE(t.ui.tool(), Tool::Select);
    // A double click on the board adds no note either.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(300, 380));
    QCOMPARE(t.state.board().items.size(), 0);
    QVERIFY(t.tour.running());
    QCOMPARE(t.tour.index(), 1);

    // Once it has ended, clicks reach the board again, also while the overlay fades.
    t.tour.end();
    QTest::mouseClick(window, Qt::LeftButton, {}, tool);
    QCOMPARE(t.ui.tool(), Tool::Note);
}

void TestTourOverlay::dimWithHoleAndRings()
{
    Tour t;
    t.startAt(1);
    const QRectF hole = *t.overlay->hole();
    QVERIFY(t.overlay->ringTimerRunning());
    QImage image(t.overlay->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    t.overlay->render(&p, {}, {}, QWidget::RenderFlags());
    p.end();
    // Clear inside the hole, black at one half outside it and around the card.
    QCOMPARE(qAlpha(image.pixel(hole.center().toPoint())), 0);
    QCOMPARE(qAlpha(image.pixel(QPoint(5, int(t.overlay->height()) - 5))), 128);
    // The steady ring on the hole's left edge, in the accent.
    const QRgb ring = image.pixel(QPoint(int(hole.left()), int(hole.center().y())));
    QVERIFY(qAlpha(ring) > 200);
    QVERIFY(qRed(ring) > 200 && qGreen(ring) > 150 && qBlue(ring) < 120);
    // The pulsing ring: strongest as it starts, gone as it ends its period.
    QImage start(image.size(), QImage::Format_ARGB32_Premultiplied);
    start.fill(Qt::transparent);
    QPainter q(&start);
    t.overlay->paintRing(q, hole, 0);
    q.end();
    const QPoint startEdge(int(hole.center().x()), int(std::round(hole.top() - 2)));
    QVERIFY(qAlpha(start.pixel(startEdge)) > 100);
    QImage late(image.size(), QImage::Format_ARGB32_Premultiplied);
    late.fill(Qt::transparent);
    QPainter r(&late);
    t.overlay->paintRing(r, hole, 1.299);
    r.end();
    QVERIFY(qAlpha(late.pixel(QPoint(int(hole.center().x()), int(std::round(hole.top() - 9))))) < 5);
    QVERIFY(t.overlay->ringBounds(hole).contains(QRectF(hole).adjusted(-10, -10, 10, 10).toAlignedRect()));
}

void TestTourOverlay::quietWithoutTour()
{
    Tour t;
    // Shown by its host with the window, yet hidden while no tour runs.
    QVERIFY(!t.overlay->isVisible());
    QVERIFY(!t.overlay->ringTimerRunning());
    QVERIFY(!t.overlay->moving());
    t.view->tourOverlay()->show();
    QVERIFY(!t.overlay->isVisible());

    // A step without a target runs no timer either.
    t.startAt(0);
    QVERIFY(t.overlay->isVisible());
    QVERIFY(!t.overlay->ringTimerRunning());
    QVERIFY(!t.overlay->moving());
    // Hidden by its host (the window shrinking): no frames until it is back.
    t.tour.next();
    t.overlay->finishTransitions();
    QVERIFY(t.overlay->ringTimerRunning());
    t.overlay->hide();
    QVERIFY(!t.overlay->isVisible());
    QVERIFY(!t.overlay->ringTimerRunning());
    t.overlay->show();
    QVERIFY(t.overlay->isVisible());
    QVERIFY(t.overlay->ringTimerRunning());
}

QTEST_MAIN(TestTourOverlay)
#include "tst_touroverlay.moc"
