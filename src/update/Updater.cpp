#include "update/Updater.h"

#include "net/BodyReader.h"
#include "net/HttpManager.h"
#include "update/Minisign.h"
#include "update/ServiceAddress.h"
#include "update/SwapScript.h"
#include "update/Unpack.h"
#include "update/UsagePing.h"
#include "model/SettingsWriter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>

#include <cmath>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdate, "corkle.update")

#ifndef CORKLE_BUILD
#define CORKLE_BUILD "0"
#endif
#ifndef CORKLE_UPDATE_KEY
#define CORKLE_UPDATE_KEY ""
#endif

namespace corkle {

using namespace Qt::StringLiterals;

namespace {

// A signature file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kSignatureCap = 16 * 1024;
// A version feed is a few hundred bytes; anything past this is not one.
constexpr qint64 kFeedCap = 1024 * 1024;
// The usage report's answer is not read; a longer one is not waited for.
constexpr qint64 kPingAnswerCap = 64 * 1024;

const SettingsFile kSettings{u"Corkle"_s, u"Corkle"_s};

QVariant setting(const QString &key)
{
    return readSetting(key, {}, kSettings);
}

void setSetting(const QString &key, const QVariant &value)
{
    writeSetting(key, value, kSettings);
}

QString todayText()
{
    // QDate's own formatting is locale-free: Latin digits whatever the user's locale.
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s);
}

struct Unpacked
{
    QString newProgram; // set on success
    QString message;    // set on failure
};

// Runs on the thread pool: nothing is unpacked unless the signature holds, with the build
// bound by the signed comment.
Unpacked verifyAndUnpack(const QString &archive, const QByteArray &signatureFile,
                         const QString &publicKey, qint64 offeredBuild, qint64 currentBuild,
                         const QString &workFolder)
{
    const QString invalid = u"The new version's signature isn't valid."_s;
    const std::optional<MinisignKey> key = parseMinisignKey(publicKey);
    if (!key)
        return {{}, invalid};
    const SignatureResult signature = verifyMinisign(archive, signatureFile, *key);
    if (signature.check == SignatureCheck::OtherKey)
        return {{}, u"The new version isn't signed by Corkle's developer."_s};
    if (signature.check != SignatureCheck::Valid)
        return {{}, invalid};
    const std::optional<qint64> build = signedBuild(signature.trustedComment);
    if (!build || *build != offeredBuild || *build <= currentBuild)
        return {{}, invalid};

    const QString folder = workFolder + u"/x"_s;
    if (unpackArchive(archive, folder) != UnpackResult::Ok)
        return {{}, u"Couldn't open the downloaded file."_s};
    const QString program = folder + u"/corkle"_s;
    const QFileInfo info(program);
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return {{}, u"The download doesn't contain Corkle."_s};
    QFile::setPermissions(program, info.permissions() | QFile::ExeOwner | QFile::ReadOwner);
    return {program, {}};
}

bool writableFolder(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

// --- State -----------------------------------------------------------------------------------

QString Updater::builtVersion()
{
    const QString version = QStringLiteral(CORKLE_VERSION);
    return version.isEmpty() ? u"?"_s : version;
}

qint64 Updater::builtBuild()
{
    return parseBuildText(QStringLiteral(CORKLE_BUILD));
}

Updater::Options Updater::defaultOptions()
{
    Options o;
    o.currentVersion = builtVersion();
    o.currentBuild = builtBuild();
    o.baseUrl = serviceBase();
    o.publicKey = QStringLiteral(CORKLE_UPDATE_KEY);
    o.destination = QCoreApplication::applicationFilePath();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    o.dataFolder = data.isEmpty() ? QString() : data + u"/Corkle"_s;
    o.tempFolder = QDir::tempPath();
    return o;
}

Updater &Updater::shared()
{
    static Updater *instance = new Updater(defaultOptions());
    return *instance;
}

Updater::Updater(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (!m_options.folderWritable)
        m_options.folderWritable = writableFolder;
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::quit(); };
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    if (!m_options.startSwap)
        m_options.startSwap = [](const QStringList &args) {
            return QProcess::startDetached(u"/bin/sh"_s, args);
        };

    m_repeat.setInterval(kCheckIntervalMs);
    // Within 600 s of the planned time is fine.
    m_repeat.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_repeat, &QTimer::timeout, this, [this] { check(false); });

