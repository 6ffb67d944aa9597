#include "model/BoardStore.h"
#include "model/PictureReader.h"

#include "model/PrivateFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <climits>
#include <vector>
#include <limits>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace corkle {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStore, "corkle.store")

namespace {

// Waits between retries of a failed write; the last one repeats.
constexpr int kRetryDelaysMs[] = {2000, 10000, 60000};

QString defaultFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + "/Corkle"_L1;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The temporary copy a write makes beside the file it replaces: the file's name, this infix
// and 8 hexadecimal digits. A name no user gives a file, so the sweep at the start takes
// only what a write left.
constexpr QLatin1StringView kPartialInfix(".corkle-partial-");
constexpr qsizetype kPartialDigits = 8;

bool isPartialCopyName(QStringView name, QStringView fileName)
{
    const qsizetype prefix = fileName.size() + kPartialInfix.size();
    if (name.size() != prefix + kPartialDigits || !name.startsWith(fileName)
        || !name.sliced(fileName.size()).startsWith(kPartialInfix))
        return false;
    const QStringView digits = name.sliced(prefix);
    return std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// A file a symbolic link names, through every link on the way (a user may keep the boards file
// elsewhere behind a link); the path itself when it is no link or the chain does not end.
QString linkTarget(const QString &path)
{
    QString target = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    return path;
}

// Puts a file's data on disk.
bool syncData(int fd)
{
    return ::fdatasync(fd) == 0;
}

// Makes a rename or a new file in the folder durable.
bool syncFolder(const QString &folder, int *error)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
    if (!ok)
        *error = errno;
    ::close(fd);
    return ok;
}

// Writes all the bytes to the file: 0, or the system's error number.
int writeFully(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        p += n;
        left -= n;
    }
    return 0;
}

// Writes the boards file made of these members, as joinBoardMembers() gives it, straight from
// the members' texts (no copy of the whole): 0, or the system's error number.
int writeMembers(int fd, const EncodedMembers &members)
{
    std::vector<iovec> pieces;
    pieces.reserve(members.size() * 2 + 2);
    const auto add = [&](const char *data, size_t size) {
        if (size > 0)
            pieces.push_back({const_cast<char *>(data), size});
    };
    add("{\n", 2);
    bool first = true;
    for (const auto &m : members) {
        if (!first)
            add(",\n", 2);
        first = false;
        add(m.second.text.constData(), size_t(m.second.text.size()));
    }
    if (!first)
        add("\n", 1);
    add("}\n", 2);
    size_t at = 0;
    while (at < pieces.size()) {
        const int count = int(std::min<size_t>(pieces.size() - at, IOV_MAX));
        const ssize_t n = ::writev(fd, pieces.data() + at, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        // Past what was written; a piece written in part goes on from where it stopped.
        size_t done = size_t(n);
        while (at < pieces.size() && done >= pieces[at].iov_len)
            done -= pieces[at++].iov_len;
        if (done > 0) {
            pieces[at].iov_base = static_cast<char *>(pieces[at].iov_base) + done;
            pieces[at].iov_len -= done;
        }
    }
    return 0;
}

// Writes the bytes to a new file of its own (never over another), synced unless `sync` is
// false; false on failure.
bool writeNewFile(const QString &path, const QByteArray &bytes, bool sync = true)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeFully(fd, bytes) == 0 && (!sync || syncData(fd));
    ::close(fd);
    if (!ok)
        ::unlink(QFile::encodeName(path).constData());
    return ok;
}

constexpr QLatin1StringView kRecoveryPrefix("boards.json.recovery-");

// Where recovery files go, in this order: beside the boards file, else, for the application's
// own folder, places that outlive a restart (the user's state folder, then the home folder).
// The next start looks in all of them. A store of another folder (tests, tools) keeps to it.
QStringList recoveryPlaces(const QString &folder)
{
    if (folder != defaultFolder())
        return {folder};
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + "/.local/state"_L1;
    QStringList places = {folder, state + "/Corkle"_L1, QDir::homePath()};
    places.removeDuplicates();
    return places;
}

