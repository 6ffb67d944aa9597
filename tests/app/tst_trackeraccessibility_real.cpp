// The real program on a private X11 desktop with a window manager, and an accessibility bus
// launcher served by the test: the board follows the window in front by its title once the
// switch can be read, also when the first question about it got no answer. The window's program
// is not on the accessibility bus: it has no page or document, and its board is the window's.

#include "harness/FakeAtspiPeer.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

const QByteArray kApplication = "front context \"app:XEdit\"";
const QByteArray kWindow = "front context \"win:XEdit|notes.txt\"";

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

QTEST_GUILESS_MAIN(TestTrackerAccessibility)
#include "tst_trackeraccessibility_real.moc"
