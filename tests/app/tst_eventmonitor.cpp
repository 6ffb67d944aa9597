/*
 * Types keys into a focused line edit while an EventMonitor for KeyPress filters the whole
 * application, then checks the edit's text and how often the handler ran. Text and counter carry
 * over from key to key, so the steps depend on their order.
 */
#include "app/EventMonitor.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using namespace corkle;

class TestEventMonitor : public QObject
{
    Q_OBJECT
private slots:
    void seesEachEventOnceAndMayConsumeIt();
};

void TestEventMonitor::seesEachEventOnceAndMayConsumeIt()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit;
    layout->addWidget(edit);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    edit->setFocus();

    EventMonitor monitor({QEvent::KeyPress});
    qApp->installEventFilter(&monitor);
    // Without a handler everything passes.
    QTest::keyClick(window.windowHandle(), Qt::Key_A);
    QCOMPARE(edit->text(), QStringLiteral("a"));

    int seen = 0;
    bool consume = false;
    monitor.setHandler([&](QObject *, QEvent *) {
        ++seen;
        return consume;
    });
    // A filter on the application meets one key press at the window and again at the line edit, so
    // a count of 1 shows that repeats are left out.
    QTest::keyClick(window.windowHandle(), Qt::Key_B);
    QCOMPARE(seen, 1);
    QCOMPARE(edit->text(), QStringLiteral("ab"));

    consume = true;
    QTest::keyClick(window.windowHandle(), Qt::Key_C);
    QCOMPARE(seen, 2);
    QCOMPARE(edit->text(), QStringLiteral("ab"));

    // While the pass condition holds, the handler is not asked.
    bool pass = true;
    monitor.setPassWhile([&pass] { return pass; });
    QTest::keyClick(window.windowHandle(), Qt::Key_D);
    QCOMPARE(seen, 2);
    QCOMPARE(edit->text(), QStringLiteral("abd"));
    // The condition holds `pass` by reference, so this assignment is enough; E reaches the handler
    // and makes three.
    pass = false;
    QTest::keyClick(window.windowHandle(), Qt::Key_E);
    QCOMPARE(seen, 3);
    qApp->removeEventFilter(&monitor);
}

QTEST_MAIN(TestEventMonitor)
#include "tst_eventmonitor.moc"
