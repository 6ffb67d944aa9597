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
// (a hung disk): then reads see what was written since the start, and the defaults for the
// rest, until the read comes. Nothing reaches the file before its read: writes and changes wait
// in memory and are made again, in order, on the values read, so a value read from the file is
// replaced only by a write or change of that key, never by a default. A read that never comes
// leaves the file as it is, and so does a read that fails: a file that can't be read (even once
// it and its folder are made private) is never written, and the writes stay in memory. A file
// read only in part (a damaged line) is set aside beside itself ("Corkle.conf.unreadable-<UTC
// time>") and what could be read of it, every key QSettings takes, is written back. What is decided from a stored value (a value written once, when
// missing; a list merged with what is stored) is a change, or waits for whenSettingsRead().

#include <QDeadlineTimer>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;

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

// A new value made from the stored one (invalid when there is none). It runs under the settings'
// lock, on any thread, maybe later: it holds what it uses by value and uses no settings.
using SettingChange = std::function<QVariant(const QVariant &stored)>;
// Changes the stored value: at once when the file has been read, else now on what the program
// sees and again on the value read when the read comes. Written when the value changes.
void changeSetting(const QString &key, SettingChange change, const SettingsFile &file = {});

// Whether the file has been read; waits for its reading as a read does. False for a file that
// could not be read.
bool settingsRead(const SettingsFile &file = {});
// Calls `done` on the main thread once the file has been read (at once when it has been),
// unless the context object is gone by then; never for a file that could not be read. Main
// thread.
void whenSettingsRead(QObject *context, std::function<void()> done, const SettingsFile &file = {});

// The program ends: from now on a first read no longer waits for its file (the defaults show, as
// once its wait is over). Async-signal-safe: a termination signal's handler calls it, so that a
// start that waits for a slow disk ends at once.
void endSettingsReadWaits();

// Tests: runs before every read of a settings file, on the settings' thread (a slow or hung
// disk). An empty function removes it.
void setSettingsReadHookForTesting(std::function<void()> hook);

// Waits until every write so far has reached the settings file, or has failed there (then the
// worker tries those once more), at most until the deadline; writes to a file whose read is
// still under way wait for that read up to kSettingsReadWaitMs from this call (the end of a run
// that began on a slow disk), and are then written onto what it found. True when the file holds
// them all; otherwise the keys not written are reported.
bool flushSettings(QDeadlineTimer deadline = QDeadlineTimer(kSettingsWaitMs));
// As flushSettings(), waiting for a read under way only until `readWait`.
bool flushSettings(QDeadlineTimer deadline, QDeadlineTimer readWait);

// The process ends: from now on no settings file is read or written, and a first read no longer
// waits. A read or write under way is waited for, at most until the deadline (a first read past
// its own wait, not at all); false when one is still under way then: it would run on into the
// destruction of what it uses, so the caller ends the process without its exit handlers
// (_exit). Writes and changes not in their file by now are reported and stay out of it: flush
// first. The application object's end calls it too, waiting up to kSettingsWaitMs, and ends the
// process at once when that wait is not enough. Main thread.
bool endSettings(QDeadlineTimer deadline);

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