// The bytes in a recovery file of their own, in the first of the recovery places where it can
// be written. Its path, or "" when none could be written.
QString writeRecoveryFile(const QString &folder, const QByteArray &bytes, bool sync)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'");
    const QString name = QString(kRecoveryPrefix) + stamp;
    const QStringList places = recoveryPlaces(folder);
    for (const QString &place : places) {
        if (place != folder && !makePrivatePath(place))
            continue;
        for (int n = 1; n <= 100; ++n) {
            const QString path = place + u'/' + (n == 1 ? name : name + u'-' + QString::number(n));
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue;
            if (writeNewFile(path, bytes, sync))
                return path;
            break;
        }
    }
    return QString();
}

} // namespace

// ---- the writer thread ----

struct BoardStore::Writer
{
    struct Result
    {
        quint64 generation = 0;
        bool ok = true;
        QString error;
        QString recovery;
        bool final = false; // the attempt at the end of the run
        int writes = 0;     // successful writes so far
    };

    QString file;
    QString folder;

    // Shared with the main thread, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake; // the writer has work
    std::condition_variable done; // an attempt finished
    std::map<QString, std::optional<Board>> incoming;
    std::optional<BoardMap> initial; // every board, encoded at the first write
    bool mustSetAside = false;       // the file on disk could not be read: move it aside first
    quint64 requested = 0;           // the newest request
    quint64 taken = 0;               // the newest request the writer has taken on
    quint64 finished = 0;            // the newest request whose attempt is over
    bool finalPending = false;       // the request is the last of the run
    bool stop = false;
    Result last;
    std::function<void()> notify; // tells the main thread that `last` changed
    std::thread thread;

    // The writer thread's own.
    QString restoredFrom; // a recovery file whose boards the next write puts in the file
    EncodedMembers encoded;
    QByteArray scratch;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || requested != taken; });
            if (requested == taken)
                return; // stopped with nothing left to write
            const quint64 generation = requested;
            taken = generation;
            auto changes = std::move(incoming);
            incoming.clear();
            std::optional<BoardMap> all = std::move(initial);
            initial.reset();
            const bool final = std::exchange(finalPending, false);
            const bool setAsideFirst = mustSetAside;
            lock.unlock();

            if (all) {
                for (auto it = all->cbegin(); it != all->cend(); ++it)
                    encode(it.key(), it.value());
                all.reset();
            }
            for (auto &[key, board] : changes) {
                if (board)
                    encode(key, *board);
                else
                    encoded.erase(key);
            }
            changes.clear();
            // The scratch buffer is kept: the next encoding of a big board writes into memory
            // already in use instead of fresh pages.

            Result result = write(setAsideFirst, final);

            lock.lock();
            if (setAsideFirst && result.ok)
                mustSetAside = false;
            result.generation = generation;
            result.writes = last.writes + (result.ok ? 1 : 0);
            last = std::move(result);
            finished = generation;
            done.notify_all();
            if (notify)
                notify();
        }
    }

    void encode(const QString &key, const Board &board) { encodeBoardMember(key, board, encoded[key], scratch); }

    Result write(bool setAsideFirst, bool final)
    {
        Result r;
        r.ok = false;
        int error = 0;
        if (setAsideFirst && !setAside(file, &error)) {
            r.error = "the unreadable boards file could not be moved aside: "_L1 + errnoText(error);
        } else {
            r.ok = writeFile(&r.error);
        }
        r.final = final;
        if (!r.ok && final)
            r.recovery = writeRecovery();
        if (r.ok && !restoredFrom.isEmpty()) {
            // The boards file holds what it held: it is no longer needed.
            ::unlink(QFile::encodeName(restoredFrom).constData());
            restoredFrom.clear();
        }
        return r;
    }

    // The whole file to a temporary copy beside it, synced once, then renamed over it.
    bool writeFile(QString *error)
    {
        const QString target = linkTarget(file);
        const QString targetFolder = QFileInfo(target).absolutePath();
        struct stat st{};
        const bool existed = ::stat(QFile::encodeName(target).constData(), &st) == 0;
        QByteArray partial;
        int fd = -1;
        for (int attempt = 0; fd < 0; ++attempt) {
            const quint32 tag = QRandomGenerator::global()->generate();
            partial = QFile::encodeName(target + kPartialInfix)
                      + QByteArray::number(tag, 16).rightJustified(kPartialDigits, '0');
            fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && (errno != EEXIST || attempt == 100)) {
                *error = errnoText(errno);
                return false;
            }
        }
        // A new boards file is the user's alone; an existing one keeps its mode.
        if (existed && S_ISREG(st.st_mode))
            ::fchmod(fd, st.st_mode & 07777);
        const auto giveUp = [&](int code) {
            // The system's reason ("No space left on device") is the one the user sees.
            *error = errnoText(code);
            ::close(fd);
            ::unlink(partial.constData());
            return false;
        };
        if (const int code = writeMembers(fd, encoded); code != 0)
            return giveUp(code);
        // The one sync of the write: the data is on disk before the name points at it.
        if (!syncData(fd))
            return giveUp(errno);
        if (::close(fd) != 0) {
            const int code = errno;
            ::unlink(partial.constData());
            *error = errnoText(code);
            return false;
        }
        if (::rename(partial.constData(), QFile::encodeName(target).constData()) != 0) {
            const int code = errno;
            ::unlink(partial.constData());
            *error = errnoText(code);
            return false;
        }
        // Without this a power loss could bring the previous file back after the rename.
        int syncError = 0;
        if (!syncFolder(targetFolder, &syncError)) {
            *error = "the folder could not be synced: "_L1 + errnoText(syncError);
            return false;
        }
        return true;
    }

    QString writeRecovery() { return writeRecoveryFile(folder, joinBoardMembers(encoded), true); }
};

