// Loading a page again by its address, against a server on 127.0.0.1.
#include "assistant/PageReader.h"
#include "harness/LoopbackServer.h"
#include "harness/ServerThread.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

// Needed to use HttpReply as a column type in the data tables, and it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(corkle::test::HttpReply)

namespace {

const QByteArray kPage = "<html><head><title>Tea</title><script>x()</script></head>"
                         "<body><h1>Green tea</h1><p>Steep it gently.</p></body></html>";
// The title and the heading share a line because the tags between them turn into blanks, which
// collapse to one. The end of the h1 breaks the line, and the script goes with its content.
const QString kPageText = QStringLiteral("Tea Green tea\nSteep it gently.");
// Stands for an empty result in a QString column, which cannot hold std::nullopt.
const QString kNothing = QStringLiteral("<nothing>");

HttpReply html(int status, const QByteArray &body)
{
    return HttpReply::text(status, body, "text/html; charset=utf-8");
}

} // namespace

class TestPageFetch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void notWebAddressesAreNeverAsked_data();
    void notWebAddressesAreNeverAsked();
    void loadsPageWithUserAgent();
    void schemeInCapitals();
    void errorStatusWithBody();
    void redirects_data();
    void redirects();
    void secureToPlainRedirect();
    void typesOtherThanPagesAreNotRead_data();
    void typesOtherThanPagesAreNotRead();
    void endlessBodyStopsAtCap();
    void characterCutAtCap();
    void trickleEndsAtDeadline();
    void answersAsServersSendThem_data();
    void answersAsServersSendThem();

private:
    std::optional<QString> fetch(const QString &address, int timeoutMs = 10000);

    // Two servers with separate request lists, so a test can tell whether the plain or the secure
    // one was asked.
    LoopbackServer m_server;
    LoopbackServer m_tlsServer;
    // Stays false when no certificate could be made or the secure server did not start; the HTTPS
    // checks then skip instead of failing.
    bool m_tlsReady = false;
};

void TestPageFetch::initTestCase()
{
    QVERIFY(m_server.listen());
    QString error;
    if (const auto cert = TestCertificate::make(&error)) {
        // Trusted by this test process alone.
        QSslConfiguration::setDefaultConfiguration(cert->clientConfiguration());
        m_tlsReady = m_tlsServer.listenTls(*cert);
    } else {
        qWarning() << "no test certificate:" << error;
    }
}

// Also runs before each data row. Resetting the timing keeps the short deadline of
// trickleEndsAtDeadline() from reaching the tests after it.
void TestPageFetch::init()
{
    m_server.clearRequests();
    m_tlsServer.clearRequests();
    PageReader::setTiming({});
}

std::optional<QString> TestPageFetch::fetch(const QString &address, int timeoutMs)
{
    auto f = PageReader::text(address);
    // QTRY_VERIFY_WITH_TIMEOUT leaves the enclosing function with a plain return, which a function
    // with a result doesn't allow, so it sits in a lambda. It keeps the event loop running while
    // it waits; blocking on the future would stop whatever this thread has to deliver.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), timeoutMs); }();
    // result() would block on an unfinished load. The marker differs from both std::nullopt and
    // the page's text, so a load that hangs can't pass for either.
    return f.isFinished() ? f.result() : std::optional<QString>(QStringLiteral("<unfinished>"));
}

void TestPageFetch::notWebAddressesAreNeverAsked_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("file") << QStringLiteral("file:///etc/hosts");
    QTest::newRow("mail") << QStringLiteral("mailto:a@b.c");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/page");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/page");
}

void TestPageFetch::notWebAddressesAreNeverAsked()
{
    QFETCH(QString, address);
    // Any path would get a readable page, so an address on this server that was asked by mistake
    // would show up as text.
    m_server.setFallback(html(200, kPage));
    QCOMPARE(fetch(address), std::nullopt);
    // Counts connections, not requests: even opening one without asking for anything is too much.
    QCOMPARE(m_server.connectionCount(), 0);
}

void TestPageFetch::loadsPageWithUserAgent()
{
    m_server.setRoute("/page", html(200, kPage));
    QCOMPARE(fetch(m_server.url(QStringLiteral("/page")).toString()), kPageText);
    QCOMPARE(m_server.requestCount(), 1);
    const RecordedRequest &r = m_server.requests().constFirst();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.header("user-agent"), QByteArray(PageReader::kUserAgent));
}

