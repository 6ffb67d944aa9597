// The style bar for real on a private X11 desktop with a window manager, with pointer clicks
// and drags through XTest: select a note, open the colour wheel and drag on it (the paper
// follows, one undo restores it), the bell opens its popover and a second click closes it
// without reopening it, a click outside closes a popover and clears its flag. On a 1440 × 900
// screen, the settings popover shows every text whole wherever the window stands.
// With CORKLE_SCREENSHOT=path the bar with a multi-selection, the wheel over a selected note and
// the settings panel with one wheel open are saved as path-multi.png, path-wheel.png and
// path-settings.png, and the settings popover at each place as path-settings-<place>.png.

#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "board/ZoomControl.h"
#include "canvas/BoardCanvas.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/Legibility.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "style/ColorWheelPicker.h"
#include "style/SettingsView.h"
#include "style/StyleActions.h"
#include "style/StyleBar.h"
#include "style/WheelButton.h"
#include "ui/Popover.h"
#include "ui/ToolbarNeighbours.h"
#include "ui/ToolButtonStyle.h"
#include "update/Updater.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace corkle;

namespace {

BoardItem item(BoardItem::Kind kind, const QString &text, const QString &color, double x, double y)
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.x = x;
    i.y = y;
    i.w = kind == BoardItem::Kind::Text ? 200 : 160;
    i.h = kind == BoardItem::Kind::Text ? 48 : 120;
    i.text = text;
    i.color = color;
    if (kind == BoardItem::Kind::Shape)
        i.shape = QStringLiteral("oval");
    return i;
}

QPoint centre(QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

// The real board window, frameless and above other windows like the board panel.
struct Window
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    QWidget window{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    BoardView *view = nullptr;
    StyleBar *bar = nullptr;
    canvas::BoardCanvas *canvas = nullptr;

    explicit Window(QPoint at = QPoint(60, 60)) : at(at)
    {
        ToolbarNeighbours::shared().makeSettings = [](BoardUI &u, const SettingsActions &a, QWidget *parent) -> QWidget * {
            return new SettingsView(u, a, parent);
        };
        Board b;
        b.items << item(BoardItem::Kind::Note, QStringLiteral("Book the **train**\n☐ seats"), QStringLiteral("F5C84C"), 30, 30)
                << item(BoardItem::Kind::Note, QStringLiteral("Pack hats"), QStringLiteral("9CD3F5"), 220, 30)
                << item(BoardItem::Kind::Shape, QString(), QStringLiteral("F7A8C4"), 420, 40)
                << item(BoardItem::Kind::Text, QStringLiteral("Summer trip"), QStringLiteral("F3F0E6"), 30, 190);
        state.setBoard(b);
        state.commit();
        view = new BoardView(state, ui, ai, Updater::shared(), &window);
        window.setGeometry(QRect(at, QSize(720, 520)));
        view->setGeometry(window.rect());
        bar = view->styleBar();
        canvas = &view->board();
        window.show();
    }
    QPoint at;
    test::DesktopUser user;

    // The window shown where it was put, as the X server has it, and at rest.
    bool settle()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        if (window.pos() != at)
            window.move(at);
        return window.pos() == at && user.placed(window.windowHandle()) && !view->animating();
    }
    QPoint boardPoint(QPointF p) const { return canvas->viewport()->mapToGlobal(canvas->mapFromScene(p)); }
    QUuid id(int i) const { return state.board().items[i].id; }
    void shoot(const QString &suffix, QRect area = {})
    {
        const QByteArray path = qgetenv("CORKLE_SCREENSHOT");
        if (path.isEmpty())
            return;
        if (area.isNull())
            area = QRect(window.pos(), window.size()).adjusted(-20, -20, 20, 20);
        user.still(area).save(QString::fromLocal8Bit(path) + suffix);
    }
};

} // namespace

class TestStyleDesktop : public QObject
{
    Q_OBJECT
private slots:
    void wheelDragUndoAndPopovers();
    void settingsShowAllTheirText_data();
    void settingsShowAllTheirText();
    void screens();
};

void TestStyleDesktop::wheelDragUndoAndPopovers()
{
    Window w;
    QTRY_VERIFY(w.settle());
    test::DesktopUser &user = w.user;

    // Select the first note with a real click.
    const QPoint note = w.boardPoint(QPointF(110, 100));
    QVERIFY(user.clickAndWait(note));
    QTRY_COMPARE(w.ui.selected(), w.id(0));
    QTRY_COMPARE(w.bar->shape(), StyleBar::Shape::Single);
    QTRY_VERIFY(w.bar->wheelButton()->isVisible());

    // Open the wheel and drag across it: the paper follows on every move.
    QVERIFY(user.clickAndWait(centre(w.bar->wheelButton())));
    QTRY_VERIFY(w.ui.showWheel());
    QTRY_VERIFY(w.bar->wheelPopover()->isVisible());
    QTRY_VERIFY(user.placed(w.bar->wheelPopover()->windowHandle()));
    ColorWheelPicker *picker = w.bar->wheel();
    const QPoint wheelTop = picker->mapToGlobal(QPoint(0, 0));
    const QPoint from = wheelTop + QPoint(120, 75), to = wheelTop + QPoint(75, 140);
    user.move(from);
    user.button(true);
    QTRY_VERIFY(w.state.board().items[0].color != QStringLiteral("F5C84C"));
    const QString first = w.state.board().items[0].color;
    user.moveAlong(from, to, 6, 20);
    const int released = user.handled().releases();
    user.button(false);
    QTRY_COMPARE(user.handled().releases(), released + 1);
    QTRY_VERIFY(w.state.board().items[0].color != first);
    QCOMPARE(w.ui.color(), w.state.board().items[0].color);
    QVERIFY(w.ui.showWheel()); // picking keeps it open

    // A click outside closes it, clears the flag and reaches nothing under the pointer.
    const QPoint empty = w.boardPoint(QPointF(600, 330));
    QVERIFY(user.clickAndWait(empty));
    QTRY_VERIFY(!w.ui.showWheel());
    QTRY_VERIFY(!w.bar->wheelPopover()->isVisible());
    QCOMPARE(w.ui.selected(), w.id(0));

    // One undo restores the paper.
    QTRY_VERIFY(!w.state.savePending());
    w.state.undo();
    QCOMPARE(w.state.board().items[0].color, QStringLiteral("F5C84C"));

    // The bell opens its popover; a second click on it closes it without reopening it.
    QTRY_VERIFY(w.bar->bellButton() && w.bar->bellButton()->isVisible());
    const QPoint bell = centre(w.bar->bellButton());
    QVERIFY(user.clickAndWait(bell));
    QTRY_VERIFY(w.bar->remindPopover()->isVisible());
    QVERIFY(w.ui.showRemind());
    QTRY_VERIFY(user.placed(w.bar->remindPopover()->windowHandle()));
    QVERIFY(user.clickAndWait(bell));
    QVERIFY(!w.ui.showRemind());
    QVERIFY(!w.bar->remindPopover()->isVisible());
}

