#include "model/SettingsWriter.h"

#include "model/PrivateFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcSettings, "corkle.settings", QtInfoMsg)

namespace corkle {

namespace {

struct Entry
{
    QVariant value;
    quint64 stamp = 0;
};

using Entries = QHash<QString, Entry>;

// One settings file as the program sees it. Until the file has been read nothing is written to
// it: the changes are kept in order and made again on the values read, however late they come.
struct FileCopy
{
    // Unreadable: the file is there but could not be read, even once made private. Nothing is
    // written to it, as for a read that never comes.
    enum class State { Unread, Reading, Read, Unreadable };
    State state = State::Unread;
    // Tells a reading that comes back after rereadSettings() from one still wanted.
    quint64 generation = 0;
    QDeadlineTimer readDeadline;
    QElapsedTimer readClock;
    bool toldLate = false; // a read waited out its deadline and was told so
    // As read, with every change since; before the read, the changes alone.
    QHash<QString, QVariant> values;
    // Made before the read, to be made again on what it finds.
    QList<std::pair<QString, SettingChange>> changes;
    // Written, not yet in the file. Only once the file has been read.
    Entries pending;
    // Called on the main thread once the file has been read.
    QList<std::function<void()>> whenRead;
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
    // A file is being read; until when its first read waits for it.
    bool reading = false;
    QDeadlineTimer readingWait;
};

void endWithApplication();

// Both live until the process ends, never destroyed: a write stuck in the file system when the
// wait at the end is over must not meet a destroyed mutex or hold up the exit.
Store &store()
{
    static Store *const s = [] {
        // The settings' thread ends with the application object, before anything it uses goes.
        qAddPostRoutine(endWithApplication);
        return new Store;
    }();
    return *s;
}

// At the end of the application object (Qt's post routines): a read or write under way is
// waited for. One that a hung disk holds past the wait would run on into the destruction of what
// it uses: the process ends at once, without its exit handlers.
void endWithApplication()
{
    if (endSettings(QDeadlineTimer(kSettingsWaitMs)))
        return;
    qCCritical(lcSettings, "a settings read or write was still under way at the end; the process ends without it");
    std::fflush(nullptr);
    ::_exit(EXIT_FAILURE);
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

void startWriting(Store &s);

// Set by endSettings(): no file is read or written from then on.
std::atomic<bool> g_ended{false};

bool settingsEnded()
{
    return g_ended.load();
}

// Set by endSettingsReadWaits(), from a signal handler: lock-free.
std::atomic<bool> g_readWaitsEnded{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kReadWaitStepMs = 25;

bool readWaitsEnded()
{
    return g_readWaitsEnded.load(std::memory_order_relaxed);
}

std::function<void()> &readHook()
{
    static std::function<void()> hook;
    return hook;
}

// Runs the calls waiting for a file's read on the main thread, each unless its object is gone.
// The object that carries them lives as long as the process: the settings' thread may post to it
// at any time.
void callOnMainThread(QList<std::function<void()>> calls)
{
    static QObject *const carrier = [] {
        auto *object = new QObject;
        if (QCoreApplication *app = QCoreApplication::instance())
            object->moveToThread(app->thread());
        return object;
    }();
    for (std::function<void()> &call : calls)
        QMetaObject::invokeMethod(carrier, std::move(call), Qt::QueuedConnection);
}

// Applies the change to the copy; true when the key is new or its value another. Under the lock.
bool applyChange(FileCopy &copy, const QString &key, const SettingChange &change)
{
    const auto it = copy.values.constFind(key);
    const bool had = it != copy.values.cend();
    const QVariant before = had ? *it : QVariant();
    const QVariant value = change(before);
    copy.values.insert(key, value);
    return !had || value != before;
}

// What a read of the settings file found.
struct FileRead
{
    enum class Outcome { Read, Missing, Unreadable } outcome = Outcome::Missing;
    QByteArray bytes;
    int error = 0; // the system's error number, when unreadable
};

// Reads the file's bytes, telling a file that is not there from one that can't be read.
FileRead readBytes(const QString &path)
{
    FileRead r;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        // No file there: none by that name, or a plain file where a folder of its path would be.
        r.outcome = errno == ENOENT || errno == ENOTDIR ? FileRead::Outcome::Missing
                                                        : FileRead::Outcome::Unreadable;
        return r;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            r.outcome = FileRead::Outcome::Unreadable;
            r.bytes.clear();
            break;
        }
        if (n == 0) {
            r.outcome = FileRead::Outcome::Read;
            break;
        }
        r.bytes.append(buffer, n);
    }
    ::close(fd);
    return r;
}

// Settings text cut into lines as QSettings' INI reader cuts it: CR, LF and CR LF end a line,
// except inside a quote or right after a backslash (the value goes on over the line end); a ';'
// at a line's start makes it a comment, one after a value ends the line. Blank lines and comments
// are no lines.
struct IniLine
{
    qsizetype start = 0;
    qsizetype end = 0; // one past its last byte
    // The line's last quote is open at the end of the text: the first line end inside that
    // quote (where the line would have ended), or -1 when the quote holds none.
    qsizetype openQuoteBreak = -1;
};

// A UTF-8 byte-order mark, which editors on some systems write at the start of a text file.
constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next line from `pos`, which then follows it; false at the end of the text.
bool nextIniLine(QByteArrayView text, qsizetype &pos, IniLine &line)
{
    const qsizetype size = text.size();
    qsizetype start = pos;
    while (start < size && isIniSpace(text[start]))
        ++start;
    bool inQuote = false;
    qsizetype quoteBreak = -1;
    qsizetype i = start;
    while (i < size) {
        const char c = text[i++];
        if (c == '\n' || c == '\r') {
            if (i == start + 1)
                ++start;
            else if (!inQuote) {
                --i;
                break;
            } else if (quoteBreak < 0) {
                quoteBreak = i - 1;
            }
        } else if (c == '\\') {
            // Takes the next byte along; a CR LF or LF CR after it is one line end.
            if (i < size) {
                const char next = text[i++];
                if (i < size && ((next == '\n' && text[i] == '\r') || (next == '\r' && text[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuote = !inQuote;
            quoteBreak = -1;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && text[i] != '\n' && text[i] != '\r')
                    ++i;
                while (i < size && isIniSpace(text[i]))
                    ++i;
                start = i;
            } else if (!inQuote) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line = IniLine{start, i, inQuote ? quoteBreak : -1};
    return i > start;
}

// Where settings text is damaged by a quote that is never closed: QSettings folds every line
// after it into that one value. The line that holds the quote, when lines follow it (more than
// blanks); and the last section line before it (empty when none).
struct Fold
{
    std::optional<IniLine> line;
    QByteArrayView section;
};

Fold findFold(QByteArrayView text)
{
    Fold fold;
    qsizetype pos = text.startsWith(kByteOrderMark) ? 3 : 0;
    IniLine line;
    while (nextIniLine(text, pos, line)) {
        if (line.openQuoteBreak >= 0) {
            const QByteArrayView after = text.sliced(line.openQuoteBreak);
            if (std::any_of(after.begin(), after.end(), [](char c) { return !isIniSpace(c); }))
                fold.line = line;
            break; // an open quote runs to the end of the text
        }
        if (text[line.start] == '[')
            fold.section = text.sliced(line.start, line.end - line.start);
    }
    return fold;
}

// The keys of settings text as QSettings reads it; nullopt when it can't be read (no room for
// the copy it reads). `whole` tells whether QSettings took every line: no format error, and no
// quote left open to fold the lines after it into its value.
//
// A UTF-8 byte-order mark at the start is left out of the copy read: QSettings reads every key
// after one, yet reports a format error when a section line follows it.
std::optional<QHash<QString, QVariant>> parseSettings(const QString &scratchFile, const QByteArray &text,
                                                      bool *whole = nullptr)
{
    {
        const QByteArrayView copied = text.startsWith(kByteOrderMark) ? QByteArrayView(text).sliced(3) : text;
        QFile file(scratchFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(copied.data(), copied.size()) != copied.size())
            return std::nullopt;
    }
    QHash<QString, QVariant> values;
    const QSettings settings(scratchFile, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString &k : keys)
        values.insert(k, settings.value(k));
    if (whole)
        *whole = settings.status() == QSettings::NoError && !findFold(text).line;
    return values;
}

// The keys of damaged settings text that can be read: what QSettings reads, except that a quote
// left open ends with its line, and the lines it would fold into its value are read as lines
// of the section it is in. A section line with the open quote is left out: the lines after it
// stay in the section before. Nullopt when there is no room for the copies read.
std::optional<QHash<QString, QVariant>> readableKeys(const QTemporaryDir &scratch, const QByteArray &damaged)
{
    QHash<QString, QVariant> values;
    QByteArray text = damaged;
    QByteArray section; // the section line the text is in: none at the start
    int part = 0;
    const auto read = [&](QByteArrayView lines) {
        // A file per part: QSettings keeps what it read of a file by its name.
        const QString file = scratch.filePath(QStringLiteral("part-%1.ini").arg(++part));
        const auto got = parseSettings(file, section.isEmpty() ? lines.toByteArray() : section + '\n' + lines.toByteArray());
        if (got)
            values.insert(*got);
        return got.has_value();
    };
    for (;;) {
        const Fold fold = findFold(text);
        if (!fold.line)
            return read(text) ? std::optional(values) : std::nullopt;
        const IniLine &line = *fold.line;
        if (!read(QByteArrayView(text).first(line.start)))
            return std::nullopt;
        if (!fold.section.isEmpty())
            section = fold.section.toByteArray();
        const QByteArrayView cut = QByteArrayView(text).sliced(line.start, line.openQuoteBreak - line.start);
        if (text[line.start] != '[' && !read(cut))
            return std::nullopt;
        text = text.sliced(line.openQuoteBreak);
    }
}

// The settings' thread: reads the file into its copy and makes again, on what it holds, the
// changes made while it was read. A read that comes after the first reader stopped waiting still
// counts: until then nothing was written to the file.
//
// A file that can't be read is no empty file: it and its folder are made private (an earlier run
// or the user may have left them without the owner's rights) and it is read again; if it still
// can't be, the copy is marked unreadable and nothing is ever written to the file. A file that
// QSettings reads only in part (a damaged line) is set aside beside itself first, and what can
// be read of it is written back as the settings.
void readFile(const QString &key, quint64 generation)
{
    const SettingsFile names = namesOf(key);
    std::function<void()> hook;
    {
        Store &s = store();
        std::lock_guard lock(s.mutex);
        const auto it = s.files.constFind(key);
        if (settingsEnded() || it == s.files.cend() || it->generation != generation)
            return;
        s.reading = true;
        s.readingWait = it->readDeadline;
        hook = readHook();
    }
    if (hook)
        hook();
    QString path;
    {
        const QSettings settings(names.organization, names.application);
        path = settings.fileName();
    }
    const QString shown = QString(key).replace(QLatin1Char('\n'), QLatin1Char('/'));
    FileRead found = readBytes(path);
    if (found.outcome == FileRead::Outcome::Unreadable) {
        makeSettingsPrivate(path);
        found = readBytes(path);
    }
    QHash<QString, QVariant> values;
    bool damaged = false;
    if (found.outcome == FileRead::Outcome::Read && !found.bytes.isEmpty()) {
        const QTemporaryDir scratch;
        bool whole = false;
        const auto read = scratch.isValid()
                              ? parseSettings(scratch.filePath(QStringLiteral("settings.ini")), found.bytes, &whole)
                              : std::nullopt;
        if (!read) {
            found.outcome = FileRead::Outcome::Unreadable;
            found.error = ENOSPC;
        } else if (whole) {
            // Read whole: as QSettings gives the file (in this process, the types it wrote).
            const QSettings settings(names.organization, names.application);
            const QStringList keys = settings.allKeys();
            for (const QString &k : keys)
                values.insert(k, settings.value(k));
        } else {
            const auto readable = readableKeys(scratch, found.bytes);
            if (!readable) {
                found.outcome = FileRead::Outcome::Unreadable;
                found.error = ENOSPC;
            }
            values = readable.value_or(QHash<QString, QVariant>());
            int error = 0;
            QString keptAs;
            if (setAside(path, &error, QLatin1StringView("unreadable"), &keptAs)) {
                damaged = true;
                qCWarning(lcSettings, "the settings file %s could not be read whole; it was kept as %s, "
                                      "and its %lld readable keys are kept",
                          qPrintable(path), qPrintable(keptAs), qint64(values.size()));
            } else {
                found.outcome = FileRead::Outcome::Unreadable;
                found.error = error;
            }
        }
    }
    if (found.outcome == FileRead::Outcome::Unreadable) {
        values.clear();
        qCWarning(lcSettings, "the settings (%s) could not be read from %s (%s); they are kept in "
                              "memory and the file is left as it is",
                  qPrintable(shown), qPrintable(path), std::strerror(found.error));
    } else {
        // The settings hold the pages and windows the user visited: private from the start.
        makeSettingsPrivate(path);
    }

    Store &s = store();
    std::lock_guard lock(s.mutex);
    s.reading = false;
    const auto it = s.files.find(key);
    if (it == s.files.end() || it->generation != generation || it->state != FileCopy::State::Reading)
        return;
    FileCopy &copy = *it;
    if (found.outcome == FileRead::Outcome::Unreadable) {
        // As for a read that never comes: the changes stay in memory, made on the defaults.
        copy.state = FileCopy::State::Unreadable;
        s.changed.notify_all();
        return;
    }
    copy.values = std::move(values);
    // What could be read of a damaged file is the settings now: written back whole.
    if (damaged) {
        for (auto value = copy.values.cbegin(); value != copy.values.cend(); ++value)
            copy.pending.insert(value.key(), Entry{value.value(), ++s.stamp});
    }
    for (const auto &[name, change] : std::as_const(copy.changes)) {
        if (applyChange(copy, name, change))
            copy.pending.insert(name, Entry{copy.values.value(name), ++s.stamp});
    }
    copy.changes.clear();
    copy.state = FileCopy::State::Read;
    if (copy.toldLate)
        qCInfo(lcSettings, "the settings (%s) were read %lld ms after the start of their reading",
               qPrintable(shown), qint64(copy.readClock.elapsed()));
    callOnMainThread(std::exchange(copy.whenRead, {}));
    if (!copy.pending.isEmpty())
        startWriting(s);
    s.changed.notify_all();
}

// Under the lock.
void startReading(const QString &key, FileCopy &copy)
{
    if (copy.state != FileCopy::State::Unread || settingsEnded())
        return;
    copy.state = FileCopy::State::Reading;
    copy.readDeadline = QDeadlineTimer(kSettingsReadWaitMs);
    copy.readClock.start();
    const quint64 generation = copy.generation;
    pool().start([key, generation] { readFile(key, generation); });
}

// The copy of a file, its reading started. Under the lock.
FileCopy &startedCopy(Store &s, const QString &key)
{
    FileCopy &copy = copyOf(s, key);
    startReading(key, copy);
    return copy;
}

// The copy of a file once it has been read, or once the first read's wait for it is over: then
// what was written since the start, and the defaults for the rest. Under the lock.
FileCopy &readCopy(Store &s, std::unique_lock<std::mutex> &lock, const QString &key)
{
    const QDeadlineTimer deadline = startedCopy(s, key).readDeadline;
    const auto done = [&] {
        const FileCopy::State state = copyOf(s, key).state;
        return state == FileCopy::State::Read || state == FileCopy::State::Unreadable;
    };
    // In short steps: the program's ending (a signal handler) stops the wait without a word.
    bool read = done();
    while (!read && !deadline.hasExpired() && !readWaitsEnded()) {
        const QDeadlineTimer step = std::min(deadline, QDeadlineTimer(kReadWaitStepMs));
        read = s.changed.wait_until(lock, step.deadline<std::chrono::steady_clock>(), done);
    }
    FileCopy &copy = copyOf(s, key);
    if (!read && !copy.toldLate && !settingsEnded()) {
        copy.toldLate = true;
        qCWarning(lcSettings, "the settings (%s) were not read within %d ms; the defaults show until "
                              "they are, and nothing is written to the file before",
                  qPrintable(QString(key).replace(QLatin1Char('\n'), QLatin1Char('/'))),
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
    // A write that has started is made, also when the settings end meanwhile; the writes after
    // it, which would take another pass, are not.
    for (bool first = true; s.dirty && (first || !settingsEnded()); first = false) {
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
    if (!s.running && !settingsEnded()) {
        s.running = true;
        pool().start(run);
    }
}

// Whether a write or change of any file is not in that file yet: pending, or made before the
// file was read.
bool anyPending(const Store &s)
{
    return std::any_of(s.files.cbegin(), s.files.cend(), [](const FileCopy &file) {
        return !file.pending.isEmpty() || !file.changes.isEmpty();
    });
}

// Whether the file's changes wait for a read that is under way: a late read may still come
// while the flush waits for it.
bool awaitsRead(const FileCopy &file)
{
    return file.state == FileCopy::State::Reading && !file.changes.isEmpty();
}

// Waits, under the lock, until the writing is idle and no file's changes await a read (at most
// until `readWait`), or until the deadline; true when that came.
bool awaitIdle(Store &s, std::unique_lock<std::mutex> &lock, QDeadlineTimer deadline, QDeadlineTimer readWait)
{
    for (auto it = s.files.begin(); it != s.files.end(); ++it) {
        if (!it->changes.isEmpty())
            startReading(it.key(), *it);
    }
    for (;;) {
        QDeadlineTimer until = deadline;
        bool reading = false;
        for (const FileCopy &file : std::as_const(s.files)) {
            if (awaitsRead(file) && !readWait.hasExpired()) {
                reading = true;
                until = std::min(until, readWait);
            }
        }
        if (!s.running && !reading)
            return true;
        if (deadline.hasExpired())
            return false;
        if (until.isForever())
            s.changed.wait(lock);
        else
            s.changed.wait_until(lock, until.deadline<std::chrono::steady_clock>());
    }
}

// Reports, per file, the writes and changes that are not in it. Under the lock.
void reportUnwritten(const Store &s)
{
    for (auto it = s.files.cbegin(); it != s.files.cend(); ++it) {
        QStringList keys = it->pending.keys();
        for (const auto &made : it->changes)
            keys.append(made.first);
        if (keys.isEmpty())
            continue;
        keys.sort();
        keys.removeDuplicates();
        qCWarning(lcSettings, "settings not written to the file (%s): %s",
                  qPrintable(QString(it.key()).replace(QLatin1Char('\n'), QLatin1Char('/'))),
                  qPrintable(keys.join(QLatin1String(", "))));
    }
}

// Applies a change to a file's copy: at once when the file has been read (then it goes to the
// file unless `always` is false and the copy held that value already), else kept until it is.
void change(const QString &key, SettingChange change, const SettingsFile &file, bool always)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    // A change waits for the file's read: it starts here if no read did.
    FileCopy &copy = startedCopy(s, fileKey(file));
    if (copy.state != FileCopy::State::Read) {
        applyChange(copy, key, change);
        copy.changes.append({key, std::move(change)});
        return;
    }
    if (applyChange(copy, key, change) || always) {
        copy.pending.insert(key, Entry{copy.values.value(key), ++s.stamp});
        startWriting(s);
    }
}

} // namespace

void readSettingsAhead(const SettingsFile &file)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    startedCopy(s, fileKey(file));
}

QVariant readSetting(const QString &key, const QVariant &fallback, const SettingsFile &file)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    return readCopy(s, lock, fileKey(file)).values.value(key, fallback);
}

void writeSetting(const QString &key, const QVariant &value, const SettingsFile &file)
{
    change(key, [value](const QVariant &) { return value; }, file, true);
}

void changeSetting(const QString &key, SettingChange update, const SettingsFile &file)
{
    change(key, std::move(update), file, false);
}

bool settingsRead(const SettingsFile &file)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    return readCopy(s, lock, fileKey(file)).state == FileCopy::State::Read;
}

void whenSettingsRead(QObject *context, std::function<void()> done, const SettingsFile &file)
{
    const QPointer<QObject> guard(context);
    std::function<void()> call = [guard, done = std::move(done)] {
        if (guard)
            done();
    };
    {
        Store &s = store();
        std::lock_guard lock(s.mutex);
        FileCopy &copy = startedCopy(s, fileKey(file));
        if (copy.state != FileCopy::State::Read) {
            copy.whenRead.append(std::move(call));
            return;
        }
    }
    call();
}

void endSettingsReadWaits()
{
    g_readWaitsEnded.store(true, std::memory_order_relaxed);
}

void setSettingsReadHookForTesting(std::function<void()> hook)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    readHook() = std::move(hook);
}

bool flushSettings(QDeadlineTimer deadline)
{
    // A first read still under way is waited for (the changes made before it are written onto
    // what it finds) as long as a first read waits, within the deadline.
    return flushSettings(deadline, QDeadlineTimer(kSettingsReadWaitMs));
}

bool flushSettings(QDeadlineTimer deadline, QDeadlineTimer readWait)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    if (awaitIdle(s, lock, deadline, readWait) && !anyPending(s))
        return true;
    // Only writes that failed, or changes of a file not read yet, are left: the writes once more.
    const bool failed = std::any_of(s.files.cbegin(), s.files.cend(),
                                    [](const FileCopy &file) { return !file.pending.isEmpty(); });
    if (failed && !s.running && !deadline.hasExpired())
        startWriting(s);
    if (awaitIdle(s, lock, deadline, readWait) && !anyPending(s))
        return true;
    reportUnwritten(s);
    return false;
}

bool endSettings(QDeadlineTimer deadline)
{
    endSettingsReadWaits();
    Store &s = store();
    bool first = false;
    {
        std::lock_guard lock(s.mutex);
        first = !g_ended.exchange(true);
        s.changed.notify_all();
        // A first read still under way past its own wait is a hung disk: it is not waited for.
        if (s.reading && s.readingWait.hasExpired())
            deadline = QDeadlineTimer(0);
    }
    // What is queued on the settings' thread ends at once; its thread is joined once idle.
    const qint64 left = deadline.remainingTime();
    const bool idle = pool().waitForDone(left < 0 ? -1 : int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    if (first) {
        std::lock_guard lock(s.mutex);
        reportUnwritten(s);
    }
    return idle;
}

void rereadSettings()
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    for (auto it = s.files.begin(); it != s.files.end();) {
        if (it->pending.isEmpty() && it->changes.isEmpty() && it->whenRead.isEmpty()) {
            it = s.files.erase(it);
            continue;
        }
        // What is not in a file yet stays what the program sees, and is written once the file
        // has been read again; what waits for the read waits for that one.
        QList<std::pair<quint64, QString>> order;
        for (auto entry = it->pending.cbegin(); entry != it->pending.cend(); ++entry)
            order.append({entry->stamp, entry.key()});
        std::sort(order.begin(), order.end());
        QList<std::pair<QString, SettingChange>> changes;
        for (const auto &[stamp, key] : std::as_const(order)) {
            const QVariant value = it->pending.value(key).value;
            changes.append({key, [value](const QVariant &) { return value; }});
        }
        changes.append(std::move(it->changes));
        it->changes = std::move(changes);
        it->pending.clear();
        it->state = FileCopy::State::Unread;
        it->generation = ++s.generation;
        it->toldLate = false;
        it->values.clear();
        for (const auto &[key, made] : std::as_const(it->changes))
            applyChange(*it, key, made);
        ++it;
    }
}

} // namespace corkle