// ---- the store ----

BoardStore::BoardStore(QObject *parent)
    : BoardStore(defaultFolder(), parent)
{
}

BoardStore::BoardStore(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &BoardStore::retry);
    if (m_folder.isEmpty()) {
        // No data folder to be had: keep boards in memory only, never write anywhere else.
        m_writesBlocked = true;
        return;
    }
    m_imagesFolder = m_folder + "/images"_L1;
    m_file = m_folder + "/boards.json"_L1;
    makePrivatePath(m_imagesFolder);
    lockFolder();
    if (m_ownsFolder)
        removeStaleCopies();
    m_writer = std::make_shared<Writer>();
    m_writer->file = m_file;
    m_writer->folder = m_folder;
    load();
    if (!m_ownsFolder) {
        m_writesBlocked = true;
        return;
    }
    m_writer->initial = m_boards; // shared until the first change
    QPointer<BoardStore> self(this);
    m_writer->notify = [self] {
        QMetaObject::invokeMethod(self.data(), [self] {
            if (self)
                self->takeResult();
        }, Qt::QueuedConnection);
    };
    // The thread holds a share of the writer, so that it may outlive a store whose last write
    // hangs in the file system.
    m_writer->thread = std::thread([writer = m_writer] { writer->run(); });
    // Boards brought back from a recovery file go to the boards file at once.
    if (!m_restored.from.isEmpty())
        requestWrite(false);
}