    m_downloadIdle.setSingleShot(true);
    m_downloadIdle.setInterval(kDownloadIdleMs);
    connect(&m_downloadIdle, &QTimer::timeout, this, [this] {
        if (m_download)
            m_download->abort();
    });
}

Updater::~Updater() = default;

QNetworkAccessManager &Updater::network()
{
    if (!m_network)
        m_network = new HttpManager(this);
    return *m_network;
}

void Updater::stopNetwork()
{
    m_downloadIdle.stop();
    // The replies are the manager's children: they go with it, closing their connections, and a
    // reply that goes emits no finished().
    delete m_network;
    m_network = nullptr;
    m_downloadBody = nullptr;
    m_pingInFlight = false;
    // A download cut short leaves its work folder, which the next start clears.
    delete m_downloadFile;
    m_downloadFile = nullptr;
}

QString Updater::userAgent() const
{
    return u"Corkle/"_s + m_options.currentVersion + u" (Linux)"_s;
}

void Updater::setAvailable(const std::optional<UpdateInfo> &info)
{
    m_available = info;
    emit availableChanged();
}

void Updater::setPhase(Phase phase)
{
    m_phase = std::move(phase);
    emit phaseChanged();
}

void Updater::setDismissed(bool dismissed)
{
    m_dismissed = dismissed;
    emit dismissedChanged();
}

QString Updater::statusFile() const
{
    return m_options.dataFolder.isEmpty() ? QString() : m_options.dataFolder + u"/update-status"_s;
}

QUrl Updater::serviceUrl(const QString &path) const
{
    if (!isFetchableUrl(m_options.baseUrl, m_options.allowLoopbackHttp))
        return {};
    return corkle::serviceUrl(m_options.baseUrl, path);
}

void Updater::showAlert(const QString &text, const QString &info, std::function<void()> closed)
{
    if (m_alert) {
        m_alert(text, info, std::move(closed));
        return;
    }
    qCInfo(lcUpdate).noquote() << text << info;
    closed();
}

// --- Schedule and check ----------------------------------------------------------------------

void Updater::start()
{
    // How the last swap went, and work folders an interrupted attempt left, are looked at off
    // the main thread; the answer comes back here.
    const QString status = statusFile();
    const QString temp = m_options.tempFolder;
    QPointer<Updater> self(this);
    auto *watcher = new QFutureWatcher<std::optional<SwapStatus>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const std::optional<SwapStatus> last = watcher->result();
        watcher->deleteLater();
        if (!last)
            return;
        if (last->ok) {
            qCInfo(lcUpdate) << "updated to" << m_options.currentVersion;
        } else {
            const QString message = u"Corkle can't write to "_s + last->folder + u"."_s;
            qCWarning(lcUpdate).noquote() << "the last update was not installed:" << message;
            setPhase({PhaseKind::Failed, message});
        }
    });
    watcher->setFuture(QtConcurrent::run([status, temp]() -> std::optional<SwapStatus> {
        removeLeftoverWorkFolders(temp);
        return status.isEmpty() ? std::nullopt : takeSwapStatus(status);
    }));

    QTimer::singleShot(kFirstCheckMs, this, [this] { check(false); });
    m_repeat.start();
}

