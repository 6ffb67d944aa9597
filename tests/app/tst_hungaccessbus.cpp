// A desktop whose accessibility bus launcher never answers, or names a bus that never answers:
// the context tracker's and quick capture's reads keep their deadlines, and the end of the run
// does not wait for the bus.
#include "FakePlatform.h"
#include "app/ContextTracker.h"
#include "harness/FakeAtspiPeer.h"
#include "harness/TestDesktop.h"
#include "model/StoreKeys.h"
#include "platform/linux/AtspiReader.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Above each read's own budget: what a busy test machine may add.
constexpr qint64 kSlackMs = 2000;

} // namespace

class TestHungAccessBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsKeepTheirDeadlines_data();
    void readsKeepTheirDeadlines();

private:
    TestDesktop m_desktop;
    std::unique_ptr<FakeAtspiPeer> m_peer;
};

void TestHungAccessBus::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, TestDesktop::Bus);
    m_peer = std::make_unique<FakeAtspiPeer>();
    QVERIFY(m_peer->start());
}

void TestHungAccessBus::readsKeepTheirDeadlines_data()
{
    QTest::addColumn<bool>("launcherAnswers");
    QTest::newRow("launcher never answers") << false;
    QTest::newRow("bus never answers") << true;
}

void TestHungAccessBus::readsKeepTheirDeadlines()
{
    QFETCH(bool, launcherAnswers);
    // A bus that takes connections and never says a word (as a stopped bus daemon does).
    QTemporaryDir dir;
    QLocalServer silent;
    QVERIFY(silent.listen(dir.filePath(QStringLiteral("bus"))));
    m_peer->setBusAddress(launcherAnswers ? std::optional(QStringLiteral("unix:path=") + silent.fullServerName())
                                          : std::nullopt);
    m_peer->setEnabled(true);

    const AtspiReader::Limits limits; // the program's own
    auto status = std::make_unique<AtspiStatus>();
    auto reader = std::make_unique<AtspiReader>(limits);
    FakeFrontWindowSource windows;
    // A browser of another process: the tracker asks the bus about its page.
    const FrontWindow browser{7, QStringLiteral("firefox"), {}, QStringLiteral("Tea"), 1};
    windows.window = browser;
    auto tracker = std::make_unique<ContextTracker>(windows, *reader, *status);

    // Quick capture's read and the tracker's question at once.
    QElapsedTimer clock;
    clock.start();
    QFuture<qint64> capture = QtConcurrent::run([&reader, &status, browser] {
        QElapsedTimer t;
        t.start();
        if (status->isEnabled() && !reader->selectedText(browser))
            reader->answers(browser);
        return t.elapsed();
    });
    const std::optional<PinContext> context = settled(*tracker);
    const qint64 trackerMs = clock.elapsed();
    QVERIFY(context);
    QCOMPARE(context->key, contextKey(QStringLiteral("win:firefox|Tea")));
    QVERIFY2(trackerMs < limits.budgetMs + kSlackMs, qPrintable(QString::number(trackerMs)));
    capture.waitForFinished();
    QVERIFY2(capture.result() < 2 * limits.budgetMs + kSlackMs,
             qPrintable(QString::number(capture.result())));

    // The end of the run: the tracker waits for its question, the readers go.
    clock.restart();
    windows.window->title = QStringLiteral("Tea, the second cup");
    tracker->current(); // a question under way
    QVERIFY(tracker->asking());
    tracker.reset();
    reader.reset();
    status.reset();
    const qint64 endMs = clock.elapsed();
    qInfo("tracker %lld ms, capture %lld ms, end %lld ms", trackerMs, capture.result(), endMs);
    // A part of the program's ending, within the whole ending's 2 s; one that waited for the bus
    // would take a D-Bus time-out (25 s).
    QVERIFY2(endMs < 2000, qPrintable(QString::number(endMs)));

    // Once the bus answers again, a reader reaches it (with time to spare on a busy machine).
    m_peer->setBusAddress(m_desktop.busAddress());
    AtspiReader::Limits relaxed;
    relaxed.budgetMs = 10000;
    AtspiReader again(relaxed);
    QVERIFY(again.answers(FrontWindow{1, QStringLiteral("firefox"), {}, {}, QCoreApplication::applicationPid()}));
}

QTEST_GUILESS_MAIN(TestHungAccessBus)
#include "tst_hungaccessbus.moc"
