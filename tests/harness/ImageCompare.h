#pragma once
// Compares a rendered picture with a reference PNG kept beside the tests (in the given folder,
// usually under TEST_DATA_DIR), with a small tolerance for anti-aliasing. With
// CORKLE_UPDATE_REFERENCES=1 in the environment the reference is (re)written instead. A mismatching render is saved next to the build
// (…/image-failures/<name>.png) for a look.

#include <QImage>
#include <QString>

namespace corkle::test {

// Empty when the image matches (or the reference was written), else what is wrong.
QString compareWithReference(const QImage &image, const QString &dir, const QString &name);

} // namespace corkle::test
