#pragma once
// The settings have one owner: each settings file is read once, on the settings' own thread,
// and kept in memory; every later read and write goes through that copy. A write is in the copy
// at once and that thread writes the file right after, each key's latest value once, however
// many writes came meanwhile (a drag on a colour wheel writes a colour per move).
//
// Only the settings' thread touches the files: no other thread makes a QSettings for them, so
// none waits on the settings lock or on QSettings' own lock of the file. The thread takes the
// settings lock (the one QSettings honours) with a short wait, merges the writes into the file
// as it is then and replaces the file at once; a lock held by another program, or a file that
// can't be written, fails the write, which is reported and kept: reads still see it and the
// next write (or flush) tries it again. A lock left by a killed run is removed.
//
// Any thread. The first read of a file waits for its reading, at most kSettingsReadWaitMs
// (a hung disk): then the defaults hold until the next start.

#include <QDeadlineTimer>
#include <QString>
#include <QVariant>

namespace corkle {

// Which settings file: the application's own (no names), or that of these names.
struct SettingsFile
{
    QString organization;
    QString application;
};

// How long the first read of a settings file waits for the file.
constexpr int kSettingsReadWaitMs = 2000;
// How long one write waits for a settings lock that another program holds.
constexpr int kSettingsLockWaitMs = 500;
// How long flushSettings() waits unless told.
constexpr int kSettingsWaitMs = 5000;

// Starts reading the file now, so that the first read finds it read.
void readSettingsAhead(const SettingsFile &file = {});

QVariant readSetting(const QString &key, const QVariant &fallback = {}, const SettingsFile &file = {});
void writeSetting(const QString &key, const QVariant &value, const SettingsFile &file = {});

// Waits until every write so far has reached the settings file, or has failed there (then the
// worker tries those once more), at most until the deadline. True when the file holds them all;
// otherwise the keys not written are reported.
bool flushSettings(QDeadlineTimer deadline = QDeadlineTimer(kSettingsWaitMs));

// Drops the copies in memory (writes not yet in a file stay): the next read reads the file
// again, where QSettings now puts it. For a settings folder that moved (tests).
void rereadSettings();

// Reads of one settings file.
class StoredSettings
{
public:
    explicit StoredSettings(const SettingsFile &file = {}) : m_file(file) {}
    QVariant value(const QString &key, const QVariant &fallback = {}) const
    {
        return readSetting(key, fallback, m_file);
    }

private:
    SettingsFile m_file;
};

} // namespace corkle
