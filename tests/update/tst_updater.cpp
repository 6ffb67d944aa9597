// The updater end to end against a server on 127.0.0.1: the check and its announcements, the
// installation with its signature check, the usage report, and the whole road to the new
// program.

#include "UpdateFixtures.h"
#include "harness/LoopbackServer.h"
#include "harness/ProcessOutput.h"
#include "harness/ServerThread.h"
#include "harness/TestEnv.h"
#include "update/SwapScript.h"
#include "update/Updater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

// Runs a whole Updater against HTTP servers on the loopback address and watches it from outside:
// its signals and phase, the requests the server recorded, the stored settings and the files on
// disk. init() builds a fresh home, folder, server and key pair for each test. makeUpdater() turns
// the fixture's members into options and replaces the browser, the swap and the quit with
// recorders. A test sets its routes, often makes an update available with offer() or a check, and
// then calls install(). Replies also travel as table values, for which HttpReply has to be a
// metatype.
Q_DECLARE_METATYPE(corkle::test::HttpReply)

namespace {

struct Alert
{
    QString text, info;
};

struct Notice
{
    QString title, body, key;
};

// The store the updater writes to, opened under the same two names. Tests go through it both to
// prepare stored values before a call and to see what the updater has written.
test::SettingsOnDisk settings()
{
    return test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle"));
}

// Makes a feed body by joining text, without any escaping, so the address and the notes must not
// hold quotes or backslashes. Empty notes leave the field out. The "mac" entry has neither build
// nor address, so a decoder that took the wrong platform would find nothing usable. The closing
// braces end the "linux" entry and then the feed.
QByteArray feed(qint64 build, const QByteArray &url, const QByteArray &notes = {})
{
    QByteArray entry = "{\"version\":\"0.2.0\",\"build\":" + QByteArray::number(build)
        + ",\"url\":\"" + url + '"';
    if (!notes.isEmpty())
        entry += ",\"notes\":\"" + notes + '"';
    return "{\"mac\":{\"version\":\"9\"},\"linux\":" + entry + "}}";
}

} // namespace

// The recorders m_alerts, m_notices, m_opened, m_swaps and m_quits are filled by callbacks that
// makeUpdater() installs and that hold `this`. The updaters are locals of the test functions, so
// they are gone before cleanup() takes the server and the folders away.
class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void upToDate();
    void newerBuildAnnouncedOnce();
    void failedChecks_data();
    void failedChecks();
    void twoAskedChecks();
    void askedCheckInstalls();
    void withoutService();

    void installGuards();
    void installFailures_data();
    void installFailures();
    void redirectedDownloads_data();
    void redirectedDownloads();
    void brokenDownloads_data();
    void brokenDownloads();
    void redirectedEndlessDownload();
    void withoutKeyNothingIsInstalled();
    void unwritableDestination();
    void wholeRoad();
    void lastSwapReported();

    void pingRules();
    void pingAnswers_data();
    void pingAnswers();
    void pingInFlight();

private:
    std::unique_ptr<Updater> makeUpdater(qint64 build = 12);
    // Puts a feed with this build on the server and runs one scheduled check, so that install()
    // has something to work on. It doesn't publish the archive itself.
    void offer(Updater &u, qint64 build = 13);
    // Puts a signed archive on the server at /c.tar.gz.
    void publish(const QList<ArchiveEntry> &entries, const QString &comment,
                 const QString &keyName = QStringLiteral("ours"));

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackServer> m_server;
    // The public key handed to the updater; a test that empties it gets an updater without a key.
    QString m_pub;
    QList<Alert> m_alerts;
    QList<Notice> m_notices;
    QList<QUrl> m_opened;
    QList<QStringList> m_swaps;
    int m_quits = 0;
    // When true, an alert stays open until the test calls m_closeAlert, instead of closing at
    // once.
    bool m_holdAlerts = false;
    bool m_notWritable = false;
    qint64 m_maxDownload = 0; // 0: the updater's own
    QUrl m_base;              // empty: the server's
    std::function<void()> m_closeAlert;
    QString m_destination;
};

void TestUpdater::init()
{
    m_home = std::make_unique<TempHome>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<LoopbackServer>();
    QVERIFY(m_server->listen());
    // A check also reports usage when a report is due, so a plain check may send a request here
    // too; 204 counts as accepted.
    m_server->setRoute("/api/ping", HttpReply::text(204, {}));
    m_alerts.clear();
    m_notices.clear();
    m_opened.clear();
    m_swaps.clear();
    m_quits = 0;
    m_holdAlerts = false;
    m_notWritable = false;
    m_maxDownload = 0;
    m_base.clear();
    m_closeAlert = nullptr;
    QDir().mkpath(m_dir->filePath("keys"));
    QDir().mkpath(m_dir->filePath("bin"));
    QDir().mkpath(m_dir->filePath("tmp"));
    QDir().mkpath(m_dir->filePath("data"));
    // The keys live in the test's own folder and go with it. A public key kept from an earlier
    // folder would match no secret key here, so both pairs are made anew.
    if (m_pub.isEmpty() || !QFileInfo::exists(m_dir->filePath("keys/ours.key"))) {
        m_pub = makeMinisignKey(m_dir->filePath("keys"), "ours");
        makeMinisignKey(m_dir->filePath("keys"), "other");
    }
    QVERIFY(!m_pub.isEmpty());
    m_destination = m_dir->filePath("bin/corkle");
    QVERIFY(writeFile(m_destination, "#!/bin/sh\n", true));
}

