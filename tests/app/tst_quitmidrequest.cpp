// Quitting while requests wait for their answers: a relay request over TLS and a page load, both
// to servers on 127.0.0.1 that never answer. The program runs as a child process that is built
// and ends like the real one (the delegate goes before the application object); it must end
// cleanly, with nothing from Qt on standard error and, in the sanitizer build, no leak report.

#include "app/AppDelegate.h"
#include "assistant/CorkleAI.h"
#include "assistant/PageReader.h"
#include "assistant/RelayClient.h"
#include "harness/LoopbackServer.h"
#include "harness/ProcessOutput.h"
#include "harness/TestEnv.h"
#include "platform/Platform.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace corkle;
using namespace corkle::test;

namespace {

constexpr char kChildFlag[] = "--quit-mid-request";

// The child: the program with a relay request and a page load waiting, until a line on its
// standard input quits it. Arguments: relay base, its certificate (PEM), page address.
int quittingProgram(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QUrl relayBase(QString::fromLocal8Bit(argv[2]));
    const QString certificate = QString::fromLocal8Bit(argv[3]);
    const QString page = QString::fromLocal8Bit(argv[4]);
    // No accessibility question and no tour cover the launch.
    test::SettingsOnDisk().setValue(QStringLiteral("axDontAsk"), true);
    test::SettingsOnDisk().setValue(TourState::kVersionKey, TourState::shared().version());

    int code = 0;
    {
        auto platform = Platform::createNull();
        platform->setNotifications(std::make_unique<NullNotifications>());
        AppDelegate delegate(std::move(platform));
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         &AppDelegate::applicationWillTerminate);
        delegate.launch();

        RelayClient &relay = CorkleAI::shared().relay();
        relay.setBase(relayBase);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(certificate));
        relay.setSslConfiguration(tls);
        relay.post(QJsonObject{{QStringLiteral("action"), QStringLiteral("summarize")}},
                   [](RelayClient::Reply) { std::fputs("the relay answered\n", stdout); });
        (void)PageReader::fetchBody(page);

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // What comes after this line on standard error, the test reads as the quit's.
        std::fputs("waiting\n", stderr);
        code = app.exec();
    }
    return code;
}

} // namespace

class TestQuitMidRequest : public QObject
{
    Q_OBJECT
private slots:
    void quitWhileRequestsWait();
};

void TestQuitMidRequest::quitWhileRequestsWait()
{
    QString why;
    const std::optional<TestCertificate> cert = TestCertificate::make(&why);
    QVERIFY2(cert, qPrintable(why));
    HttpReply never = HttpReply::json(200, R"({"text":"too late"})");
    never.delayMs = 10 * 60 * 1000;
    LoopbackServer relay;
    QVERIFY(relay.listenTls(*cert));
    relay.setRoute("/api/ai", never);
    LoopbackServer pages;
    QVERIFY(pages.listen());
    pages.setRoute("/page", never);

    TempHome home;
    QTemporaryDir runtime;
    const QString certFile = home.path() + QStringLiteral("/relay.pem");
    {
        QFile pem(certFile);
        QVERIFY(pem.open(QIODevice::WriteOnly));
        pem.write(cert->certificate.toPem());
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(kChildFlag), relay.url().toString(), certFile,
                   pages.url(QStringLiteral("/page")).toString()});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto cleanup = qScopeGuard([&] { endAfterFailure(program); });

    QByteArray launch;
    QVERIFY2(waitForLine(program, "waiting", launch, 60000), launch.constData());
    // Both requests arrived and wait for answers that never come.
    QTRY_VERIFY_WITH_TIMEOUT(relay.requestCount() == 1 && pages.requestCount() == 1, 60000);
    program.write("quit\n");
    const std::optional<int> code = waitForExit(program, 120000);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(code.has_value(), "the program did not end");
    QVERIFY2(!errors.contains("QObject::"), errors.constData());
    QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
    QVERIFY2(*code == 0, errors.constData());
    QVERIFY(!program.readAllStandardOutput().contains("answered"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return quittingProgram(argc, argv);
    QCoreApplication app(argc, argv);
    TestQuitMidRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitmidrequest.moc"