void Updater::check(bool userAsked)
{
    pingIfDue();
    qCDebug(lcUpdate, "checked whether a usage report is due");
    if (m_checking)
        return;
    m_checking = true;
    emit checkStarted(userAsked);

    // A copy built without the service has nowhere to ask: it says so when asked, sends nothing.
    if (!serviceAddressSet(m_options.baseUrl)) {
        if (userAsked)
            showAlert(u"Can't check for updates"_s,
                      u"This copy of Corkle was built without an update service."_s, endCheck());
        else
            endCheck()();
        return;
    }
    const QUrl url = serviceUrl(u"/version.json"_s);
    if (url.isEmpty()) {
        checkFailed(userAsked);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kFeedTimeoutMs);
    QNetworkReply *reply = network().get(request);
    BodyReader *feedBody = BodyReader::read(reply, kFeedCap);
    connect(feedBody, &BodyReader::ended, this, [this, reply, feedBody, userAsked] {
        reply->deleteLater();
        // The body decides, not the status: a 500 whose body is a feed counts. A reply that
        // never got an answer (no status at all), or whose body did not arrive whole, fails.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (!answered || !feedBody->whole()) {
            checkFailed(userAsked);
            return;
        }
        const QByteArray body = feedBody->takeBody();
        const std::optional<UpdateInfo> feed = decodeFeed(body, m_options.allowLoopbackHttp);
        if (!feed) {
            checkFailed(userAsked);
            return;
        }
        if (m_options.currentBuild < feed->build) {
            const bool changed = !m_available || *m_available != *feed;
            setAvailable(feed);
            if (changed)
                setDismissed(false);
            if (userAsked) {
                setDismissed(false);
                install();
            } else {
                // Told once per build, the stored one: with the settings not read yet, once
                // they are.
                whenSettingsRead(this, [this, feed = *feed] {
                    const std::optional<qint64> notified =
                        wholeNumber(setting(u"updateNotifiedBuild"_s).toDouble());
                    if (notified.value_or(0) == feed.build)
                        return;
                    setSetting(u"updateNotifiedBuild"_s, feed.build);
                    const QString body = (feed.notes ? *feed.notes + u" "_s : QString())
                        + u"Click to update. Your notes stay."_s;
                    if (m_notify)
                        m_notify(u"Corkle "_s + feed.version + u" is ready"_s, body, u"corkle:update"_s);
                }, kSettings);
            }
            endCheck()();
            return;
        }
        setAvailable(std::nullopt);
        if (userAsked)
            showAlert(u"Corkle is up to date"_s,
                      u"You have the latest version ("_s + m_options.currentVersion + u")."_s,
                      endCheck());
        else
            endCheck()();
    });
}

void Updater::checkFailed(bool userAsked)
{
    // The offer stays as it was.
    if (userAsked)
        showAlert(u"Couldn't check for updates"_s, u"Check your internet connection and try again."_s,
                  endCheck());
    else
        endCheck()();
}

std::function<void()> Updater::endCheck()
{
    return [self = QPointer<Updater>(this)] {
        if (self) {
            self->m_checking = false;
            emit self->checkFinished();
        }
    };
}

// --- Installation ----------------------------------------------------------------------------

void Updater::fail(const QString &message, const QUrl &download, const QString &workFolder,
                   Offer offer)
{
    qCWarning(lcUpdate).noquote() << "update failed:" << message;
    if (!workFolder.isEmpty())
        (void)QtConcurrent::run([workFolder] { QDir(workFolder).removeRecursively(); });
    // The user can still install by hand; only a web address goes to the browser.
    const bool openPage = offer == Offer::DownloadPage && isBrowsableUrl(download);
    setPhase({PhaseKind::Failed, message, openPage});
    if (openPage)
        m_options.openUrl(download);
}

