#pragma once
// Content types of files, judged by their names.

#include <QString>

namespace corkle {

// True when the content type of the file name's extension is a picture type (image/*).
// A name without an extension is never a picture.
bool isPictureFileName(const QString &fileName);

} // namespace corkle
