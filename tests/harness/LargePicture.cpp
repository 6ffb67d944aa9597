#include "harness/LargePicture.h"

#include <QBuffer>
#include <QColor>
#include <QLinearGradient>
#include <QPainter>

namespace corkle::test {

QImage largePicture()
{
    QImage large(5600, 5600, QImage::Format_ARGB32);
    QPainter p(&large);
    QLinearGradient shade(0, 0, 5600, 5600);
    shade.setColorAt(0, QColor(20, 120, 200, 255));
    shade.setColorAt(1, QColor(250, 200, 40, 200));
    p.fillRect(large.rect(), shade);
    for (int i = 0; i < 60; ++i)
        p.fillRect(QRect(300 + (i * 733) % 4600, 300 + (i * 1291) % 4600, 400, 400), QColor::fromHsv((i * 37) % 360, 200, 220));
    return large;
}

QByteArray largePicturePng()
{
    return pngBytes(largePicture());
}

QByteArray pngBytes(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    return bytes;
}

} // namespace corkle::test
