/*
 * Streams an archive entry by entry from a libarchive reader into a libarchive disk writer. Each
 * entry's type, links and name are checked and its path and permissions rewritten before its
 * header reaches the writer, so a refused entry creates nothing. Entries before it are already on
 * disk by then: after Unreadable the folder may be partly filled, and clearing it is left to the
 * caller.
 */
#include "update/Unpack.h"

#include <QDir>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace corkle {

namespace {

// archive_free serves readers and writers alike, so one deleter covers both handles on every early
// return.
struct ArchiveFree
{
    void operator()(archive *a) const { archive_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A path inside the archive that stays inside the folder: relative, no "..", no empty name.
bool safeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    // Compares whole parts: "a/../b" is refused, while "a/..b" and "a//b" pass.
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        if (part == u"..")
            return false;
    return true;
}

} // namespace

UnpackResult unpackArchive(const QString &archivePath, const QString &intoFolder)
{
    if (!QDir().mkpath(intoFolder))
        return UnpackResult::Unreadable;
    const QString root = QDir(intoFolder).absolutePath();

    ArchivePtr in(archive_read_new());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_filter_none(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_format_gnutar(in.get());
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16)
        != ARCHIVE_OK)
        return UnpackResult::Unreadable;

    ArchivePtr out(archive_write_disk_new());
    // Each entry's own path is checked to be relative before it is put under the folder's
    // absolute path, so the writer gets absolute paths and checks ".." and symbolic links.
    archive_write_disk_set_options(out.get(),
                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                       | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);

    for (;;) {
        archive_entry *entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // Stricter than libarchive asks: a mere warning about an entry also ends the unpacking.
        if (r != ARCHIVE_OK)
            return UnpackResult::Unreadable;
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return UnpackResult::Unreadable;
        // A tar hard link can carry the type of a regular file, so the type check above does not
        // catch it.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return UnpackResult::Unreadable;
        const char *name = archive_entry_pathname(entry);
        const QString relative = name ? QString::fromUtf8(name) : QString();
        if (!safeRelativePath(relative))
            return UnpackResult::Unreadable;
        const QByteArray target = QFile::encodeName(root + u'/' + relative);
        archive_entry_set_pathname(entry, target.constData());
        // Permissions as packed, but never set-id or sticky, and always readable by us.
        const mode_t perm = (archive_entry_perm(entry) & 0777) | S_IRUSR | S_IWUSR
            | (type == AE_IFDIR ? S_IXUSR : 0);
        // A file packed as 04755 becomes 0755 and one packed as 0444 becomes 0644; a folder packed
        // as 0555 becomes 0755, so files can still be created in it.
        archive_entry_set_perm(entry, perm);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return UnpackResult::Unreadable;
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void *buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // The offset goes along with each block because a sparse file's blocks need not be
                // adjacent.
                const int d = archive_read_data_block(in.get(), &buf, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK
                    || archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK)
                    return UnpackResult::Unreadable;
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return UnpackResult::Unreadable;
    }
    // Closing applies the folder permissions and times the writer held back. It is called here
    // because the deleter would drop its error.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return UnpackResult::Unreadable;
    return UnpackResult::Ok;
}

} // namespace corkle
