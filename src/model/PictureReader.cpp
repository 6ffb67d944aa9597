#include "model/PictureReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace corkle::PictureReader {

namespace {

Q_LOGGING_CATEGORY(lcPictures, "corkle.pictures", QtInfoMsg)

constexpr qint64 kMaxFrameBytes = qint64(kMaxFrameMiB) * 1024 * 1024;
// Of a file that cannot be mapped, the bytes its JPEG header is looked for in.
constexpr qint64 kHeaderReadBytes = 16 * 1024 * 1024;

qint64 mib(qint64 bytes)
{
    return (bytes + 1024 * 1024 - 1) / (1024 * 1024);
}

// The depth the smooth scaling works in without a copy of its own: 64 bits for deep pictures,
// else 32.
int scalingBits(int bits, QImage::Format format)
{
    return bits > 32 || format == QImage::Format_Grayscale16 ? 64 : 32;
}

// The form the smooth scaling works in without a copy of its own.
QImage::Format scalingFormat(const QImage &image)
{
    const bool alpha = image.hasAlphaChannel();
    if (scalingBits(image.depth(), image.format()) == 64)
        return alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// What a picture decoded whole holds: its frame as its header says it decodes (32 bits a pixel
// when it does not say), and, when it is scaled, the copy a conversion to a depth the scaling
// works in makes.
qint64 wholeDecodingBytes(QSize size, QImage::Format format, bool scaled)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    const int bits = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    const int scaling = scalingBits(bits, format);
    return pixels * bits / 8 + (scaled && bits != scaling ? pixels * scaling / 8 : 0);
}

bool refuse(QSize size, qint64 bytes)
{
    if (qint64(size.width()) * size.height() > kMaxPixels) {
        qCInfo(lcPictures, "refused a picture of %d x %d pixels: over %lld pixels", size.width(), size.height(),
               kMaxPixels);
        return true;
    }
    if (bytes > kMaxFrameBytes) {
        qCInfo(lcPictures, "refused a picture of %d x %d pixels: reading it would hold %lld MiB", size.width(),
               size.height(), mib(bytes));
        return true;
    }
    return false;
}

// `header`: the picture's first bytes, all or enough for a JPEG's header.
QImage readFrom(QImageReader &reader, QByteArrayView header)
{
    reader.setAutoTransform(true);
    // The header alone: a picture that costs too much to read is refused before it is decoded.
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize kept = keptSize(size);
        qint64 bytes = 0;
        if (reader.format() == "jpeg") {
            std::optional<JpegFrame> frame = jpegFrame(header);
            if (!frame || frame->size != size) {
                // Not what the decoder reads: it might keep every coefficient of four
                // components at full resolution.
                frame = JpegFrame{size, 4, true, qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8) * 128 * 4};
            }
            bytes = jpegDecodingBytes(*frame);
        } else {
            bytes = wholeDecodingBytes(size, reader.imageFormat(), kept != size);
        }
        if (refuse(size, bytes))
            return QImage();
        // Decoded at a fraction of its size, then smoothed to the kept size: a 200 MP photo
        // never stands whole in memory.
        if (kept != size && reader.format() == "jpeg")
            reader.setScaledSize(kept);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    const QSize kept = keptSize(image.size());
    if (kept == image.size())
        return image;
    // Decoded whole: converted in place where the depth stays, so that the scaling makes no
    // second full copy; a conversion that needs one is held to the same limit (checked again
    // here for formats whose header did not tell how they decode).
    const QImage::Format format = scalingFormat(image);
    if (image.format() != format) {
        const int bits = int(QImage::toPixelFormat(format).bitsPerPixel());
        const qint64 copy = qint64(image.width()) * image.height() * bits / 8;
        if (bits != image.depth() && refuse(image.size(), image.sizeInBytes() + copy))
            return QImage();
        image.convertTo(format);
    }
    return image.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int be16(QByteArrayView bytes, qsizetype at)
{
    return (uchar(bytes[at]) << 8) | uchar(bytes[at + 1]);
}

} // namespace

QSize keptSize(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    const double longer = std::max(w, h);
    const double s = longer <= 1 ? 1.0 : std::min(1.0, double(kKeptSide) / longer);
    return QSize(std::max(1, int(w * s)), std::max(1, int(h * s)));
}

