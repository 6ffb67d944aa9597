#include "model/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corkle {

bool makePrivatePath(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(u'/', from);
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        if (::mkdir(QFile::encodeName(prefix).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    return QFileInfo(clean).isDir();
}

namespace {

// The file or folder open at fd, made `mode` when it is ours and has another.
void narrowMode(int fd, mode_t mode)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
}

} // namespace

void makeSettingsPrivate(const QString &settingsFile)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    if (settingsFile.isEmpty() || !makePrivatePath(folder))
        return;
    // A folder and file made by an earlier version keep the umask's modes until made private.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        narrowMode(dir, 0700);
        ::close(dir);
    }
    // The settings rewrite their file through a copy that takes the file's mode (through a
    // symbolic link, the mode of its target, which holds the settings).
    int fd = ::open(QFile::encodeName(settingsFile).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::open(QFile::encodeName(settingsFile).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        narrowMode(fd, 0600);
    ::close(fd);
}

bool setAside(const QString &file, int *error, QLatin1StringView why, QString *movedTo)
{
    const QByteArray from = QFile::encodeName(file);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'");
    const QString base = file + u'.' + why + u'-' + stamp;
    for (int n = 1; n <= 1000; ++n) {
        const QString target = n == 1 ? base : base + u'-' + QString::number(n);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            if (movedTo)
                *movedTo = target;
            return true;
        }
        *error = errno;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno == ENOENT && !QFileInfo(file).exists() && !QFileInfo(file).isSymLink();
        // A file system without no-replace renames: look first, then rename.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (::rename(from.constData(), to.constData()) == 0) {
            if (movedTo)
                *movedTo = target;
            return true;
        }
        *error = errno;
        return false;
    }
    *error = EEXIST;
    return false;
}

} // namespace corkle
