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

// What has been written but has not reached the file; the worker runs while `running`.
struct Writer
{
    std::mutex mutex;
    std::condition_variable idle;
    QHash<QString, Entry> pending;
    quint64 stamp = 0;
    bool dirty = false; // written since the worker last took the pending entries
    bool running = false;
};

Writer &writer()
{
    static Writer w;
    return w;
}

// Writes the entries to the settings file; false (reported) when the file could not be written.
bool writeFile(const QHash<QString, Entry> &entries)
{
    QSettings settings;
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

// Drops the entries that reached the file, unless they were written again meanwhile.
void forgetWritten(Writer &w, const QHash<QString, Entry> &written)
{
    for (auto it = written.begin(); it != written.end(); ++it) {
        const auto now = w.pending.constFind(it.key());
        if (now != w.pending.constEnd() && now->stamp == it.value().stamp)
            w.pending.remove(it.key());
    }
}

void run()
{
    Writer &w = writer();
    for (;;) {
        QHash<QString, Entry> taken;
        {
            std::lock_guard lock(w.mutex);
            if (!w.dirty) {
                w.running = false;
                w.idle.notify_all();
                return;
            }
            w.dirty = false;
            taken = w.pending;
        }
        const bool written = writeFile(taken);
        std::lock_guard lock(w.mutex);
        if (written)
            forgetWritten(w, taken);
    }
}

} // namespace

void writeSetting(const QString &key, const QVariant &value)
{
    Writer &w = writer();
    std::lock_guard lock(w.mutex);
    w.pending.insert(key, Entry{value, ++w.stamp});
    w.dirty = true;
    if (!w.running) {
        w.running = true;
        QThreadPool::globalInstance()->start(run);
    }
}

void flushSettings()
{
    Writer &w = writer();
    QHash<QString, Entry> left;
    {
        std::unique_lock lock(w.mutex);
        w.idle.wait(lock, [&w] { return !w.running; });
        left = w.pending;
    }
    if (left.isEmpty())
        return;
    const bool written = writeFile(left);
    std::lock_guard lock(w.mutex);
    if (written)
        forgetWritten(w, left);
}

StoredSettings::StoredSettings()
{
    Writer &w = writer();
    std::lock_guard lock(w.mutex);
    for (auto it = w.pending.begin(); it != w.pending.end(); ++it)
        m_pending.insert(it.key(), it.value().value);
}

QVariant StoredSettings::value(const QString &key, const QVariant &fallback) const
{
    const auto it = m_pending.constFind(key);
    return it != m_pending.constEnd() ? *it : m_settings.value(key, fallback);
}

} // namespace corkle
