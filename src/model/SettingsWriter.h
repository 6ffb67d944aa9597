#pragma once
// Writes to the settings leave the calling thread: a write is kept in memory at once and a
// worker writes the settings file right after, each key's latest value once, however many
// writes came meanwhile (a drag on a colour wheel writes a colour per move). Reads through
// StoredSettings see every write at once; QSettings alone sees it once the worker has run.
//
// A write that fails is reported and kept: reads still see it and the next write tries it again.
// flushSettings() waits for the file (when the program ends, and in tests). The writes have a
// thread of their own, and a settings lock left by a killed run is removed before a write.

#include <QDeadlineTimer>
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
// How long flushSettings() waits unless told.
constexpr int kSettingsWaitMs = 5000;
// Waits until every write so far has reached the settings file, or has failed there (then the
// worker tries those once more), at most until the deadline. True when the file holds them all.
// Any thread.
bool flushSettings(QDeadlineTimer deadline = QDeadlineTimer(kSettingsWaitMs));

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
