#pragma once
// The one way a picture from outside becomes pixels: pasted and dropped bytes, picked and
// dropped files and the pictures folder's own files. A picture is decoded straight to the size
// the pictures folder keeps (its longer side at most 1600 pixels) where its format allows (JPEG
// decodes at 1/2, 1/4 or 1/8 of its size), else whole and then scaled. Slow for photos: run it
// on a worker.
//
// Memory for one picture, besides its encoded bytes and the kept copy (at most 1600 × 1600 × 4
// bytes, 10 MiB, twice while it is redrawn): at most kMaxFrameMiB, 384 MiB. Pictures over
// kMaxPixels are refused from their header, before anything is decoded. A frame decoded whole
// is held to kMaxFrameMiB by Qt's allocation limit, and so is that frame together with the copy
// a conversion before scaling makes. A JPEG is decoded at its scaled size; its decoder keeps at
// most 6 bytes a source pixel of its own (a progressive one keeps every coefficient):
// 64 Mi pixels × 6 bytes = 384 MiB.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace corkle::PictureReader {

// The longer side of a stored picture.
inline constexpr int kKeptSide = 1600;
// Larger pictures are refused (8192 × 8192: an 8000 × 8000 picture and a 48 MP photo are read).
inline constexpr qint64 kMaxPixels = qint64(8192) * 8192;
// The most one decoded frame may take (Qt's allocation limit, in MiB; its own default is 128).
inline constexpr int kMaxFrameMiB = 384;

// The size a picture of `size` is kept at: never enlarged, its longer side brought down to
// 1600 pixels, fractions dropped, at least 1 × 1.
QSize keptSize(QSize size);

// Reads the picture in `encoded`, or, when that is empty, in the file at `path`, at most at
// its kept size, turned upright as its orientation says. Null when it cannot be read or is
// over kMaxPixels. Any thread, once raiseLimit() has run.
QImage read(const QString &path, const QByteArray &encoded = QByteArray());

// Raises Qt's allocation limit for decoded pictures (a setting of the whole process) to
// kMaxFrameMiB, once; the first call must come before any picture is decoded on a worker.
void raiseLimit();

} // namespace corkle::PictureReader
