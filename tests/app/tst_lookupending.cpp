// SIGTERM while name lookups hang (a DNS server that never answers): a relay request, a page load
// and an update check, all to a host whose lookup does not end. The program runs as a child
// process built and ended like the real one (its termination signals end the event loop, the
// delegate saves and stops the network, the objects go); it must end within two seconds.

#include "app/AppDelegate.h"
#include "app/TerminationSignals.h"
#include "assistant/CorkleAI.h"
#include "assistant/PageReader.h"
#include "assistant/RelayClient.h"
#include "harness/LibcHooks.h"
#include "harness/ProcessOutput.h"
#include "harness/TestEnv.h"
#include "platform/Platform.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"
#include "update/Updater.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace corkle;
using namespace corkle::test;

namespace {

// Makes this executable act as the child: the test starts its own binary again with this argument.
constexpr char kChildFlag[] = "--lookup-ending";

// The child's whole run. It starts the delegate on the null platform, sets off three lookups of
// the hanging host and stays in the event loop until a termination signal ends it; the loop's exit
// code becomes the process's.
int program(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    QApplication::setQuitOnLastWindowClosed(false);
    test::SettingsOnDisk().setValue(QStringLiteral("axDontAsk"), true);
    test::SettingsOnDisk().setValue(TourState::kVersionKey, TourState::shared().version());
    const QUrl hanging(QStringLiteral("https://%1").arg(QLatin1String(hangingHost())));

    // The inner scope destroys the updater, the signal watcher and the delegate while the
    // application object still exists; the exit code is kept outside it.
    int code = 0;
    {
        auto platform = Platform::createNull();
        platform->setNotifications(std::make_unique<NullNotifications>());
        AppDelegate delegate(std::move(platform));
        TerminationSignals signals_;
        // Leaving the loop with 0 emits aboutToQuit, which runs the delegate's ending before
        // exec() returns and the objects go.
        QObject::connect(&signals_, &TerminationSignals::received, &app, [] { QCoreApplication::exit(0); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         &AppDelegate::applicationWillTerminate);
        delegate.launch();

        RelayClient &relay = CorkleAI::shared().relay();
        relay.setBase(hanging);
        // The callback leaves a trace on standard output, which the parent reads at the end to see
        // that no reply was reported.
        relay.post(QJsonObject{{QStringLiteral("action"), QStringLiteral("summarize")}},
                   [](RelayClient::Reply) { std::fputs("the relay answered\n", stdout); });
        (void)PageReader::fetchBody(hanging.toString() + QStringLiteral("/page"));
        Updater::Options options = Updater::defaultOptions();
        options.baseUrl = hanging;
        Updater updater(options);
        updater.check(false);
        code = app.exec();
    }
    return code;
}

} // namespace

class TestLookupEnding : public QObject
{
    Q_OBJECT
private slots:
    void sigtermWhileLookupsHang();
};

void TestLookupEnding::sigtermWhileLookupsHang()
{
    TempHome home;
    QTemporaryDir runtime;
    QProcess child;
    // The child gets no display, no session bus address and a runtime directory of its own, so it
    // runs apart from the desktop the test was started on.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(env);
    // waitForReadyRead() waits on the current read channel, and the lines counted below come on
    // standard error.
    child.setReadChannel(QProcess::StandardError);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // A failing QVERIFY returns from this function at once; the guard still ends the child then.
    const auto cleanup = qScopeGuard([&] { endAfterFailure(child); });

    // The three lookups hang.
    QByteArray errors;
    QDeadlineTimer launch(60000);
    // The output is gathered before counting, since a line may arrive in pieces. The loop also
    // stops after 60 seconds or when the child has exited, and the check after it then fails with
    // the output so far.
    while (errors.count("lookup hangs") < 3 && !launch.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        errors += child.readAllStandardError();
    }
    QVERIFY2(errors.count("lookup hangs") >= 3, errors.constData());

    qint64 ended = -1;
    // The limit is longer than kHangMs, so a child that sits out the lookups can still end and
    // fail on its measured time.
    const std::optional<int> code = endBySignal(child, errors, ended, kHangMs + 10000);
    QVERIFY2(code.has_value(), "the program did not end");
    QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
    QCOMPARE(*code, 0);
    // Two seconds for the ending itself, plus the allowance for a leak check at exit.
    QVERIFY2(ended < 2000 + kLeakCheckAtExitMs, qPrintable(QStringLiteral("ended %1 ms after SIGTERM").arg(ended)));
    QVERIFY(!child.readAllStandardOutput().contains("answered"));
}

// The flag is looked at before any application object exists, because program() creates its own
// QApplication and a process may hold only one.
int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return program(argc, argv);
    QCoreApplication app(argc, argv);
    TestLookupEnding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lookupending.moc"
