#pragma once
// The one way a picture from outside becomes pixels: pasted and dropped bytes, picked and
// dropped files and the pictures folder's own files. A picture is decoded straight to the size
// the pictures folder keeps (its longer side at most 1600 pixels) where its format allows (a
// JPEG decodes at 1/8 ... 8/8 of its size, the smallest that is not below the kept size), else
// whole and then scaled. Slow for photos: run it on a worker.
//
// A picture is judged from its header, before anything is decoded, by what decoding it costs:
// - the decoder's work, which grows with the picture's own pixels whatever size it decodes to:
//   pictures over kMaxPixels (2^28, 16384 × 16384) are refused; a 200 MP photo is read.
// - the memory decoding holds besides the encoded bytes and the kept copy (at most
//   1600 × 1600 × 8 bytes): at most kMaxFrameMiB, 384 MiB.
//   A JPEG holds the frame it decodes at (4 bytes a pixel, 5 for grey) and, when it comes in
//   more than one scan (progressive, or colours in scans of their own), every DCT coefficient
//   of the whole picture: 128 bytes for each 8 × 8 block of each component. A baseline photo
//   of any size up to kMaxPixels is read; a progressive 12000 × 9000 one with its colour at
//   half resolution (4:2:0) holds 335 MiB and is read, with full-resolution colour (4:4:4,
//   6 bytes a pixel) or 200 MP it is refused.
//   Any other picture holds its whole frame as decoded (4 bytes a pixel for 8 bits a channel,
//   8 for 16) and, where its depth is not one the scaling works in, a 32- or 64-bit copy:
//   an 8000 × 8000 picture with 8 bits a channel (244 MiB) is read, one with 16 bits a channel
//   (488 MiB) is refused, as is any 16-bit picture over 50 MP.
// Qt's allocation limit holds a frame decoded whole to kMaxFrameMiB as well, for formats whose
// header says less than their decoder makes.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace corkle::PictureReader {

// The longer side of a stored picture.
inline constexpr int kKeptSide = 1600;
// Larger pictures are refused, whatever they would hold.
inline constexpr qint64 kMaxPixels = qint64(1) << 28;
// The most reading one picture may hold (also Qt's allocation limit, in MiB; its own default
// is 128).
inline constexpr int kMaxFrameMiB = 384;

// The size a picture of `size` is kept at: never enlarged, its longer side brought down to
// 1600 pixels, fractions dropped, at least 1 × 1.
QSize keptSize(QSize size);

// Reads the picture in `encoded`, or, when that is empty, in the file at `path`, at most at
// its kept size, turned upright as its orientation says. Null when it cannot be read or costs
// more than the bounds above (logged with its size). Any thread, once raiseLimit() has run.
QImage read(const QString &path, const QByteArray &encoded = QByteArray());

// Raises Qt's allocation limit for decoded pictures (a setting of the whole process) to
// kMaxFrameMiB, once; the first call must come before any picture is decoded on a worker.
void raiseLimit();

// What a JPEG's header says about its decoding.
struct JpegFrame
{
    QSize size;
    int components = 0;
    // Decoded from whole-picture coefficient buffers: progressive, or a first scan without
    // every component.
    bool wholeBuffers = false;
    // Those buffers' bytes (also when not used).
    qint64 coefficientBytes = 0;
};

// The frame of the JPEG whose bytes start `bytes`, from its markers up to its first scan; none
// when they do not read as a frame the decoder takes. Reads only within `bytes`, in one pass.
std::optional<JpegFrame> jpegFrame(QByteArrayView bytes);

// The size Qt's JPEG reader decodes a picture of `size` at when asked for `scaled`: libjpeg's
// M/8 scaling, M the smallest that is not below the scaled size (at most 8).
QSize jpegDecodedSize(QSize size, QSize scaled);

// The bytes decoding that JPEG at its kept size holds.
qint64 jpegDecodingBytes(const JpegFrame &frame);

} // namespace corkle::PictureReader
