#pragma once
// Shared test fixtures. Every test that touches the user's folders or settings runs in a
// temporary home, never in the real one.

#include <QByteArray>
#include <QSettings>
#include <QtGlobal>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace corkle::test {

// Sets an environment variable for the life of the object; the one before it holds again after.
class EnvVar
{
public:
    EnvVar(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvVar()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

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

// The settings file as another run finds it: what the program wrote is in it first, and what is
// written here is what the program reads from then on (as at its next start). The application's
// own file, or that of the names.
class SettingsOnDisk
{
public:
    SettingsOnDisk();
    SettingsOnDisk(const QString &organization, const QString &application);
    ~SettingsOnDisk();
    SettingsOnDisk(const SettingsOnDisk &) = delete;
    SettingsOnDisk &operator=(const SettingsOnDisk &) = delete;

    QVariant value(const QString &key, const QVariant &fallback = {}) const { return m_settings.value(key, fallback); }
    bool contains(const QString &key) const { return m_settings.contains(key); }
    QStringList allKeys() const { return m_settings.allKeys(); }
    QString fileName() const { return m_settings.fileName(); }
    void setValue(const QString &key, const QVariant &value) { m_settings.setValue(key, value); }
    void remove(const QString &key) { m_settings.remove(key); }
    void clear() { m_settings.clear(); }
    void sync();

private:
    // Whatever the program wrote is in the file before it is opened here.
    bool m_flushed = flushFirst();
    QSettings m_settings;
    static bool flushFirst();
};

// Holds every read of a settings file on the settings' thread (a slow or hung disk) until
// letGo(), or until it goes.
class HeldSettingsRead
{
public:
    HeldSettingsRead();
    ~HeldSettingsRead();
    HeldSettingsRead(const HeldSettingsRead &) = delete;
    HeldSettingsRead &operator=(const HeldSettingsRead &) = delete;

    void letGo();

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};

// Corkle's settings file in the home.
QString settingsFile(const TempHome &home);

// Settings for a run of the real program that starts quietly: no question about accessibility
// and no tour; `more` ({key, value}) written besides.
void quietSettings(const TempHome &home, const QVariantMap &more = {});

} // namespace corkle::test
