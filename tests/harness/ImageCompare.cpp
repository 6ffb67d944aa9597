/*
 * Checks a rendered picture pixel by pixel against its stored PNG and answers with a message that
 * is empty on a match. Both pictures are first brought to ARGB32, so their scan lines can be read
 * as plain QRgb arrays. The order of the checks matters: the pixel loop uses the size of the
 * render for both pictures, so a missing reference or another size has to return before it.
 */
#include "harness/ImageCompare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace corkle::test {

QString compareWithReference(const QImage &image, const QString &dir, const QString &name)
{
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage actual = image.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIntValue("CORKLE_UPDATE_REFERENCES") == 1) {
        QDir().mkpath(dir);
        return actual.save(path) ? QString() : QStringLiteral("cannot write ") + path;
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // Called only while a failure message is built, so a match leaves no file behind.
    auto keep = [&] {
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/image-failures");
        QDir().mkpath(out);
        actual.save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
        return out;
    };
    // QImage is null for a file that is absent or cannot be decoded, and converting a null image
    // keeps it null.
    if (expected.isNull())
        return QStringLiteral("no reference %1 (render kept in %2)").arg(path, keep());
    if (expected.size() != actual.size())
        return QStringLiteral("size %1×%2, reference %3×%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());

    // A channel may be off by a little anywhere (anti-aliasing, rounding), and by more on a
    // few edge pixels; anything beyond that is a change of the picture.
    constexpr int kSmall = 10, kLarge = 64;
    qsizetype offPixels = 0;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const QRgb *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                    std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            worst = std::max(worst, d);
            if (d > kSmall)
                ++offPixels;
        }
    }
    // A 200×100 render may have 100 pixels off by more than kSmall; below 200 pixels the division
    // gives 0 and none may be. One channel off by more than kLarge fails the picture whatever the
    // count.
    const qsizetype allowed = actual.width() * actual.height() / 200; // 0.5 %
    if (worst > kLarge || offPixels > allowed)
        return QStringLiteral("%1 pixels differ, worst channel difference %2 (render kept in %3)")
            .arg(offPixels).arg(worst).arg(keep());
    return QString();
}

} // namespace corkle::test
