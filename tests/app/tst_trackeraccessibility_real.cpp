// The real program on a private X11 desktop with a window manager, and an accessibility bus
// launcher served by the test: the board follows the window in front by its title once the
// switch can be read, also when the first question about it got no answer or the launcher was
// stopped at the start. The window's program is not on the accessibility bus: it has no page or
// document, and its board is the window's. A stopped launcher holds no start, and one that
// answers lets screen readers see the program. A browser (its accessibility tree served by the
// test) that first shows no page gets its page's board as soon as it shows one, also when it
// comes to the front while still starting.

#include "harness/FakeAtspiPeer.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

const QByteArray kApplication = "front context \"app:XEdit\"";
const QByteArray kWindow = "front context \"win:XEdit|notes.txt\"";
const QString kBase = QStringLiteral("/org/a11y/atspi/accessible/");

// How soon a browser's page, once it shows one, has its board: the page's promise.
constexpr qint64 kPageMs = 2000;
// How soon a browser that has just come to the front, and is still starting, has its page's
// board once it can answer: it is asked again within 0.5 s of the start of the last question
// (the first tick 0.25 s after it), and answers within a few milliseconds. The sanitizer build
// answers more slowly (seven D-Bus calls a question, through instrumented D-Bus code at both
// ends, on an event loop that is slower at twice the cores' load: 612 ms seen once in 5 runs),
// and gets 300 ms more; the waits that these rows catch come 1.75 s and more late.
constexpr qint64 kSoonMs = test::kSanitizedBuild ? 900 : 600;

test::FakeAtspiPeer::Node node(uint role, QList<uint> states, QStringList children, QString name = {})
{
    test::FakeAtspiPeer::Node n;
    n.role = role;
    n.states = std::move(states);
    for (const QString &c : children)
        n.children.append(kBase + c);
    n.name = std::move(name);
    return n;
}

// The questions the browser was asked about its page (each starts at its windows).
int pageQuestions(const test::FakeAtspiPeer &peer)
{
    const QList<test::FakeAtspiPeer::Call> calls = peer.calls();
    return int(std::count_if(calls.cbegin(), calls.cend(), [](const test::FakeAtspiPeer::Call &c) {
        return c.path == QLatin1String(atspi::kRootPath) && c.member == QLatin1String("GetChildren");
    }));
}

// What a stopped launcher may add to the start: well short of the launcher's two D-Bus
// time-outs (25 s each) that a start waiting for it would take.
constexpr qint64 kFaceMs = 2000;

// Whether one of the process's connections to the (test's) accessibility bus shows its
// application object, as screen readers find it.
bool onAccessibilityBus(qint64 pid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString &name : names) {
        if (!name.startsWith(u':') || bus.interface()->servicePid(name).value() != uint(pid))
            continue;
        const QDBusMessage role = bus.call(
            QDBusMessage::createMethodCall(name, QStringLiteral("/org/a11y/atspi/accessible/root"),
                                           QLatin1String(atspi::kAccessible), QStringLiteral("GetRole")),
            QDBus::Block, 5000);
        if (role.type() == QDBusMessage::ReplyMessage && role.arguments().value(0).toUInt() == 75)
            return true;
    }
    return false;
}

} // namespace

class TestTrackerAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void switchedOnAfterTheStart();
    void switchQuestionTimedOut();
    void answeringLauncherShowsTheProgram();
    void stoppedLauncherHoldsNoStart();
    void browserPageAfterNoPage_data();
    void browserPageAfterNoPage();

private:
    // Starts Corkle with a window of another program in front.
    void start();

    test::TestDesktop m_desktop;
    std::unique_ptr<test::FakeAtspiPeer> m_peer;
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_client;
    QProcess m_corkle;
    QByteArray m_log;
};

void TestTrackerAccessibility::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    m_peer = std::make_unique<test::FakeAtspiPeer>();
    QVERIFY(m_peer->start());
}

void TestTrackerAccessibility::init()
{
    m_home = std::make_unique<test::TempHome>();
    test::quietSettings(*m_home);
    m_client = std::make_unique<test::TestX11Client>();
    QVERIFY(m_client->isValid());
    m_peer->setStatusDelay(0);
    m_peer->setLauncherStopped(false);
    m_log.clear();
}

void TestTrackerAccessibility::cleanup()
{
    test::endAfterFailure(m_corkle);
    m_client.reset();
    m_home.reset();
}