void TestUpdater::cleanup()
{
    m_server.reset();
    m_dir.reset();
    m_home.reset();
    m_pub.clear();
}

// Reads m_base, m_pub, m_notWritable and m_maxDownload once, while it fills the options, so a test
// must set them before the call. m_holdAlerts is looked at for each alert and may change later.
// Where m_notWritable and m_maxDownload are left alone, the updater's own defaults stay in force.
std::unique_ptr<Updater> TestUpdater::makeUpdater(qint64 build)
{
    Updater::Options o;
    o.currentVersion = QStringLiteral("0.1.0");
    o.currentBuild = build;
    o.baseUrl = m_base.isEmpty() ? m_server->url() : m_base;
    o.publicKey = m_pub;
    o.allowLoopbackHttp = true;
    o.destination = m_destination;
    o.dataFolder = m_dir->filePath("data");
    o.tempFolder = m_dir->filePath("tmp");
    o.quit = [this] { ++m_quits; };
    if (m_notWritable)
        o.folderWritable = [](const QString &) { return false; };
    if (m_maxDownload > 0)
        o.maxDownloadBytes = m_maxDownload;
    o.openUrl = [this](const QUrl &url) { m_opened.append(url); };
    // Only records the arguments. Returning true tells the updater that the script has started, so
    // it goes on to quit; wholeRoad() later runs the recorded arguments itself.
    o.startSwap = [this](const QStringList &args) {
        m_swaps.append(args);
        return true;
    };
    auto u = std::make_unique<Updater>(o);
    u->setAlert([this](const QString &text, const QString &info, std::function<void()> closed) {
        m_alerts.append({text, info});
        // A check that ends in an alert counts as running until `closed` is called, which is why
        // the callback can be kept here.
        if (m_holdAlerts)
            m_closeAlert = closed;
        else
            closed();
    });
    u->setNotify([this](const QString &title, const QString &body, const QString &key) {
        m_notices.append({title, body, key});
    });
    return u;
}

void TestUpdater::offer(Updater &u, qint64 build)
{
    m_server->setRoute("/version.json",
                       HttpReply::json(200, feed(build, m_server->url("/c.tar.gz").toEncoded())));
    QSignalSpy done(&u, &Updater::checkFinished);
    u.check(false);
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(u.available());
}

// Signs the very file whose bytes are served. The signature sits at the archive's address plus
// ".minisig", where the updater asks for it. `comment` carries the build number that has to match
// the offer, and the key name "other" gives a signature that doesn't belong to the updater's key.
void TestUpdater::publish(const QList<ArchiveEntry> &entries, const QString &comment,
                          const QString &keyName)
{
    const QString archive = m_dir->filePath("c.tar.gz");
    QVERIFY(writeArchive(archive, entries));
    m_server->setRoute("/c.tar.gz", HttpReply::text(200, readFile(archive), "application/gzip"));
    m_server->setRoute("/c.tar.gz.minisig",
                       HttpReply::text(200, minisign(m_dir->filePath("keys"), keyName, archive, comment)));
}

// Build 13 against build 13: an equal number is not an update. The scheduled check says nothing
// about it, while the same answer to a check the user asked for must be shown.
void TestUpdater::upToDate()
{
    auto u = makeUpdater(13);
    m_server->setRoute("/version.json", HttpReply::json(200, feed(13, "https://e.test/c.tar.gz")));
    QSignalSpy done(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(!u->available());
    QVERIFY(m_notices.isEmpty() && m_alerts.isEmpty());

    u->check(true);
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts[0].text, QStringLiteral("Corkle is up to date"));
    QCOMPARE(m_alerts[0].info, QStringLiteral("You have the latest version (0.1.0)."));
    const RecordedRequest &r = m_server->requests().last();
    QCOMPARE(r.path, QByteArray("/version.json"));
    QCOMPARE(r.header("user-agent"), QByteArray("Corkle/0.1.0 (Linux)"));
}

