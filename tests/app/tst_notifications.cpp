// Reminder notifications against a fake notification server on a private session bus: what is
// posted, whose clicks count, and what happens when no server shows them.

#include "app/AppDelegate.h"
#include "app/NoticeLine.h"
#include "app/Notifier.h"
#include "harness/FakeNotificationServer.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"
#include "update/Updater.h"

#include <QSettings>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBoundaryFinder>

using namespace corkle;
using corkle::test::FakeNotificationServer;

namespace {

// Opens a new connection to the bus whose address is in the environment at the time of the call.
// Qt hands back the existing connection when a name is reused, so the counter gives each launch a
// name of its own: "corkle-under-test-1", then "-2".
QDBusConnection privateBus()
{
    static int count = 0;
    return QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                         QStringLiteral("corkle-under-test-%1").arg(++count));
}

// Counts the characters a reader sees, not UTF-16 code units. The finder starts at 0 and each step
// moves to the end of one character, so "a" followed by an emoji stops at 1 and 3 and gives 2,
// although the string's size is 3. Empty text gives 0.
int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

// True when half of a surrogate pair stands without its partner, which is what a cut at a code
// unit can leave behind.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            // The low half belongs to the pair just checked; without this step the next round
            // would report it as lone.
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// A note whose reminder time has already passed, so the first checkReminders() after launch finds
// it due.
BoardItem dueNote(const QString &text)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.w = 150;
    item.h = 120;
    item.remind = nowDate() - 60;
    return item;
}

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reminderTexts_data();
    void reminderTexts();
    void bodyCutAtCharacters();
    void markupEscapedOnlyWhenRead_data();
    void markupEscapedOnlyWhenRead();
    void onlyOurOwnClicksOpen();
    void updateNoticeStartsTheInstall();
    void undeliveredShownOnTheBoard_data();
    void undeliveredShownOnTheBoard();

private:
    // With false no server is started here: a test that wants a special one (other capabilities,
    // hung) puts it in m_server before calling this.
    void launch(bool withServer);
    test::TestDesktop m_desktop;
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<AppDelegate> m_app;
};

void TestNotifications::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::Bus);
}

void TestNotifications::init()
{
    m_home = std::make_unique<test::TempHome>();
    // The tour of this version was decided: no board show starts it.
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(TourState::kVersionKey, TourState::shared().version());
}

// The app goes first, while the server and the home it used still exist. Notifier is shared by the
// whole process, so its service and callbacks are cleared by hand: onOpen may hold a lambda that
// refers to a local variable of the test that just ended.
void TestNotifications::cleanup()
{
    m_app.reset();
    Notifier::shared().setService(nullptr);
    Notifier::shared().onOpen = nullptr;
    Notifier::shared().onUndelivered = nullptr;
    m_server.reset();
    m_home.reset();
}

// Runs the real D-Bus notification client on an otherwise null platform. Ownership passes from the
// service to the platform and on to the app, so resetting m_app ends them.
void TestNotifications::launch(bool withServer)
{
    if (withServer) {
        m_server = std::make_unique<FakeNotificationServer>();
        QVERIFY(m_server->start());
    }
    auto platform = Platform::createNull();
    platform->setNotifications(std::make_unique<FreedesktopNotifications>(privateBus()));
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->launch();
}