BoardStore::~BoardStore()
{
    if (m_writer && m_writer->thread.joinable()) {
        // What finish() left of the end's budget, or a budget of its own when it never ran.
        awaitWriter(m_ending ? m_endDeadline : QDeadlineTimer(kFinishWaitMs));
        bool idle = false;
        {
            std::lock_guard lock(m_writer->mutex);
            m_writer->notify = nullptr;
            m_writer->stop = true;
            idle = m_writer->finished == m_writer->requested;
        }
        m_writer->wake.notify_one();
        if (idle) {
            m_writer->thread.join();
        } else {
            // A write stuck in the file system cannot hold up the end of the run.
            qCWarning(lcStore) << "the boards file was still being written when the store closed";
            m_writer->thread.detach();
        }
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void BoardStore::lockFolder()
{
    const QString path = m_file + ".lock"_L1;
    m_lockFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        // Nothing can be written here either; the write errors will say so.
        qCWarning(lcStore) << "cannot open the lock file" << path << errnoText(errno);
        return;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK) {
        qCWarning(lcStore) << "another copy of Corkle uses" << m_folder;
        m_ownsFolder = false;
    } else {
        qCWarning(lcStore) << "cannot lock" << path << errnoText(errno);
    }
    ::close(m_lockFd);
    m_lockFd = -1;
}

void BoardStore::removeStaleCopies()
{
    // The temporary copies of the file's writes (see kPartialInfix): a write killed at the
    // wrong moment leaves one behind. Only those names; every other file is the user's.
    const QString fileName = QFileInfo(m_file).fileName();
    const QStringList names = QDir(m_folder).entryList({fileName + kPartialInfix + u'*'},
                                                        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = m_folder + u'/' + name;
        struct stat st{};
        if (!isPartialCopyName(name, fileName) || ::lstat(QFile::encodeName(path).constData(), &st) != 0
            || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            qCInfo(lcStore) << "removed a temporary copy left by an interrupted write:" << path;
    }
}

namespace {

// A recovery file found at the start, newer than the boards file, and its boards.
struct Recovered
{
    QString path;
    BoardMap boards;
};

// The boards file as read at the start.
struct FileRead
{
    BoardMap boards;
    // There is a file, and it could not be read: it is set aside before the first write.
    bool mustSetAside = false;
    // The newest boards a run that ended before it had saved them left in a recovery file.
    std::optional<Recovered> recovered;
};

// The whole content of a regular file, or nothing.
std::optional<QByteArray> readRegularFile(const QString &fileName, int extraFlags = 0)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The newest recovery file that is newer than the boards file and can be read. One that is older
// or cannot be read is left as it is.
std::optional<Recovered> findRecovery(const QString &fileName)
{
    struct stat st{};
    const qint64 fileTime = ::stat(QFile::encodeName(fileName).constData(), &st) == 0
                                ? modifiedNs(st)
                                : std::numeric_limits<qint64>::min();
    std::vector<std::pair<qint64, QString>> newer;
    for (const QString &place : recoveryPlaces(QFileInfo(fileName).absolutePath())) {
        const QStringList names = QDir(place).entryList({QString(kRecoveryPrefix) + u'*'},
                                                        QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const QString path = place + u'/' + name;
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
                && st.st_uid == ::getuid() && modifiedNs(st) > fileTime)
                newer.emplace_back(modifiedNs(st), path);
        }
    }
    std::sort(newer.begin(), newer.end(), std::greater<>());
    for (const auto &[time, path] : newer) {
        const std::optional<QByteArray> bytes = readRegularFile(path, O_NOFOLLOW);
        std::optional<BoardMap> boards = bytes ? decodeBoards(*bytes) : std::nullopt;
        if (boards)
            return Recovered{path, std::move(*boards)};
        qCWarning(lcStore) << "the recovery file" << path << "cannot be read; it is left as it is";
    }
    return std::nullopt;
}

FileRead readBoardsFileOnly(const QString &fileName)
{
    FileRead read;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st{};
    if (::stat(path.constData(), &st) != 0 && errno == ENOENT && !QFileInfo(fileName).isSymLink())
        return read;
    // From here on the file is ours to keep safe: whatever cannot be read is set aside, untouched,
    // before anything is written over it.
    read.mustSetAside = true;
    // Only a regular file is read; a pipe or a device could block the start for good.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcStore) << fileName << "is not a regular file; it will be set aside";
        ::close(fd);
        return read;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return read;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return read;
    auto boards = decodeBoards(bytes);
    if (!boards) {
        qCWarning(lcStore) << fileName << "cannot be read; it will be set aside";
        return read;
    }
    read.boards = std::move(*boards);
    read.mustSetAside = false;
    return read;
}

FileRead readBoardsFile(const QString &fileName)
{
    FileRead read = readBoardsFileOnly(fileName);
    read.recovered = findRecovery(fileName);
    return read;
}

// The read started by readAhead(), until a store of its file takes it.
struct ReadAhead
{
    QString file;
    std::future<FileRead> result;
};
std::optional<ReadAhead> g_readAhead;

} // namespace

void BoardStore::readAhead()
{
    const QString folder = defaultFolder();
    if (folder.isEmpty() || g_readAhead)
        return;
    const QString file = folder + "/boards.json"_L1;
    g_readAhead = ReadAhead{file, std::async(std::launch::async, readBoardsFile, file)};
}

void BoardStore::load()
{
    FileRead read;
    if (g_readAhead && g_readAhead->file == m_file) {
        read = g_readAhead->result.get();
        g_readAhead.reset();
    } else {
        read = readBoardsFile(m_file);
    }
    m_boards = std::move(read.boards);
    m_writer->mustSetAside = read.mustSetAside;
    if (read.recovered && m_ownsFolder)
        restore(read.recovered->path, std::move(read.recovered->boards));
}

void BoardStore::restore(const QString &recoveryFile, BoardMap boards)
{
    // The boards file as it was is kept aside, never replaced; without that, nothing changes.
    struct stat st{};
    QString keptAs;
    if (::lstat(QFile::encodeName(m_file).constData(), &st) == 0) {
        int error = 0;
        if (!setAside(m_file, &error, "before-recovery"_L1, &keptAs)) {
            qCWarning(lcStore) << "the boards in" << recoveryFile << "are not brought back: the boards file"
                               << "could not be moved aside:" << errnoText(error);
            return;
        }
    }
    m_boards = std::move(boards);
    // Whatever was at the boards file's place is aside now.
    m_writer->mustSetAside = false;
    // The first write puts them in the boards file, then removes the recovery file.
    m_writer->restoredFrom = recoveryFile;
    m_restored = {recoveryFile, keptAs};
    qCWarning(lcStore) << "brought back the boards of" << recoveryFile << "; the boards file before"
                       << (keptAs.isEmpty() ? QStringLiteral("did not exist") : "is kept as "_L1 + keptAs);
}

Board BoardStore::board(const QString &key) const
{
    return m_boards.value(key);
}

void BoardStore::set(const Board &board, const QString &key)
{
    if (board.isEmptyForStorage()) {
        if (m_boards.remove(key) == 0)
            return;
        m_staged.insert_or_assign(key, std::nullopt);
    } else {
        Board finite = board;
        makeFinite(finite);
        auto it = m_boards.find(key);
        if (it != m_boards.end()) {
            if (*it == finite)
                return;
            *it = std::move(finite);
        } else {
            it = m_boards.insert(key, std::move(finite));
        }
        m_staged.insert_or_assign(key, *it);
    }
    if (m_batchDepth == 0)
        handOver();
}

BoardStore::Batch::Batch(BoardStore &store)
    : m_store(store)
{
    ++m_store.m_batchDepth;
}

BoardStore::Batch::~Batch()
{
    if (--m_store.m_batchDepth == 0 && !m_store.m_staged.empty())
        m_store.handOver();
}

void BoardStore::setMany(const QList<std::pair<QString, Board>> &boards)
{
    Batch batch(*this);
    for (const auto &[key, board] : boards)
        set(board, key);
}

void BoardStore::handOver()
{
    if (m_writesBlocked)
        m_staged.clear();
    if (!m_staged.empty())
        requestWrite(false);
}

void BoardStore::requestWrite(bool final)
{
    {
        std::lock_guard lock(m_writer->mutex);
        for (auto &[key, board] : m_staged)
            m_writer->incoming.insert_or_assign(key, std::move(board));
        ++m_writer->requested;
        if (final)
            m_writer->finalPending = true;
    }
    m_staged.clear();
    m_writer->wake.notify_one();
}

void BoardStore::retry()
{
    if (!m_writesBlocked && !m_saveError.isEmpty())
        requestWrite(false);
}

bool BoardStore::flush(int timeoutMs)
{
    if (m_writesBlocked)
        return false;
    handOver();
    bool allDone = false;
    {
        std::unique_lock lock(m_writer->mutex);
        allDone = m_writer->done.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [this] {
            return m_writer->finished == m_writer->requested;
        });
    }
    takeResult();
    return allDone && m_saveError.isEmpty();
}

