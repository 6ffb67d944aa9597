#pragma once
// Writes to the settings leave the calling thread: a write is kept in memory at once and a
// worker writes the settings file right after, each key's latest value once, however many
// writes came meanwhile (a drag on a colour wheel writes a colour per move). Reads through
// StoredSettings see every write at once; QSettings alone sees it once the worker has run.
//
// A write that fails is reported and kept: reads still see it and the next write tries it again.
// flushSettings() waits for the file (when the program ends, and in tests).

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace corkle {

// Which settings file: the application's own (no names), or that of these names.
struct SettingsFile
{
    QString organization;
    QString application;
};

void writeSetting(const QString &key, const QVariant &value, const SettingsFile &file = {});
// Waits until every write so far has reached the settings file, or has failed there (then it
// tries those once more on the calling thread). Any thread.
void flushSettings();

// The settings as they will be once every write so far has reached the file.
class StoredSettings
{
public:
    explicit StoredSettings(const SettingsFile &file = {});
    QVariant value(const QString &key, const QVariant &fallback = {}) const;

private:
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QVariant> m_pending;
};

} // namespace corkle
