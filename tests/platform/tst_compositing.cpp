// Without an X display there is no compositing manager to ask: the answer is no, quietly.

#include "platform/Compositing.h"

#include <QTest>

using namespace corkle;

// Points DISPLAY at values that lead to no X server and expects compositingManagerRunning() to
// answer false for each.
class TestCompositing : public QObject
{
    Q_OBJECT
private slots:
    void noDisplay_data()
    {
        QTest::addColumn<QByteArray>("display");
        // A null array stands for removing the variable; the next row's is empty but not null.
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("no such display") << QByteArray(":4711");
        QTest::newRow("malformed") << QByteArray("not a display");
    }
    void noDisplay()
    {
        QFETCH(QByteArray, display);
        const QByteArray old = qgetenv("DISPLAY");
        if (display.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display);
        const bool running = compositingManagerRunning();
        // Restored before the check, because a failing QVERIFY returns at once.
        if (old.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", old);
        QVERIFY(!running);
    }
};

QTEST_APPLESS_MAIN(TestCompositing)
#include "tst_compositing.moc"