void Updater::install()
{
    emit installRequested();
    if (!m_available)
        return;
    if (m_phase.kind == PhaseKind::Downloading || m_phase.kind == PhaseKind::Installing)
        return;
    const UpdateInfo offer = *m_available;
    const QUrl url(offer.url, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    setPhase({PhaseKind::Downloading, {}});

    if (!isFetchableUrl(url, m_options.allowLoopbackHttp)) {
        fail(u"The download failed."_s, url, {});
        return;
    }
    // A copy built without Corkle's key can tell about new versions but never installs one:
    // nothing unverified is ever unpacked.
    if (!parseMinisignKey(m_options.publicKey)) {
        fail(u"This copy of Corkle can't install updates by itself. Download the new version "
             "from the page that opens."_s,
             url, {});
        return;
    }

    const QString work = m_options.tempFolder + u"/corkle-update-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(work)) {
        fail(u"Couldn't make a folder for the download."_s, url, {});
        return;
    }
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_downloadFile = new QFile(work + u"/download"_s, this);
    if (!m_downloadFile->open(QIODevice::WriteOnly)) {
        const QString message = m_downloadFile->errorString();
        delete m_downloadFile;
        m_downloadFile = nullptr;
        fail(message, url, work);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    QNetworkReply *reply = network().get(request);
    m_download = reply;
    m_downloadWriteFailed = false;
    m_downloadIdle.start();
    // Streamed to the file in small pieces as it arrives: memory stays small whatever the
    // archive's size, and each write is short. A declared length past the cap stops the download
    // before its body.
    auto toFile = [this](const QByteArray &piece) {
        m_downloadIdle.start();
        if (m_downloadFile && m_downloadFile->write(piece) >= 0)
            return true;
        m_downloadWriteFailed = true;
        return false;
    };
    // The reader holds the archive to the length its final answer declares (a redirect's own
    // length does not count) and ends the download at its first failure.
    m_downloadBody = BodyReader::read(reply, m_options.maxDownloadBytes, toFile);
    connect(m_downloadBody, &BodyReader::ended, this,
            [this, offer, work] { downloadFinished(offer, work); });
}

void Updater::downloadFinished(const UpdateInfo &offer, const QString &workFolder)
{
    m_downloadIdle.stop();
    QNetworkReply *reply = m_download;
    const QUrl url(offer.url, QUrl::StrictMode);
    if (!reply)
        return;
    reply->deleteLater();
    m_download = nullptr;
    const bool tooLarge = m_downloadBody->overLimit();
    const QNetworkReply::NetworkError error = m_downloadBody->error();
    const QString errorText = m_downloadBody->errorString();
    const bool whole = m_downloadBody->whole();
    m_downloadBody = nullptr; // it goes with the reply
    bool written = tooLarge || !m_downloadWriteFailed;
    written = m_downloadFile->flush() && written;
    const QString archive = m_downloadFile->fileName();
    const QString fileError = m_downloadFile->errorString();
    m_downloadFile->close();
    delete m_downloadFile;
    m_downloadFile = nullptr;

    if (tooLarge) {
        fail(u"The download is larger than an update can be."_s, url, workFolder);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        fail(error == QNetworkReply::OperationCanceledError ? u"The download stopped."_s : errorText,
             url, workFolder);
        return;
    }
    if (status.toInt() != 200) {
        fail(u"The download failed ("_s + QString::number(status.toInt()) + u")."_s, url, workFolder);
        return;
    }
    if (!written) {
        fail(fileError, url, workFolder);
        return;
    }
    // An answer that began but did not end (the connection closed half way, a body that could
    // not be inflated, the idle limit): what arrived is not the whole archive.
    if (!whole) {
        fail(error == QNetworkReply::OperationCanceledError
                 ? u"The download stopped."_s
                 : u"The download broke off before its end."_s,
             url, workFolder);
        return;
    }

    // The signature lies beside the archive.
    QNetworkRequest request(QUrl(offer.url + u".minisig"_s, QUrl::StrictMode));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(kFeedTimeoutMs);
    QNetworkReply *sig = network().get(request);
    BodyReader *sigBody = BodyReader::read(sig, kSignatureCap);
    connect(sigBody, &BodyReader::ended, this, [this, sig, sigBody, offer, workFolder, archive] {
        signatureFinished(sig, *sigBody, offer, workFolder, archive);
    });
}

void Updater::signatureFinished(QNetworkReply *reply, BodyReader &body, const UpdateInfo &offer,
                                const QString &workFolder, const QString &archive)
{
    reply->deleteLater();
    const QUrl url(offer.url, QUrl::StrictMode);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No answer, or the server's own failure, says nothing about the archive: the user may try
    // the download page. Any other answer without a whole signature is a missing signature.
    if (!status.isValid()) {
        fail(body.errorString(), url, workFolder);
        return;
    }
    if (status.toInt() >= 500) {
        fail(u"The download failed ("_s + QString::number(status.toInt()) + u")."_s, url, workFolder);
        return;
    }
    if (status.toInt() == 200 && !body.whole() && !body.overLimit()) {
        fail(u"The download broke off before its end."_s, url, workFolder);
        return;
    }
    if (status.toInt() != 200 || !body.whole()) {
        fail(u"The new version's signature isn't valid."_s, url, workFolder, Offer::Nothing);
        return;
    }
    const QByteArray signature = body.takeBody();
    setPhase({PhaseKind::Installing, {}});
    auto *watcher = new QFutureWatcher<Unpacked>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, offer, workFolder] {
        const Unpacked result = watcher->result();
        watcher->deleteLater();
        // The download failed its checks (signature, key, build, an archive that reaches
        // out of its folder, no program in it): it is not offered for installing by hand.
        if (result.newProgram.isEmpty()) {
            fail(result.message, QUrl(offer.url, QUrl::StrictMode), workFolder, Offer::Nothing);
            return;
        }
        replaceAndRelaunch(result.newProgram, offer, workFolder);
    });
    watcher->setFuture(QtConcurrent::run(verifyAndUnpack, archive, signature, m_options.publicKey,
                                         offer.build, m_options.currentBuild, workFolder));
}

