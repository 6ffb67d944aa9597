// The toolkit of a process, told by the libraries it has loaded: GTK and Qt programs take
// Control+C as copy; terminal widgets, Xaw and Motif decide against it whatever else is
// loaded; nothing known gives Unknown.

#include "harness/ProcessOutput.h"
#include "platform/ProcessInfo.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

using namespace corkle;

Q_DECLARE_METATYPE(corkle::Toolkit)

class TestProcessInfo : public QObject
{
    Q_OBJECT
private slots:
    void toolkitOfLibraries_data();
    void toolkitOfLibraries();
    void toolkitOfRunningProcesses();
};

void TestProcessInfo::toolkitOfLibraries_data()
{
    QTest::addColumn<QList<QByteArray>>("libraries");
    QTest::addColumn<Toolkit>("toolkit");
    QTest::newRow("GTK 3 editor") << QList<QByteArray>{"libc.so.6", "libgtk-3.so.0.2406.32", "libX11.so.6"}
                                  << Toolkit::Gtk;
    QTest::newRow("GTK 4") << QList<QByteArray>{"libgtk-4.so.1"} << Toolkit::Gtk;
    QTest::newRow("Qt 6") << QList<QByteArray>{"libQt6Core.so.6", "libQt6Gui.so.6.4.2"} << Toolkit::Qt;
    QTest::newRow("Qt 5") << QList<QByteArray>{"libQt5Gui.so.5"} << Toolkit::Qt;
    QTest::newRow("Qt core alone draws no window") << QList<QByteArray>{"libQt6Core.so.6"} << Toolkit::Unknown;
    QTest::newRow("Xaw editor") << QList<QByteArray>{"libXaw.so.7", "libXt.so.6"} << Toolkit::Other;
    QTest::newRow("Motif") << QList<QByteArray>{"libXm.so.4"} << Toolkit::Other;
    QTest::newRow("GTK terminal") << QList<QByteArray>{"libgtk-3.so.0", "libvte-2.91.so.0"} << Toolkit::Other;
    QTest::newRow("Qt terminal") << QList<QByteArray>{"libQt5Gui.so.5", "libqtermwidget5.so.1"} << Toolkit::Other;
    QTest::newRow("plain Xlib") << QList<QByteArray>{"libX11.so.6", "libc.so.6"} << Toolkit::Unknown;
    QTest::newRow("nothing") << QList<QByteArray>{} << Toolkit::Unknown;
}

void TestProcessInfo::toolkitOfLibraries()
{
    QFETCH(QList<QByteArray>, libraries);
    QFETCH(Toolkit, toolkit);
    QCOMPARE(corkle::toolkitOfLibraries(libraries), toolkit);
}

void TestProcessInfo::toolkitOfRunningProcesses()
{
    // This test runs a Qt GUI application; a shell tool loads no toolkit; no process is none.
    QCOMPARE(processToolkit(QCoreApplication::applicationPid()), Toolkit::Qt);
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    QCOMPARE(processToolkit(sleeper.processId()), Toolkit::Unknown);
    sleeper.kill();
    test::waitForExit(sleeper);
    QCOMPARE(processToolkit(0), Toolkit::Unknown);
    QCOMPARE(processToolkit(-5), Toolkit::Unknown);
}

QTEST_MAIN(TestProcessInfo)
#include "tst_processinfo.moc"