void TestUpdater::newerBuildAnnouncedOnce()
{
    {
        // This updater lives in a block of its own, so it is destroyed before the next one is
        // made. m_notices is not cleared in between: a count that stays at 1 shows that the
        // announced build was remembered outside the object.
        auto u = makeUpdater(12);
        m_server->setRoute("/version.json", HttpReply::json(200, feed(13, "https://e.test/c.tar.gz")));
        QSignalSpy done(u.get(), &Updater::checkFinished);
        u->check(false);
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(u->available());
        QCOMPARE(u->available()->build, qint64(13));
        QVERIFY(!u->dismissed());
        QCOMPARE(m_notices.size(), 1);
        QCOMPARE(m_notices[0].title, QStringLiteral("Corkle 0.2.0 is ready"));
        QCOMPARE(m_notices[0].body, QStringLiteral("Click to update. Your notes stay."));
        QCOMPARE(m_notices[0].key, QStringLiteral("corkle:update"));

        // The same offer again: no second notification, the user's dismissal stays.
        u->setDismissed(true);
        u->check(false);
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(u->dismissed());

        // Changed notes: a new offer, shown again, but not announced again.
        m_server->setRoute("/version.json",
                           HttpReply::json(200, feed(13, "https://e.test/c.tar.gz", "Faster")));
        u->check(false);
        QTRY_COMPARE(done.size(), 3);
        QCOMPARE(u->available()->notes, std::optional<QString>(QStringLiteral("Faster")));
        QVERIFY(!u->dismissed());
        QCOMPARE(m_notices.size(), 1);
    }
    // Across a restart too; a newer build is announced with its notes.
    auto u = makeUpdater(12);
    QSignalSpy done(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(m_notices.size(), 1);
    // Build 14 is higher than the 13 already announced, so it gets a notification; its notes go in
    // front of the fixed sentence, with a space between.
    m_server->setRoute("/version.json", HttpReply::json(200, feed(14, "https://e.test/c.tar.gz", "New")));
    u->check(false);
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(m_notices.size(), 2);
    QCOMPARE(m_notices[1].body, QStringLiteral("New Click to update. Your notes stay."));

    // An error status whose body is a feed still counts.
    m_server->setRoute("/version.json", HttpReply::json(500, feed(12, "https://e.test/c.tar.gz")));
    // The decoded body decides, not the status: build 12 equals the running one, so the offer of
    // build 14 is withdrawn. In failedChecks() no usable entry can be decoded, and the earlier
    // offer stays.
    u->check(false);
    QTRY_COMPARE(done.size(), 3);
    QVERIFY(!u->available());
}

void TestUpdater::failedChecks_data()
{
    QTest::addColumn<HttpReply>("reply");
    const auto ok = [](const QByteArray &body) { return HttpReply::text(200, body); };
    QTest::newRow("only mac") << ok(R"({"mac":{"version":"1","build":99,"url":"https://e.test/a"}})");
    QTest::newRow("linux null") << ok(R"({"linux":null})");
    QTest::newRow("build 1.5") << ok(feed(0, "x").replace("\"build\":0", "\"build\":1.5"));
    // Build 99 is well above the running 12, so the address alone must be what refuses this feed
    // and the next.
    QTest::newRow("http url") << ok(feed(99, "http://e.test/c.tar.gz"));
    QTest::newRow("file url") << ok(feed(99, "file:///etc/passwd"));
    QTest::newRow("500 page") << HttpReply::text(500, "<html>oops</html>");
    QTest::newRow("no answer") << HttpReply::drop();
    // A feed that never ends: refused once it passes what a feed can be.
    HttpReply endless = ok(feed(99, "https://e.test/c.tar.gz") + QByteArray(64 * 1024, ' '));
    // The body starts with a complete, valid feed and carries on with spaces. Without a declared
    // length, only the bytes that arrive can show that it is too long.
    endless.transfer = HttpReply::Transfer::Stream;
    endless.sendLength = false;
    QTest::newRow("endless") << endless;
    QTest::newRow("gzip bomb") << HttpReply::gzipBomb("application/json");
    QTest::newRow("not gzip") << HttpReply::badGzip("application/json");
}

void TestUpdater::failedChecks()
{
    QFETCH(HttpReply, reply);
    auto u = makeUpdater(12);
    offer(*u, 13);
    // A copy, not a reference: the comparison at the end would otherwise hold the offer against
    // itself.
    const UpdateInfo before = *u->available();
    m_server->setRoute("/version.json", reply);
    // Forgets the requests of offer(), so the loop below sees only what came after it. The usage
    // report is allowed there because a check can send it as well.
    m_server->clearRequests();
    QSignalSpy done(u.get(), &Updater::checkFinished);
    // No failing answer waits for the feed's time limit.
    QElapsedTimer clock;
    clock.start();
    u->check(false);
    QTRY_COMPARE(done.size(), 1);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_alerts.isEmpty());
    u->check(true);
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts[0].text, QStringLiteral("Couldn't check for updates"));
    QCOMPARE(m_alerts[0].info, QStringLiteral("Check your internet connection and try again."));
    // The offer stays; nothing but the feed was asked for, nothing was opened.
    QCOMPARE(*u->available(), before);
    for (const RecordedRequest &r : m_server->requests())
        QVERIFY(r.path == "/version.json" || r.path == "/api/ping");
    QVERIFY(m_opened.isEmpty());
    // An asked check that finds an update starts installing it, as askedCheckInstalls() shows. A
    // failed one must not do that with the earlier offer, which is still available here.
    QCOMPARE(u->phase().kind, Updater::PhaseKind::Idle);
}

