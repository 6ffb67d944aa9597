#include "model/SettingsWriter.h"

#include "model/PrivateFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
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

// One settings file as the program sees it.
struct FileCopy
{
    enum class State { Unread, Reading, Read };
    State state = State::Unread;
    // Tells a reading that comes back after rereadSettings() from one still wanted.
    quint64 generation = 0;
    QDeadlineTimer readDeadline;
    // As read, with every write since.
    QHash<QString, QVariant> values;
    // Written, not yet in the file.
    Entries pending;
};

struct Store
{
    std::mutex mutex;
    std::condition_variable changed; // a file was read, or the writing went idle
    QHash<QString, FileCopy> files;   // by fileKey()
    quint64 stamp = 0;
    quint64 generation = 0;
    bool dirty = false; // written since the writing last took the pending entries
    bool running = false;
};

// Both live until the process ends, never destroyed: a write stuck in the file system when the
// wait at the end is over must not meet a destroyed mutex or hold up the exit.
Store &store()
{
    static Store *const s = new Store;
    return *s;
}

// The settings' own thread: never behind pictures or stroke tiles on the global pool.
QThreadPool &pool()
{
    static QThreadPool *const p = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *p;
}

// A settings file as a key: organization and application, the application's own when none.
QString fileKey(const SettingsFile &file)
{
    if (file.organization.isEmpty() && file.application.isEmpty())
        return QCoreApplication::organizationName() + QLatin1Char('\n')
               + QCoreApplication::applicationName();
    return file.organization + QLatin1Char('\n') + file.application;
}

SettingsFile namesOf(const QString &key)
{
    const qsizetype cut = key.indexOf(QLatin1Char('\n'));
    return {key.left(cut), key.mid(cut + 1)};
}

// The copy of a file, made (unread) when there is none. Under the lock.
FileCopy &copyOf(Store &s, const QString &key)
{
    auto it = s.files.find(key);
    if (it == s.files.end()) {
        it = s.files.insert(key, FileCopy{});
        it->generation = ++s.generation;
    }
    return *it;
}

// The settings' thread: reads the file into its copy, unless the copy stopped waiting for it.
void readFile(const QString &key, quint64 generation)
{
    const SettingsFile names = namesOf(key);
    QHash<QString, QVariant> values;
    {
        // Reading takes no settings lock: QSettings replaces the file at once when it writes.
        const QSettings settings(names.organization, names.application);
        const QStringList keys = settings.allKeys();
        for (const QString &k : keys)
            values.insert(k, settings.value(k));
        // The settings hold the pages and windows the user visited: private from the start.
        makeSettingsPrivate(settings.fileName());
    }
    Store &s = store();
    std::lock_guard lock(s.mutex);
    const auto it = s.files.find(key);
    if (it == s.files.end() || it->generation != generation || it->state != FileCopy::State::Reading)
        return;
    // Writes made while the file was read win.
    values.insert(it->values);
    it->values = std::move(values);
    it->state = FileCopy::State::Read;
    s.changed.notify_all();
}

// Under the lock.
void startReading(const QString &key, FileCopy &copy)
{
    if (copy.state != FileCopy::State::Unread)
        return;
    copy.state = FileCopy::State::Reading;
    copy.readDeadline = QDeadlineTimer(kSettingsReadWaitMs);
    const quint64 generation = copy.generation;
    pool().start([key, generation] { readFile(key, generation); });
}

// The copy of a file once it has been read, or once its reading took too long. Under the lock.
FileCopy &readCopy(Store &s, std::unique_lock<std::mutex> &lock, const QString &key)
{
    startReading(key, copyOf(s, key));
    const QDeadlineTimer deadline = s.files[key].readDeadline;
    const bool read = s.changed.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [&] {
        return copyOf(s, key).state == FileCopy::State::Read;
    });
    FileCopy &copy = copyOf(s, key);
    if (!read) {
        copy.state = FileCopy::State::Read;
        qCWarning(lcSettings, "the settings (%s) were not read within %d ms; the defaults hold "
                              "until the next start", qPrintable(QString(key).replace(QLatin1Char('\n'), QLatin1Char('/'))),
                  kSettingsReadWaitMs);
    }
    return copy;
}

// A run killed while it wrote the settings can leave its lock file behind, empty or naming a
// process that is gone; a lock would wait for it to grow old (half a minute) before every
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

