// The application delegate, offscreen, over a fake desktop: launch order, context check,
// board toggle and hide rules, menus, and the About box wide enough for its title.

#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "app/ContextTracker.h"
#include "app/IconPanel.h"
#include "app/PanelPlacement.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "face/IconView.h"
#include "harness/Legibility.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/SettingsWriter.h"
#include "notes/AllNotesModel.h"
#include "platform/null/NullBackend.h"
#include "style/SettingsView.h"
#include "tour/TourState.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>

using namespace corkle;

namespace {

// A desktop whose front window the test sets.
class FakeWindows : public FrontWindowSource
{
public:
    std::optional<FrontWindow> front;
    std::optional<FrontWindow> frontWindow() override { return front; }
    void startWatching() override {}
    void set(std::optional<FrontWindow> w)
    {
        front = std::move(w);
        emit changed();
    }
};

class FakeStatus : public AccessibilityStatus
{
public:
    bool enabled = true;
    bool isEnabled() override { return enabled; }
};

// A program in front that takes its time to say which document it shows.
class SlowReader : public AccessibleReader
{
public:
    std::atomic<int> stallMs{0};
    std::optional<FrontDocument> frontDocument(const FrontWindow &) override
    {
        if (const int ms = stallMs)
            QThread::msleep(ms);
        return std::nullopt;
    }
};

// PRIMARY held by the window in front, with the given text.
class HeldSelection : public SelectionSource
{
public:
    QString text;
    bool isAvailable() const override { return true; }
    void readPrimary(quint64, std::function<void(PrimaryText)> done) override
    {
        QMetaObject::invokeMethod(this, [done, t = text] { done({t, true}); }, Qt::QueuedConnection);
    }
    void copyWithSnapshot(std::function<void(std::optional<ClipboardSnapshot>)> done) override
    {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
    void readClipboardText(std::function<void(std::optional<QString>)> done) override
    {
        QMetaObject::invokeMethod(this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
    }
};

struct Desktop
{
    FakeWindows *windows = nullptr;
    FakeStatus *status = nullptr;
    SlowReader *reader = nullptr;
    std::unique_ptr<Platform> platform;
    Desktop()
    {
        auto w = std::make_unique<FakeWindows>();
        auto s = std::make_unique<FakeStatus>();
        auto r = std::make_unique<SlowReader>();
        windows = w.get();
        status = s.get();
        reader = r.get();
        platform = std::make_unique<Platform>(QStringLiteral("fake"), std::move(w), std::move(r),
                                              std::move(s));
        // Never the machine's own notification service.
        platform->setNotifications(std::make_unique<NullNotifications>());
    }
};

FrontWindow window(const QString &appClass, const QString &title, qint64 pid)
{
    FrontWindow w;
    w.id = quint64(pid) * 16;
    w.appClass = appClass;
    w.appName = appClass;
    w.title = title;
    w.pid = pid;
    return w;
}

BoardItem note(const QString &text)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.w = 150;
    item.h = 120;
    item.color = QStringLiteral("F5C84C");
    return item;
}

// Where the tour keeps its "tourVersion", as in the program.
test::SettingsOnDisk tourSettings()
{
    return test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle"));
}

// A stored board of two notes for the editor's window "notes.txt".
void storeEditorBoard()
{
    BoardStore store;
    Board board;
    board.items = {note("a"), note("b")};
    store.set(board, QStringLiteral("win:editor|notes.txt"));
}

QStringList g_launchLog;

void collectLaunch(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "corkle.launch")
        g_launchLog.append(message);
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void launchOrder();
    void faceFirstLaunch_data();
    void faceFirstLaunch();
    void iconAtItsPlace_data();
    void iconAtItsPlace();
    void tickFollowsTheFrontWindow();
    void captureRightAfterASwitch();
    void toggleDuringShrinkShowsAgain_data();
    void toggleDuringShrinkShowsAgain();
    void boardOpensBesideTheIcon();
    void hidingReturnsToThePageBoard();
    void dragHidesAndReopens();
    void visitReminderShowsTheBoard();
    void statusMenu();
    void todayKeepsTodayOpen();
    void showHideIconLeavesTheBoard();
    void accessibilityQuestion_data();
    void accessibilityQuestion();
    void accessibilityMenuEntry();
    void quitSavesTheOpenBoard();
    void firstShowDrawsTheBoardAsBefore();
    void tourOnFirstShow();
    void showTheTour_data();
    void showTheTour();
    void settingsShowTheTourAgain();
    void aboutShowsItsWholeTitle();
    void boxesLeaveTheFaceWorking_data();
    void boxesLeaveTheFaceWorking();

private:
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<AppDelegate> m_app;
    void launch()
    {
        m_app = std::make_unique<AppDelegate>(std::move(m_desktop->platform));
        m_app->launch();
        QCoreApplication::processEvents();
        // The first context is worked out on the tracker's worker.
        QTRY_VERIFY(!m_app->tracker().asking());
    }
};

void TestAppDelegate::init()
{
    m_home = std::make_unique<test::TempHome>();
    m_desktop = std::make_unique<Desktop>();
    // The tour of this version was decided: no board show here starts it by itself.
    tourSettings().setValue(TourState::kVersionKey, TourState::shared().version());
}

void TestAppDelegate::cleanup()
{
    TourState::shared().end();
    m_app.reset();
    m_desktop.reset();
    m_home.reset();
}

void TestAppDelegate::launchOrder()
{
    g_launchLog.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("corkle.launch.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(collectLaunch);
    launch();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const QStringList expected{
        "state", "icon panel", "board panel", "status item", "subscriptions", "close callback",
        "all notes", "show-all callback", "main menu", "rich-text service", "event monitors", "accessibility question",
        "activation observer", "tracker callback", "context timer", "watch front window",
        "last browser", "first tick", "notifications", "updater", "reminder timer",
        "visit reminders", "hot keys", "launched"};
    // The face is drawn once the event loop runs, after the launch.
    QCOMPARE(g_launchLog.mid(0, expected.size()), expected);
    QCOMPARE(g_launchLog.mid(expected.size()), QStringList{"icon shown"});

    // What the launch leaves behind.
    QVERIFY(m_app->state());
    QVERIFY(m_app->iconPanel()->isVisible());
    QVERIFY(!m_app->boardPanel()->isVisible());
    QVERIFY(m_app->statusItem());
    QCOMPARE(m_app->contextTimer().interval(), 250);
    QVERIFY(m_app->contextTimer().isActive());
    QCOMPARE(m_app->reminderTimer().interval(), 30000);
    QVERIFY(m_app->reminderTimer().isActive());
    QVERIFY(m_app->boardUI().onClose);
    QVERIFY(m_app->boardUI().onShowAll);
    QVERIFY(m_app->boardUI().allNotes);
    // The icon panel never takes the keyboard; both panels float above other windows.
    QVERIFY(m_app->iconPanel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    for (QWidget *panel : {static_cast<QWidget *>(m_app->iconPanel()),
                           static_cast<QWidget *>(m_app->boardPanel())}) {
        QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(panel->windowType(), Qt::Tool);
    }
}

void TestAppDelegate::faceFirstLaunch_data()
{
    // The rest of the launch runs after the face's first picture, or at once when the user
    // reaches the board before that.
    QTest::addColumn<bool>("clickAtOnce");
    QTest::newRow("after the first picture") << false;
    QTest::newRow("a click on the face at once") << true;
}

void TestAppDelegate::faceFirstLaunch()
{
    QFETCH(bool, clickAtOnce);
    storeEditorBoard();
    m_desktop->windows->front = window("editor", "notes.txt", 4343);
    g_launchLog.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("corkle.launch.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(collectLaunch);
    m_app = std::make_unique<AppDelegate>(std::move(m_desktop->platform));
    m_app->launch(AppDelegate::LaunchPace::FaceFirst);

    // The face alone, already showing the board in front.
    QCOMPARE(g_launchLog, QStringList({"state", "icon panel", "face", "watch front window",
                                       "last browser", "first tick"}));
    QVERIFY(!m_app->launchFinished());
    QVERIFY(!m_app->boardPanel());
    QVERIFY(!m_app->statusItem());
    QVERIFY(!m_app->contextTimer().isActive());
    QTRY_COMPARE(m_app->state()->context().key, QStringLiteral("win:editor|notes.txt"));
    QCOMPARE(m_app->iconView()->count(), 2);
    QVERIFY(m_app->iconView()->isAwake());

    if (clickAtOnce) {
        m_app->toggleBoard();
        QVERIFY(m_app->launchFinished());
        QVERIFY(m_app->boardVisible());
    }
    QTRY_VERIFY(m_app->launchFinished());
    QTRY_VERIFY(g_launchLog.contains("icon shown"));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Then every other step, in the launch's order.
    const QStringList rest{
        "board panel", "status item", "subscriptions", "close callback", "all notes",
        "show-all callback", "main menu", "rich-text service", "event monitors",
        "accessibility question", "activation observer", "tracker callback", "context timer",
        "watch front window", "last browser", "first tick", "notifications", "updater",
        "reminder timer", "visit reminders", "hot keys", "launched"};
    QStringList after = g_launchLog.mid(6);
    after.removeOne("icon shown");
    QCOMPARE(after, rest);
    if (!clickAtOnce)
        QCOMPARE(g_launchLog.at(6), QStringLiteral("icon shown"));
    QVERIFY(m_app->boardPanel());
    QVERIFY(m_app->statusItem());
    QVERIFY(m_app->contextTimer().isActive());
    QVERIFY(m_app->reminderTimer().isActive());
    QCOMPARE(m_app->iconView()->count(), 2);
    QCOMPARE(m_app->boardVisible(), clickAtOnce);
}

void TestAppDelegate::iconAtItsPlace_data()
{
    QTest::addColumn<QVariant>("storedX");
    QTest::addColumn<QVariant>("storedY");
    QTest::addColumn<bool>("atDefault");
    QTest::newRow("nothing stored") << QVariant() << QVariant() << true;
    QTest::newRow("stored") << QVariant(100.0) << QVariant(200.0) << false;
    QTest::newRow("stored off screen") << QVariant(-50000.0) << QVariant(200.0) << true;
    QTest::newRow("stored not a number") << QVariant(qQNaN()) << QVariant(200.0) << true;
    QTest::newRow("stored too large") << QVariant(1e300) << QVariant(200.0) << true;
}

void TestAppDelegate::iconAtItsPlace()
{
    QFETCH(QVariant, storedX);
    QFETCH(QVariant, storedY);
    QFETCH(bool, atDefault);
    if (storedX.isValid()) {
        test::SettingsOnDisk settings;
        settings.setValue("iconX", storedX);
        settings.setValue("iconY", storedY);
    }
    launch();
    const QRectF work = QGuiApplication::primaryScreen()->availableGeometry();
    const QPointF expected = !atDefault ? QPointF(100, 200)
                             : storedX.isValid()
                                 ? QPointF(work.right() - 92, work.center().y() - 90)
                                 : placement::defaultIconOrigin(work);
    QCOMPARE(QPointF(m_app->iconPanel()->pos()), QPointF(expected.toPoint()));
    QCOMPARE(m_app->iconPanel()->size(), QSize(90, 90));
}

void TestAppDelegate::tickFollowsTheFrontWindow()
{
    storeEditorBoard();
    m_desktop->windows->front = window("browser", "Start", 4242);
    launch();
    QCOMPARE(m_app->state()->context().key, QStringLiteral("win:browser|Start"));
    QCOMPARE(m_app->iconView()->count(), 0);
    QVERIFY(!m_app->iconView()->isAwake());

    // A new front window is seen as soon as it is worked out (activation).
    m_desktop->windows->set(window("editor", "notes.txt", 4343));
    QTRY_COMPARE(m_app->state()->context().key, QStringLiteral("win:editor|notes.txt"));
    QTRY_COMPARE(m_app->iconView()->count(), 2);
    QVERIFY(m_app->iconView()->isAwake());

    // This process's own window in front changes nothing.
    m_desktop->windows->set(window("corkle", "Corkle", QCoreApplication::applicationPid()));
    m_app->tick();
    QCOMPARE(m_app->state()->context().key, QStringLiteral("win:editor|notes.txt"));

    // While the board is pinned, the front still follows.
    m_app->state()->togglePin();
    m_desktop->windows->set(window("browser", "Start", 4242));
    m_app->tick();
    QTRY_COMPARE(m_app->state()->front().key, QStringLiteral("win:browser|Start"));
    QCOMPARE(m_app->state()->context().key, QStringLiteral("win:editor|notes.txt"));
}

void TestAppDelegate::captureRightAfterASwitch()
{
    storeEditorBoard();
    m_desktop->windows->front = window("editor", "notes.txt", 4343);
    auto *selection = new HeldSelection;
    selection->text = QStringLiteral("Picked words");
    m_desktop->platform->setSelections(std::unique_ptr<SelectionSource>(selection));
    launch();
    QCOMPARE(m_app->state()->context().key, QStringLiteral("win:editor|notes.txt"));

    // The key comes while the new window's program is still being asked about its document.
    m_desktop->reader->stallMs = 300;
    m_desktop->windows->set(window("viewer", "photo.png", 4444));
    m_app->tick();
    QVERIFY(m_app->tracker().asking());
    m_app->captureSelection();

    // The note is on the board of the window where the text was selected.
    QTRY_COMPARE_WITH_TIMEOUT(m_app->state()->board().items.size(), qsizetype(1), 3000);
    QCOMPARE(m_app->state()->context().key, QStringLiteral("win:viewer|photo.png"));
    QCOMPARE(m_app->state()->board().items.first().text, QStringLiteral("Picked words"));
    QCOMPARE(m_app->store().board(QStringLiteral("win:editor|notes.txt")).items.size(), qsizetype(2));
}

void TestAppDelegate::toggleDuringShrinkShowsAgain_data()
{
    QTest::addColumn<bool>("liquid");
    QTest::newRow("liquid motion") << true;
    QTest::newRow("no motion") << false;
}

void TestAppDelegate::toggleDuringShrinkShowsAgain()
{
    QFETCH(bool, liquid);
    test::SettingsOnDisk().setValue("liquidMotion", liquid);
    launch();
    BoardPanel *board = m_app->boardPanel();

    m_app->toggleBoard();
    QVERIFY(board->isVisible());
    QTRY_VERIFY(m_app->boardUI().shown());
    QVERIFY(m_app->iconView()->isAwake());

    // Hide: the panel stays on screen while it shrinks, then goes.
    m_app->toggleBoard();
    QVERIFY(m_app->isHiding());
    QVERIFY(board->isVisible());
    QCOMPARE(m_app->boardUI().shown(), !liquid);
    QTRY_VERIFY(!board->isVisible());
    QVERIFY(!m_app->isHiding());
    QVERIFY(!m_app->iconView()->isAwake());

    // Show again, hide, and toggle during the shrink: the board stays.
    m_app->toggleBoard();
    m_app->toggleBoard();
    QVERIFY(m_app->isHiding());
    m_app->toggleBoard();
    QVERIFY(!m_app->isHiding());
    QTest::qWait(250);
    QVERIFY(board->isVisible());
    QVERIFY(m_app->boardUI().shown());

    // Hide, show again during the shrink, hide once more: the first hide's order-out must not
    // cut the second shrink short.
    m_app->toggleBoard();
    QTest::qWait(AppDelegate::kOrderOutMs * 2 / 3);
    m_app->toggleBoard();
    m_app->toggleBoard();
    QVERIFY(m_app->isHiding());
    QElapsedTimer sinceLastHide;
    sinceLastHide.start();
    while (board->isVisible() && sinceLastHide.elapsed() < 5000)
        QTest::qWait(5);
    QVERIFY(!board->isVisible());
    QVERIFY2(sinceLastHide.elapsed() >= AppDelegate::kOrderOutMs - 10,
             qPrintable(QString::number(sinceLastHide.elapsed())));
    m_app->toggleBoard();
    QTRY_VERIFY(m_app->boardUI().shown());

    // The window's own commands toggle the same way.
    QAction *toggle = nullptr;
    for (QAction *action : board->actions()) {
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_B))
            toggle = action;
    }
    QVERIFY(toggle);
    toggle->trigger();
    QTRY_VERIFY(!board->isVisible());
}

void TestAppDelegate::boardOpensBesideTheIcon()
{
    launch();
    IconPanel *icon = m_app->iconPanel();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    // Right half: the board opens to the left, grows from its right edge.
    icon->move(work.right() - 200, work.top() + 300);
    m_app->showBoard();
    QRect board = m_app->boardPanel()->geometry();
    QCOMPARE(board.right() + 1 + 4, icon->x());
    QCOMPARE(board.center().y(), icon->geometry().center().y());
    QVERIFY(m_app->boardUI().growFromRight);

    // Left edge, near the top: to the right, pushed down inside the work area.
    m_app->hideBoard();
    QTRY_VERIFY(!m_app->boardPanel()->isVisible());
    icon->move(work.left() + 2, work.top());
    m_app->showBoard();
    board = m_app->boardPanel()->geometry();
    QCOMPARE(board.left(), icon->geometry().right() + 1 + 4);
    QCOMPARE(board.top(), work.top() + 6);
    QVERIFY(!m_app->boardUI().growFromRight);
    QVERIFY(m_app->boardUI().growY < 0.5);
}

void TestAppDelegate::hidingReturnsToThePageBoard()
{
    m_desktop->windows->front = window("editor", "a.txt", 4343);
    launch();
    m_app->showAllNotes(true);
    QVERIFY(m_app->boardUI().showAll());
    QVERIFY(m_app->boardUI().allNotes->wantsSearchFocus());
    QVERIFY(m_app->boardPanel()->isVisible());

    m_app->state()->openStored(QStringLiteral("web:example.org/"), QStringLiteral("Example"), {});
    QVERIFY(m_app->state()->visiting());
    QElapsedTimer sinceHide;
    sinceHide.start();
    m_app->hideBoard();
    QTest::qWait(100);
    if (sinceHide.elapsed() < 250) // a busy machine may have let the return (at 0.3 s) run already
        QVERIFY(m_app->boardUI().showAll());
    QTRY_VERIFY(!m_app->boardUI().showAll());
    QVERIFY(!m_app->state()->visiting());
    QCOMPARE(m_app->state()->context().key, QStringLiteral("win:editor|a.txt"));
}

void TestAppDelegate::dragHidesAndReopens()
{
    launch();
    m_app->showBoard();
    IconView *view = m_app->iconView();
    emit view->dragStarted();
    QVERIFY(!m_app->boardPanel()->isVisible());
    m_app->iconPanel()->move(40, 300);
    emit view->moved();
    flushSettings();
    test::SettingsOnDisk settings;
    QCOMPARE(settings.value("iconX").toDouble(), 40.0);
    QCOMPARE(settings.value("iconY").toDouble(), 300.0);
    QTRY_VERIFY(m_app->boardPanel()->isVisible());
    QVERIFY(!m_app->boardUI().growFromRight);

    // A drag while the board is hidden does not open it.
    m_app->hideBoard();
    QTRY_VERIFY(!m_app->boardPanel()->isVisible());
    emit view->dragStarted();
    emit view->moved();
    QTest::qWait(300);
    QVERIFY(!m_app->boardPanel()->isVisible());
}

void TestAppDelegate::visitReminderShowsTheBoard()
{
    launch();
    m_app->state()->setVisitReminder(QStringLiteral("Call back"));
    QTRY_VERIFY(m_app->boardPanel()->isVisible());
    // An absent value does nothing.
    m_app->hideBoard();
    QTRY_VERIFY(!m_app->boardPanel()->isVisible());
    m_app->state()->setVisitReminder(std::nullopt);
    QTest::qWait(50);
    QVERIFY(!m_app->boardPanel()->isVisible());
}

void TestAppDelegate::statusMenu()
{
    launch();
    const QStringList expected{"Open / Close Board", "Show / Hide Corkle", "All Notes…",
                               "Search Notes (Ctrl+Alt+K)", "Today's Board",
                               "Move Corkle to Other Side", "", "Accessibility Permission…",
                               "Open Notes Folder", "Check for Updates…", "Show the Tour",
                               "About Corkle", "", "Quit Corkle"};
    auto titles = [](QMenu *menu) {
        QStringList list;
        for (QAction *a : menu->actions())
            list << (a->isSeparator() ? QString() : a->text());
        return list;
    };
    QCOMPARE(titles(m_app->statusMenu()), expected);
    // The face's right-click menu is built anew each time, with the same commands.
    emit m_app->iconView()->menuRequested(QPoint(100, 100));
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(popup != m_app->statusMenu());
    QCOMPARE(titles(popup), expected);
    popup->close();
    std::unique_ptr<QMenu> first(m_app->makeMenu());

    // "All Notes…" shows the board with the all-notes panel, without the search focus.
    first->actions().at(2)->trigger();
    QVERIFY(m_app->boardPanel()->isVisible());
    QVERIFY(m_app->boardUI().showAll());
    QVERIFY(!m_app->boardUI().allNotes->wantsSearchFocus());
}

void TestAppDelegate::todayKeepsTodayOpen()
{
    launch();
    m_app->menuToday();
    QVERIFY(m_app->state()->today());
    QVERIFY(m_app->boardPanel()->isVisible());
    m_app->hideBoard();
    QTRY_VERIFY(!m_app->boardPanel()->isVisible());
    m_app->menuToday();
    QVERIFY(m_app->state()->today());
    QVERIFY(m_app->boardPanel()->isVisible());
    m_app->menuToday();
    QVERIFY(m_app->state()->today());
}

void TestAppDelegate::showHideIconLeavesTheBoard()
{
    launch();
    m_app->showBoard();
    const QRect board = m_app->boardPanel()->geometry();
    m_app->menuToggleIcon();
    QVERIFY(!m_app->iconPanel()->isVisible());
    QVERIFY(m_app->boardPanel()->isVisible());
    QCOMPARE(m_app->boardPanel()->geometry(), board);
    // With the icon hidden the board still opens beside the icon's place.
    m_app->toggleBoard();
    QTRY_VERIFY(!m_app->boardPanel()->isVisible());
    m_app->toggleBoard();
    QCOMPARE(m_app->boardPanel()->geometry(), board);
    m_app->menuToggleIcon();
    QVERIFY(m_app->iconPanel()->isVisible());
}

void TestAppDelegate::accessibilityQuestion_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("dontAsk");
    QTest::addColumn<bool>("asked");
    QTest::newRow("turned off") << false << false << true;
    QTest::newRow("turned on") << true << false << false;
    QTest::newRow("don't ask again") << false << true << false;
}

void TestAppDelegate::accessibilityQuestion()
{
    QFETCH(bool, enabled);
    QFETCH(bool, dontAsk);
    QFETCH(bool, asked);
    m_desktop->status->enabled = enabled;
    if (dontAsk)
        test::SettingsOnDisk().setValue("axDontAsk", true);
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    launch();
    QTest::qWait(AppDelegate::kAccessibilityQuestionMs / 2);
    // Not at once; a busy machine may have let the question's time come already.
    if (sinceLaunch.elapsed() < AppDelegate::kAccessibilityQuestionMs * 9 / 10)
        QVERIFY(!m_app->accessibilityQuestion());
    if (!asked) {
        QTest::qWait(AppDelegate::kAccessibilityQuestionMs);
        QVERIFY(!m_app->accessibilityQuestion());
        return;
    }
    QTRY_VERIFY(m_app->accessibilityQuestion());
    QMessageBox *box = m_app->accessibilityQuestion();
    QCOMPARE(box->text(), QStringLiteral("Let Corkle see which file or window you're on?"));
    QStringList buttons;
    for (QAbstractButton *b : box->buttons())
        buttons << b->text();
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Don't Ask Again", "Not Now", "Open Settings"}));
    // "Don't Ask Again" is remembered.
    for (QAbstractButton *b : box->buttons()) {
        if (b->text() == QStringLiteral("Don't Ask Again"))
            b->click();
    }
    QVERIFY(test::SettingsOnDisk().value("axDontAsk").toBool());
    QTRY_VERIFY(!m_app->accessibilityQuestion());
}

void TestAppDelegate::accessibilityMenuEntry()
{
    // The support off, and the start-up question turned away for good: the entry asks anyway.
    m_desktop->status->enabled = false;
    test::SettingsOnDisk().setValue("axDontAsk", true);
    launch();
    QAction *entry = nullptr;
    for (QAction *a : m_app->statusMenu()->actions()) {
        if (a->text() == QStringLiteral("Accessibility Permission…"))
            entry = a;
    }
    QVERIFY(entry);
    entry->trigger();
    QPointer<QMessageBox> question = m_app->accessibilityQuestion();
    QVERIFY(question);
    QVERIFY(question->isVisible());
    QCOMPARE(question->text(), QStringLiteral("Let Corkle see which file or window you're on?"));
    for (QAbstractButton *b : question->buttons()) {
        if (b->text() == QStringLiteral("Not Now"))
            b->click();
    }
    QTRY_VERIFY(!question);

    // With the support on, it says so.
    m_desktop->status->enabled = true;
    entry->trigger();
    QVERIFY(!m_app->accessibilityQuestion());
    QMessageBox *answer = m_app->accessibilityAnswer();
    QVERIFY(answer);
    QVERIFY(answer->isVisible());
    QCOMPARE(answer->text(), QStringLiteral("Corkle can see which file or window you're on."));
    QCOMPARE(answer->textFormat(), Qt::PlainText);
}

void TestAppDelegate::quitSavesTheOpenBoard()
{
    m_desktop->windows->front = window("editor", "a.txt", 4343);
    launch();
    Board board = m_app->state()->board();
    board.items.append(note("unsaved"));
    m_app->state()->setBoard(board);
    // Well inside the quiet period after the edit.
    m_app->applicationWillTerminate();
    BoardStore reread;
    QCOMPARE(reread.board(QStringLiteral("win:editor|a.txt")).items.size(), 1);

    // Closing the board window also saves.
    board.items.append(note("second"));
    m_app->state()->setBoard(board);
    m_app->showBoard();
    m_app->boardPanel()->close();
    QVERIFY(m_app->store().flush()); // the write itself runs on the store's thread
    QCOMPARE(BoardStore().board(QStringLiteral("win:editor|a.txt")).items.size(), 2);
}

void TestAppDelegate::firstShowDrawsTheBoardAsBefore()
{
    // The desktop's board, open at start: a note whose text needs more room than it has (it
    // grows before it is seen), another note, a text box, a shape and a pen stroke.
    Board board;
    BoardItem tall = note(QStringLiteral("One\nTwo\nThree\nFour\nFive\nSix\nSeven\nEight\nNine\nTen"));
    tall.x = 40;
    tall.y = 40;
    BoardItem other = note(QStringLiteral("\u2610 Call the **plumber**"));
    other.x = 220;
    other.y = 60;
    other.color = QStringLiteral("A7F3D0");
    BoardItem text = note(QStringLiteral("Plans for March"));
    text.kind = BoardItem::Kind::Text;
    text.x = 60;
    text.y = 300;
    text.w = 220;
    text.h = 48;
    BoardItem shape = note(QString());
    shape.kind = BoardItem::Kind::Shape;
    shape.shape = QStringLiteral("oval");
    shape.x = 320;
    shape.y = 260;
    shape.w = 120;
    shape.h = 80;
    board.items = {tall, other, text, shape};
    Stroke stroke;
    stroke.id = QUuid::createUuid();
    stroke.color = QStringLiteral("F28B82");
    for (int i = 0; i < 40; ++i)
        stroke.points << QPointF(80 + 8 * i, 420 + 20 * std::sin(i / 4.0));
    board.strokes = {stroke};
    test::SettingsOnDisk().setValue("liquidMotion", false);

    // The board window made at start as it was before (eager), and made when first shown.
    QImage firstFrame[2];
    for (const bool lazy : {false, true}) {
        m_app.reset();
        m_desktop = std::make_unique<Desktop>();
        BoardStore().set(board, QStringLiteral("desktop"));
        m_app = std::make_unique<AppDelegate>(std::move(m_desktop->platform));
        m_app->boardUI().itemsWhenShown = lazy;
        m_app->launch();
        auto &canvas = static_cast<BoardView *>(m_app->boardPanel()->content())->board();
        const auto tallHeight = [this] { return m_app->state()->board().items.value(0).h; };
        if (lazy) {
            // The work queued at start is done: nothing of the board was made or measured.
            QCoreApplication::processEvents();
            QCOMPARE(canvas.boardScene().viewCount(), 0);
            QCOMPARE(tallHeight(), 120.0);
        } else {
            QTRY_VERIFY(tallHeight() > 120);
        }
        m_app->showBoard();
        // What a paint draws now, before the event loop turns: the lazy board's notes have
        // been made and measured already.
        QCOMPARE(canvas.boardScene().viewCount(), 4);
        QVERIFY(tallHeight() > 120);
        firstFrame[lazy] = m_app->boardPanel()->grab().toImage();
    }
    QCOMPARE(firstFrame[true], firstFrame[false]);
}

void TestAppDelegate::tourOnFirstShow()
{
    TourState &tour = TourState::shared();
    tourSettings().remove(TourState::kVersionKey);
    launch();
    QElapsedTimer clock;
    clock.start();
    m_app->showBoard();
    // Decided at the show, started 0.6 s later from the first step.
    QCOMPARE(tourSettings().value(TourState::kVersionKey).toString(), tour.version());
    QVERIFY(!tour.running());
    QTRY_VERIFY(tour.running());
    QVERIFY2(clock.elapsed() >= TourState::kStartDelayMs - 10, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(tour.index(), 0);
    QCOMPARE(tour.steps()->size(), TourState::full().size());

    // The next show of the same version starts nothing.
    tour.end();
    m_app->hideBoard();
    QTRY_VERIFY(!m_app->boardPanel()->isVisible());
    m_app->showBoard();
    QTest::qWait(TourState::kStartDelayMs + 200);
    QVERIFY(!tour.running());
}

void TestAppDelegate::showTheTour_data()
{
    QTest::addColumn<bool>("visible");
    QTest::newRow("board hidden") << false;
    QTest::newRow("board shown") << true;
}

void TestAppDelegate::showTheTour()
{
    QFETCH(bool, visible);
    TourState &tour = TourState::shared();
    launch();
    if (visible) {
        m_app->showBoard();
        QTRY_VERIFY(m_app->boardUI().shown());
    }
    QAction *show = nullptr;
    for (QAction *action : m_app->boardPanel()->actions()) {
        if (action->text() == QLatin1String("Show the Tour"))
            show = action;
    }
    QVERIFY(show);
    QVERIFY(show->shortcut().isEmpty());

    QElapsedTimer clock;
    clock.start();
    show->trigger();
    // The board shows at once (or stays), the tour half a second later at its first step.
    QVERIFY(m_app->boardVisible());
    QVERIFY(!m_app->isHiding());
    QVERIFY(!tour.running());
    QTRY_VERIFY(tour.running());
    QVERIFY2(clock.elapsed() >= AppDelegate::kTourDelayMs - 10, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(tour.index(), 0);
    QCOMPARE(tour.steps()->size(), TourState::full().size());
    QVERIFY(m_app->boardPanel()->isVisible());

    // Over a running tour it starts again from the first step.
    tour.next();
    tour.next();
    show->trigger();
    QTRY_COMPARE(tour.index(), 0);
    QVERIFY(tour.running());
}

void TestAppDelegate::settingsShowTheTourAgain()
{
    TourState &tour = TourState::shared();
    launch();
    m_app->showBoard();
    QTRY_VERIFY(m_app->boardUI().shown());
    auto *settings = m_app->boardPanel()->findChild<SettingsView *>();
    QVERIFY(settings);

    // At once, from no tour and from the middle of one; the settings popover closes.
    for (int at : {-1, 4}) {
        if (at >= 0) {
            tour.start(TourState::full());
            for (int i = 0; i < at; ++i)
                tour.next();
        }
        m_app->boardUI().setShowSettings(true);
        settings->tourButton()->click();
        QVERIFY(!m_app->boardUI().showSettings());
        QVERIFY(tour.running());
        QCOMPARE(tour.index(), 0);
        QCOMPARE(tour.steps()->size(), TourState::full().size());
        tour.end();
    }
}

void TestAppDelegate::aboutShowsItsWholeTitle()
{
    QPointer<QMessageBox> box = AppDelegate::aboutBox(nullptr);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowTitle(), QStringLiteral("About Corkle"));
    // The title in a bold title-bar font beside the title bar's icon and buttons.
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    const int need = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + AppDelegate::kTitleBarRoom;
    QVERIFY2(box->width() >= need, qPrintable(QStringLiteral("%1 wide, %2 needed").arg(box->width()).arg(need)));
    const QStringList problems = test::textProblems(box, box->grab().toImage(), 3);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    box->close();
    QTRY_VERIFY(!box);
}

void TestAppDelegate::boxesLeaveTheFaceWorking_data()
{
    QTest::addColumn<bool>("about");
    QTest::newRow("About Corkle") << true;
    QTest::newRow("accessibility answer") << false;
}

// While the About box or the accessibility answer shows, a click on the face opens the board
// (a modal box would hold every click of the other windows until it is closed).
void TestAppDelegate::boxesLeaveTheFaceWorking()
{
    QFETCH(bool, about);
    m_desktop->status->enabled = true;
    launch();
    QVERIFY(!m_app->boardVisible());
    if (about)
        m_app->menuAbout();
    else
        m_app->menuAccessibility();
    QPointer<QMessageBox> box;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *shown = qobject_cast<QMessageBox *>(w); shown && shown->isVisible())
            box = shown;
    }
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());

    // A click as the window system hands it over, which a modal box blocks.
    QWindow *face = m_app->iconPanel()->windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(face));
    const QPoint middle = m_app->iconPanel()->rect().center();
    QTest::mousePress(face, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(face, Qt::LeftButton, {}, middle, 20);
    QTRY_VERIFY(m_app->boardVisible());
    QVERIFY(box && box->isVisible());
    box->close();
    QTRY_VERIFY(!box);
}

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