void BoardStore::finish(int timeoutMs)
{
    if (m_writesBlocked)
        return;
    // This wait and the store's closing share one budget.
    m_endDeadline = QDeadlineTimer(std::max(timeoutMs, 0));
    m_ending = true;
    bool pending = !m_staged.empty() || !m_saveError.isEmpty();
    {
        std::lock_guard lock(m_writer->mutex);
        pending = pending || m_writer->finished != m_writer->requested || !m_writer->last.ok;
    }
    if (!pending)
        return;
    requestWrite(true);
    awaitWriter(m_endDeadline);
}

void BoardStore::awaitWriter(QDeadlineTimer deadline)
{
    const qint64 left = std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max());
    if (flush(int(left)))
        return;
    quint64 requested = 0;
    bool caughtUp = false;
    {
        std::lock_guard lock(m_writer->mutex);
        requested = m_writer->requested;
        caughtUp = m_writer->finished == requested;
        // The last attempt of the run failed: the writer wrote its recovery file itself.
        if (caughtUp && m_writer->last.final)
            return;
    }
    if (requested == m_recoveredRequest)
        return; // this state is in a recovery file already
    m_recoveredRequest = requested;
    // The newest boards, from memory. Not synced: the wait is over, and the file outlives the
    // process in the system's cache.
    const QString path = writeRecoveryFile(m_folder, encodeBoards(m_boards), false);
    if (!path.isEmpty())
        m_recoveryFile = path;
    const char *why = caughtUp ? "the boards file could not be saved"
                               : "the boards file was still being written when the wait ended";
    if (path.isEmpty())
        qCCritical(lcStore) << why << "and the newest boards could not be written to a recovery file";
    else
        qCCritical(lcStore) << "the newest boards were written to" << path << "because" << why;
}