std::optional<JpegFrame> jpegFrame(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
        return std::nullopt;
    std::optional<JpegFrame> frame;
    bool progressive = false;
    struct Component
    {
        int h = 0, v = 0;
    };
    std::array<Component, 10> components{};
    qsizetype at = 2;
    // Every turn moves past at least one byte: one pass over `bytes` at most.
    while (at < n) {
        // As the decoder looks for a marker: bytes up to an 0xFF, then fill bytes, then the
        // code; 0xFF 0x00 is data.
        while (at < n && uchar(bytes[at]) != 0xFF)
            ++at;
        while (at < n && uchar(bytes[at]) == 0xFF)
            ++at;
        if (at >= n)
            return std::nullopt;
        const uchar marker = uchar(bytes[at++]);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length of its own
        if (marker == 0xD8 || marker == 0xD9)
            return std::nullopt; // a second start, or the end before any scan
        if (at + 2 > n)
            return std::nullopt;
        const int length = be16(bytes, at);
        if (length < 2 || at + length > n)
            return std::nullopt;
        const QByteArrayView segment = bytes.sliced(at + 2, length - 2);
        at += length;
        switch (marker) {
        case 0xC0: // baseline
        case 0xC1: // extended sequential
        case 0xC2: // progressive
        case 0xC9: // extended sequential, arithmetic coding
        case 0xCA: // progressive, arithmetic coding
        {
            if (frame || segment.size() < 6)
                return std::nullopt;
            const int height = be16(segment, 1);
            const int width = be16(segment, 3);
            const int count = uchar(segment[5]);
            if (width == 0 || height == 0 || count < 1 || count > int(components.size())
                || segment.size() != 6 + 3 * count)
                return std::nullopt;
            int maxH = 1, maxV = 1;
            for (int i = 0; i < count; ++i) {
                const int sampling = uchar(segment[6 + 3 * i + 1]);
                components[size_t(i)] = {sampling >> 4, sampling & 0x0F};
                if (components[size_t(i)].h < 1 || components[size_t(i)].h > 4 || components[size_t(i)].v < 1
                    || components[size_t(i)].v > 4)
                    return std::nullopt;
                maxH = std::max(maxH, components[size_t(i)].h);
                maxV = std::max(maxV, components[size_t(i)].v);
            }
            // Each component's blocks, rounded up to whole units of its sampling, as the
            // decoder allocates them: 64 coefficients of 2 bytes each.
            qint64 coefficients = 0;
            for (int i = 0; i < count; ++i) {
                const Component c = components[size_t(i)];
                const qint64 across = (qint64(width) * c.h + maxH * 8 - 1) / (maxH * 8);
                const qint64 down = (qint64(height) * c.v + maxV * 8 - 1) / (maxV * 8);
                coefficients += (across + c.h - 1) / c.h * c.h * ((down + c.v - 1) / c.v * c.v) * 128;
            }
            progressive = marker == 0xC2 || marker == 0xCA;
            frame = JpegFrame{QSize(width, height), count, progressive, coefficients};
            break;
        }
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            return std::nullopt; // lossless and hierarchical frames are not read
        case 0xDA: // the first scan
            if (!frame || segment.isEmpty())
                return std::nullopt;
            frame->wholeBuffers = progressive || uchar(segment[0]) < frame->components;
            return frame;
        default:
            break; // tables, application data, comments
        }
    }
    return std::nullopt;
}

QSize jpegDecodedSize(QSize size, QSize scaled)
{
    if (size.isEmpty() || scaled.isEmpty())
        return size;
    const double f = std::min(double(size.width()) / scaled.width(), double(size.height()) / scaled.height());
    const int m = std::clamp(int(std::ceil(8 / f)), 1, 8);
    return QSize(int((qint64(size.width()) * m + 7) / 8), int((qint64(size.height()) * m + 7) / 8));
}

qint64 jpegDecodingBytes(const JpegFrame &frame)
{
    const QSize kept = keptSize(frame.size);
    const QSize decoded = kept == frame.size ? frame.size : jpegDecodedSize(frame.size, kept);
    // Grey decodes to one byte a pixel, which the scaling copies to four.
    const int perPixel = frame.components == 1 ? (kept == frame.size ? 1 : 5) : 4;
    return qint64(decoded.width()) * decoded.height() * perPixel + (frame.wholeBuffers ? frame.coefficientBytes : 0);
}

QImage read(const QString &path, const QByteArray &encoded)
{
    if (!encoded.isEmpty()) {
        QBuffer buffer;
        buffer.setData(encoded);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return readFrom(reader, encoded);
    }
    if (path.isEmpty())
        return QImage();
    // The header as the file has it, however many segments come before its frame.
    QFile file(path);
    QByteArray head;
    QByteArrayView header;
    if (file.open(QIODevice::ReadOnly)) {
        if (const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr)
            header = QByteArrayView(mapped, file.size());
        else
            header = head = file.read(kHeaderReadBytes);
    }
    QImageReader reader(path);
    return readFrom(reader, header);
}

void raiseLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kMaxFrameMiB); });
}

} // namespace corkle::PictureReader
