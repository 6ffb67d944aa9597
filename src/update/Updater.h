#pragma once
// The self-updater: the version check on its schedule, the announcement of a newer build, the
// download that is verified against Corkle's own key before anything is unpacked, the swap of
// the program after it quits, and the daily anonymous usage report.
//
// Published state (each assignment emits, also of an equal value): `available`, `phase`,
// `dismissed`. Everything runs on the main thread except hashing, verifying and unpacking,
// which run on the thread pool.

#include "update/UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;

namespace corkle {

class BodyReader;

class Updater : public QObject
{
    Q_OBJECT
public:
    enum class PhaseKind { Idle, Downloading, Installing, Failed };
    struct Phase
    {
        PhaseKind kind = PhaseKind::Idle;
        QString message; // only when failed
        bool downloadOpened = false; // failed, and the download page was opened in the browser
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    // A few times the largest program Corkle could be: a download past it is no update.
    static constexpr qint64 kMaxDownloadBytes = 200 * 1024 * 1024;

    // What differs between the real updater and one a test builds.
    struct Options
    {
        QString currentVersion;
        qint64 currentBuild = 0;
        QUrl baseUrl;               // version feed, ping
        QString publicKey;          // minisign public key; empty: nothing is ever installed
        bool allowLoopbackHttp = false;
        QString destination;        // the program that is replaced
        QString dataFolder;         // its age dates the first use; holds the swap status
        QString tempFolder;         // work folders
        std::function<bool(const QString &folder)> folderWritable;
        std::function<void()> quit;
        std::function<void(const QUrl &)> openUrl;
        std::function<bool(const QStringList &shArguments)> startSwap;
        qint64 maxDownloadBytes = kMaxDownloadBytes; // a larger download stops
    };

    // The real one: made on first use, on the main thread; lives until the process ends.
    static Updater &shared();
    static Options defaultOptions();
    explicit Updater(Options options, QObject *parent = nullptr);
    ~Updater() override;

    static constexpr int kFirstCheckMs = 8000;
    static constexpr int kCheckIntervalMs = 6 * 60 * 60 * 1000;
    static constexpr int kFeedTimeoutMs = 20000;
    static constexpr int kDownloadIdleMs = 60000;

    // The running version and build as this copy was built; the build text is read as a whole
    // decimal number, else 0.
    static QString builtVersion();
    static qint64 builtBuild();
    QString userAgent() const;

    // Reports how the last swap went, clears old work folders, checks 8 s later, then every
    // 6 hours. Called once at launch.
    void start();
    // Runs the usage report, then one check unless one is running; when the user asked, every
    // outcome is told in an alert and a newer build is installed at once. A copy built without
    // the service (its base address left unset) asks nothing and, when asked, says so.
    void check(bool userAsked);
    // Downloads, verifies and installs the offered update; nothing while none is offered or
    // one is under way.
    void install();
    // The daily anonymous report, unless switched off, already accepted today, or built without
    // the service.
    void pingIfDue();

    const std::optional<UpdateInfo> &available() const { return m_available; }
    const Phase &phase() const { return m_phase; }
    bool dismissed() const { return m_dismissed; }
    void setDismissed(bool dismissed);
    bool checking() const { return m_checking; }

    // An alert the user must close: message, informative text, and what to do once closed.
    using Alert = std::function<void(const QString &text, const QString &info,
                                     std::function<void()> closed)>;
    void setAlert(Alert alert) { m_alert = std::move(alert); }
    // A desktop notification: title, body and the key a click hands back.
    using Notify = std::function<void(const QString &title, const QString &body, const QString &key)>;
    void setNotify(Notify notify) { m_notify = std::move(notify); }

    const QTimer &repeatTimer() const { return m_repeat; }
    QNetworkAccessManager &network();
    // Ends every request in flight (check, usage report, download) without its outcome and
    // closes the connections; at quit, while the application object still exists.
    void stopNetwork();

signals:
    void availableChanged();
    void phaseChanged();
    void dismissedChanged();
    // A check began (for the user or on the schedule).
    void checkStarted(bool userAsked);
    // A check ended, after its alert was closed.
    void checkFinished();
    // install() was called (by the update notification, its banner or the menu).
    void installRequested();
    // A usage report got its answer (accepted or not).
    void pingFinished(bool accepted);

private:
    void setAvailable(const std::optional<UpdateInfo> &info);
    void setPhase(Phase phase);
    void checkFailed(bool userAsked);
    // Ends the running check; returned as a callable so an alert can end it when closed.
    std::function<void()> endCheck();
    void showAlert(const QString &text, const QString &info, std::function<void()> closed);
    // Whether a failure sends the user to the download page: a network or server failure may
    // go away in the browser; a download that failed its checks is not offered again.
    enum class Offer { DownloadPage, Nothing };
    void fail(const QString &message, const QUrl &download, const QString &workFolder,
              Offer offer = Offer::DownloadPage);
    void downloadFinished(const UpdateInfo &offer, const QString &workFolder);
    void signatureFinished(QNetworkReply *reply, BodyReader &body, const UpdateInfo &offer,
                           const QString &workFolder, const QString &archive);
    void replaceAndRelaunch(const QString &newProgram, const UpdateInfo &offer,
                            const QString &workFolder);
    QString statusFile() const;
    QUrl serviceUrl(const QString &path) const;

    Options m_options;
    QTimer m_repeat;
    QNetworkAccessManager *m_network = nullptr;
    std::optional<UpdateInfo> m_available;
    Phase m_phase;
    bool m_dismissed = false;
    bool m_checking = false;
    bool m_pingInFlight = false;
    Alert m_alert;
    Notify m_notify;
    // The download under way.
    QPointer<QNetworkReply> m_download;
    QFile *m_downloadFile = nullptr;
    BodyReader *m_downloadBody = nullptr; // the cap, or the declared length when smaller
    bool m_downloadWriteFailed = false;
    QTimer m_downloadIdle;
};

} // namespace corkle
