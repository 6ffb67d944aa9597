#include "model/SettingsWriter.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcSettings, "corkle.settings", QtInfoMsg)

namespace corkle {

namespace {

struct Entry
{
    QVariant value;
    quint64 stamp = 0;
};

using Entries = QHash<QString, Entry>;

// A settings file as a key of the pending writes: organization and application, or none.
QString fileKey(const SettingsFile &file)
{
    return file.organization + QLatin1Char('\n') + file.application;
}

std::unique_ptr<QSettings> open(const QString &key)
{
    const qsizetype cut = key.indexOf(QLatin1Char('\n'));
    const QString organization = key.left(cut), application = key.mid(cut + 1);
    if (organization.isEmpty() && application.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(organization, application);
}

// What has been written but has not reached its file, by file; the worker runs while `running`.
struct Writer
{
    std::mutex mutex;
    std::condition_variable idle;
    QHash<QString, Entries> pending;
    quint64 stamp = 0;
    bool dirty = false; // written since the worker last took the pending entries
    bool running = false;
};

Writer &writer()
{
    static Writer w;
    return w;
}

// Writes the entries to their settings file; false (reported) when it could not be written.
bool writeFile(const QString &file, const Entries &entries)
{
    const std::unique_ptr<QSettings> opened = open(file);
    QSettings &settings = *opened;
    // (Its status is no help: it reports an access error already for a missing fallback file.)
    if (!settings.isWritable()) {
        qCWarning(lcSettings, "the settings could not be written to %s; they are kept and tried again",
                  qPrintable(settings.fileName()));
        return false;
    }
    for (auto it = entries.begin(); it != entries.end(); ++it)
        settings.setValue(it.key(), it.value().value);
    settings.sync();
    return true;
}

// Drops the entries that reached their file, unless they were written again meanwhile.
void forgetWritten(Writer &w, const QString &file, const Entries &written)
{
    const auto entries = w.pending.find(file);
    if (entries == w.pending.end())
        return;
    for (auto it = written.begin(); it != written.end(); ++it) {
        const auto now = entries->constFind(it.key());
        if (now != entries->constEnd() && now->stamp == it.value().stamp)
            entries->remove(it.key());
    }
    if (entries->isEmpty())
        w.pending.erase(entries);
}

// Writes every file of `files`; drops what reached its file.
void writeAll(Writer &w, const QHash<QString, Entries> &files, std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    QList<std::pair<QString, Entries>> written;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (writeFile(it.key(), it.value()))
            written.append({it.key(), it.value()});
    }
    lock.lock();
    for (const auto &[file, entries] : written)
        forgetWritten(w, file, entries);
}

void run()
{
    Writer &w = writer();
    std::unique_lock lock(w.mutex);
    while (w.dirty) {
        w.dirty = false;
        const QHash<QString, Entries> taken = w.pending;
        writeAll(w, taken, lock);
    }
    w.running = false;
    w.idle.notify_all();
}

} // namespace

void writeSetting(const QString &key, const QVariant &value, const SettingsFile &file)
{
    Writer &w = writer();
    std::lock_guard lock(w.mutex);
    w.pending[fileKey(file)].insert(key, Entry{value, ++w.stamp});
    w.dirty = true;
    if (!w.running) {
        w.running = true;
        QThreadPool::globalInstance()->start(run);
    }
}

void flushSettings()
{
    Writer &w = writer();
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&w] { return !w.running; });
    if (w.pending.isEmpty())
        return;
    // Only writes that failed are left: once more, here.
    const QHash<QString, Entries> left = w.pending;
    writeAll(w, left, lock);
}

StoredSettings::StoredSettings(const SettingsFile &file) : m_settings(open(fileKey(file)))
{
    Writer &w = writer();
    std::lock_guard lock(w.mutex);
    const Entries entries = w.pending.value(fileKey(file));
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_pending.insert(it.key(), it.value().value);
}

QVariant StoredSettings::value(const QString &key, const QVariant &fallback) const
{
    const auto it = m_pending.constFind(key);
    return it != m_pending.constEnd() ? *it : m_settings->value(key, fallback);
}

} // namespace corkle