void TestNotifications::reminderTexts_data()
{
    QTest::addColumn<QString>("boardTitle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    // White space around the note's text is trimmed from the body, and the board's title joins the
    // summary.
    QTest::newRow("titled") << "T" << "  Call Ann\n" << "Corkle · T" << "Call Ann";
    QTest::newRow("untitled") << "" << "x" << "Corkle reminder" << "x";
    // Text of white space alone counts as empty, so a fixed sentence takes its place.
    QTest::newRow("blank text") << "T" << " \n\t " << "Corkle · T"
                                << "You asked Corkle to remind you about this board.";
}

void TestNotifications::reminderTexts()
{
    QFETCH(QString, boardTitle);
    QFETCH(QString, text);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    {
        // The board is stored before launch, so the app finds the due note when it starts.
        BoardStore store;
        Board board;
        board.title = boardTitle;
        board.items = {dueNote(text)};
        store.set(board, QStringLiteral("app:Editor"));
    }
    launch(true);
    m_app->checkReminders();
    QTRY_COMPARE(m_server->notifications.size(), 1);
    const auto &n = m_server->notifications.first();
    QCOMPARE(n.summary, summary);
    QCOMPARE(n.body, body);
    QVERIFY(n.actions.contains(QStringLiteral("default")));
    // Taken once: the next check finds nothing due. A notification posted after it arrives
    // after anything that check would have posted.
    QVERIFY(!m_app->store().board(QStringLiteral("app:Editor")).items.first().remind);
    m_app->checkReminders();
    Notifier::shared().show(QStringLiteral("after"), QStringLiteral("b"), QString());
    QTRY_COMPARE(m_server->notifications.size(), 2);
    QCOMPARE(m_server->notifications.at(1).summary, QStringLiteral("after"));
}

void TestNotifications::bodyCutAtCharacters()
{
    launch(true);
    QString body;
    // Gives 300 visible characters in 450 code units. Each emoji takes units 3i+1 and 3i+2, so a
    // cut by code units could fall inside a pair.
    for (int i = 0; i < 150; ++i)
        body += QStringLiteral("a\U0001F600"); // one code unit, then a surrogate pair
    Notifier::shared().show(QStringLiteral("T"), body, QStringLiteral("app:X"));
    QTRY_COMPARE(m_server->notifications.size(), 1);
    const QString sent = m_server->notifications.first().body;
    QCOMPARE(graphemes(sent), Notifier::kBodyLimit);
    QVERIFY(!hasLoneSurrogate(sent));
    // The cut only shortens: no ellipsis or other mark is added at the end.
    QVERIFY(body.startsWith(sent));
}

void TestNotifications::markupEscapedOnlyWhenRead_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain server") << QStringList{"body", "actions"} << "<b>x</b> & y";
    QTest::newRow("markup server") << QStringList{"body", "body-markup", "actions"}
                                   << "&lt;b&gt;x&lt;/b&gt; &amp; y";
}

void TestNotifications::markupEscapedOnlyWhenRead()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    m_server = std::make_unique<FakeNotificationServer>(capabilities);
    QVERIFY(m_server->start());
    launch(false);
    Notifier::shared().show(QStringLiteral("T"), QStringLiteral("<b>x</b> & y"), QString());
    // Posted without waiting for the first, so one capability query has to serve both, and both
    // bodies must come out alike.
    Notifier::shared().show(QStringLiteral("T"), QStringLiteral("<b>x</b> & y"), QString());
    QTRY_COMPARE(m_server->notifications.size(), 2);
    QCOMPARE(m_server->notifications.at(0).body, body);
    QCOMPARE(m_server->notifications.at(1).body, body);
    // Asked once for this server.
    QCOMPARE(m_server->capabilityCalls, 1);
}

void TestNotifications::onlyOurOwnClicksOpen()
{
    launch(true);
    QStringList opened;
    Notifier &notifier = Notifier::shared();
    notifier.onOpen = [&opened](const QString &key) { opened.append(key); };
    notifier.show(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("app:A"));
    notifier.show(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("app:B"));
    QTRY_COMPARE(m_server->notifications.size(), 2);
    // The server records a notification before the notifier has handled the reply that carries its
    // id. Waiting for both ids makes sure that a click can be matched.
    QTRY_COMPARE(notifier.openCount(), 2);
    const uint idA = m_server->notifications.at(0).id;
    const uint idB = m_server->notifications.at(1).id;

    // Another connection sends the server's signal: not the owner, not heard.
    test::forgeNotificationSignal(QStringLiteral("ActionInvoked"),
                                  {QVariant::fromValue(idB), QStringLiteral("default")});
    // An id the server never gave us.
    m_server->invoke(999);
    // That nothing happens cannot be polled for, so the wait gives both false clicks time to
    // arrive.
    QTest::qWait(300);
    QVERIFY(opened.isEmpty());

    m_server->invoke(idB);
    QTRY_COMPARE(opened, QStringList{"app:B"});

    // Closed notifications are forgotten.
    m_server->close(idB);
    QTRY_COMPARE(notifier.openCount(), 1);

    // A new server takes the name; it numbers from 1 again, and the old ids name nothing.
    m_server.reset();
    // Losing the server drops the id still held for A. This has to be seen before the next server
    // starts, or the click on idA below would test nothing.
    QTRY_COMPARE(notifier.openCount(), 0);
    FakeNotificationServer second;
    QVERIFY(second.start());
    second.invoke(idA);
    QTest::qWait(300);
    QCOMPARE(opened, QStringList{"app:B"});

    // The new server's own notifications open as usual.
    notifier.show(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("app:C"));
    QTRY_COMPARE(second.notifications.size(), 1);
    QTRY_COMPARE(notifier.openCount(), 1);
    // Shows that the silence above was not a dead connection: clicks from the new server do
    // arrive.
    second.invoke(second.notifications.first().id);
    QTRY_COMPARE(opened, (QStringList{"app:B", "app:C"}));
}