void Updater::replaceAndRelaunch(const QString &newProgram, const UpdateInfo &offer,
                                 const QString &workFolder)
{
    const QUrl url(offer.url, QUrl::StrictMode);
    const QString destination = QFileInfo(m_options.destination).absoluteFilePath();
    const QString folder = QFileInfo(destination).absolutePath();
    if (!m_options.folderWritable(folder)) {
        fail(u"Corkle can't write to "_s + folder + u"."_s, url, workFolder);
        return;
    }
    const QStringList args = swapArguments(QCoreApplication::applicationPid(), newProgram,
                                           destination, statusFile(), workFolder);
    if (!m_options.startSwap(args)) {
        fail(u"Couldn't start the update."_s, url, workFolder);
        return;
    }
    qCInfo(lcUpdate) << "installing" << offer.version << "after quitting";
    // The normal quit path saves the open board; the script waits for this process to end.
    m_options.quit();
}

// --- Usage report ----------------------------------------------------------------------------

void Updater::pingIfDue()
{
    // A copy built without the service reports nothing, and makes no code or first day for it.
    if (!serviceAddressSet(m_options.baseUrl))
        return;
    // Whether to report, the install's code and its first day are the stored ones: with the
    // settings not read yet the report waits for the next check.
    if (!settingsRead(kSettings)) {
        qCDebug(lcUpdate, "the usage report waits for the next check: the settings are not read yet");
        return;
    }
    const QVariant share = setting(u"shareUsage"_s);
    if (share.isValid() && !share.toBool())
        return;
    const QString today = todayText();
    if (setting(u"lastPingDay"_s).toString() == today)
        return;
    // One report at a time: a second check while the first report is out sends nothing.
    if (m_pingInFlight)
        return;
    const QUrl url = serviceUrl(u"/api/ping"_s);
    if (url.isEmpty())
        return;

    QString id = setting(u"installID"_s).toString();
    if (id.size() != 16) {
        id = newInstallID();
        setSetting(u"installID"_s, id);
    }
    const double now = double(QDateTime::currentSecsSinceEpoch());
    bool ok = false;
    double firstOpen = setting(u"firstOpen"_s).toDouble(&ok);
    if (!ok || !std::isfinite(firstOpen)) {
        firstOpen = now;
        const QDateTime born = QFileInfo(m_options.dataFolder).birthTime();
        if (!m_options.dataFolder.isEmpty() && born.isValid())
            firstOpen = std::min(now, double(born.toSecsSinceEpoch()));
        setSetting(u"firstOpen"_s, firstOpen);
    }
    const QByteArray body = usageBody(id, m_options.currentBuild, usageDays(now, firstOpen));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(kFeedTimeoutMs);
    m_pingInFlight = true;
    QNetworkReply *reply = network().post(request, body);
    // Nothing of the answer but its status is used; one that broke off or could not be decoded
    // is not an acceptance (a long one is not waited for).
    BodyReader *answer = BodyReader::read(reply, kPingAnswerCap, [](const QByteArray &) { return true; });
    connect(answer, &BodyReader::ended, this, [this, reply, answer, today] {
        reply->deleteLater();
        m_pingInFlight = false;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool accepted = status.isValid() && status.toInt() <= 299
            && (answer->whole() || answer->overLimit());
        if (accepted)
            setSetting(u"lastPingDay"_s, today);
        emit pingFinished(accepted);
    });
}

} // namespace corkle
