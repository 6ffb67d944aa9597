// The updater's parts on their own: build numbers, the feed, signatures, unpacking, the swap
// script and the usage report's numbers.

#include "UpdateFixtures.h"
#include "harness/ProcessOutput.h"
#include "update/Minisign.h"
#include "update/SwapScript.h"
#include "update/Unpack.h"
#include "update/UpdateFeed.h"
#include "update/UsagePing.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/stat.h>

using namespace corkle;
using namespace corkle::test;

// Checks the updater's building blocks one at a time, without a server or an Updater object. The
// plain functions are checked through tables: a `_data` slot fills the rows and the slot of the
// same name fetches them. Signing, unpacking and swapping work on real files in a QTemporaryDir of
// the test. The slots share no members, so they can run alone and in any order. The swap test
// really runs the shell script from swapArguments() and reads the outcome back with
// takeSwapStatus().
class TestUpdatePieces : public QObject
{
    Q_OBJECT

private slots:
    void buildText_data();
    void buildText();
    void feed_data();
    void feed();
    void signature();
    void unpackSafe_data();
    void unpackSafe();
    void unpackKeepsFilesAndDropsSetId();
    void swapScript_data();
    void swapScript();
    void leftoverFolders();
    void usageDays_data();
    void usageDays();
    void usageBodyAndID();
};

// Unusable text turns into 0, so the rows separate the accepted form (an optional sign, then
// digits and nothing else) from the rest. The last text has 20 digits, past the largest qint64 at
// about 9.2e18, and must give 0 instead of a wrapped number.
void TestUpdatePieces::buildText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("build");
    QTest::newRow("plain") << "12" << qint64(12);
    QTest::newRow("plus") << "+7" << qint64(7);
    QTest::newRow("minus") << "-3" << qint64(-3);
    QTest::newRow("fraction") << "1.5" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("spaces") << " 12" << qint64(0);
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(0);
}

void TestUpdatePieces::buildText()
{
    QFETCH(QString, text);
    QFETCH(qint64, build);
    QCOMPARE(parseBuildText(text), build);
}

