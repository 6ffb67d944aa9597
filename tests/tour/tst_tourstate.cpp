/*
 * Checks which tour a board show starts, when it starts, and how stepping through it works. The
 * sequence is setVersion(), checkVersion(), which compares the stored version with the running one
 * and stores the latter, and then boardShown(), which starts a due tour after kStartDelayMs.
 * Helpers read and write the stored version through SettingsOnDisk, apart from the TourState being
 * tested. Each test gets its own temporary home, so no stored version leaks into the next.
 */
#include "harness/TestEnv.h"
#include "model/SettingsWriter.h"
#include "tour/TourState.h"

#include <QRegularExpression>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace corkle;

namespace {

// An absent key gives an empty string, which differs from the "?" stored when the application
// reports no version.
QString storedVersion()
{
    return test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).value(QStringLiteral("tourVersion")).toString();
}

void storeVersion(const QString &v)
{
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(QStringLiteral("tourVersion"), v);
}

} // namespace

class TestTourState : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;

private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, so a row
    // without a stored version really starts like a fresh install.
    void init() { m_home = std::make_unique<test::TempHome>(); }
    void cleanup() { m_home.reset(); }

    void builtInTours()
    {
        const auto &full = TourState::full();
        // The 13 here and the 5 news steps below return as expected step counts in the data rows
        // further down, so adding or removing a step means changing them together.
        QCOMPARE(full.size(), 13);
        QCOMPARE(full.first().title, QStringLiteral("Welcome to Corkle"));
        QVERIFY(full.first().targets.isEmpty());
        QCOMPARE(full.at(6).targets, (QStringList{"remind", "style", "note"}));
        QCOMPARE(full.at(7).text, QStringLiteral("\"Page\" keeps a board for this page. \"Site\" shares one board "
                                                 "across the whole website."));
        QVERIFY(full.at(11).text.startsWith(QStringLiteral("Use \u2212 % + up here")));
        QCOMPARE(full.last().title, QStringLiteral("You're all set"));
        // Ids are unique: the overlay keys its cards by them.
        QSet<QUuid> ids;
        for (const auto &s : full)
            ids.insert(s.id);
        QCOMPARE(ids.size(), 13);
        QCOMPARE(TourState::whatsNew().keys(), QStringList{"0.9.6"});
        QCOMPARE(TourState::whatsNew().value("0.9.6").size(), 5);
        QCOMPARE(TourState::whatsNew().value("0.9.6").last().text,
                 QStringLiteral("Want to see it again? \u22EF menu \u2192 Settings \u2192 Show the tour again."));
    }

    // What a board show starts, from the stored and the running version.
    void decisions_data()
    {
        QTest::addColumn<QString>("stored");  // "<none>" = absent
        QTest::addColumn<QString>("running"); // what the application reports
        QTest::addColumn<int>("steps");       // 0 = nothing starts
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("fresh install") << "<none>" << "0.9.6" << 13 << "0.9.6";
        // whatsNew() has an entry for 0.9.6, so its 5 steps are due and not the full tour.
        QTest::newRow("update with news") << "0.9.5" << "0.9.6" << 5 << "0.9.6";
        // There is no entry for 0.9.7, so nothing starts, but the stored version still moves on.
        QTest::newRow("update without news") << "0.9.6" << "0.9.7" << 0 << "0.9.7";
        QTest::newRow("same version") << "0.9.6" << "0.9.6" << 0 << "0.9.6";
        // An empty version is stored as "?". That makes the next run, in the row below, count as
        // the same version, and the full tour does not come back each time.
        QTest::newRow("no version, fresh") << "<none>" << "" << 13 << "?";
        QTest::newRow("no version, again") << "?" << "" << 0 << "?";
    }
    void decisions()
    {
        QFETCH(QString, stored);
        QFETCH(QString, running);
        QFETCH(int, steps);
        QFETCH(QString, storedAfter);
        if (stored != QLatin1String("<none>"))
            storeVersion(stored);
        TourState tour;
        tour.setVersion(running);
        QSignalSpy started(&tour, &TourState::stepsChanged);
        tour.checkVersion();
        // The version is stored before any tour shows.
        QCOMPARE(storedVersion(), storedAfter);
        tour.boardShown();
        // The start is delayed, so the tour cannot be running yet when boardShown() returns.
        QVERIFY(!tour.running());
        if (steps == 0) {
            QVERIFY(!tour.pending());
            // Waits past the delay, since a wrong start would show only after it.
            QTest::qWait(TourState::kStartDelayMs + 100);
            QVERIFY(!tour.running());
            return;
        }
        QVERIFY(started.wait(TourState::kStartDelayMs + 2000));
        QVERIFY(tour.running());
        QCOMPARE(tour.steps()->size(), steps);
        QCOMPARE(tour.index(), 0);
        // Starting uses up the due tour; otherwise the next board show would start it again.
        QVERIFY(!tour.pending());

        // The next show of the same version starts nothing.
        tour.end();
        // The version is now stored, so this second check finds it equal to the running one.
        tour.checkVersion();
        tour.boardShown();
        QVERIFY(!tour.pending());
        QTest::qWait(TourState::kStartDelayMs + 100);
        QVERIFY(!tour.running());
    }

    // The settings read late (a slow disk): nothing is decided from the defaults meanwhile; once
    // the read comes, the stored version decides, for the show that asked.
    void decidedAfterALateRead_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" = absent
        QTest::addColumn<int>("steps");      // 0 = nothing starts
        QTest::newRow("tour seen") << "0.9.6" << 0;
        QTest::newRow("fresh install") << "<none>" << 13;
    }
    void decidedAfterALateRead()
    {
        QFETCH(QString, stored);
        QFETCH(int, steps);
        if (stored != QLatin1String("<none>"))
            storeVersion(stored);
        // Created before the TourState so that its first read of the settings is already held
        // back.
        test::HeldSettingsRead held;
        TourState tour;
        tour.setVersion(QStringLiteral("0.9.6"));
        QSignalSpy started(&tour, &TourState::stepsChanged);
        // The warning about the slow read is expected: Qt Test fails the test if it does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("were not read within")));
        tour.checkVersion();
        tour.boardShown();
        // With the read outstanding, an absent version may just be one not read yet, so no tour
        // may be due.
        QVERIFY(!tour.pending());
        QTest::qWait(TourState::kStartDelayMs + 100);
        QVERIFY(!tour.running());

        held.letGo();
        if (steps == 0) {
            // Waits for the read itself before timing the delay; otherwise the wait could run out
            // before anything was decided.
            QTRY_VERIFY(settingsRead({QStringLiteral("Corkle"), QStringLiteral("Corkle")}));
            QTest::qWait(TourState::kStartDelayMs + 100);
            QVERIFY(!tour.running());
        } else {
            // No second boardShown() is needed: the show that came before the read is remembered.
            QVERIFY(started.wait(TourState::kStartDelayMs + 5000));
            QCOMPARE(tour.steps()->size(), steps);
        }
        QCOMPARE(storedVersion(), QStringLiteral("0.9.6"));
    }

    void steppingAndEnding()
    {
        TourState tour;
        QSignalSpy stepsSpy(&tour, &TourState::stepsChanged);
        QSignalSpy indexSpy(&tour, &TourState::indexChanged);
        tour.next(); // nothing runs: nothing happens
        tour.back();
        tour.end();
        QCOMPARE(stepsSpy.count() + indexSpy.count(), 0);
        // An empty list of steps does not count as a tour.
        tour.start({});
        QVERIFY(!tour.running());

        const QList<TourState::Step> three(TourState::full().mid(0, 3));
        tour.start(three);
        QCOMPARE(stepsSpy.count(), 1);
        // The index goes 0, 0 after Back, 2 after two Nexts, 1 after Back and 2 again; one more
        // Next ends the tour.
        tour.back(); // first step: Back does nothing
        QCOMPARE(tour.index(), 0);
        tour.next();
        tour.next();
        QCOMPARE(tour.index(), 2);
        QCOMPARE(tour.current()->title, three.at(2).title);
        tour.back();
        QCOMPARE(tour.index(), 1);
        tour.next();
        tour.next(); // Next on the last step ends
        QVERIFY(!tour.running());
        QVERIFY(!tour.current());
        QCOMPARE(tour.index(), 2); // kept until the next start
        tour.start(three);
        QCOMPARE(tour.index(), 0);
    }

    void dueTourWaitsForRunningOne()
    {
        TourState tour;
        tour.setVersion(QStringLiteral("0.9.6"));
        tour.start(TourState::full().mid(0, 2));
        tour.checkVersion(); // fresh install: the full tour is due
        tour.boardShown();
        // The full tour stays due because another one is running, and this board show does not
        // start it.
        QVERIFY(tour.pending());
        QTest::qWait(TourState::kStartDelayMs + 100);
        QCOMPARE(tour.steps()->size(), 2); // the running tour is untouched
        tour.end();
        // Ending the running tour does not start the due one by itself here; the next board show
        // picks it up.
        tour.boardShown();
        QVERIFY(!tour.pending());
        QTRY_VERIFY_WITH_TIMEOUT(tour.running(), TourState::kStartDelayMs + 2000);
        QCOMPARE(tour.steps()->size(), 13);
    }

    void goneTourStartsNothing()
    {
        auto *tour = new TourState;
        tour->setVersion(QStringLiteral("1"));
        tour->checkVersion();
        tour->boardShown();
        // Deleted after the start was scheduled and before its delay has passed. Nothing is
        // compared: the test passes if the wait ends without a crash.
        delete tour; // the delayed start must not touch it
        QTest::qWait(TourState::kStartDelayMs + 100);
    }
};

// Needs only a core application: the event loop drives the delays, and no window is shown.
QTEST_GUILESS_MAIN(TestTourState)
#include "tst_tourstate.moc"