// Takes the settings lock, waiting a little for another writer; false when it can't be had.
bool takeLock(QLockFile &lock)
{
    const QDeadlineTimer limit(kSettingsLockWaitMs);
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError || limit.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Writes the entries into their settings file: under the settings lock, into the file as it is
// now, replacing it at once. False (reported) when it could not be written.
bool writeFile(const QString &key, const Entries &entries)
{
    const SettingsFile names = namesOf(key);
    QString path;
    {
        const QSettings settings(names.organization, names.application);
        path = settings.fileName();
    }
    const auto failed = [&path](const char *why) {
        qCWarning(lcSettings, "the settings could not be written to %s (%s); they are kept and tried again",
                  qPrintable(path), why);
        return false;
    };
    // The settings hold the pages and windows the user visited: private from the first write.
    makeSettingsPrivate(path);
    clearStaleLock(path);
    QLockFile lock(path + QLatin1String(".lock"));
    if (!takeLock(lock))
        return failed(lock.error() == QLockFile::LockFailedError ? "another program holds its lock"
                                                                 : "its lock can't be made");

    QFile current(path);
    QByteArray before;
    if (current.open(QIODevice::ReadOnly))
        before = current.readAll();
    else if (current.exists())
        return failed("it can't be read");

    // QSettings merges the writes into a private copy, in its own format; the copy then takes
    // the file's place.
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        return failed("no room for a copy");
    const QString copyPath = scratch.filePath(QStringLiteral("settings.ini"));
    {
        QFile copy(copyPath);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(before) != before.size())
            return failed("no room for a copy");
    }
    {
        QSettings merged(copyPath, QSettings::IniFormat);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            merged.setValue(it.key(), it.value().value);
        merged.sync();
        if (merged.status() == QSettings::AccessError)
            return failed("no room for a copy");
    }
    QFile copy(copyPath);
    if (!copy.open(QIODevice::ReadOnly))
        return failed("no room for a copy");
    const QByteArray after = copy.readAll();

    // Through a symbolic link to its target, keeping the file's mode, as QSettings writes it.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(after) != after.size() || !out.commit())
        return failed(qPrintable(out.errorString()));
    return true;
}

// Drops the entries that reached their file, unless they were written again meanwhile.
void forgetWritten(Store &s, const QString &key, const Entries &written)
{
    const auto file = s.files.find(key);
    if (file == s.files.end())
        return;
    for (auto it = written.begin(); it != written.end(); ++it) {
        const auto now = file->pending.constFind(it.key());
        if (now != file->pending.constEnd() && now->stamp == it.value().stamp)
            file->pending.remove(it.key());
    }
}

void run()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    while (s.dirty) {
        s.dirty = false;
        QHash<QString, Entries> taken;
        for (auto it = s.files.cbegin(); it != s.files.cend(); ++it) {
            if (!it->pending.isEmpty())
                taken.insert(it.key(), it->pending);
        }
        lock.unlock();
        QList<std::pair<QString, Entries>> written;
        for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
            if (writeFile(it.key(), it.value()))
                written.append({it.key(), it.value()});
        }
        lock.lock();
        for (const auto &[key, entries] : written)
            forgetWritten(s, key, entries);
    }
    s.running = false;
    s.changed.notify_all();
}

// Has the settings' thread write what is pending. Under the lock.
void startWriting(Store &s)
{
    s.dirty = true;
    if (!s.running) {
        s.running = true;
        pool().start(run);
    }
}

bool anyPending(const Store &s)
{
    return std::any_of(s.files.cbegin(), s.files.cend(),
                       [](const FileCopy &file) { return !file.pending.isEmpty(); });
}

// Waits, under the lock, until the writing is idle or the deadline passes; true when it is idle.
bool awaitIdle(Store &s, std::unique_lock<std::mutex> &lock, QDeadlineTimer deadline)
{
    const auto idle = [&s] { return !s.running; };
    if (deadline.isForever()) {
        s.changed.wait(lock, idle);
        return true;
    }
    return s.changed.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), idle);
}

} // namespace

void readSettingsAhead(const SettingsFile &file)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    const QString key = fileKey(file);
    startReading(key, copyOf(s, key));
}

QVariant readSetting(const QString &key, const QVariant &fallback, const SettingsFile &file)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    return readCopy(s, lock, fileKey(file)).values.value(key, fallback);
}

void writeSetting(const QString &key, const QVariant &value, const SettingsFile &file)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    FileCopy &copy = copyOf(s, fileKey(file));
    copy.values.insert(key, value);
    copy.pending.insert(key, Entry{value, ++s.stamp});
    startWriting(s);
}

bool flushSettings(QDeadlineTimer deadline)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    if (awaitIdle(s, lock, deadline) && !anyPending(s))
        return true;
    // Only writes that failed are left: once more.
    if (!s.running && !deadline.hasExpired())
        startWriting(s);
    if (awaitIdle(s, lock, deadline) && !anyPending(s))
        return true;
    for (auto it = s.files.cbegin(); it != s.files.cend(); ++it) {
        if (it->pending.isEmpty())
            continue;
        QStringList keys = it->pending.keys();
        keys.sort();
        qCWarning(lcSettings, "settings not written to the file (%s): %s",
                  qPrintable(QString(it.key()).replace(QLatin1Char('\n'), QLatin1Char('/'))),
                  qPrintable(keys.join(QLatin1String(", "))));
    }
    return false;
}

void rereadSettings()
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    for (auto it = s.files.begin(); it != s.files.end();) {
        if (it->pending.isEmpty()) {
            it = s.files.erase(it);
            continue;
        }
        // What is not in a file yet stays what the program sees.
        it->state = FileCopy::State::Unread;
        it->generation = ++s.generation;
        it->values.clear();
        for (auto entry = it->pending.cbegin(); entry != it->pending.cend(); ++entry)
            it->values.insert(entry.key(), entry->value);
        ++it;
    }
}

} // namespace corkle