void TestPageFetch::schemeInCapitals()
{
    m_server.setRoute("/page", html(200, kPage));
    QString address = m_server.url(QStringLiteral("/page")).toString();
    // Done on the string, since QUrl turns a scheme into lower case. Four characters cover "http";
    // the secure address below needs five.
    address.replace(0, 4, QStringLiteral("HTTP"));
    QCOMPARE(fetch(address), kPageText);
    if (!m_tlsReady)
        QSKIP("no certificate for the HTTPS server");
    // Each secure exchange on a connection of its own.
    m_tlsServer.setRoute("/page", html(200, kPage).header("Connection", "close"));
    address = m_tlsServer.url(QStringLiteral("/page")).toString();
    address.replace(0, 5, QStringLiteral("HTTPS"));
    QCOMPARE(fetch(address), kPageText);
}

void TestPageFetch::errorStatusWithBody()
{
    m_server.setRoute("/missing", html(404, kPage));
    // The body is the same readable page as elsewhere, so the status alone must lead to nothing.
    QCOMPARE(fetch(m_server.url(QStringLiteral("/missing")).toString()), std::nullopt);
}

void TestPageFetch::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("found");
    QTest::newRow("one") << 1 << true;
    QTest::newRow("five") << 5 << true;
    // Five redirects are followed and the sixth is refused, so these two rows hold the limit from
    // both sides.
    QTest::newRow("six") << 6 << false;
}

void TestPageFetch::redirects()
{
    QFETCH(int, hops);
    QFETCH(bool, found);
    for (int i = 0; i < hops; ++i) {
        // The last hop leads to the page and the others to the next hop. With 2 hops, /hop0 sends
        // a 301 to /hop1, which sends a 302 to /page. A longer row overwrites the shorter one's
        // last hop, so the chain never ends early.
        const QByteArray next = i + 1 == hops ? QByteArray("/page") : "/hop" + QByteArray::number(i + 1);
        m_server.setRoute("/hop" + QByteArray::number(i), HttpReply::redirect(i % 2 ? 302 : 301, next));
    }
    m_server.setRoute("/page", html(200, kPage));
    const auto text = fetch(m_server.url(QStringLiteral("/hop0")).toString());
    QCOMPARE(text.has_value(), found);
    if (found)
        QCOMPARE(*text, kPageText);
}

void TestPageFetch::secureToPlainRedirect()
{
    if (!m_tlsReady)
        QSKIP("no certificate for the HTTPS server");
    m_server.setRoute("/page", html(200, kPage));
    m_tlsServer.setRoute("/away", HttpReply::redirect(301, m_server.url(QStringLiteral("/page")).toEncoded())
                                      .header("Connection", "close"));
    QCOMPARE(fetch(m_tlsServer.url(QStringLiteral("/away")).toString()), std::nullopt);
    // The plain address must not be asked at all; dropping its answer afterwards would not be
    // enough.
    QCOMPARE(m_server.requestCount(), 0);
}

void TestPageFetch::typesOtherThanPagesAreNotRead_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("read");
    QTest::newRow("pdf") << QByteArray("application/pdf") << false;
    QTest::newRow("image") << QByteArray("image/png") << false;
    QTest::newRow("json") << QByteArray("application/json") << false;
    QTest::newRow("xhtml") << QByteArray("application/xhtml+xml") << true;
    // Capitals and the charset parameter check that the type is compared without regard to either.
    QTest::newRow("plain text") << QByteArray("TEXT/PLAIN; charset=utf-8") << true;
    QTest::newRow("none declared") << QByteArray() << true;
}

void TestPageFetch::typesOtherThanPagesAreNotRead()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, read);
    HttpReply reply;
    reply.status = 200;
    // An empty type column means the header is left out, and such an answer is still read as a
    // page.
    if (!type.isEmpty())
        reply.header("Content-Type", type);
    if (read) {
        reply.body = kPage;
    } else {
        // A body that never ends: only a reader that stops at the headers comes back.
        reply.body = QByteArray(1024, 'x');
        reply.transfer = HttpReply::Transfer::Stream;
        reply.streamBytes = -1;
    }
    m_server.setRoute("/file", reply);
    QElapsedTimer t;
    t.start();
    const auto text = fetch(m_server.url(QStringLiteral("/file")).toString());
    QCOMPARE(text.has_value(), read);
    if (read)
        QCOMPARE(*text, kPageText);
    else
        QVERIFY(t.elapsed() < 5000);
}

void TestPageFetch::endlessBodyStopsAtCap()
{
    HttpReply reply = html(200, "ab\n");
    reply.transfer = HttpReply::Transfer::Stream;
    reply.streamBytes = -1;
    m_server.setRoute("/endless", reply);
    const auto text = fetch(m_server.url(QStringLiteral("/endless")).toString(), 14000);
    QVERIFY(text);
    // Exactly the first 3,000,000 bytes: a million lines "ab".
    QCOMPARE(text->size(), 1'000'000 * 3 - 1);
    QVERIFY(text->startsWith(QStringLiteral("ab\nab\n")));
}

