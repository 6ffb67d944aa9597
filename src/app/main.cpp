#include "app/AppDelegate.h"
#include "app/AppIcon.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "model/BoardStore.h"
#include "model/SettingsWriter.h"

#include <QApplication>
#include <QThread>

int main(int argc, char *argv[])
{
    // The boards file is read while the application connects to the desktop and makes the face.
    // Qt takes the first thread that uses it for the main thread: this one, before the reader.
    QThread::currentThread();
    corkle::BoardStore::readAhead();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    QApplication::setApplicationVersion(QStringLiteral(CORKLE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corkle"));
    // Corkle lives in its panels and the tray: hiding the last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(corkle::appIcon());

    // One Corkle per user: a second start shows the running copy's board and ends.
    corkle::SingleInstance instance;
    if (instance.claim() == corkle::SingleInstance::Claim::Other)
        return 0;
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

    // Ending the application, the session (logout, SIGTERM), Ctrl+C and a lost terminal all
    // save the open board.
    corkle::TerminationSignals signals_;
    QObject::connect(&signals_, &corkle::TerminationSignals::received, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &corkle::AppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &) { delegate.applicationWillTerminate(); });

    // The face first; the rest of the launch once it is on screen.
    delegate.launch(corkle::AppDelegate::LaunchPace::FaceFirst);
    return app.exec();
}