void TestUpdater::twoAskedChecks()
{
    auto u = makeUpdater(13);
    settings().setValue("lastPingDay", "2000-01-01");
    m_server->setRoute("/version.json", HttpReply::json(200, feed(13, "https://e.test/c.tar.gz")));
    m_holdAlerts = true;
    QSignalSpy done(u.get(), &Updater::checkFinished);
    u->check(true);
    QTRY_COMPARE(m_alerts.size(), 1);
    // The alert is still open: the check is still running, a second one only reports usage.
    QVERIFY(u->checking());
    u->check(true);
    // Time for a second feed request or alert to show up, if one were made; both counts must stay
    // at 1.
    QTest::qWait(200);
    QCOMPARE(m_alerts.size(), 1);
    int feeds = 0;
    for (const RecordedRequest &r : m_server->requests())
        feeds += r.path == "/version.json";
    QCOMPARE(feeds, 1);
    m_closeAlert();
    // Compared without waiting: closing the alert ends the check within that call.
    QCOMPARE(done.size(), 1);
    QVERIFY(!u->checking());
}

void TestUpdater::askedCheckInstalls()
{
    auto u = makeUpdater(12);
    m_server->setRoute("/version.json",
                       HttpReply::json(200, feed(13, m_server->url("/c.tar.gz").toEncoded())));
    m_server->setRoute("/c.tar.gz", HttpReply::text(200, "x").header("x", "y"));
    HttpReply held = HttpReply::text(200, "x");
    // Holds the answer back long enough for the Downloading phase to be seen. The test ends with
    // the download still open, so the updater is also destroyed in the middle of it.
    held.delayMs = 5000;
    m_server->setRoute("/c.tar.gz", held);
    u->setDismissed(true);
    u->check(true);
    QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Downloading);
    QVERIFY(!u->dismissed());
    QVERIFY(m_alerts.isEmpty());
}

