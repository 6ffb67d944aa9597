// Downloads behind a proxy named in the environment, as users set one: the relay, the page
// fetch and the update check go through a loopback proxy with https_proxy (a CONNECT tunnel)
// and with http_proxy (requests in absolute form), and straight to the server when no_proxy
// names its host. A proxy that fails the relay (not there, not found, asking for credentials)
// leaves it offline.

#include "assistant/PageReader.h"
#include "assistant/RelayClient.h"
#include "harness/LibcHooks.h"
#include "harness/LoopbackProxy.h"
#include "harness/LoopbackServer.h"
#include "harness/TestEnv.h"
#include "update/Updater.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

const QByteArray kPage = "<html><head><title>Proxy</title></head><body><p>Read through whatever "
                         "lies between, this page has enough words to count as a page that was read "
                         "whole and not as an empty one.</p></body></html>";

// The proxy variables as a test sets them: `variable` names `address`, no_proxy names
// `bypass`, every other one is empty.
struct ProxyEnvironment
{
    ProxyEnvironment(const QByteArray &variable, const QByteArray &address, const QByteArray &bypass)
        : chosen(variable.constData(), address)
        , other(variable == "https_proxy" ? "http_proxy" : "https_proxy", QByteArray())
        , noProxy("no_proxy", bypass)
    {
    }
    EnvVar chosen;
    EnvVar other;
    EnvVar all{"all_proxy", QByteArray()};
    EnvVar upperAll{"ALL_PROXY", QByteArray()};
    EnvVar upperHttps{"HTTPS_PROXY", QByteArray()};
    EnvVar noProxy;
    EnvVar upperNoProxy{"NO_PROXY", QByteArray()};
};

// One request to the relay at `server`, and its answer.
std::optional<RelayClient::Reply> askRelay(const LoopbackServer &server, const TestCertificate &certificate)
{
    RelayClient relay;
    relay.setBase(server.url());
    relay.setSslConfiguration(certificate.clientConfiguration());
    std::optional<RelayClient::Reply> answer;
    relay.post(QJsonObject{{QStringLiteral("action"), QStringLiteral("summarize")}},
               [&answer](RelayClient::Reply reply) { answer = reply; });
    (void)QTest::qWaitFor([&answer] { return answer.has_value(); }, 20000);
    return answer;
}

} // namespace

class TestProxies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadsGoThroughTheProxy_data();
    void downloadsGoThroughTheProxy();
    void relayOfflineWhenTheProxyFails_data();
    void relayOfflineWhenTheProxyFails();

private:
    std::optional<TestCertificate> m_certificate;
};

void TestProxies::initTestCase()
{
    QString why;
    m_certificate = TestCertificate::make(&why);
    QVERIFY2(m_certificate, qPrintable(why));
    // The page fetch and the updater trust what this process trusts by default.
    QSslConfiguration::setDefaultConfiguration(m_certificate->clientConfiguration());
}

void TestProxies::downloadsGoThroughTheProxy_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("bypassed"); // no_proxy names the server's host
    QTest::newRow("https_proxy") << QByteArray("https_proxy") << true << false;
    QTest::newRow("http_proxy") << QByteArray("http_proxy") << false << false;
    QTest::newRow("https_proxy, no_proxy") << QByteArray("https_proxy") << true << true;
    QTest::newRow("http_proxy, no_proxy") << QByteArray("http_proxy") << false << true;
}

