#pragma once
// Display names of applications from their desktop entries, found by window class.

#include <QHash>
#include <QString>

#include <optional>

namespace corkle {

class DesktopEntries
{
public:
    // The Name of the desktop entry whose StartupWMClass or file name matches the class
    // (case-insensitively), or empty. The folders are read once, on first use.
    QString nameForClass(const QString &appClass);

    // The Name (localised where the entry gives one) of the desktop entry file at `path` when it
    // is readable and describes an application (Type=Application with an Exec line); none
    // otherwise.
    static std::optional<QString> applicationName(const QString &path);

private:
    void load();
    bool m_loaded = false;
    QHash<QString, QString> m_byWmClass; // lower-case StartupWMClass -> Name
    QHash<QString, QString> m_byFile;    // lower-case file base name -> Name
};

} // namespace corkle
