// Real browsers on a private desktop: Chromium and Firefox show a page from 127.0.0.1, and the
// page reader reads what they show through the accessibility bus. Skipped when a browser is not
// installed, except under CI (CI=true), where Firefox ESR, which `make test` installs from
// the install list's tests part, and the accessibility bus must be there: a run that follows no real
// browser's page does not pass.
#include "assistant/PageReader.h"
#include "harness/LoopbackServer.h"
#include "harness/TestBrowser.h"
#include "harness/TestDesktop.h"
#include "platform/linux/AtspiReader.h"
#include "platform/linux/AtspiWebAreaReader.h"
#include "platform/linux/X11FrontWindowSource.h"

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Serves a small page over loopback and compares what two accessibility readers get from a real
// browser showing it. The desktop, window manager, accessibility bus and server start once, in
// that order, and PageReader then borrows the window source and readers. Each data row starts one
// browser, waits for its window, notes it with PageReader, polls the page text and finally reads
// the address. The checks quote the phrases below word for word, so page and checks must change
// together.
const QByteArray kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tea notes</title></head><body>"
    "<h1>Green tea guide</h1>"
    "<p>Steep the leaves <a href=\"/more\">gently and briefly</a> in water just off the boil.</p>"
    "<ul><li>First item about cups</li><li>Second item about water</li></ul>"
    "<button>Press this button</button>"
    "<p><img src=\"/pot.png\" alt=\"Picture of a teapot\" width=\"40\" height=\"30\"></p>"
    "</body></html>";

// Accepts "true" in any letter case or "1"; an unset variable reads as empty text and counts as
// no.
bool underCi()
{
    const QString ci = qEnvironmentVariable("CI").toLower();
    return ci == QLatin1String("true") || ci == QLatin1String("1");
}

// Made in memory at 40 by 30, the size the img tag in the page states.
QByteArray png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestBrowserPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void readsShownPage_data();
    void readsShownPage();

private:

    // Members are destroyed in reverse order, so the browser and the readers go before the server,
    // and the desktop they run on goes last.
    TestDesktop m_desktop;
    LoopbackServer m_server;
    std::unique_ptr<X11FrontWindowSource> m_windows;
    std::unique_ptr<AtspiStatus> m_status;
    std::unique_ptr<AtspiWebAreaReader> m_webArea;
    std::unique_ptr<TestBrowser> m_browser;
};

void TestBrowserPages::initTestCase()
{
    const bool firefox = !QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty();
    // Under CI a missing Firefox stops the whole run, even if Chromium is there; elsewhere either
    // browser is enough.
    if (underCi() && !firefox)
        QFAIL("firefox-esr is not installed (tools/packages.txt, [tests])");
    if (!firefox && QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("neither Chromium nor Firefox is installed");
    CORKLE_START_DESKTOP(m_desktop, TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    if (!m_desktop.startAccessibility()) {
        // Only a missing program outside CI is a reason to skip. An accessibility bus that is
        // installed but does not start fails everywhere.
        if (!m_desktop.missingProgram().isEmpty() && !underCi())
            QSKIP("the accessibility bus is not installed");
        QFAIL(qPrintable(m_desktop.errorString()));
    }
    QVERIFY(m_server.listen());
    HttpReply page = HttpReply::text(200, kPage, "text/html; charset=utf-8");
    m_server.setRoute("/tea", page);
    m_server.setRoute("/pot.png", HttpReply::text(200, png(), "image/png"));
    m_windows = X11FrontWindowSource::open();
    QVERIFY(m_windows);
    m_status = std::make_unique<AtspiStatus>(2000);
    m_webArea = std::make_unique<AtspiWebAreaReader>();
    // These are plain pointers and this class keeps ownership, so cleanupTestCase() must clear
    // them before the members are destroyed.
    PageReader::setDesktop({m_windows.get(), m_status.get(), m_webArea.get(), nullptr});
}

void TestBrowserPages::cleanup()
{
    // Runs after each row, also after a failed check or a skip, so the next row does not start
    // beside the previous browser object. Resetting an empty pointer does nothing.
    m_browser.reset();
}

void TestBrowserPages::cleanupTestCase()
{
    PageReader::setDesktop({});
}

void TestBrowserPages::readsShownPage_data()
{
    // The kind travels as an int, which needs no metatype declaration for the enum, and is cast
    // back when the row runs.
    QTest::addColumn<int>("kind");
    QTest::newRow("chromium") << int(TestBrowser::Chromium);
    QTest::newRow("firefox") << int(TestBrowser::Firefox);
}

void TestBrowserPages::readsShownPage()
{
    QFETCH(int, kind);
    m_browser = std::make_unique<TestBrowser>(TestBrowser::Kind(kind));
    if (!m_browser->isInstalled()) {
        // Chromium may be missing even under CI; its row is then skipped while the Firefox row
        // still has to run.
        if (underCi() && kind == TestBrowser::Firefox)
            QFAIL("firefox-esr is not installed (tools/packages.txt, [tests])");
        QSKIP("not installed");
    }
    const QString windowClass = m_browser->windowClass();
    const QUrl url = m_server.url(QStringLiteral("/tea"));
    QVERIFY(m_browser->start(url));

    // Its window comes to the front.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // One call per poll, so the class and the pid come from the same window. The reported
            // class is lowered but windowClass is not, so TestBrowser must give it in lower case.
            const auto w = m_windows->frontWindow();
            return w && w->appClass.toLower() == windowClass && w->pid > 0;
        }(),
        60000);
    const FrontWindow front = *m_windows->frontWindow();
    PageReader::noteBrowser(front);
    QCOMPARE(PageReader::browserPID(), std::optional<qint32>(qint32(front.pid)));

    // What it shows, once the page has loaded: heading, paragraph with the link's text in place,
    // list items; never the button's or the image's text.
    std::optional<QString> text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Each attempt waits for its own result and overwrites text, so the checks below see
            // the reading that ended the wait. The awaited phrase is the last list item, after the
            // heading and the paragraph.
            auto f = PageReader::visibleText(12000);
            f.waitForFinished();
            text = f.result();
            return text && text->contains(QLatin1String("Second item about water"));
        }(),
        60000);
    // The line break is part of the check: the heading has to end its own line.
    QVERIFY2(text->contains(QLatin1String("Green tea guide\n")), qPrintable(*text));
    // The words "gently and briefly" come from the link, so this fails if the link text is
    // dropped, moved or set apart by extra spaces.
    QVERIFY2(text->contains(QLatin1String(
                 "Steep the leaves gently and briefly in water just off the boil.")),
             qPrintable(*text));
    QVERIFY2(text->contains(QLatin1String("First item about cups")), qPrintable(*text));
    QVERIFY2(!text->contains(QLatin1String("Press this button")), qPrintable(*text));
    // This word occurs in the image's alt text only, so finding it means that image descriptions
    // leak into the page text.
    QVERIFY2(!text->contains(QLatin1String("teapot")), qPrintable(*text));
    qInfo().noquote() << windowClass << "page text:" << *text;

    // The tracker's reader finds the page's address.
    AtspiReader::Limits limits;
    limits.budgetMs = 5000;
    AtspiReader reader(limits);
    // Uses the window found before the page was read, so the same browser window must still be
    // open.
    const auto doc = reader.frontDocument(front);
    QVERIFY(doc);
    QCOMPARE(QUrl(doc->address), url);
}

QTEST_MAIN(TestBrowserPages)
#include "tst_browserpages.moc"