void TestStyleDesktop::settingsShowAllTheirText_data()
{
    // Where the board window stands on the 1440 × 900 screen: the settings open under or over
    // the ⋯ button at its top right, with more or less room than their wrapped lines need.
    QTest::addColumn<QPoint>("at");
    QTest::newRow("top left") << QPoint(0, 0);
    QTest::newRow("left, a little lower") << QPoint(0, 60);
    QTest::newRow("left, lower") << QPoint(0, 160);
    QTest::newRow("bottom left") << QPoint(0, 900 - 520);
    QTest::newRow("top right") << QPoint(1440 - 720, 0);
    QTest::newRow("bottom right") << QPoint(1440 - 720, 900 - 520);
}

// Every text of the settings shows whole inside the popover, in sight or by scrolling to it:
// wrapped lines keep the height they take at the popover's width.
void TestStyleDesktop::settingsShowAllTheirText()
{
    QFETCH(QPoint, at);
    Window w(at);
    QTRY_VERIFY(w.settle());
    w.ui.setShowSettings(true);
    SettingsView *panel = nullptr;
    QTRY_VERIFY((panel = w.window.findChild<SettingsView *>()) && panel->isVisible());
    Popover *popover = nullptr;
    for (QWidget *p = panel; p && !popover; p = p->parentWidget())
        popover = qobject_cast<Popover *>(p);
    QVERIFY(popover);
    QTRY_VERIFY(w.user.placed(popover->windowHandle()));
    const QRect area = popover->screen()->availableGeometry();
    QCOMPARE(area.size(), QSize(1440, 900));
    QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    w.shoot(QStringLiteral("-settings-%1.png").arg(name.remove(QLatin1Char(','))),
            QRect(w.window.pos(), w.window.size()).united(popover->frameGeometry()) & area);
    QVERIFY(area.contains(popover->frameGeometry()));

    // The column is reachable whole: in sight, or within the scroll bar's range.
    auto *scroll = popover->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(scroll && scroll->widget());
    QWidget *body = scroll->widget();
    const QScrollBar *bar = scroll->verticalScrollBar();
    const int reach = scroll->viewport()->height() + (bar->isVisible() ? bar->maximum() : 0);
    const QString where = QStringLiteral("popover %1×%2 at %3,%4, column %5 high, %6 in reach")
                              .arg(popover->width()).arg(popover->height()).arg(popover->x()).arg(popover->y())
                              .arg(body->height()).arg(reach);
    QVERIFY2(body->height() <= reach, qPrintable(where));
    QVERIFY2(body->width() <= scroll->viewport()->width(), qPrintable(where));
    QCOMPARE(bar->isVisible(), popover->scrolls());
    // No text squeezed below the height its lines take (contrast is another test's).
    const QStringList problems = test::textProblems(body, body->grab().toImage(), 1);
    QVERIFY2(problems.isEmpty(), qPrintable(where + QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
}

void TestStyleDesktop::screens()
{
    if (qEnvironmentVariableIsEmpty("CORKLE_SCREENSHOT"))
        QSKIP("CORKLE_SCREENSHOT not set");
    Window w;
    QTRY_VERIFY(w.settle());
    w.ui.setMulti({w.id(0), w.id(1), w.id(2), w.id(3)});
    w.shoot(QStringLiteral("-multi.png"));

    w.ui.setMulti({});
    w.ui.setSelected(w.id(1));
    w.ui.setShowWheel(true);
    QTRY_VERIFY(w.bar->wheelPopover()->isVisible());
    w.shoot(QStringLiteral("-wheel.png"));
    w.ui.setShowWheel(false);

    w.ui.setSettingsWheel(QStringLiteral("window"));
    w.ui.setShowSettings(true);
    SettingsView *panel = nullptr;
    QTRY_VERIFY((panel = w.window.findChild<SettingsView *>()) && panel->isVisible());
    QWidget *popover = panel;
    while (popover && !qobject_cast<Popover *>(popover))
        popover = popover->parentWidget();
    QVERIFY(popover);
    // The panel is taller than the test screen: the popover is grabbed whole.
    const QByteArray path = qgetenv("CORKLE_SCREENSHOT");
    popover->grab().save(QString::fromLocal8Bit(path) + QStringLiteral("-settings.png"));
}

CORKLE_DESKTOP_TEST_MAIN_SIZED(TestStyleDesktop, QApplication, corkle::test::TestDesktop::All, true, QSize(1440, 900))
#include "tst_style_desktop.moc"
