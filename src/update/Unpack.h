#pragma once
// Unpacks a downloaded update archive (tar, tar.gz or zip) into a folder. Only regular files and
// folders are written, never outside the folder, never with set-id bits. Any thread.

#include <QString>

namespace corkle {

enum class UnpackResult {
    Ok,
    Unreadable, // not an archive we read, or an entry that would escape or is not a plain file
};

UnpackResult unpackArchive(const QString &archivePath, const QString &intoFolder);

} // namespace corkle
