// The real program on a private X11 desktop with a window manager, and an accessibility bus
// launcher served by the test: the board follows the window in front by its title once the
// switch can be read, also when the first question about it got no answer or the launcher was
// stopped at the start. The window's program is not on the accessibility bus: it has no page or
// document, and its board is the window's. A stopped launcher holds no start, and one that
// answers lets screen readers see the program.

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

using namespace corkle;
using corkle::test::waitForLine;

namespace {

const QByteArray kApplication = "front context \"app:XEdit\"";
const QByteArray kWindow = "front context \"win:XEdit|notes.txt\"";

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

QTEST_GUILESS_MAIN(TestTrackerAccessibility)
#include "tst_trackeraccessibility_real.moc"
