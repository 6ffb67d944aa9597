#include "model/PictureReader.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <mutex>

namespace corkle::PictureReader {

namespace {

Q_LOGGING_CATEGORY(lcPictures, "corkle.pictures", QtInfoMsg)

constexpr qint64 kMaxFrameBytes = qint64(kMaxFrameMiB) * 1024 * 1024;

// The form the smooth scaling works in without a copy of its own.
QImage::Format scalingFormat(const QImage &image)
{
    const bool alpha = image.hasAlphaChannel();
    if (image.depth() > 32 || image.format() == QImage::Format_Grayscale16)
        return alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

QImage readFrom(QImageReader &reader)
{
    reader.setAutoTransform(true);
    // The header alone: a picture too large to hold is refused before it is decoded.
    const QSize size = reader.size();
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > kMaxPixels) {
            qCInfo(lcPictures, "refused a picture of %d x %d pixels", size.width(), size.height());
            return QImage();
        }
        const QSize kept = keptSize(size);
        // Decoded at a fraction of its size, then smoothed to the kept size: a 48 MP photo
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
    // second full copy; a conversion that needs one is held to the same limit.
    const QImage::Format format = scalingFormat(image);
    if (image.format() != format) {
        const int bits = int(QImage::toPixelFormat(format).bitsPerPixel());
        const qint64 copy = qint64(image.width()) * image.height() * bits / 8;
        if (bits != image.depth() && image.sizeInBytes() + copy > kMaxFrameBytes) {
            qCInfo(lcPictures, "refused a picture of %d x %d pixels in a deep format", image.width(), image.height());
            return QImage();
        }
        image.convertTo(format);
    }
    return image.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

QImage read(const QString &path, const QByteArray &encoded)
{
    if (!encoded.isEmpty()) {
        QBuffer buffer;
        buffer.setData(encoded);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return readFrom(reader);
    }
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    return readFrom(reader);
}

void raiseLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kMaxFrameMiB); });
}

} // namespace corkle::PictureReader