// A copy built without the service (its address left unset): a check the user asked for says
// so, not the connection; a scheduled one says nothing; there is no usage report, and nothing is
// made or stored for one.
void TestUpdater::withoutService()
{
    m_base = QUrl(QStringLiteral("https://service.corkle.invalid"));
    auto u = makeUpdater(12);
    QSignalSpy done(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(done.size(), 1);
    QVERIFY(m_alerts.isEmpty());
    u->check(true);
    QTRY_COMPARE(done.size(), 2);
    QCOMPARE(m_alerts.size(), 1);
    QCOMPARE(m_alerts[0].text, QStringLiteral("Can't check for updates"));
    QCOMPARE(m_alerts[0].info, QStringLiteral("This copy of Corkle was built without an update service."));
    QVERIFY(!u->available());
    for (const char *key : {"installID", "firstOpen", "lastPingDay"})
        QVERIFY2(!settings().contains(key), key);
}

void TestUpdater::installGuards()
{
    auto u = makeUpdater(12);
    QSignalSpy phases(u.get(), &Updater::phaseChanged);
    u->install(); // nothing offered
    QCOMPARE(phases.size(), 0);

    // An address that does not parse leaves the phase as it was.
    m_server->setRoute("/version.json", HttpReply::json(200, feed(13, "https://e.test/c.tar.gz")));
    QSignalSpy done(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(done.size(), 1);

    // While downloading, a second call does nothing; after a failure a new attempt starts.
    offer(*u, 13);
    HttpReply held = HttpReply::text(404, "gone");
    // The delay keeps the first attempt in its download while install() is called again. The phase
    // is compared without waiting after the first call, since install() sets it before it returns.
    held.delayMs = 300;
    m_server->setRoute("/c.tar.gz", held);
    u->install();
    QCOMPARE(u->phase().kind, Updater::PhaseKind::Downloading);
    u->install();
    QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Failed);
    QCOMPARE(u->phase().message, QStringLiteral("The download failed (404)."));
    QCOMPARE(m_opened, QList<QUrl>{m_server->url("/c.tar.gz")});
    int downloads = 0;
    for (const RecordedRequest &r : m_server->requests())
        downloads += r.path == "/c.tar.gz";
    QCOMPARE(downloads, 1);
    u->install();
    QCOMPARE(u->phase().kind, Updater::PhaseKind::Downloading);
    QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Failed);
    // No work folder is left behind.
    QTRY_COMPARE(QDir(m_dir->filePath("tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

// A download that fails its checks is never offered for installing by hand; a failure of the
// server may go away in the browser.
void TestUpdater::installFailures_data()
{
    QTest::addColumn<QList<ArchiveEntry>>("entries");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("signatureStatus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("opensPage");
    const ArchiveEntry program{"corkle", ArchiveEntry::File, "#!/bin/sh\n", 0755};
    const QString invalid = "The new version's signature isn't valid.";
    // A 404 means that there is no signature, which is treated like a wrong one. The 503 in the
    // last row answers the same request but is the server's own trouble, which may pass, so there
    // the page is opened.
    QTest::newRow("no signature") << QList<ArchiveEntry>{program} << "build=13" << "ours" << 404 << invalid << false;
    QTest::newRow("other key") << QList<ArchiveEntry>{program} << "build=13" << "other" << 200
                               << "The new version isn't signed by Corkle's developer." << false;
    // The signature itself is good here, made with the right key. It is refused because the
    // comment says 14 and the offer says 13: a properly signed archive of another build must not
    // pass for the offered one.
    QTest::newRow("other build") << QList<ArchiveEntry>{program} << "build=14" << "ours" << 200 << invalid << false;
    QTest::newRow("no build") << QList<ArchiveEntry>{program} << "release" << "ours" << 200 << invalid << false;
    // From a folder x inside the work folder, two steps up is the updater's temporary folder,
    // which is why the test looks for "escaped" there too.
    QTest::newRow("traversal") << QList<ArchiveEntry>{program, {"../../escaped", ArchiveEntry::File, "x"}}
                               << "build=13" << "ours" << 200 << "Couldn't open the downloaded file." << false;
    QTest::newRow("symlink out") << QList<ArchiveEntry>{{"corkle", ArchiveEntry::Symlink, "/bin/sh"}}
                                 << "build=13" << "ours" << 200 << "Couldn't open the downloaded file." << false;
    // The program has to lie at the top of the archive; "Corkle/corkle", one folder down, is not
    // accepted.
    QTest::newRow("no program") << QList<ArchiveEntry>{{"Corkle", ArchiveEntry::Folder, {}}, {"Corkle/corkle", ArchiveEntry::File, "x"}}
                                << "build=13" << "ours" << 200 << "The download doesn't contain Corkle." << false;
    QTest::newRow("signature server failing") << QList<ArchiveEntry>{program} << "build=13" << "ours" << 503
                                              << "The download failed (503)." << true;
}

void TestUpdater::installFailures()
{
    QFETCH(QList<ArchiveEntry>, entries);
    QFETCH(QString, comment);
    QFETCH(QString, key);
    QFETCH(int, signatureStatus);
    QFETCH(QString, message);
    QFETCH(bool, opensPage);
    auto u = makeUpdater(12);
    offer(*u, 13);
    publish(entries, comment, key);
    // Comes after publish(), which sets this route to a good answer.
    if (signatureStatus != 200)
        m_server->setRoute("/c.tar.gz.minisig", HttpReply::text(signatureStatus, "no"));
    QSignalSpy phases(u.get(), &Updater::phaseChanged);
    u->install();
    QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Failed);
    QCOMPARE(u->phase().message, message);
    QCOMPARE(m_opened, opensPage ? QList<QUrl>{m_server->url("/c.tar.gz")} : QList<QUrl>());
    QCOMPARE(u->phase().downloadOpened, opensPage);
    QVERIFY(m_swaps.isEmpty());
    QCOMPARE(m_quits, 0);
    QVERIFY(!QFileInfo::exists(m_dir->filePath("escaped")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("tmp/escaped")));
    // Signature failures never reach unpacking; every attempt's folder is removed.
    QTRY_COMPARE(QDir(m_dir->filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Release files are often served through a redirect: the archive and its signature are
// installed whatever length the redirect itself declares.
void TestUpdater::redirectedDownloads_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("302, Content-Length 0") << 302 << QByteArray();
    QTest::newRow("301 with a page") << 301 << QByteArray("<html>moved</html>");
    QTest::newRow("307, Content-Length 0") << 307 << QByteArray();
}

void TestUpdater::redirectedDownloads()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    auto u = makeUpdater(12);
    m_server->setRoute("/version.json",
                       HttpReply::json(200, feed(13, m_server->url("/r").toEncoded())));
    QSignalSpy checked(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(checked.size(), 1);
    // The archive and its signature stay at their usual places; the offered address /r only points
    // there, and so does /r.minisig. Both requests therefore have to follow a redirect.
    publish({{"corkle", ArchiveEntry::File, "#!/bin/sh\n", 0755}}, "build=13");
    HttpReply archive = HttpReply::redirect(status, "/c.tar.gz");
    // The redirect's own body and its length must not be mistaken for the file's: a length of 0
    // taken over from the first answer would make the real archive look longer than declared.
    archive.body = body;
    HttpReply signature = HttpReply::redirect(status, "/c.tar.gz.minisig");
    signature.body = body;
    m_server->setRoute("/r", archive);
    m_server->setRoute("/r.minisig", signature);
    u->install();
    QTRY_COMPARE(m_swaps.size(), 1);
    QCOMPARE(m_quits, 1);
    QCOMPARE(u->phase().kind, Updater::PhaseKind::Installing);
}

// Downloads that must not reach the signature check: one larger than an update can be (by its
// declared length, or by what arrives), one whose connection closed before its end (by its
// length or its chunks, straight or behind a redirect; the archive comes from a server on a
// thread of its own, as fast as the client takes it, 20 times), and one whose compressed body
// inflates like a bomb or cannot be inflated.
void TestUpdater::brokenDownloads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString tooLarge = "The download is larger than an update can be.";
    const QString brokeOff = "The download broke off before its end.";
    QTest::newRow("declares 2 GB") << "declared" << tooLarge;
    QTest::newRow("sends past the limit") << "endless" << tooLarge;
    QTest::newRow("closed half way") << "cut" << brokeOff;
    QTest::newRow("closed half way after a redirect") << "cut redirected" << brokeOff;
    QTest::newRow("chunks closed inside a chunk") << "cut chunked" << brokeOff;
    QTest::newRow("chunks closed at a chunk's end after a redirect") << "cut chunked redirected"
                                                                     << brokeOff;
    QTest::newRow("gzip bomb") << "bomb" << brokeOff;
    QTest::newRow("not gzip") << "not gzip" << brokeOff;
}

void TestUpdater::brokenDownloads()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    if (kind == "endless")
        m_maxDownload = 1024 * 1024;
    ServerThread remote;
    QVERIFY(remote.listening());
    const QUrl address = remote.url("/c.tar.gz");
    auto u = makeUpdater(12);
    m_server->setRoute("/version.json", HttpReply::json(200, feed(13, address.toEncoded())));
    QSignalSpy checked(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(checked.size(), 1);
    // A program that does not compress: the archive is as large as it.
    QByteArray program(200000, Qt::Uninitialized);
    // fillRange() counts 32-bit words: 200000 bytes are 50000 of them. The fixed seed gives the
    // same bytes at each run, and gzip can't shrink them, so cutting at half the size leaves a
    // large part missing.
    QRandomGenerator(46).fillRange(reinterpret_cast<quint32 *>(program.data()), program.size() / 4);
    publish({{"corkle", ArchiveEntry::File, program, 0755}}, "build=13");
    // The bytes are read back from the file publish() wrote. `remote` gets the archive but no
    // route for a signature: these downloads must fail before one is needed.
    const QByteArray archive = readFile(m_dir->filePath("c.tar.gz"));
    HttpReply reply = HttpReply::text(200, archive, "application/gzip");
    if (kind == "declared") {
        // Two gigabytes announced; the server gives up after 4 MB, so a download that ignored
        // the announcement ends as a cut one.
        reply = HttpReply::text(200, QByteArray(4096, 'x'), "application/gzip");
        reply.transfer = HttpReply::Transfer::Stream;
        reply.streamBytes = qint64(2) * 1024 * 1024 * 1024;
        reply.dropAfter = 4 * 1024 * 1024;
    } else if (kind == "endless") {
        // No length announced: a little more than the limit, then the end of the connection.
        reply = HttpReply::text(200, QByteArray(4096, 'x'), "application/gzip");
        reply.transfer = HttpReply::Transfer::Stream;
        reply.sendLength = false;
        // 1048576 + 262144 = 1310720 bytes: the limit is crossed before the connection closes, so
        // the message must be about the size and not about the broken end.
        reply.dropAfter = m_maxDownload + 256 * 1024;
    } else if (kind == "bomb") {
        reply = HttpReply::gzipBomb("application/gzip");
    } else if (kind == "not gzip") {
        reply = HttpReply::badGzip("application/gzip");
    } else if (kind.startsWith("cut chunked")) {
        reply.transfer = HttpReply::Transfer::Chunked;
        reply.chunkBytes = 16 * 1024;
        // Redirected, 4 * 16384 = 65536 bytes end exactly with the fourth chunk, so only the
        // missing last chunk of length 0 shows the cut. Otherwise the cut lies a little above
        // 100000 bytes, past six chunks (98304) and inside the seventh.
        reply.dropAfter = kind.endsWith("redirected") ? 4 * 16 * 1024 : archive.size() / 2 + 100;
    } else {
        reply.dropAfter = archive.size() / 2;
    }
    remote.setRoute("/c.tar.gz", reply);
    if (kind.endsWith("redirected")) {
        remote.setRoute("/c.tar.gz", HttpReply::redirect(302, "/stored/c.tar.gz"));
        remote.setRoute("/stored/c.tar.gz", reply);
    }
    // How a cut reaches the client depends on the timing between the server's thread and its own,
    // so those cases are repeated. Each further run also starts from the Failed phase of the one
    // before.
    const int runs = kind.startsWith("cut") ? 20 : 1;
    for (int run = 1; run <= runs; ++run) {
        m_opened.clear();
        QElapsedTimer clock;
        clock.start();
        u->install();
        QCOMPARE(u->phase().kind, Updater::PhaseKind::Downloading);
        QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Failed);
        QVERIFY2(u->phase().message == message,
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(u->phase().message)));
        if (kind == "bomb" || kind == "not gzip")
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // A network or server failure: the page is offered.
        QCOMPARE(m_opened, QList<QUrl>{address});
    }
    QVERIFY(m_swaps.isEmpty());
    QTRY_COMPARE(QDir(m_dir->filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// An endless chunked answer behind a redirect, sent as fast as the network thread takes it:
// the download stops at the updater's own limit, and memory grows by far less than that.
void TestUpdater::redirectedEndlessDownload()
{
    // VmHWM is the kernel's peak of resident memory. It says something about this one download
    // only if it can be reset just before it.
    if (!resetMemoryPeak() || memoryFigure("VmHWM") < 0)
        QSKIP("this system does not report or reset the memory peak");
    ServerThread remote;
    QVERIFY(remote.listening());
    HttpReply endless = HttpReply::text(200, QByteArray(64 * 1024, 'x'), "application/gzip");
    endless.transfer = HttpReply::Transfer::Stream;
    // Chunks announce no total length, so only a count of the arriving bytes can stop this
    // download. m_maxDownload stays 0, which leaves the updater's own limit in force.
    endless.streamChunked = true;
    remote.setRoute("/c.tar.gz", HttpReply::redirect(302, "/stored/c.tar.gz"));
    remote.setRoute("/stored/c.tar.gz", endless);
    auto u = makeUpdater(12);
    m_server->setRoute("/version.json",
                       HttpReply::json(200, feed(13, remote.url("/c.tar.gz").toEncoded())));
    QSignalSpy checked(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(checked.size(), 1);

    // The check is finished by now, so its memory is part of the baseline. After the reset, growth
    // is the peak during the download minus the resident size before it; `64 << 20` below is 64
    // MB.
    QVERIFY(resetMemoryPeak());
    const qint64 before = memoryFigure("VmRSS");
    u->install();
    QTRY_COMPARE_WITH_TIMEOUT(u->phase().kind, Updater::PhaseKind::Failed, 60000);
    const qint64 growth = memoryFigure("VmHWM") - before;
    qInfo("peak memory grew by %.1f MB", double(growth) / (1 << 20));
    QCOMPARE(u->phase().message, QStringLiteral("The download is larger than an update can be."));
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks aside (up to 256 MB) to catch late uses, so there the
    // figure measures the sanitizer rather than the download.
    QVERIFY2(growth < 64 << 20, qPrintable(QStringLiteral("grew by %1 MB").arg(growth >> 20)));
#endif
}

void TestUpdater::withoutKeyNothingIsInstalled()
{
    m_pub.clear();
    auto u = makeUpdater(12);
    offer(*u, 13);
    m_server->clearRequests();
    u->install();
    // Compared without waiting: without a key, install() fails before it returns. The page is
    // still opened, which leaves the user a way to get the new version by hand.
    QCOMPARE(u->phase().kind, Updater::PhaseKind::Failed);
    QVERIFY(!u->phase().message.isEmpty());
    QCOMPARE(m_opened, QList<QUrl>{m_server->url("/c.tar.gz")});
    // Gives a request that was sent after all the time to arrive before the count.
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount(), 0);
}

void TestUpdater::unwritableDestination()
{
    // Running as root every folder is writable, so the test decides.
    m_notWritable = true;
    auto u = makeUpdater(12);
    offer(*u, 13);
    publish({{"corkle", ArchiveEntry::File, "#!/bin/sh\n", 0755}}, "build=13");
    u->install();
    QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Failed);
    QCOMPARE(u->phase().message, "Corkle can't write to " + m_dir->filePath("bin") + ".");
    QVERIFY(m_swaps.isEmpty());
    QCOMPARE(m_quits, 0);
}

void TestUpdater::wholeRoad()
{
    const QString marker = m_dir->filePath("marker");
    const QByteArray program = "#!/bin/sh\necho new > '" + marker.toUtf8() + "'\n";
    auto u = makeUpdater(12);
    offer(*u, 13);
    publish({{"corkle", ArchiveEntry::File, program, 0755}}, "build=13 timestamp:1");
    QSignalSpy phases(u.get(), &Updater::phaseChanged);
    u->install();
    // The quit comes last: once it is asked for, the swap has been handed over and the phase is
    // Installing.
    QTRY_COMPARE(m_quits, 1);
    QCOMPARE(u->phase().kind, Updater::PhaseKind::Installing);
    QCOMPARE(m_swaps.size(), 1);

    // The real script, with a process that has already quit standing for this one.
    QStringList args = m_swaps[0];
    QProcess gone;
    gone.start("/bin/true");
    QVERIFY(waitForExit(gone).has_value());
    // Argument 3 is the ID of the process that has to quit before the swap. It names the test
    // itself, which won't end, so it is exchanged for one that isn't running.
    args[3] = QString::number(gone.processId() ? gone.processId() : 999999);
    QProcess sh;
    sh.start("/bin/sh", args);
    QCOMPARE(waitForExit(sh), 0);
    QTRY_COMPARE(readFile(marker), QByteArray("new\n"));
    QCOMPARE(readFile(m_destination), program);
    // The script removes the work folder with the unpacked program after the swap; the updater
    // can't, as it is meant to have quit by then.
    QCOMPARE(QDir(m_dir->filePath("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The next start reads the outcome once.
    auto next = makeUpdater(13);
    QSignalSpy nextPhases(next.get(), &Updater::phaseChanged);
    next->start();
    QTRY_VERIFY(!QFileInfo::exists(m_dir->filePath("data/update-status")));
    QTest::qWait(50);
    QCOMPARE(nextPhases.size(), 0);
}

void TestUpdater::lastSwapReported()
{
    // The status file holds the outcome in its first line and the program's folder in the second,
    // which ends up in the message.
    QVERIFY(writeFile(m_dir->filePath("data/update-status"), "rolled-back\n/opt/corkle\n"));
    QVERIFY(QDir().mkpath(m_dir->filePath("tmp/corkle-update-OLD/x")));
    auto u = makeUpdater(12);
    u->start();
    QTRY_COMPARE(u->phase().kind, Updater::PhaseKind::Failed);
    QCOMPARE(u->phase().message, QStringLiteral("Corkle can't write to /opt/corkle."));
    // Not polled: by the time the failure is visible, both the status file and the leftover folder
    // are gone.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("data/update-status")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("tmp/corkle-update-OLD")));
    QVERIFY(u->repeatTimer().isActive());
}

void TestUpdater::pingRules()
{
    auto u = makeUpdater(12);
    // Switched off: nothing read, written or sent.
    settings().setValue("shareUsage", false);
    u->pingIfDue();
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount(), 0);
    QVERIFY(!settings().contains("installID"));

    // Already reported today: not even the code is made.
    settings().setValue("shareUsage", true);
    settings().setValue("lastPingDay", QDate::currentDate().toString("yyyy-MM-dd"));
    u->pingIfDue();
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount(), 0);
    QVERIFY(!settings().contains("installID"));

    // First report: code and first use written before it goes; a 15-character code is replaced.
    settings().remove("lastPingDay");
    // One character short of 16, so it can't be a valid code and must be neither sent nor kept.
    settings().setValue("installID", "0123456789abcde");
    QSignalSpy pinged(u.get(), &Updater::pingFinished);
    u->pingIfDue();
    QTRY_COMPARE(pinged.size(), 1);
    const QString id = settings().value("installID").toString();
    QCOMPARE(id.size(), 16);
    QVERIFY(id != "0123456789abcde");
    QVERIFY(settings().contains("firstOpen"));
    const RecordedRequest r = m_server->requests().last();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/api/ping"));
    QCOMPARE(r.header("content-type"), QByteArray("application/json"));
    QCOMPARE(r.header("user-agent"), QByteArray("Corkle/0.1.0 (Linux)"));
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    QCOMPARE(body.keys(), QStringList({"d", "i", "os", "v"}));
    QCOMPARE(body["i"].toString(), id);
    QCOMPARE(body["v"].toInteger(), 12);
    QCOMPARE(body["os"].toString(), QStringLiteral("linux"));
    QCOMPARE(body["d"].toInteger(), 0); // the data folder was made today

    // A stored first use counts; a non-finite one counts as missing.
    settings().remove("lastPingDay");
    // 259205 seconds ago: three days and 5 seconds, so the whole days come to 3 without lying
    // right at the edge of a day.
    settings().setValue("firstOpen", double(QDateTime::currentSecsSinceEpoch() - 3 * 86400 - 5));
    u->pingIfDue();
    QTRY_COMPARE(pinged.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(m_server->requests().last().body)["d"].toInteger(), 3);
    settings().remove("lastPingDay");
    settings().setValue("firstOpen", "inf");
    u->pingIfDue();
    QTRY_COMPARE(pinged.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(m_server->requests().last().body)["d"].toInteger(), 0);
    // The unusable value is also replaced in the store, or each later report would start from it
    // again.
    QVERIFY(std::isfinite(settings().value("firstOpen").toDouble()));
}

// Answers that do not accept the report: the server's failure, and an answer that cannot be
// inflated. A 200 whose body inflates to a gigabyte accepts it: a long answer is not waited for.
// None keeps the report in flight.
void TestUpdater::pingAnswers_data()
{
    QTest::addColumn<HttpReply>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("500") << HttpReply::text(500, "no") << false;
    QTest::newRow("not gzip") << HttpReply::badGzip("application/json") << false;
    QTest::newRow("gzip bomb") << HttpReply::gzipBomb("application/json") << true;
}

void TestUpdater::pingAnswers()
{
    QFETCH(HttpReply, answer);
    QFETCH(bool, accepted);
    auto u = makeUpdater(12);
    QSignalSpy pinged(u.get(), &Updater::pingFinished);
    m_server->setRoute("/api/ping", answer);
    QElapsedTimer clock;
    clock.start();
    u->pingIfDue();
    QTRY_COMPARE(pinged.size(), 1);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // The signal's first argument tells whether the report was accepted; only then is the day
    // stored.
    QCOMPARE(pinged.at(0).at(0).toBool(), accepted);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    if (accepted) {
        QCOMPARE(settings().value("lastPingDay").toString(), today);
        return;
    }
    QVERIFY(!settings().contains("lastPingDay"));
    // Not accepted: the next check reports again, and a 204 stores the day.
    m_server->setRoute("/api/ping", HttpReply::text(204, {}));
    m_server->setRoute("/version.json", HttpReply::text(404, "no"));
    u->check(false);
    QTRY_COMPARE(pinged.size(), 2);
    QCOMPARE(settings().value("lastPingDay").toString(), today);
    // The refused report, the feed and the second report. A repeated request of either kind would
    // raise the count.
    QCOMPARE(m_server->requestCount(), 3);
}

void TestUpdater::pingInFlight()
{
    auto u = makeUpdater(12);
    HttpReply held = HttpReply::text(204, {});
    // Longer than the two checks should take, so the second one finds the report still under way
    // and must not send another.
    held.delayMs = 500;
    m_server->setRoute("/api/ping", held);
    // A feed that fails quickly is enough: the report goes out with the check and doesn't depend
    // on its result.
    m_server->setRoute("/version.json", HttpReply::text(404, "no"));
    QSignalSpy pinged(u.get(), &Updater::pingFinished);
    QSignalSpy done(u.get(), &Updater::checkFinished);
    u->check(false);
    QTRY_COMPARE(done.size(), 1);
    u->check(false);
    QTRY_COMPARE(done.size(), 2);
    QTRY_COMPARE(pinged.size(), 1);
    int pings = 0;
    for (const RecordedRequest &r : m_server->requests())
        pings += r.path == "/api/ping";
    QCOMPARE(pings, 1);
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
