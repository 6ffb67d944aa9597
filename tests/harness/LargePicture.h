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

// A photo as a phone takes it: 8064 × 6048 pixels (48 MP), a landscape drawn from gradients
// and shapes (sky, sun, mountains, hills, a lake with its reflections, trees on the shore), as
// a JPEG of a few MB. Drawn and encoded once (seconds).
QImage phonePhoto();
QByteArray phonePhotoJpeg();
// An 8000 × 8000 picture with transparency as a PNG, made once.
QByteArray hugePng();
// A PNG whose header says 30,000 × 30,000 pixels with alpha (3.6 GB to decode), followed by
// the start of its data.
QByteArray pngBomb();
// An opaque picture stored in a PNG without compression, of about `bytes` bytes.
QByteArray bulkyPng(qsizetype bytes);

} // namespace corkle::test
