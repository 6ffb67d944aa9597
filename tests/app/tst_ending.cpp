// The application's ending does not depend on its windows: with a window that refuses to close
// open (a popover hides instead of closing), QCoreApplication::quit() — what the updater and the
// session's end use — still ends the event loop at once, and aboutToQuit (the saves) comes.

#include "app/Ending.h"
#include "ui/Popover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace corkle;

namespace {

class Refusing : public QWidget
{
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

class TestEnding : public QObject
{
    Q_OBJECT
private slots:
    void quitEndsWhateverIsOpen_data()
    {
        QTest::addColumn<bool>("popover");
        QTest::newRow("a window that refuses to close") << false;
        QTest::newRow("a popover open over its window") << true;
    }
    void quitEndsWhateverIsOpen()
    {
        QFETCH(bool, popover);
        EndingFilter ending;
        qApp->installEventFilter(&ending);
        Refusing window;
        window.resize(300, 200);
        window.show();
        std::unique_ptr<Popover> pop;
        if (popover) {
            pop = std::make_unique<Popover>(&window, 200);
            bool open = true;
            pop->bind([&] { return open; }, [&](bool value) { open = value; });
            QTRY_VERIFY(pop->isVisible());
        }
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        int aboutToQuit = 0;
        const auto counting = connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { ++aboutToQuit; });
        // Ended by the fall-back when the quit was dropped.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QElapsedTimer clock;
        clock.start();
        const int code = QApplication::exec();
        disconnect(counting);
        QCOMPARE(code, 0);
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(aboutToQuit, 1);
    }
};

QTEST_MAIN(TestEnding)
#include "tst_ending.moc"
