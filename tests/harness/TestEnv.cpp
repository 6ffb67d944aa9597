/*
 * Gives a test a home folder and settings of its own, and lets it inspect, preset or delay what
 * the program reads from them. The fixtures flush pending settings writes before the file or its
 * location changes and have the settings reread afterwards, so cached values match the disk.
 * TempHome changes state of the whole process, so nested ones must go in reverse order of
 * creation.
 */
#include "harness/TestEnv.h"

#include "model/SettingsWriter.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace corkle::test {

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")),
      m_oldConfig(qgetenv("XDG_CONFIG_HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral(".local/share"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".cache"));
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dataDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", configDir().toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/.cache")).toUtf8());
    // Settings written before go where they were meant to.
    flushSettings();
    // setPath() affects only QSettings objects created later, so it comes after the flush, which
    // still has to reach the old location.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir());
    rereadSettings();
}

TempHome::~TempHome()
{
    flushSettings(); // into this home, before it goes
    // A null value means the variable was not set before, so it is removed rather than set to an
    // empty string.
    auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HOME", m_oldHome);
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_CACHE_HOME", m_oldCache);
    // Settings made after this go where they went before it, not into the removed folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    rereadSettings();
}

QString TempHome::dataDir() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

QString TempHome::configDir() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

bool SettingsOnDisk::flushFirst()
{
    return flushSettings();
}

SettingsOnDisk::SettingsOnDisk() = default;

SettingsOnDisk::SettingsOnDisk(const QString &organization, const QString &application)
    : m_settings(organization, application)
{
}

SettingsOnDisk::~SettingsOnDisk()
{
    // Writes the test's changes out and makes the program reread them, even if the test never
    // called sync() itself.
    sync();
}

void SettingsOnDisk::sync()
{
    m_settings.sync();
    rereadSettings();
}

// Shared with the hook, which holds its own reference, so a read still waking up has a live mutex
// after HeldSettingsRead is gone.
struct HeldSettingsRead::Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

HeldSettingsRead::HeldSettingsRead() : m_gate(std::make_shared<Gate>())
{
    setSettingsReadHookForTesting([gate = m_gate] {
        std::unique_lock lock(gate->mutex);
        // `open` stays true once set, so reads that begin after letGo() pass straight through.
        gate->opened.wait(lock, [&] { return gate->open; });
    });
}

HeldSettingsRead::~HeldSettingsRead()
{
    letGo();
    setSettingsReadHookForTesting({});
}

void HeldSettingsRead::letGo()
{
    std::lock_guard lock(m_gate->mutex);
    m_gate->open = true;
    m_gate->opened.notify_all();
}

QString settingsFile(const TempHome &home)
{
    return home.configDir() + QStringLiteral("/Corkle/Corkle.conf");
}

void quietSettings(const TempHome &home, const QVariantMap &more)
{
    QSettings settings(settingsFile(home), QSettings::IniFormat);
    settings.setValue("axDontAsk", true);
    settings.setValue("tourVersion", QStringLiteral(CORKLE_VERSION));
    // Applied last, so `more` can override the two values above; QSettings writes the file when it
    // is destroyed on return.
    for (auto it = more.begin(); it != more.end(); ++it)
        settings.setValue(it.key(), it.value());
}

} // namespace corkle::test
