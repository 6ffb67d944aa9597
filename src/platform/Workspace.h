#pragma once
// Opening addresses, files and folders, revealing files in the file manager and opening a file
// with a chosen application. One process-wide instance; tests install a fake.
//
// Rules every backend keeps:
//   - addresses: only http and https are opened;
//   - files and folders open in their default application, except programs (a regular file
//     with any execute bit) and desktop entries, which are revealed instead of being run;
//   - an application is named by its desktop entry and started without a shell.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace corkle {

class Workspace
{
public:
    virtual ~Workspace() = default;

    // Opens an http or https address in the default browser. False for any other address.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens a file or folder in its default application; programs and desktop entries are
    // revealed instead.
    virtual void openFile(const QString &path) = 0;
    // Shows the file or folder selected in the file manager. When the file manager cannot be
    // asked, opens `fallbackFolder` (by default the folder that holds `path`).
    virtual void reveal(const QString &path, const QString &fallbackFolder = QString()) = 0;
    // Opens the file with the application of the desktop entry at `desktopEntry`. False (and
    // nothing started) when that is no readable application entry.
    virtual bool openWith(const QString &desktopEntry, const QString &file) = 0;

    // The process-wide instance: the Linux desktop's unless one was installed.
    static Workspace &shared();
    // Installs `workspace` (not owned) as the shared one; nullptr restores the default.
    static void setShared(Workspace *workspace);

    // A program the rules above refuse to run: a regular file with an execute bit, or a
    // desktop entry.
    static bool isLaunchable(const QString &path);
};

// The argument list of a desktop entry's Exec value for opening `file`, following the Desktop
// Entry quoting rules: %f %F %u %U become the file (appended when the value has none of them),
// %% becomes "%", other field codes are dropped. Empty when the value is malformed or empty.
QStringList execArguments(const QString &exec, const QString &file);

// The Exec value of the [Desktop Entry] group of an application entry (string escapes
// resolved), or none when the file is not one.
std::optional<QString> desktopEntryExec(const QString &desktopEntryPath);

// The freedesktop.org implementation: QDesktopServices for addresses, xdg-open for files,
// the org.freedesktop.FileManager1 service on the session bus for revealing.
class DesktopWorkspace : public Workspace
{
public:
    // How programs are started; tests replace it. Default: QProcess::startDetached.
    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;
    explicit DesktopWorkspace(Starter starter = {});

    bool openUrl(const QUrl &url) override;
    void openFile(const QString &path) override;
    void reveal(const QString &path, const QString &fallbackFolder = QString()) override;
    bool openWith(const QString &desktopEntry, const QString &file) override;

private:
    Starter m_start;
};

} // namespace corkle
