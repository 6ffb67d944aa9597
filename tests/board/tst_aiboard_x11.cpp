// The assistant in the real board window on a private X11 desktop with a window manager,
// clicked through XTest: the toolbar's button opens the panel in its popover (consent card,
// then the working area), a second click on the button closes it for good; while a board
// action's working card shows, a click on a note selects nothing; with the result card alone
// the click selects the note.
// With CORKLE_SCREENSHOT=path the window is saved as path-consent.png and path-working.png.

#include "aipanel/AIPanelFixture.h"

#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "aipanel/AIWorkingOverlay.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "ui/Popover.h"
#include "ui/ToolbarNeighbours.h"
#include "ui/TourTargets.h"
#include "update/Updater.h"

#include <QApplication>
#include <QTest>

using namespace corkle;

namespace {

QPoint middleOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

class TestAIBoardX11 : public QObject
{
    Q_OBJECT
private slots:
    void panelAndCardsInTheBoardWindow();
};

void TestAIBoardX11::panelAndCardsInTheBoardWindow()
{
    test::AIPanelFixture f;
    CorkleAI::Pauses pauses = f.ai.pauses();
    pauses.okCard = 4000;
    f.ai.setPauses(pauses);
    BoardUI ui;
    BoardItem note;
    note.id = QUuid::createUuid();
    note.kind = BoardItem::Kind::Note;
    note.x = 30;
    note.y = 30;
    note.w = 170;
    note.h = 120;
    note.text = QStringLiteral("Book the train");
    note.color = QStringLiteral("F5C84C");
    f.state.updateBoard([&](Board &b) { b.items << note; });

    ToolbarNeighbours::shared().makeAIButton = [&f](const AIButtonFields &fields, QWidget *parent) -> QWidget * {
        auto *button = AIMenuButton::forToolbar(fields, f.ai, f.voice, parent);
        button->env().run = f.env.run;
        return button;
    };
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto *view = new BoardView(f.state, ui, f.ai, Updater::shared(), window);
    auto *overlay = new AIWorkingOverlay(f.ai);
    view->setWorkingOverlay(overlay);
    window->setGeometry(60, 40, 640, 480);
    view->setGeometry(window->rect());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->move(60, 40);
    QTRY_COMPARE(window->pos(), QPoint(60, 40));
    test::DesktopUser user;
    QTRY_VERIFY(user.placed(window->windowHandle()));
    QTRY_VERIFY(!view->animating());
    auto *button = qobject_cast<AIMenuButton *>(TourTargets::shared().target(QStringLiteral("ai")));
    QVERIFY(button && button->isVisible());
    const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
    // The working card moves all the time: its picture is taken as it is.
    const auto shoot = [&](const char *suffix, QRect area, bool moving = false) {
        if (!path.isEmpty())
            (moving ? user.grab(area) : user.still(area)).save(path + QLatin1String(suffix));
    };

    // The button opens the panel: the consent card; "Turn on AI" brings the working area.
    QVERIFY(user.clickAndWait(middleOf(button)));
    QTRY_VERIFY(button->popover()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(button->popover()));
    QTRY_VERIFY(user.placed(button->popover()->windowHandle()));
    QVERIFY(button->panel()->consentCard()->isVisible());
    shoot("-consent.png", window->frameGeometry().united(button->popover()->frameGeometry()).adjusted(-10, -10, 10, 10));
    QVERIFY(user.clickAndWait(middleOf(button->panel()->consentCard()->turnOnButton())));
    QTRY_VERIFY(f.ai.cloudOn());
    QTRY_COMPARE(button->panel()->size(), QSize(360, 520));

    // A second click on the button closes the panel and leaves it closed.
    QTRY_VERIFY(user.placed(button->popover()->windowHandle()));
    QVERIFY(user.clickAndWait(middleOf(button)));
    QVERIFY(!button->popover()->isVisible());
    QVERIFY(!f.ai.panelOpen());

    // A board action's working card: the click on the note reaches nothing.
    const auto &canvas = view->board();
    const QPoint onNote = canvas.viewport()->mapToGlobal(canvas.mapFromScene(QPointF(note.x + 60, note.y + 60)));
    auto finish = f.hold(CorkleAI::Action::Summarize);
    QTRY_VERIFY(overlay->isVisible() && overlay->blocking());
    QTRY_VERIFY(!view->animating());
    shoot("-working.png", window->frameGeometry().adjusted(-10, -10, 10, 10), true);
    QCOMPARE(QApplication::widgetAt(onNote), static_cast<QWidget *>(overlay));
    QVERIFY(user.clickAndWait(onNote));
    QVERIFY(ui.selected().isNull());

    // The result card alone lets the click through: the note is selected.
    finish(CorkleAI::Outcome::success(QStringLiteral("Summary added"), [] {}));
    QTRY_VERIFY(f.ai.flash().has_value());
    QVERIFY(!overlay->blocking());
    QTRY_VERIFY(!view->animating()); // the working blur has faded
    QVERIFY(f.ai.flash().has_value());
    QVERIFY(user.clickAndWait(onNote));
    QTRY_COMPARE(ui.selected(), note.id);

    ToolbarNeighbours::shared().makeAIButton = nullptr;
    delete window;
}

CORKLE_DESKTOP_TEST_MAIN(TestAIBoardX11, QApplication, corkle::test::TestDesktop::All, true)
#include "tst_aiboard_x11.moc"
