// The board window's symbols come from the icon theme, tinted to the ink.

#include "ui/Icons.h"
#include "ui/TourTargets.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace corkle;

// Looks up the theme names in the icon table, reads drawn pixmaps back pixel by pixel, and marks
// widgets in a TourTargets. The slots share no fixture. The icon cache does outlive a single call,
// so the caching check compares counts rather than expecting a fixed number.
class TestIcons : public QObject
{
    Q_OBJECT
private slots:
    void everyThemeNameExists()
    {
        icons::ensureTheme();
        // An empty table would let the loop below pass without checking anything.
        QVERIFY(!icons::table().isEmpty());
        for (const auto &row : icons::table())
            QVERIFY2(QIcon::hasThemeIcon(row.second), qPrintable(row.second));
    }

    void tintedAndCached()
    {
        const QColor ink(0xF3, 0xF0, 0xE6);
        for (const QString &symbol : {QStringLiteral("pin"), QStringLiteral("sparkles"), QStringLiteral("globe"),
                                      QStringLiteral("hand.wave.fill")}) {
            // Size 16 at ratio 2 gives 32 x 32 device pixels.
            const QPixmap pm = icons::pixmap(symbol, 16, ink, 2);
            QCOMPARE(pm.size(), QSize(32, 32));
            QCOMPARE(pm.devicePixelRatio(), 2.0);
            const QImage img = pm.toImage();
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // Partly transparent edge pixels are skipped, since premultiplied rounding can
                    // shift their colour.
                    if (c.alpha() == 255) {
                        ++opaque;
                        QCOMPARE(c.rgb(), ink.rgb());
                    }
                }
            }
            QVERIFY2(opaque > 20, qPrintable(symbol));
        }
        // The loop has already drawn this pin, so asking again must add no entry.
        const int cached = icons::cachedCount();
        icons::pixmap(QStringLiteral("pin"), 16, ink, 2);
        QCOMPARE(icons::cachedCount(), cached);
        QVERIFY(icons::pixmap(QStringLiteral("no.such.symbol"), 16, ink).isNull());
    }

    void laterMarkWins()
    {
        TourTargets targets;
        auto *a = new QWidget;
        QWidget b;
        targets.mark(QStringLiteral("zoom"), a);
        targets.mark(QStringLiteral("zoom"), &b);
        QCOMPARE(targets.target(QStringLiteral("zoom")), &b);
        targets.mark(QStringLiteral("style"), a);
        // Deleting the only widget marked "style" must drop that id, while "zoom" stays with b.
        delete a;
        QCOMPARE(targets.target(QStringLiteral("style")), nullptr);
        QCOMPARE(targets.ids(), QStringList{QStringLiteral("zoom")});
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