void TestTrackerAccessibility::start()
{
    // A process that is not on the accessibility bus: it answers that it shows no document.
    const uint32_t editor = m_client->createWindow(QStringLiteral("XEdit"), QStringLiteral("notes.txt"), 31337);
    m_client->requestActive(editor);
    m_client->sync();
    test::startWithLaunchLogs(m_corkle, QStringLiteral(CORKLE_BINARY));
    QVERIFY2(waitForLine(m_corkle, "icon shown", m_log), m_log.constData());
}

// Accessibility is off when the program starts, and switched on while the same window stays in
// front: the board moves from the application's to the window's at once, not at the next
// change of window or title.
void TestTrackerAccessibility::switchedOnAfterTheStart()
{
    m_peer->setEnabled(false);
    start();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitForLine(m_corkle, kApplication, m_log), m_log.constData());

    m_peer->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    // The fault is a board that stays the application's while the window and its title stay:
    // the switch is asked again at once when it moves, and 3 s leave room for the question on
    // a loaded machine (the first retry of a failed question, 1 s later, would pass it too).
    QVERIFY2(waitForLine(m_corkle, kWindow, m_log, 3000), m_log.constData());
    qInfo("the window's board %lld ms after accessibility was switched on", clock.elapsed());
}

// Accessibility is on, but the launcher answers the question about it too late (as on a busy
// machine): the application's board stands in until the question, asked again, is answered,
// and the board becomes the window's.
void TestTrackerAccessibility::switchQuestionTimedOut()
{
    m_peer->setEnabled(true);
    m_peer->setStatusDelay(1000);
    start();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitForLine(m_corkle, kApplication, m_log), m_log.constData());

    m_peer->setStatusDelay(0);
    QVERIFY2(waitForLine(m_corkle, kWindow, m_log), m_log.constData());
}