void BoardStore::takeResult()
{
    Writer::Result r;
    {
        std::lock_guard lock(m_writer->mutex);
        if (m_writer->last.generation == m_seenResult)
            return;
        r = m_writer->last;
    }
    m_seenResult = r.generation;
    m_writeCount = r.writes;
    if (!r.recovery.isEmpty()) {
        m_recoveryFile = r.recovery;
        qCCritical(lcStore) << "the newest boards were written to" << r.recovery
                            << "because the boards file could not be saved";
    } else if (!r.ok && r.final) {
        qCCritical(lcStore) << "the newest boards could not be saved, nor written to a recovery file";
    }
    if (r.ok) {
        m_retryTimer.stop();
        m_failures = 0;
        if (!m_saveError.isEmpty()) {
            qCInfo(lcStore) << "the boards file is saved again";
            m_saveError.clear();
            emit saveErrorChanged(m_saveError);
        }
        return;
    }
    qCWarning(lcStore).noquote() << "the boards file" << m_file << "could not be written:" << r.error;
    const int delay = kRetryDelaysMs[std::min<size_t>(size_t(m_failures), std::size(kRetryDelaysMs) - 1)];
    ++m_failures;
    m_retryTimer.start(delay);
    const QString text = "Notes could not be saved ("_L1 + r.error
                         + "). They are kept and saving is tried again."_L1;
    if (text != m_saveError) {
        m_saveError = text;
        emit saveErrorChanged(m_saveError);
    }
}

bool BoardStore::isPlainFileName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
           && !name.contains(QChar(0));
}

QString BoardStore::imagePath(QStringView name) const
{
    if (m_imagesFolder.isEmpty() || !isPlainFileName(name))
        return QString();
    return m_imagesFolder + u'/' + name.toString();
}

QString BoardStore::saveImage(const QImage &image)
{
    return storePicture(m_imagesFolder, image).name;
}

BoardStore::StoredPicture BoardStore::storePicture(const QString &imagesFolder, const QImage &image)
{
    if (imagesFolder.isEmpty())
        return {};
    PreparedPicture prepared = preparePicture(image);
    if (prepared.name.isEmpty() || !writePicture(imagesFolder, prepared))
        return {};
    return {prepared.name, prepared.picture};
}

BoardStore::PreparedPicture BoardStore::preparePicture(const QImage &image)
{
    if (image.isNull())
        return {};

    // Never enlarged; the longer side is brought down to 1600 pixels, fractions dropped.
    const int w = image.width();
    const int h = image.height();
    const QSize kept = PictureReader::keptSize(image.size());
    const int tw = kept.width();
    const int th = kept.height();

    // Scaled straight from the source (no full-size copy first), then made 8-bit premultiplied
    // RGBA in sRGB.
    QImage redrawn = (tw == w && th == h)
                         ? image
                         : image.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (redrawn.isNull())
        return {};
    redrawn.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (redrawn.colorSpace().isValid() && redrawn.colorSpace() != srgb)
        redrawn.convertToColorSpace(srgb);
    if (redrawn.isNull())
        return {};

    // The format follows the source's own pixel format, not the redrawn copy's.
    const bool png = image.hasAlphaChannel();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, png ? "png" : "jpeg");
        if (!png)
            writer.setQuality(88);
        if (!writer.write(png ? redrawn : redrawn.convertToFormat(QImage::Format_RGB32)))
            return {};
    }

    return {uuidText(QUuid::createUuid()) + (png ? ".png"_L1 : ".jpg"_L1), redrawn, bytes};
}

bool BoardStore::writePicture(const QString &imagesFolder, const PreparedPicture &prepared)
{
    if (prepared.name.isEmpty() || imagesFolder.isEmpty())
        return false;
    // On disk before any board that names it: synced, and its folder entry too.
    if (!writeNewFile(imagesFolder + u'/' + prepared.name, prepared.bytes))
        return false;
    int error = 0;
    syncFolder(imagesFolder, &error);
    return true;
}

} // namespace corkle