void TestPageFetch::characterCutAtCap()
{
    // "é" is two bytes; its first one is the last byte read.
    const QByteArray body = QByteArray(int(PageReader::kBodyCapBytes - 1), 'a') + "\xC3\xA9 more";
    m_server.setRoute("/cut", HttpReply::text(200, body, "text/plain"));
    const auto text = fetch(m_server.url(QStringLiteral("/cut")).toString(), 14000);
    QVERIFY(text);
    // The half character becomes one replacement character: cap - 1 letters plus 1 make exactly
    // the cap again.
    QCOMPARE(text->size(), PageReader::kBodyCapBytes);
    QVERIFY(text->endsWith(QChar(QChar::ReplacementCharacter)));
}

void TestPageFetch::trickleEndsAtDeadline()
{
    PageReader::Timing timing;
    timing.fetchDeadlineMs = 800;
    PageReader::setTiming(timing);
    // At one byte every 20 ms the 2000 bytes would take 40 seconds. Data keeps coming all the
    // while, so a limit on silence would never strike; only a deadline for the whole load ends it.
    HttpReply reply = html(200, QByteArray(2000, 'a'));
    reply.transfer = HttpReply::Transfer::Trickle;
    reply.trickleBytes = 1;
    reply.trickleMs = 20;
    m_server.setRoute("/slow", reply);
    QElapsedTimer t;
    t.start();
    QCOMPARE(fetch(m_server.url(QStringLiteral("/slow")).toString()), std::nullopt);
    // The lower bound shows that the deadline ended the load and not an early error; it leaves 50
    // ms for coarse timers.
    QVERIFY2(t.elapsed() >= 750 && t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
}

// A compressed page is read, also one that compresses as well as a bomb; one that inflates like
// a bomb past the cap (a gigabyte from a megabyte) and one that cannot be inflated give nothing,
// both at once.
// A page whose connection closed before its end, by its length or its chunks (at the end of a
// chunk, without the last one, or inside one), gives nothing, straight or behind a redirect,
// even when the cut falls after the whole page. Those come from a server on a thread of its
// own, as fast as the client takes them, 20 times each.
void TestPageFetch::answersAsServersSendThem_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<QString>("text"); // kNothing: nothing
    QTest::addColumn<int>("runs");
    QTest::newRow("gzip page") << html(200, kPage).gzipped() << false << kPageText << 1;
    QTest::newRow("gzip page after a redirect") << html(200, kPage).gzipped() << true
                                                << kPageText << 1;
    // 1.4 MB that gzip makes a thousand times smaller: read, as it is under the cap.
    QTest::newRow("gzip page of 1.4 MB") << html(200, kPage + QByteArray(1'400'000, ' ')).gzipped() << false
                                         << kPageText << 1;
    QTest::newRow("gzip bomb") << HttpReply::gzipBomb("text/html") << false << kNothing << 1;
    QTest::newRow("not gzip") << HttpReply::badGzip("text/html") << false << kNothing << 1;
    // The 256 KiB of blanks vanish when the text is stripped. A cut inside them would leave
    // exactly kPageText, so returning it in place of nothing is caught.
    const HttpReply whole = html(200, kPage + QByteArray(256 * 1024, ' '));
    for (const bool redirected : {false, true}) {
        const char *where = redirected ? "after a redirect" : "straight";
        for (const auto &[how, cut] : HttpReply::cutShort(whole))
            QTest::addRow("%s, %s", how, where) << cut << redirected << kNothing << 20;
    }
}

void TestPageFetch::answersAsServersSendThem()
{
    QFETCH(HttpReply, reply);
    QFETCH(bool, redirected);
    QFETCH(QString, text);
    QFETCH(int, runs);
    ServerThread remote;
    QVERIFY(remote.listening());
    remote.setRoute("/page", redirected ? HttpReply::redirect(302, "/moved") : reply);
    // Set for the straight rows too, where nothing leads to it.
    remote.setRoute("/moved", reply);
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer t;
        t.start();
        const auto got = fetch(remote.url(QStringLiteral("/page")).toString());
        // Folds an empty result into kNothing, so one comparison serves both kinds of row. The run
        // number is in the message because a cut may go wrong in just some of the 20 runs.
        QVERIFY2(got.value_or(kNothing) == text,
                 qPrintable(QStringLiteral("run %1: %2 characters").arg(run).arg(got ? got->size() : -1)));
        // Nothing waits for the load's deadline.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    }
}

// Makes a QCoreApplication, whose event loop the network code and fetch() need, but no GUI.
QTEST_GUILESS_MAIN(TestPageFetch)
#include "tst_pagefetch.moc"
