#pragma once
// Shared test fixtures. Every test that touches the user's folders or settings runs in a
// temporary home, never in the real one.

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

namespace corkle::test {

// Points HOME and the XDG data, config, cache and runtime folders at a fresh temporary
// folder for the life of the object, and makes QSettings write there; the folders before it
// (also those of an enclosing TempHome) hold again when it goes.
// Create it before anything reads QStandardPaths or QSettings.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString dataDir() const;   // XDG data home (…/.local/share)
    QString configDir() const; // XDG config home (…/.config)

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig, m_oldCache;
};

// Corkle's settings file in the home.
QString settingsFile(const TempHome &home);

// Settings for a run of the real program that starts quietly: no question about accessibility
// and no tour; `more` ({key, value}) written besides.
void quietSettings(const TempHome &home, const QVariantMap &more = {});

} // namespace corkle::test
