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
        QTest::newRow("short is padded, not expanded") << "FFF" << 0 << 15 << 255;
        QTest::newRow("high bits ignored") << "80F5C84C" << 245 << 200 << 76;
        QTest::newRow("17 digits overflow") << "1000000000F5C84C0" << 0 << 0 << 0;
        QTest::newRow("16 digits fit") << "00000000F5C84C" << 245 << 200 << 76;
        QTest::newRow("plus") << "+F5C84C" << 245 << 200 << 76;
        QTest::newRow("lone plus") << "+" << 0 << 0 << 0;
        QTest::newRow("minus zero") << "-0" << 0 << 0 << 0;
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

    void luminanceAndInk()
    {
        QVERIFY(qAbs(luminance(u"FFFFFF") - 1.0) < 1e-9);
        QCOMPARE(luminance(u"000000"), 0.0);
        QVERIFY(qAbs(luminance(u"F5C84C") - 0.787) < 0.001);
        QCOMPARE(inkHexFor(u"F5C84C"), QStringLiteral("1E2A27"));
        QCOMPARE(inkHexFor(u"nonsense"), QStringLiteral("F3F0E6"));
        // 0.6 exactly is dark: 153/255 grey has luminance 0.6.
        QCOMPARE(luminance(u"999999"), 0.6);
        QVERIFY(!isLight(u"999999"));
        QCOMPARE(inkHexFor(u"999999"), QStringLiteral("F3F0E6"));
    }
};

QTEST_APPLESS_MAIN(TestColor)
#include "tst_color.moc"
