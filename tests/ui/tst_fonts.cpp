// Text at half-pixel sizes: measured and drawn at the size asked for, not at a whole pixel.

#include "ui/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>

using namespace corkle;

namespace {

// Long enough for a difference of half a pixel in size to add up to a clear difference in width.
const QString kSample = QStringLiteral("Sent to Corkle AI only to answer. Never saved.");

PixelFont at(double pixels)
{
    return PixelFont(QGuiApplication::font(), pixels);
}

// The width of the ink the text leaves on a white image.
int inkWidth(const PixelFont &font, double dpr)
{
    // The size is in device pixels, 840 by 80 at 2x, while the painter works in logical units, so
    // the same drawing call serves both.
    QImage image(QSize(420, 40) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    font.draw(p, QRectF(4, 0, 410, 40), Qt::AlignLeft | Qt::AlignVCenter, kSample);
    p.end();
    // Start values beyond both edges, so the first dark pixel sets both. With no ink at all the
    // result would be negative.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Leaves out the pale pixels that antialiasing puts around the letters.
            if (qGray(line[x]) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // In device pixels, so widths compare only between images of the same ratio.
    return right - left;
}

} // namespace

class TestFonts : public QObject
{
    Q_OBJECT
private slots:
    void halfSizesLieBetweenTheirNeighbours_data();
    void halfSizesLieBetweenTheirNeighbours();
    void wrapping();
    void wholeAndOutOfRangeSizes();
};

void TestFonts::halfSizesLieBetweenTheirNeighbours_data()
{
    QTest::addColumn<double>("pixels");
    QTest::addColumn<double>("dpr");
    QTest::newRow("10.5") << 10.5 << 1.0;
    QTest::newRow("11.5") << 11.5 << 1.0;
    QTest::newRow("12.5") << 12.5 << 1.0;
    QTest::newRow("10.5 at 2x") << 10.5 << 2.0;
}

void TestFonts::halfSizesLieBetweenTheirNeighbours()
{
    QFETCH(double, pixels);
    QFETCH(double, dpr);
    const PixelFont below = at(std::floor(pixels)), half = at(pixels), above = at(std::ceil(pixels));
    // The font itself has a whole pixel size, twice the one asked for: 10.5 gives 21.
    QCOMPARE(half.drawingFont().pixelSize(), int(pixels * 2));

    // Measured: near the middle of the two whole sizes.
    const double a = below.advance(kSample), b = half.advance(kSample), c = above.advance(kSample);
    // The width may stray from the middle by a quarter of the gap. With 200 and 220 at the whole
    // sizes, the half size has to lie between 205 and 215.
    QVERIFY2(std::abs(b - (a + c) / 2) < (c - a) * 0.25, qPrintable(QStringLiteral("%1 %2 %3").arg(a).arg(b).arg(c)));
    QVERIFY(below.height() < half.height() && half.height() < above.height());

    // Drawn: the ink is wider than at the size below and narrower than at the size above.
    const int inkBelow = inkWidth(below, dpr), inkHalf = inkWidth(half, dpr), inkAbove = inkWidth(above, dpr);
    QVERIFY2(inkBelow < inkHalf && inkHalf < inkAbove,
             qPrintable(QStringLiteral("%1 %2 %3").arg(inkBelow).arg(inkHalf).arg(inkAbove)));
}

void TestFonts::wrapping()
{
    const PixelFont font = at(10.5);
    const QSizeF line = font.size(kSample);
    QVERIFY(std::abs(line.width() - font.advance(kSample)) < 1);
    // At 60 percent of the single line's width the text needs at least two lines, so its height
    // must exceed one and a half.
    const QSizeF wrapped = font.size(kSample, Qt::TextWordWrap, line.width() * 0.6);
    QVERIFY(wrapped.width() <= line.width() * 0.6);
    QVERIFY(wrapped.height() > line.height() * 1.5);
}

void TestFonts::wholeAndOutOfRangeSizes()
{
    QCOMPARE(at(13).drawingFont().pixelSize(), 13);
    QCOMPARE(at(13).scale(), 1.0);
    // Twice 10.25 is 20.5, still no whole number, so the font is four times the size: 41.
    QCOMPARE(at(10.25).drawingFont().pixelSize(), 41);
    // Zero, negative, NaN and infinite sizes all end at 1 pixel, as QFont accepts only pixel sizes
    // above 0.
    for (const double bad : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()})
        QCOMPARE(at(bad).drawingFont().pixelSize(), 1);
}

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
