/*
 * Checks hex colour parsing and printing, contrast correction, and the choice of ink for a
 * background. Table-driven slots take their rows from a matching _data slot and pass each row's
 * text or colours to the functions under test. Failed parses are expected to give opaque black,
 * which the ink test builds on: unreadable text counts as a dark ground.
 */
#include "model/Color.h"

#include <QTest>

using namespace corkle;

class TestColor : public QObject
{
    Q_OBJECT
private slots:
    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("upper") << "F5C84C" << 245 << 200 << 76;
        QTest::newRow("lower") << "f5c84c" << 245 << 200 << 76;
        QTest::newRow("hash") << "#F5C84C" << 0 << 0 << 0;
        QTest::newRow("0x") << "0xF5C84C" << 0 << 0 << 0;
        QTest::newRow("space") << " F5C84C" << 0 << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        // Three digits are read as one number, 0x000FFF, giving red 0x00, green 0x0F = 15 and blue
        // 0xFF = 255. CSS-style doubling would give white.
        QTest::newRow("short is padded, not expanded") << "FFF" << 0 << 15 << 255;
        QTest::newRow("high bits ignored") << "80F5C84C" << 245 << 200 << 76;
        // Seventeen digits exceed 64 bits. Keeping only the low 24 bits would give 5C84C0, so
        // black shows that the overflow is rejected.
        QTest::newRow("17 digits overflow") << "1000000000F5C84C0" << 0 << 0 << 0;
        QTest::newRow("16 digits fit") << "00000000F5C84C" << 245 << 200 << 76;
        QTest::newRow("plus") << "+F5C84C" << 245 << 200 << 76;
        QTest::newRow("lone plus") << "+" << 0 << 0 << 0;
        QTest::newRow("minus zero") << "-0" << 0 << 0 << 0;
        // A negative value wrapped to unsigned would have its low bits set and come out white, so
        // black proves it is refused.
        QTest::newRow("minus one") << "-1" << 0 << 0 << 0;
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        const QColor c = colorFromHex(text);
        QCOMPARE(c.red(), r);
        QCOMPARE(c.green(), g);
        QCOMPARE(c.blue(), b);
        QCOMPARE(c.alpha(), 255);
    }

    void hexRoundTrip()
    {
        QCOMPARE(hexOf(colorFromHex(u"f5c84c")), QStringLiteral("F5C84C"));
        QCOMPARE(hexOf(QColor(Qt::white)), QStringLiteral("FFFFFF"));
        QCOMPARE(hexOf(QColor()), QStringLiteral("000000"));
        // Extended-range components are clamped to six digits.
        QCOMPARE(hexOf(QColor::fromRgbF(1.5f, -0.2f, 0.5f)).size(), 6);
    }

    // Text colours brought up to a contrast: unchanged when legible, else moved just enough.
    void legibleColours_data()
    {
        QTest::addColumn<QColor>("wanted");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("kept");
        QTest::newRow("ink on dark") << QColor(0xF3, 0xF0, 0xE6) << QColor(0x1E, 0x2A, 0x27) << true;
        QTest::newRow("blue link on dark") << QColor(0, 0, 0xFF) << QColor(0x1E, 0x2A, 0x27) << false;
        QTest::newRow("faded ink on dark") << QColor(0xF3, 0xF0, 0xE6, 90) << QColor(0x1E, 0x2A, 0x27) << false;
        QTest::newRow("red on a light button") << QColor(0xE5, 0x48, 0x4D) << QColor(0xD5, 0xD2, 0xC6) << false;
        QTest::newRow("accent on light") << QColor(0xF5, 0xC8, 0x4C) << QColor(0xF3, 0xF0, 0xE6) << false;
        // The two greys are one step apart, so the wanted colour starts with almost no contrast.
        QTest::newRow("mid grey ground") << QColor(0x77, 0x77, 0x77) << QColor(0x76, 0x76, 0x76) << false;
    }
    void legibleColours()
    {
        QFETCH(QColor, wanted);
        QFETCH(QColor, ground);
        QFETCH(bool, kept);
        const QColor c = legibleOn(wanted, ground);
        QCOMPARE(c.alpha(), 255);
        // Rounding could pull a colour that only just reaches 4.5 back under it, so the limit is
        // tested on the rounded value.
        const QColor stored = QColor::fromRgb(c.rgb()); // eight bits a channel, as drawn
        QVERIFY2(contrastRatio(stored, ground) >= 4.5, qPrintable(hexOf(stored)));
        if (kept)
            QCOMPARE(stored.rgb(), wanted.rgb());
        else
            QVERIFY(contrastRatio(stored, ground) < 5.5); // no further than it takes
    }

    void luminanceAndInk()
    {
        QVERIFY(qAbs(luminance(u"FFFFFF") - 1.0) < 1e-9);
        QCOMPARE(luminance(u"000000"), 0.0);
        // Weights 0.2126, 0.7152 and 0.0722 on the plain channel values fit: (52.1 + 143.0 + 5.5)
        // / 255 = 0.787. Expanding gamma first would give a lower figure.
        QVERIFY(qAbs(luminance(u"F5C84C") - 0.787) < 0.001);
        QCOMPARE(inkHexFor(u"F5C84C"), QStringLiteral("1E2A27"));
        // Text that doesn't parse becomes black with luminance 0, hence the light ink.
        QCOMPARE(inkHexFor(u"nonsense"), QStringLiteral("F3F0E6"));
        // 0.6 exactly is dark: 153/255 grey has luminance 0.6.
        QCOMPARE(luminance(u"999999"), 0.6);
        // The comparison with 0.6 is strict, so a value on the boundary gets the light ink.
        QVERIFY(!isLight(u"999999"));
        QCOMPARE(inkHexFor(u"999999"), QStringLiteral("F3F0E6"));
    }
};

QTEST_APPLESS_MAIN(TestColor)
#include "tst_color.moc"
