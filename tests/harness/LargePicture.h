#pragma once
// The large picture that picture tests and benchmarks drop and paste: 5600 × 5600 pixels, a
// blue-to-amber gradient that grows transparent towards amber, strewn with coloured squares that
// keep 300 pixels from its edges.
// Reading it takes a second or more, and its alpha makes the stored copy a PNG.

#include <QByteArray>
#include <QImage>

namespace corkle::test {

QImage largePicture();
// The same as a PNG file's bytes (about 1 MB).
QByteArray largePicturePng();

// A picture as the bytes of a PNG file, as another program hands it over.
QByteArray pngBytes(const QImage &picture);

} // namespace corkle::test
