// The board window frame in a real window on a private X11 desktop with a window manager:
// header, tab strip of two boards, the toolbar row, a banner and notes; then the compact bar.
// The delete question stacks above the always-on-top board window, and a context switch while
// it waits makes "Delete" delete nothing.
// With CORKLE_SCREENSHOT=path the window is saved there as PNG (path-compact.png for the bar).

#include "BoardFixtures.h"
#include "assistant/CorkleAI.h"
#include "board/BoardHeader.h"
#include "board/BoardView.h"
#include "board/TabStrip.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "update/Updater.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace corkle;
using test::note;

namespace {

void save(const QString &path, const QImage &image)
{
    if (!path.isEmpty())
        image.save(path);
}

} // namespace

class TestFrameScreen : public QObject
{
    Q_OBJECT
private slots:
    void frameOnADesktop()
    {
        test::TempHome home;
        BoardStore store;
        AppState state(store);
        BoardUI ui;
        CorkleAI ai;
        state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Summer trip <b>R&D</b>"),
                        QStringLiteral("example.com"), QStringLiteral("example.com"),
                        QStringLiteral("https://example.com/trip")});
        state.updateBoard([](Board &b) {
            b.items << note(QStringLiteral("Book the train\n\u2610 seats"), QStringLiteral("F5C84C"), 20, 20)
                    << note(QStringLiteral("Pack sunscreen"), QStringLiteral("9BD3F5"), 210, 40);
        });
        state.addTab();
        state.selectTab(0);
        state.setVisitReminder(QStringLiteral("Check the tent before Friday"));

        auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel->setAttribute(Qt::WA_TranslucentBackground);
        auto *view = new BoardView(state, ui, ai, Updater::shared(), panel);
        panel->setGeometry(60, 60, 620, 460);
        view->setGeometry(panel->rect());
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(view->tabStrip()->isVisible());
        QCOMPARE(view->tabStrip()->tabs().size(), 2);
        QTRY_VERIFY(!view->animating());
        const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
        test::DesktopUser user;
        const QRect area = panel->frameGeometry().adjusted(-16, -16, 16, 16);
        if (!path.isEmpty())
            save(path, user.still(area));

        ui.setCompact(true);
        QTRY_VERIFY(view->compactBar()->isVisible());
        QCOMPARE(view->compactBar()->height(), BoardView::kCompactHeight);
        QTRY_VERIFY(!view->animating());
        if (!path.isEmpty())
            save(path.chopped(4) + QStringLiteral("-compact.png"), user.still(area));
        ui.setCompact(false);

        // Mid-grow, from the snapshot: scaled about the right edge, faded and blurred.
        if (!path.isEmpty()) {
            view->compositing = [] { return true; };
            ui.growY = 0.2;
            ui.setShown(false);
            ui.setShown(true, BoardUI::Motion::spring(3, 1));
            QTRY_VERIFY(view->reveal() >= 0.3);
            save(path.chopped(4) + QStringLiteral("-grow.png"), user.grab(area));
            QTRY_VERIFY_WITH_TIMEOUT(!view->animating(), 10000);
            view->compositing = [] { return false; };
        }

        // The delete question: above the board window; a context switch meanwhile cancels it.
        view->confirmDeleteBoard(1);
        auto *box = qobject_cast<QMessageBox *>(view->openQuestion());
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QTRY_VERIFY(QApplication::activeWindow() == box);
        if (!path.isEmpty())
            save(path.chopped(4) + QStringLiteral("-question.png"), user.still());
        state.switchTo({QStringLiteral("app:editor"), QStringLiteral("Editor"), {}, {}, {}});
        state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Summer trip"),
                        QStringLiteral("example.com"), QStringLiteral("example.com"),
                        QStringLiteral("https://example.com/trip")});
        box->buttons().value(0)->click();
        QCOMPARE(state.tabCount(), 2);
        delete panel;
    }
};

CORKLE_DESKTOP_TEST_MAIN(TestFrameScreen, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_frame_screen.moc"