void TestUpdatePieces::feed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("decodes");
    // A complete, valid entry. It is used once under "linux" and once under "mac", so the key it
    // hangs from is all that makes the second row fail.
    const QByteArray ok = R"({"version":"0.2.0","build":13,"url":"https://e.test/c.tar.gz"})";
    QTest::newRow("linux entry") << QByteArray(R"({"mac":{"x":1},"linux":)" + ok + "}") << true;
    // Notes may be absent or null, but a value of another type, as in the "notes number" row,
    // refuses the whole feed.
    QTest::newRow("notes null") << QByteArray(R"({"linux":{"version":"1","build":2,"url":"https://e.test/a","notes":null}})") << true;
    QTest::newRow("only mac") << QByteArray(R"({"mac":)" + ok + "}") << false;
    QTest::newRow("linux null") << QByteArray(R"({"linux":null})") << false;
    QTest::newRow("not json") << QByteArray("<html>") << false;
    QTest::newRow("build fraction") << QByteArray(R"({"linux":{"version":"1","build":1.5,"url":"https://e.test/a"}})") << false;
    // 1e300 has no fraction but lies far outside qint64, so a decoder that only looked for a
    // fraction would go on to an overflowing conversion.
    QTest::newRow("build huge") << QByteArray(R"({"linux":{"version":"1","build":1e300,"url":"https://e.test/a"}})") << false;
    QTest::newRow("build text") << QByteArray(R"({"linux":{"version":"1","build":"2","url":"https://e.test/a"}})") << false;
    QTest::newRow("no version") << QByteArray(R"({"linux":{"build":2,"url":"https://e.test/a"}})") << false;
    QTest::newRow("notes number") << QByteArray(R"({"linux":{"version":"1","build":2,"url":"https://e.test/a","notes":3}})") << false;
    QTest::newRow("http url") << QByteArray(R"({"linux":{"version":"1","build":2,"url":"http://e.test/a"}})") << false;
    QTest::newRow("file url") << QByteArray(R"({"linux":{"version":"1","build":2,"url":"file:///etc/passwd"}})") << false;
    QTest::newRow("custom scheme") << QByteArray(R"({"linux":{"version":"1","build":2,"url":"corkle://x/y"}})") << false;
}

void TestUpdatePieces::feed()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    const std::optional<UpdateInfo> info = decodeFeed(body);
    QCOMPARE(info.has_value(), decodes);
    if (QByteArray(QTest::currentDataTag()) == "linux entry") {
        QCOMPARE(info->version, QStringLiteral("0.2.0"));
        QCOMPARE(info->build, qint64(13));
        QVERIFY(!info->notes);
    }
    // Plain http only to the loopback address, and only when a test allows it.
    QVERIFY(isFetchableUrl(QUrl("http://127.0.0.1:8080/x"), true));
    QVERIFY(!isFetchableUrl(QUrl("http://127.0.0.1:8080/x"), false));
    QVERIFY(!isFetchableUrl(QUrl("http://e.test/x"), true));
    QVERIFY(!isBrowsableUrl(QUrl("file:///etc/hosts")));
}

void TestUpdatePieces::signature()
{
    QTemporaryDir dir;
    const QString pub = makeMinisignKey(dir.path(), "ours");
    const QString otherPub = makeMinisignKey(dir.path(), "other");
    QVERIFY2(!pub.isEmpty() && !otherPub.isEmpty(), "minisign could not make keys");
    const std::optional<MinisignKey> key = parseMinisignKey(pub);
    QVERIFY(key);
    // The key as one base64 line, as a release build sets it.
    QVERIFY(parseMinisignKey(pub.trimmed().split('\n').last()));
    QVERIFY(!parseMinisignKey(QStringLiteral("RWQ not base64!")));

    const QString file = dir.filePath("archive");
    QVERIFY(writeFile(file, QByteArray(300000, 'z')));
    const QByteArray sig = minisign(dir.path(), "ours", file, "build=13 timestamp:1");
    QVERIFY(!sig.isEmpty());
    SignatureResult r = verifyMinisign(file, sig, *key);
    QCOMPARE(r.check, SignatureCheck::Valid);
    // The build number is taken from the trusted comment, which the signature covers. For
    // "build=13 timestamp:1" the result is 13 and the rest is ignored.
    QCOMPARE(signedBuild(r.trustedComment), std::optional<qint64>(13));

    // Another key, a changed file, a changed trusted comment, a damaged or empty signature.
    QCOMPARE(verifyMinisign(file, minisign(dir.path(), "other", file, "build=13"), *key).check,
             SignatureCheck::OtherKey);
    QByteArray forged = sig;
    // The signature over the file still matches here. Only minisign's second signature, which also
    // covers the trusted comment, can expose the change; without it a signed archive could be
    // relabelled with another build.
    forged.replace("build=13", "build=14");
    QCOMPARE(verifyMinisign(file, forged, *key).check, SignatureCheck::Invalid);
    QCOMPARE(verifyMinisign(file, QByteArray(), *key).check, SignatureCheck::Invalid);
    QCOMPARE(verifyMinisign(file, sig.left(sig.size() / 2), *key).check, SignatureCheck::Invalid);
    QVERIFY(writeFile(file, QByteArray(300000, 'y')));
    QCOMPARE(verifyMinisign(file, sig, *key).check, SignatureCheck::Invalid);

    QCOMPARE(signedBuild("release build=7"), std::optional<qint64>(7));
    // The name has to start a word and the digits have to end one: "rebuild=7" and "build=7x" give
    // no number at all, not 7.
    QCOMPARE(signedBuild("rebuild=7"), std::nullopt);
    QCOMPARE(signedBuild("build=7x"), std::nullopt);
}

// Three ways for an entry to leave the target folder, each tried in both formats. The format
// travels as an int and is cast back in unpackSafe().
void TestUpdatePieces::unpackSafe_data()
{
    QTest::addColumn<QList<ArchiveEntry>>("entries");
    QTest::addColumn<int>("format");
    const ArchiveEntry program{"corkle", ArchiveEntry::File, "#!/bin/sh\n", 0755};
    for (int format : {int(ArchiveFormat::TarGz), int(ArchiveFormat::Zip)}) {
        const QByteArray f = format == int(ArchiveFormat::Zip) ? " zip" : " tar.gz";
        QTest::newRow("dot dot" + f) << QList<ArchiveEntry>{program, {"../escaped", ArchiveEntry::File, "x"}} << format;
        QTest::newRow("absolute" + f) << QList<ArchiveEntry>{{"/tmp/corkle-escaped", ArchiveEntry::File, "x"}} << format;
        // Neither name looks wrong in itself: "link/corkle-escaped" stays below the target as text
        // and leaves it only if the link to /tmp was created and is then followed.
        QTest::newRow("symlink out" + f)
            << QList<ArchiveEntry>{{"link", ArchiveEntry::Symlink, "/tmp"}, {"link/corkle-escaped", ArchiveEntry::File, "x"}}
            << format;
    }
}

// Unpacks into work/x inside the temporary folder, so that "../escaped" would land in
// work/escaped, where the test can see it. The result alone is not enough: the file checks make
// sure that nothing was written outside before the archive was refused.
void TestUpdatePieces::unpackSafe()
{
    QFETCH(QList<ArchiveEntry>, entries);
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString archive = dir.filePath("a");
    QVERIFY(writeArchive(archive, entries, ArchiveFormat(format)));
    QDir(dir.path()).mkpath("work");
    QCOMPARE(unpackArchive(archive, dir.filePath("work/x")), UnpackResult::Unreadable);
    QVERIFY(!QFileInfo::exists(dir.filePath("work/escaped")));
    QVERIFY(!QFileInfo::exists("/tmp/corkle-escaped"));
}

// 04755 is the set-user-ID bit plus 0755. After unpacking, the mask 07000 (set-user-ID,
// set-group-ID and sticky) must give 0, while the owner's execute bit 0100 has to survive or the
// new program couldn't be started.
void TestUpdatePieces::unpackKeepsFilesAndDropsSetId()
{
    QTemporaryDir dir;
    for (ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::Zip}) {
        const QString archive = dir.filePath("a");
        const QString into = dir.filePath(format == ArchiveFormat::Zip ? "zip" : "tgz");
        QVERIFY(writeArchive(archive,
                             {{"corkle", ArchiveEntry::File, "#!/bin/sh\necho hi\n", 04755},
                              {"share", ArchiveEntry::Folder, {}},
                              {"share/readme", ArchiveEntry::File, "hello"}},
                             format));
        QCOMPARE(unpackArchive(archive, into), UnpackResult::Ok);
        QCOMPARE(readFile(into + "/share/readme"), QByteArray("hello"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(into + "/corkle").constData(), &st), 0);
        QCOMPARE(st.st_mode & 07000, 0u);
        QVERIFY(st.st_mode & 0100);
    }
    QVERIFY(writeFile(dir.filePath("junk"), "not an archive at all"));
    QCOMPARE(unpackArchive(dir.filePath("junk"), dir.filePath("junk-x")), UnpackResult::Unreadable);
}

// The first `mv` takes the old program aside, the second puts the new one in place. If the second
// fails, the old one is moved back and the script still exits with 0; if the first fails, nothing
// has changed and it exits with 1. After both failures the old program is started again, which the
// marker shows.
void TestUpdatePieces::swapScript_data()
{
    // Which call of `mv` fails (0: none), the outcome and what runs afterwards.
    QTest::addColumn<int>("failingMove");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("swapped") << 0 << "ok" << "new" << 0;
    QTest::newRow("rolled back") << 2 << "rolled-back" << "old" << 0;
    QTest::newRow("old not movable") << 1 << "not-moved" << "old" << 1;
}

void TestUpdatePieces::swapScript()
{
    QFETCH(int, failingMove);
    QFETCH(QString, status);
    QFETCH(QString, marker);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    // Folders with a space and a quote: every path in the script must be quoted.
    const QString install = dir.filePath("in stall'd");
    const QString work = dir.filePath("corkle-update-1");
    QVERIFY(QDir().mkpath(install) && QDir().mkpath(work + "/x"));
    // Kept outside the install folder, whose name holds a single quote: program() puts this path
    // between single quotes in a shell line, and a quote inside it would end the string early.
    const QString markerFile = dir.filePath("marker");
    const auto program = [&](const QByteArray &name) {
        return "#!/bin/sh\necho " + name + " > '" + markerFile.toUtf8() + "'\n";
    };
    QVERIFY(writeFile(install + "/corkle", program("old"), true));
    QVERIFY(writeFile(work + "/x/corkle", program("new"), true));

    // A `mv` that fails on the given call (root ignores permission bits, so fail by PATH).
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    // The count is kept in a file because each `mv` is a new process. It starts at 1, so a
    // failingMove of 0 matches no call. With 2, call 1 goes through, call 2 exits with 1, and call
    // 3, the move back, reaches /bin/mv again.
    QVERIFY(writeFile(bin + "/mv",
                      "#!/bin/sh\nn=$(cat \"" + bin.toUtf8() + "/count\" 2>/dev/null || echo 0)\n"
                      "n=$((n+1)); echo $n > \"" + bin.toUtf8() + "/count\"\n"
                      "[ \"$n\" = \"" + QByteArray::number(failingMove) + "\" ] && exit 1\n"
                      "exec /bin/mv \"$@\"\n",
                      true));

    // A process that has already ended stands for the quitting program.
    QProcess gone;
    gone.start("/bin/true");
    QVERIFY(waitForExit(gone).has_value());
    const qint64 pid = gone.processId() ? gone.processId() : 999999;

    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    sh.setProcessEnvironment(env);
    const QString statusFile = dir.filePath("status");
    sh.start("/bin/sh", swapArguments(pid, work + "/x/corkle", install + "/corkle", statusFile, work));
    QCOMPARE(waitForExit(sh), exitCode);
    // Polled, since the started program may write its marker after the shell has already exited.
    QTRY_COMPARE(readFile(markerFile).trimmed(), marker.toUtf8());

    const std::optional<SwapStatus> s = takeSwapStatus(statusFile);
    QVERIFY(s);
    QCOMPARE(s->ok, status == "ok");
    QCOMPARE(s->folder, install);
    QVERIFY(!QFileInfo::exists(statusFile));
    // Taking the status removes the file, so one outcome can't be reported at two starts.
    QVERIFY(!takeSwapStatus(statusFile));
    QVERIFY(!QFileInfo::exists(install + "/corkle.old"));
    if (exitCode == 0)
        QVERIFY(!QFileInfo::exists(work));
}

void TestUpdatePieces::leftoverFolders()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("corkle-update-AAA/x")));
    QVERIFY(QDir().mkpath(dir.filePath("other")));
    // A link with the work folders' prefix points at "other". The cleanup goes by name, so this
    // checks that it doesn't follow the link and delete the folder behind it.
    QVERIFY(QFile::link(dir.filePath("other"), dir.filePath("corkle-update-link")));
    removeLeftoverWorkFolders(dir.path());
    QVERIFY(!QFileInfo::exists(dir.filePath("corkle-update-AAA")));
    QVERIFY(QFileInfo::exists(dir.filePath("other")));
}

// Only whole days count: 1.9 * 86400 seconds give 1, not 2. A first use three days ahead would
// give -3 and becomes 0, and so do an infinite value and one whose day count (about 1.2e295 for
// -1e300) doesn't fit the result.
void TestUpdatePieces::usageDays_data()
{
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("firstOpen");
    QTest::addColumn<qint64>("days");
    const double t = 1.7e9;
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("same moment") << t << t << qint64(0);
    QTest::newRow("one day") << t + 86400 << t << qint64(1);
    QTest::newRow("1.9 days") << t + 1.9 * 86400 << t << qint64(1);
    QTest::newRow("in the future") << t << t + 86400 * 3 << qint64(0);
    QTest::newRow("not finite") << t << -inf << qint64(0);
    QTest::newRow("beyond 2^53 days") << t << -1e300 << qint64(0);
}

void TestUpdatePieces::usageDays()
{
    QFETCH(double, now);
    QFETCH(double, firstOpen);
    QFETCH(qint64, days);
    QCOMPARE(corkle::usageDays(now, firstOpen), days);
}

void TestUpdatePieces::usageBodyAndID()
{
    const QString id = newInstallID();
    QVERIFY(QRegularExpression("^[0-9a-f]{16}$").match(id).hasMatch());
    QVERIFY(newInstallID() != id);
    const QJsonObject body = QJsonDocument::fromJson(usageBody(id, 42, 3)).object();
    // QJsonObject returns its keys sorted, so this one comparison proves both that the four fields
    // are there and that nothing else is sent.
    QCOMPARE(body.keys(), QStringList({"d", "i", "os", "v"}));
    QCOMPARE(body["i"].toString(), id);
    QCOMPARE(body["v"].toInteger(), 42);
    QCOMPARE(body["os"].toString(), QStringLiteral("linux"));
    QCOMPARE(body["d"].toInteger(), 3);
}

QTEST_GUILESS_MAIN(TestUpdatePieces)
#include "tst_updatepieces.moc"
