/*
 * Checks that claims on one directory let a single holder in at a time, and that termination
 * signals turn into a Qt signal. Each test claims in its own temporary directory, so no claim
 * meets another test's lock or socket. First and second claimant live in the same process and
 * thread, so the tests wait with QTRY_COMPARE, which runs the event loop, for the request to show
 * up.
 */
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>

using namespace corkle;

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartAsksTheFirst();
    void staleSocketIsReplaced();
    void lockIsFreedWithTheFirst();
    void terminationSignalsArriveOnTheMainThread_data();
    void terminationSignalsArriveOnTheMainThread();
};

void TestSingleInstance::secondStartAsksTheFirst()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    // The spy is attached before the second claim, since it records only what is emitted after its
    // creation.
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(dir.path());
    QCOMPARE(second.claim(), SingleInstance::Claim::Other);
    QTRY_COMPARE(shown.count(), 1);

    // A stranger's line on the socket does nothing.
    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    QVERIFY(stranger.waitForConnected(1000));
    stranger.write("quit\n");
    QVERIFY(stranger.waitForBytesWritten(1000));
    // Runs the event loop so the line can be delivered; a count compared at once would still be 1
    // even if the line were obeyed.
    QTest::qWait(100);
    QCOMPARE(shown.count(), 1);
}

void TestSingleInstance::staleSocketIsReplaced()
{
    QTemporaryDir dir;
    // A socket file left by a copy that crashed.
    QFile stale(dir.path() + QStringLiteral("/corkle.socket"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance first(dir.path());
    QCOMPARE(first.claim(), SingleInstance::Claim::First);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second(dir.path());
    QCOMPARE(second.claim(), SingleInstance::Claim::Other);
    QTRY_COMPARE(shown.count(), 1);
}

void TestSingleInstance::lockIsFreedWithTheFirst()
{
    QTemporaryDir dir;
    {
        // The inner scope destroys this holder before the next claim, within the same process.
        SingleInstance first(dir.path());
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
    }
    SingleInstance next(dir.path());
    QCOMPARE(next.claim(), SingleInstance::Claim::First);
}

void TestSingleInstance::terminationSignalsArriveOnTheMainThread_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("otherThread");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    // The kernel may run the handler on any thread of the process.
    QTest::newRow("SIGTERM on another thread") << int(SIGTERM) << true;
}

void TestSingleInstance::terminationSignalsArriveOnTheMainThread()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, otherThread);
    // Must exist before the raise: the default action of these three signals would end the test
    // process.
    TerminationSignals signals_;
    QSignalSpy received(&signals_, &TerminationSignals::received);
    // raise() signals the calling thread, so the handler runs on the helper; join() returns only
    // after that.
    if (otherThread)
        std::thread([signalNumber] { ::raise(signalNumber); }).join();
    else
        ::raise(signalNumber);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
