/*
 * Starts an installed Chromium or Firefox ESR on one address and ends it together with its
 * helpers. start() builds the arguments for the kind, points the browser at the temporary profile
 * folder and makes it the leader of a new process group. stop() signals that whole group, first
 * politely and then by force; the destructor calls it too, before the members are destroyed and
 * the profile folder with them.
 */
#include "harness/TestBrowser.h"
#include "harness/ProcessOutput.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace corkle::test {

TestBrowser::TestBrowser(Kind kind) : m_kind(kind) {}

TestBrowser::~TestBrowser()
{
    stop();
}

QString TestBrowser::program() const
{
    // Looked up in PATH at each call; an empty result is what isInstalled() takes as not
    // installed.
    return QStandardPaths::findExecutable(m_kind == Chromium ? QStringLiteral("chromium")
                                                             : QStringLiteral("firefox-esr"));
}

bool TestBrowser::isInstalled() const
{
    return !program().isEmpty();
}

QString TestBrowser::windowClass() const
{
    return m_kind == Chromium ? QStringLiteral("chromium") : QStringLiteral("firefox-esr");
}

qint64 TestBrowser::processId() const
{
    return m_process.processId();
}

bool TestBrowser::start(const QUrl &url)
{
    if (!isInstalled() || !m_profile.isValid())
        return false;
    const QString profile = m_profile.path();
    QStringList args;
    if (m_kind == Chromium) {
        // Pages are exposed to accessibility only with the renderer switch; running as root
        // needs the sandbox off.
        args = {QStringLiteral("--no-sandbox"),
                QStringLiteral("--force-renderer-accessibility"),
                QStringLiteral("--user-data-dir=") + profile,
                QStringLiteral("--no-first-run"),
                QStringLiteral("--no-default-browser-check"),
                QStringLiteral("--disable-dev-shm-usage"),
                QStringLiteral("--disable-background-networking"),
                QStringLiteral("--disable-component-update"),
                QStringLiteral("--disable-sync"),
                QStringLiteral("--disable-gpu"),
                QStringLiteral("--password-store=basic"),
                QStringLiteral("--window-size=900,700"),
                url.toString()};
    } else {
        // Firefox reads user.js from the profile when it starts, so the file has to be complete
        // and closed before the process is launched.
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (!prefs.open(QIODevice::WriteOnly))
            return false;
        prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                    "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"trailhead.firstrun.didSeeAboutWelcome\", true);\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"datareporting.healthreport.uploadEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                    "user_pref(\"app.update.auto\", false);\n"
                    "user_pref(\"app.normandy.enabled\", false);\n"
                    "user_pref(\"browser.newtabpage.enabled\", false);\n"
                    "user_pref(\"browser.safebrowsing.malware.enabled\", false);\n"
                    "user_pref(\"browser.safebrowsing.phishing.enabled\", false);\n"
                    "user_pref(\"browser.safebrowsing.downloads.enabled\", false);\n"
                    "user_pref(\"network.captive-portal-service.enabled\", false);\n"
                    "user_pref(\"network.connectivity-service.enabled\", false);\n"
                    "user_pref(\"extensions.update.enabled\", false);\n"
                    "user_pref(\"browser.tabs.warnOnClose\", false);\n"
                    "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n");
        prefs.close();
        // With --no-remote the address is not handed to a Firefox that already runs, whose process
        // stop() could not reach.
        args = {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile,
                url.toString()};
    }
    // The environment is taken at this moment, so it carries the DISPLAY and bus address that a
    // desktop started earlier has set. HOME is moved into the profile, which keeps the user's own
    // settings out of the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile);
    m_process.setProcessEnvironment(env);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(profile + QStringLiteral("/browser.log"));
    // Its own process group, so that its helpers go with it.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_process.start(program(), args);
    // True means that the program was launched, not that its window or the page is there yet.
    return m_process.waitForStarted(10000);
}

void TestBrowser::stop()
{
    // Without a running process processId() is 0, and a kill() on group -0 would signal the test's
    // own group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The child made itself a group leader, so its process id is also the group's id. It is kept
    // here because QProcess forgets it once the process has ended, and the last kill still needs
    // it.
    const pid_t group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    // waitForExit() gives nothing only while the browser still runs; a crash gives -1, which
    // counts as ended and skips the forced kill.
    if (!waitForExit(m_process, 5000)) {
        ::kill(-group, SIGKILL);
        waitForExit(m_process, 5000);
    }
    ::kill(-group, SIGKILL); // helpers that outlived the browser
}

} // namespace corkle::test
