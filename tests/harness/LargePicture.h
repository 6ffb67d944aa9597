#pragma once
// The large picture that picture tests and benchmarks drop and paste: 5600 × 5600 pixels, a
// blue-to-amber gradient that grows transparent towards amber, strewn with coloured squares that
// keep 300 pixels from its edges.
// Reading it takes a second or more, and its alpha makes the stored copy a PNG.

#include <QByteArray>
#include <QImage>
#include <QSize>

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

// A photo of `size` as a camera stores it: a JPEG with its colour at half resolution both ways
// (4:2:0), quality 85, baseline or progressive; a lake under a sky between hills, with grain,
// about 1 bit a pixel. Drawn row by row as it is encoded, once per size and kind in a process
// (a progressive one holds all its coefficients meanwhile: 3 bytes a pixel).
QByteArray cameraJpeg(QSize size, bool progressive = false);
// A JPEG whose header says `size`, baseline or progressive, its colour at full resolution
// (4:4:4) or half (4:2:0), followed by the data of a 16 x 16 picture and its end: what reading
// it would cost shows in the header.
QByteArray jpegHeader(QSize size, bool progressive, bool fullColour);

} // namespace corkle::test
