#pragma once
// What the updater's tests make for themselves: archives written with libarchive, minisign key
// pairs and signatures made with the standard minisign tool, and small files.

#include <QByteArray>
#include <QList>
#include <QString>

namespace corkle::test {

struct ArchiveEntry
{
    enum Type { File, Folder, Symlink };
    QString name;
    Type type = File;
    QByteArray content; // file content, or the link's target
    int mode = 0644;
};

enum class ArchiveFormat { TarGz, Zip };

bool writeArchive(const QString &path, const QList<ArchiveEntry> &entries,
                  ArchiveFormat format = ArchiveFormat::TarGz);

// A key pair made with `minisign -G` in `folder`: the public key file's text.
QString makeMinisignKey(const QString &folder, const QString &name = QStringLiteral("key"));
// Signs `file` with the key `name` of `folder` and the trusted comment; the ".minisig" text.
QByteArray minisign(const QString &folder, const QString &name, const QString &file,
                    const QString &trustedComment);

bool writeFile(const QString &path, const QByteArray &content, bool executable = false);
QByteArray readFile(const QString &path);

} // namespace corkle::test