void TestNotifications::updateNoticeStartsTheInstall()
{
    launch(true);
    // onOpen stays as launch() left it, so the click takes the app's own route, where this key
    // asks for the install instead of opening a board.
    QSignalSpy install(&Updater::shared(), &Updater::installRequested);
    Notifier::shared().show(QStringLiteral("Corkle 2 is ready"), QStringLiteral("Click to update."),
                            QStringLiteral("corkle:update"));
    QTRY_COMPARE(m_server->notifications.size(), 1);
    m_server->invoke(m_server->notifications.first().id);
    QTRY_COMPARE(install.size(), 1);
}

void TestNotifications::undeliveredShownOnTheBoard_data()
{
    QTest::addColumn<bool>("hungServer");
    QTest::newRow("no server") << false;
    // Here the name is owned but calls get no reply, so only the reply timeout can reveal the
    // failure.
    QTest::newRow("server never answers") << true;
}

void TestNotifications::undeliveredShownOnTheBoard()
{
    QFETCH(bool, hungServer);
    {
        BoardStore store;
        Board board;
        board.title = QStringLiteral("Plans");
        board.items = {dueNote(QStringLiteral("Book <the> room")), dueNote(QStringLiteral("Second"))};
        store.set(board, QStringLiteral("win:Editor|Plans"));
    }
    if (hungServer) {
        m_server = std::make_unique<FakeNotificationServer>();
        // Set before the server starts, so that no early call is answered.
        m_server->setHung(true);
        QVERIFY(m_server->start());
    }
    launch(false);
    // Each ignoreMessage covers one warning, and one that never comes fails the test. Two due
    // notes on the same board give two warnings with the same title, hence the repeated line.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("notification not shown.*Corkle · Plans"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("notification not shown.*Corkle · Plans"));
    m_app->checkReminders();
    NoticeLine *line = m_app->noticeLine();
    // In the hung case nothing shows until the reply timeout has run out; 3 s more are allowed for
    // a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(line->count() == 2, FreedesktopNotifications::kReplyTimeoutMs + 3000);
    QVERIFY(m_app->boardVisible());
    QVERIFY(line->isVisible());
    QCOMPARE(line->titleLabel()->text(), QStringLiteral("Corkle · Plans"));
    // The note holds "<the>", which rich text would take for a tag and not show; plain text keeps
    // it as typed.
    QCOMPARE(line->titleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(line->bodyLabel()->text(), QStringLiteral("Book <the> room"));
    QCOMPARE(line->bodyLabel()->textFormat(), Qt::PlainText);

    // "Open" opens that board as a click on the notification would; the next one waits.
    line->open();
    // The count includes the notice on show: opening the first of two leaves 1, and dismissing
    // that one leaves 0 and hides the line.
    QCOMPARE(line->count(), 1);
    QTRY_COMPARE(m_app->state()->openStoreKey(), QStringLiteral("win:Editor|Plans"));
    QVERIFY(m_app->state()->visiting());
    line->dismiss();
    QCOMPARE(line->count(), 0);
    QVERIFY(!line->isVisible());
}

// This test needs a full QApplication, since the board and its notice line are widgets.
QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
