// The tour over a real board window on a private X11 desktop with a window manager, driven by
// the pointer as a user drives it: the welcome card over the dimmed window, a click in the hole
// that reaches nothing, Next, and the reminder step spotlighting Remind of a selected note.
// With CORKLE_SCREENSHOT=path the window is saved as path-first.png and path-remind.png.

#include "BoardFixtures.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "board/Toolbar.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "tour/TourOverlay.h"
#include "tour/TourState.h"
#include "ui/ToolButtonStyle.h"
#include "ui/TourTargets.h"
#include "update/Updater.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

using namespace corkle;
using test::note;

class TestTourScreen : public QObject
{
    Q_OBJECT
private slots:
    void tourOnADesktop()
    {
        test::TempHome home;
        BoardStore store;
        AppState state(store);
        BoardUI ui;
        CorkleAI ai;
        TourState tour;
        state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Summer trip"),
                        QStringLiteral("example.com"), QStringLiteral("example.com"),
                        QStringLiteral("https://example.com/trip")});
        const BoardItem first = note(QStringLiteral("Book the train\n\u2610 seats"), QStringLiteral("F5C84C"), 20, 20);
        state.updateBoard([&](Board &b) {
            b.items << first << note(QStringLiteral("Pack sunscreen"), QStringLiteral("9BD3F5"), 210, 40);
        });

        auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel->setAttribute(Qt::WA_TranslucentBackground);
        auto *view = new BoardView(state, ui, ai, Updater::shared(), panel);
        auto *overlay = new TourOverlay(tour);
        view->setTourOverlay(overlay);
        panel->setGeometry(60, 60, 620, 520);
        view->setGeometry(panel->rect());
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTRY_VERIFY(!view->animating());
        QVERIFY(!overlay->isVisible());

        test::DesktopUser user;
        // Where a widget's centre is on the screen, from where the X server has the window: Qt
        // can hear of the window manager's move late.
        const auto onScreen = [&](const QWidget *w) {
            const std::optional<QPoint> origin = user.origin(quint32(panel->winId()));
            return origin ? *origin + w->mapTo(panel, w->rect().center()) : w->mapToGlobal(w->rect().center());
        };
        const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
        const QRect area = QRect(onScreen(panel) - panel->rect().center(), panel->size()).adjusted(-16, -16, 16, 16);
        const auto save = [&](const char *suffix) {
            if (!path.isEmpty()) {
                // Once it holds still, or as it is when something in it keeps moving.
                const QImage shot = user.still(area, 250, 3000);
                (shot.isNull() ? user.grab(area) : shot).save(path.chopped(4) + QLatin1String(suffix));
            }
        };

        // The welcome card, centred over the dimmed window.
        tour.start(TourState::full());
        QTRY_VERIFY(overlay->isVisible() && !overlay->moving());
        QCOMPARE(overlay->card()->counterText(), QStringLiteral("1 OF 13"));
        QCOMPARE(overlay->placement().side, TourPlacement::Side::Centred);
        save("-first.png");

        // Next by the pointer; then a click on the sticky-note tool in its spotlight changes
        // nothing.
        QVERIFY(user.clickAndWait(onScreen(overlay->card()->nextButton())));
        QTRY_COMPARE(tour.index(), 1);
        QWidget *noteTool = view->toolbar()->toolButton(Tool::Note);
        QTRY_VERIFY(overlay->hole() && overlay->hole()->contains(QPointF(noteTool->mapTo(view, noteTool->rect().center()))));
        QVERIFY(user.clickAndWait(onScreen(noteTool)));
        // Whatever of the double click the window gets, it gets before the checks. On a starved
        // desktop a click can go astray: that one then tests nothing, and fails nothing either.
        if (!user.clickAndWait(QPoint(area.center().x(), area.bottom() - 60), 2))
            qWarning("the double click on the dimmed board did not arrive whole");
        QCOMPARE(ui.tool(), Tool::Select);
        QCOMPARE(state.board().items.size(), 2);
        QCOMPARE(tour.index(), 1);

        // The reminder step with a note selected: the Remind button of the style bar.
        for (int i = 1; i < 6; ++i)
            tour.next();
        ui.setSelected(first.id);
        QTRY_VERIFY(TourTargets::shared().target(QStringLiteral("remind"))
                    && TourTargets::shared().target(QStringLiteral("remind"))->isVisible());
        QWidget *remind = TourTargets::shared().target(QStringLiteral("remind"));
        const QRectF spot = QRectF(remind->mapTo(view, QPointF(0, 0)), QSizeF(remind->size())).adjusted(-5, -4, 5, 4);
        QTRY_COMPARE(overlay->target(), std::optional<QRectF>(spot));
        QTRY_VERIFY(!overlay->moving());
        QCOMPARE(overlay->card()->titleText(), QStringLiteral("Reminders"));
        QCOMPARE(overlay->placement().side, TourPlacement::Side::Below);
        save("-remind.png");

        // Skip by the pointer ends it; the window takes clicks again.
        QVERIFY(user.clickAndWait(onScreen(overlay->card()->skipButton())));
        QTRY_VERIFY(!tour.running());
        QTRY_VERIFY(!overlay->isVisible());
        QVERIFY(user.clickAndWait(onScreen(noteTool)));
        QTRY_COMPARE(ui.tool(), Tool::Note);
        delete panel;
    }
};

CORKLE_DESKTOP_TEST_MAIN(TestTourScreen, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_tour_screen.moc"