// Accessibility is on and the launcher answers: the start asks it, and screen readers find the
// program's windows on the accessibility bus.
void TestTrackerAccessibility::answeringLauncherShowsTheProgram()
{
    m_peer->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    start();
    if (QTest::currentTestFailed())
        return;
    qInfo("face after %lld ms", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(onAccessibilityBus(m_corkle.processId()), 10000);
    QVERIFY2(!m_log.contains("did not answer"), m_log.constData());
    QVERIFY2(waitForLine(m_corkle, kWindow, m_log), m_log.constData());
}

// The launcher is stopped when the program starts: the face comes at once rather than after
// the launcher's time-outs. Once the launcher answers again, the board follows the window's
// title by the tracker's own questions.
void TestTrackerAccessibility::stoppedLauncherHoldsNoStart()
{
    m_peer->setEnabled(true);
    // First the same start with the launcher answering: the machine's own pace.
    QElapsedTimer clock;
    clock.start();
    start();
    if (QTest::currentTestFailed())
        return;
    const qint64 usualMs = clock.elapsed();
    qint64 endMs = 0;
    QVERIFY(test::endBySignal(m_corkle, m_log, endMs));
    m_log.clear();

    m_peer->setLauncherStopped(true);
    clock.restart();
    start();
    if (QTest::currentTestFailed())
        return;
    const qint64 faceMs = clock.elapsed();
    qInfo("face after %lld ms with the launcher stopped, %lld ms with it answering", faceMs, usualMs);
    QVERIFY2(faceMs < usualMs + kFaceMs, qPrintable(QString::number(faceMs)));
    QVERIFY2(waitForLine(m_corkle, kApplication, m_log), m_log.constData());

    m_peer->setLauncherStopped(false);
    QVERIFY2(waitForLine(m_corkle, kWindow, m_log), m_log.constData());
}

// A browser brought to the front answers at first that it shows no page (its accessibility tree
// is not built yet): its window's board stands in. Once it shows its page, the page's board
// comes within the page's promise, with the window and its title unchanged. A browser that
// keeps showing no page is asked again, and its window's board stays. A browser that comes to
// the front while still starting (its questions run out of time, or it has no windows yet) for
// a few seconds has its page's board soon after it first answers.
void TestTrackerAccessibility::browserPageAfterNoPage_data()
{
    QTest::addColumn<bool>("pageComes");
    QTest::addColumn<int>("startingMs"); // 0: in front, without windows, when the program starts
    QTest::addColumn<bool>("silent"); // while starting, questions run out of time; else no page
    QTest::newRow("page after no page") << true << 0 << false;
    QTest::newRow("never a page") << false << 0 << false;
    // Counted from the first question. Today's waits ask a browser without a page again 0.5 s
    // after its answer and 1 s after the next, each at the tick after, so no later than 2 s
    // after the first question: the page comes after that, and then 2 s later.
    QTest::newRow("questions run out of time for 3 s, then a page") << true << 3000 << true;
    QTest::newRow("no page for 2.25 s, then a page") << true << 2250 << false;
}

void TestTrackerAccessibility::browserPageAfterNoPage()
{
    QFETCH(bool, pageComes);
    QFETCH(int, startingMs);
    QFETCH(bool, silent);
    m_peer->setEnabled(true);
    // The browser is this test process, whose connection serves the tree.
    const QString title = QStringLiteral("Recipe page c — Mozilla Firefox");
    const QByteArray windowBoard = "front context \"win:firefox|" + title.toUtf8() + '"';
    const QByteArray pageBoard = "front context \"web:recipes.example/c\"";
    auto showPage = [&] {
        m_peer->setNode(kBase + "frame", node(atspi::RoleFrame, {atspi::StateActive, atspi::StateShowing},
                                              {"page"}, title));
        test::FakeAtspiPeer::Node page = node(atspi::RoleDocumentWeb, {atspi::StateShowing}, {},
                                              QStringLiteral("Recipe page c"));
        page.documentAttributes.insert(QStringLiteral("DocURL"), QStringLiteral("https://recipes.example/c"));
        m_peer->setNode(kBase + "page", page);
        m_peer->setNode(QLatin1String(atspi::kRootPath), node(75, {}, {"frame"}, QStringLiteral("Firefox")));
    };

    if (startingMs > 0) {
        // The program runs with another window in front; the browser's window comes to the
        // front while the browser is still starting (from the first question about it), and then
        // shows its page.
        showPage();
        start();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitForLine(m_corkle, kWindow, m_log), m_log.constData());
        m_peer->startFor(startingMs, silent ? test::FakeAtspiPeer::Starting::Silent
                                            : test::FakeAtspiPeer::Starting::Bare);
        const uint32_t browser =
            m_client->createWindow(QStringLiteral("firefox"), title, QCoreApplication::applicationPid());
        m_client->requestActive(browser);
        m_client->sync();
        QVERIFY2(waitForLine(m_corkle, windowBoard, m_log), m_log.constData());
        QVERIFY2(m_peer->msSinceStarted() < 0, "the browser was first asked after it had started");
        QVERIFY2(waitForLine(m_corkle, pageBoard, m_log, startingMs + 10 * kPageMs), m_log.constData());
        const qint64 lateMs = m_peer->msSinceStarted();
        qInfo("the page's board %lld ms after the browser first could answer", lateMs);
        QVERIFY2(lateMs < kSoonMs, qPrintable(QString::number(lateMs)));
        const QByteArray after = m_log.mid(m_log.indexOf(windowBoard) + windowBoard.size());
        QCOMPARE(after.count("front context"), 1);
        return;
    }

    // An application without windows yet.
    m_peer->setNode(QLatin1String(atspi::kRootPath), node(75, {}, {}, QStringLiteral("Firefox")));
    const uint32_t browser =
        m_client->createWindow(QStringLiteral("firefox"), title, QCoreApplication::applicationPid());
    m_client->requestActive(browser);
    m_client->sync();
    test::startWithLaunchLogs(m_corkle, QStringLiteral(CORKLE_BINARY));
    QVERIFY2(waitForLine(m_corkle, windowBoard, m_log), m_log.constData());
    const int asked = pageQuestions(*m_peer);
    QVERIFY(asked >= 1);

    if (pageComes) {
        showPage();
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(waitForLine(m_corkle, pageBoard, m_log, 10 * kPageMs), m_log.constData());
        const qint64 pageMs = clock.elapsed();
        qInfo("the page's board %lld ms after the browser showed its page", pageMs);
        QVERIFY2(pageMs < kPageMs, qPrintable(QString::number(pageMs)));
    } else {
        // Two more questions answered (the third under way): each answer is told before the
        // next question is asked.
        QTRY_VERIFY_WITH_TIMEOUT(pageQuestions(*m_peer) >= asked + 3, 20000);
        m_corkle.waitForReadyRead(0);
        m_log += m_corkle.readAllStandardError();
    }
    // The window's board, then the page's or none: never a third one.
    const QByteArray after = m_log.mid(m_log.indexOf(windowBoard) + windowBoard.size());
    QCOMPARE(after.count("front context"), pageComes ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestTrackerAccessibility)
#include "tst_trackeraccessibility_real.moc"