void TestProxies::downloadsGoThroughTheProxy()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, tls);
    QFETCH(bool, bypassed);
    TempHome home;
    LoopbackProxy proxy;
    QVERIFY(proxy.listen());
    LoopbackServer server;
    QVERIFY(tls ? server.listenTls(*m_certificate) : server.listen());
    server.setRoute("/api/ai", HttpReply::json(200, R"({"text":"Buy milk"})"));
    server.setRoute("/page", HttpReply::text(200, kPage, "text/html; charset=utf-8"));
    server.setRoute("/version.json", HttpReply::json(200, R"({"linux":{"version":"0.1.0","build":12,"url":"https://e.test/c.tar.gz"}})"));
    server.setRoute("/api/ping", HttpReply::text(204, {}));

    const ProxyEnvironment environment(variable, proxy.url().toEncoded(),
                                       bypassed ? QByteArray("127.0.0.1") : QByteArray());

    // The relay.
    const auto answer = askRelay(server, *m_certificate);
    QVERIFY(answer.has_value());
    QCOMPARE(answer->text.value_or(QString()), QStringLiteral("Buy milk"));

    // The page fetch.
    auto page = PageReader::text(server.url(QStringLiteral("/page")).toString());
    QTRY_VERIFY_WITH_TIMEOUT(page.isFinished(), 20000);
    QVERIFY(page.result().has_value());
    QVERIFY2(page.result()->contains(QStringLiteral("enough words")), qPrintable(*page.result()));

    // The update check.
    QTemporaryDir dir;
    Updater::Options options;
    options.currentVersion = QStringLiteral("0.1.0");
    options.currentBuild = 12;
    options.baseUrl = server.url();
    options.allowLoopbackHttp = true;
    options.destination = dir.filePath(QStringLiteral("corkle"));
    options.dataFolder = dir.path();
    options.tempFolder = dir.path();
    Updater updater(options);
    updater.setAlert([](const QString &, const QString &, std::function<void()> closed) { closed(); });
    QSignalSpy checked(&updater, &Updater::checkFinished);
    updater.check(false);
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 20000);

    QStringList paths;
    for (const RecordedRequest &request : server.requests())
        paths.append(QString::fromLatin1(request.path));
    QVERIFY2(paths.contains(QStringLiteral("/api/ai")) && paths.contains(QStringLiteral("/page"))
                 && paths.contains(QStringLiteral("/version.json")),
             qPrintable(paths.join(u' ')));
    if (bypassed) {
        QVERIFY2(proxy.requests().isEmpty(), proxy.requests().join('\n').constData());
        return;
    }
    // Each download asked the proxy: a tunnel to the server for https, the address in full for
    // http.
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(server.port());
    int tunnels = 0;
    QStringList forwarded;
    for (const QByteArray &line : proxy.requests()) {
        if (line.startsWith("CONNECT " + authority + ' '))
            ++tunnels;
        else if (line.contains(" http://" + authority + '/'))
            forwarded.append(QString::fromLatin1(line.split(' ').value(1).mid(7 + authority.size())));
    }
    if (tls) {
        QVERIFY2(tunnels >= 3 && forwarded.isEmpty(), proxy.requests().join('\n').constData());
    } else {
        QVERIFY2(forwarded.contains(QStringLiteral("/api/ai")) && forwarded.contains(QStringLiteral("/page"))
                     && forwarded.contains(QStringLiteral("/version.json")),
                 proxy.requests().join('\n').constData());
    }
}

void TestProxies::relayOfflineWhenTheProxyFails_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("failure");
    for (const bool tls : {true, false}) {
        for (const char *failure : {"refused", "unknown host", "407"})
            QTest::addRow("%s, %s", tls ? "https" : "http", failure) << tls << QByteArray(failure);
    }
}

void TestProxies::relayOfflineWhenTheProxyFails()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, failure);
    LoopbackServer server;
    QVERIFY(tls ? server.listenTls(*m_certificate) : server.listen());
    server.setRoute("/api/ai", HttpReply::json(200, R"({"text":"Buy milk"})"));
    LoopbackProxy proxy;
    QVERIFY(proxy.listen());
    proxy.setDemandCredentials(true);
    QByteArray address = proxy.url().toEncoded();
    if (failure == "refused") {
        QTcpServer closed; // a port where nothing listens once it goes
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    } else if (failure == "unknown host") {
        address = QByteArray("http://") + unknownHost() + ":3128";
    }
    const ProxyEnvironment environment(tls ? "https_proxy" : "http_proxy", address, QByteArray());

    const auto answer = askRelay(server, *m_certificate);
    QVERIFY(answer.has_value());
    QVERIFY(!answer->text);
    QCOMPARE(answer->error, AIError::Offline);
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(proxy.requests().size(), failure == "407" ? 1 : 0);
}

QTEST_MAIN(TestProxies)
#include "tst_proxies.moc"
