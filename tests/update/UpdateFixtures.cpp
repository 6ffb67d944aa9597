/*
 * Builds the inputs for update tests: archives through libarchive, keys and signatures through the
 * minisign program, and plain files. Failures come back as false or an empty value, so callers
 * have to check the results. A key must be made before anything is signed with it, because both
 * functions derive the key's path from the same folder and name.
 */
#include "UpdateFixtures.h"
#include "harness/ProcessOutput.h"

#include <QFile>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace corkle::test {

// Writes the entries in list order as a gzipped tar or a zip. For a symlink, content holds the
// link's target; for a folder it is ignored.
bool writeArchive(const QString &path, const QList<ArchiveEntry> &entries, ArchiveFormat format)
{
    archive *a = archive_write_new();
    if (format == ArchiveFormat::TarGz) {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_zip(a);
    }
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const ArchiveEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        const QByteArray name = e.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        if (e.type == ArchiveEntry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.type == ArchiveEntry::Symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, mode_t(e.mode));
            // The size has to be set before the header is written, as libarchive accepts no more
            // data for an entry than its header declares.
            archive_entry_set_size(entry, e.content.size());
        }
        // The call stands left of && so that it still runs after an earlier failure, while ok
        // stays false once it has been false.
        ok = archive_write_header(a, entry) == ARCHIVE_OK && ok;
        if (e.type == ArchiveEntry::File && !e.content.isEmpty())
            ok = archive_write_data(a, e.content.constData(), size_t(e.content.size())) >= 0 && ok;
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive, so its result counts as well.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

QString makeMinisignKey(const QString &folder, const QString &name)
{
    QProcess p;
    // -W makes a key without a password, which would otherwise be prompted for and stall the test.
    // -f overwrites an existing pair.
    p.start(QStringLiteral("minisign"),
            {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"),
             folder + u'/' + name + QStringLiteral(".pub"), QStringLiteral("-s"),
             folder + u'/' + name + QStringLiteral(".key")});
    if (waitForExit(p, 30000) != 0)
        return {};
    return QString::fromUtf8(readFile(folder + u'/' + name + QStringLiteral(".pub")));
}

QByteArray minisign(const QString &folder, const QString &name, const QString &file,
                    const QString &trustedComment)
{
    const QString out = file + QStringLiteral(".minisig");
    // With the old signature gone, the bytes read below can only come from this run.
    QFile::remove(out);
    QProcess p;
    p.start(QStringLiteral("minisign"),
            {QStringLiteral("-S"), QStringLiteral("-s"), folder + u'/' + name + QStringLiteral(".key"),
             QStringLiteral("-m"), file, QStringLiteral("-x"), out, QStringLiteral("-t"),
             trustedComment});
    if (waitForExit(p, 30000) != 0)
        return {};
    return readFile(out);
}

bool writeFile(const QString &path, const QByteArray &content, bool executable)
{
    QFile f(path);
    // A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace corkle::test
