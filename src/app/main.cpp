#include "app/AppDelegate.h"
#include "app/AppIcon.h"
#include "app/Ending.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "model/BoardStore.h"
#include "model/SettingsWriter.h"
#include "platform/AccessibilityBridge.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <unistd.h>

namespace {

// What the workers of Qt's shared pool and the settings' thread may still take, together, once
// the program has saved: the application object would otherwise wait for the pool without limit,
// and a settings write would run on into the destruction of what it uses.
constexpr int kPoolWaitMs = 500;

// The program from the one-copy check to the end of its event loop.
int run(QApplication &app)
{
    // Ending the application, the session (logout, SIGTERM), Ctrl+C and a lost terminal all
    // save the open board. The handlers came first: a signal while the start waits (a slow
    // disk, the session bus) ends the program as cleanly as one later.
    corkle::TerminationSignals signals_;
    QObject::connect(&signals_, &corkle::TerminationSignals::received, &app, [] { QCoreApplication::exit(0); });

    // One Corkle per user: a second start shows the running copy's board and ends.
    corkle::SingleInstance instance;
    if (instance.claim() == corkle::SingleInstance::Claim::Other)
        return 0;
    if (corkle::TerminationSignals::anyReceived())
        return 0;
    // Tests: the settings' first read waits until this file exists (a slow or hung disk).
    if (const QString gate = qEnvironmentVariable("CORKLE_TEST_SETTINGS_READ_GATE"); !gate.isEmpty()) {
        corkle::setSettingsReadHookForTesting([gate] {
            static bool opened = false;
            while (!opened && !QFileInfo::exists(gate))
                QThread::msleep(20);
            opened = true;
        });
    }
    // The settings are read on their own thread from here; the first use waits for them.
    corkle::readSettingsAhead();

    // Takes the boards read ahead (waiting for the end of the read).
    corkle::AppDelegate delegate;
    // Another copy (another login, another runtime folder) already writes this data folder.
    if (!delegate.store().ownsFolder()) {
        qCritical("Corkle is already running with the data folder %s; this copy ends.",
                  qUtf8Printable(delegate.store().folder()));
        return 0;
    }
    QObject::connect(&instance, &corkle::SingleInstance::showRequested, &delegate,
                     &corkle::AppDelegate::showFromOtherStart);
    // Ended while the delegate waited for the boards and settings: nothing is shown; what the
    // start changed is saved, the settings once their read has come.
    if (corkle::TerminationSignals::anyReceived()) {
        qInfo("a termination signal came during the start; Corkle ends");
        delegate.applicationWillTerminate();
        return 0;
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &corkle::AppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &) { delegate.applicationWillTerminate(); });

    // The face first; the rest of the launch once it is on screen.
    delegate.launch(corkle::AppDelegate::LaunchPace::FaceFirst);
    // A signal whose ending a wait inside the launch took before the event loop ran.
    if (corkle::TerminationSignals::anyReceived())
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // The boards file is read while the application connects to the desktop and makes the face.
    // Qt takes the first thread that uses it for the main thread: this one, before the reader.
    QThread::currentThread();
    // A signal from the first instant ends the program cleanly, also while the start waits.
    corkle::TerminationSignals::installEarly();
    corkle::BoardStore::readAhead();

    QApplication app(argc, argv);
    // Before the first window: a hung accessibility launcher must not hold the start.
    corkle::keepAccessibilityBridgeFromWaiting();
    corkle::EndingFilter ending;
    app.installEventFilter(&ending);
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    QApplication::setApplicationVersion(QStringLiteral(CORKLE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corkle"));
    // Corkle lives in its panels and the tray: hiding the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(corkle::appIcon());

    const int code = run(app);

    // A task still running on Qt's shared pool (an export, an unpacked update) would hold the
    // ending back without limit in the application object's destructor, and a settings read or
    // write still under way (a hung disk) would meet what the exit destroys. Everything is saved
    // by now: past a short wait the process ends without them.
    const QDeadlineTimer last(kPoolWaitMs);
    const bool poolDone = QThreadPool::globalInstance()->waitForDone(int(last.remainingTime()));
    const bool settingsDone = corkle::endSettings(last);
    if (!poolDone || !settingsDone) {
        qWarning("%s still running at the end; it was left unfinished",
                 poolDone ? "a settings read or write was" : "a background task was");
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
