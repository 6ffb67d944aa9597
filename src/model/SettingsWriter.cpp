#include "model/SettingsWriter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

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

// Both live until the process ends, never destroyed: a write stuck in the file system when the
// wait at the end is over must not meet a destroyed mutex or hold up the exit.
Writer &writer()
{
    static Writer *const w = new Writer;
    return *w;
}

// The writes' own thread: never behind pictures or stroke tiles on the global pool.
QThreadPool &pool()
{
    static QThreadPool *const p = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *p;
}

// A run killed while it wrote the settings can leave its lock file behind, empty or naming a
// process that is gone; QSettings would wait for it to grow old (half a minute) before every
// write. Such a lock is removed. A live writer holds a lock on the file (QLockFile takes one
// with flock), so a lock that can be taken here has no owner.
void clearStaleLock(const QString &settingsFile)
{
    const QString path = settingsFile + QLatin1String(".lock");
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[512];
    ssize_t size = 0;
    do
        size = ::read(fd, buffer, sizeof buffer);
    while (size < 0 && errno == EINTR);
    bool stale = size == 0;
    if (size > 0) {
        // "pid\napplication\nhost\n"
        const QList<QByteArray> lines = QByteArray(buffer, size).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).toLongLong(&ok);
        const QByteArray host = lines.value(2);
        stale = ok && pid > 0 && pid != ::getpid()
                && (host.isEmpty() || host == QSysInfo::machineHostName().toLocal8Bit())
                && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
    if (stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (::unlink(name.constData()) == 0)
            qCInfo(lcSettings, "removed a settings lock left by an ended run: %s", qPrintable(path));
    }
    ::close(fd);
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
    clearStaleLock(settings.fileName());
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

// Has the worker write what is pending. Under the lock.
void startWriting(Writer &w)
{
    w.dirty = true;
    if (!w.running) {
        w.running = true;
        pool().start(run);
    }
}

// Waits, under the lock, until the worker is idle or the deadline passes; true when it is idle.
bool awaitIdle(Writer &w, std::unique_lock<std::mutex> &lock, QDeadlineTimer deadline)
{
    const auto idle = [&w] { return !w.running; };
    if (deadline.isForever()) {
        w.idle.wait(lock, idle);
        return true;
    }
    return w.idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), idle);
}

} // namespace

void writeSetting(const QString &key, const QVariant &value, const SettingsFile &file)
{
    Writer &w = writer();
    std::lock_guard lock(w.mutex);
    w.pending[fileKey(file)].insert(key, Entry{value, ++w.stamp});
    startWriting(w);
}

bool flushSettings(QDeadlineTimer deadline)
{
    Writer &w = writer();
    std::unique_lock lock(w.mutex);
    if (!awaitIdle(w, lock, deadline))
        return false;
    if (w.pending.isEmpty())
        return true;
    // Only writes that failed are left: once more.
    startWriting(w);
    return awaitIdle(w, lock, deadline) && w.pending.isEmpty();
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
