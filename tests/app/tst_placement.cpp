#include "app/PanelPlacement.h"

#include <QTest>

using namespace corkle;
using namespace corkle::placement;

class TestPlacement : public QObject
{
    Q_OBJECT
private slots:
    void boardBesideIcon_data();
    void boardBesideIcon();
    void growAnchor_data();
    void growAnchor();
    void iconStart_data();
    void iconStart();
};

static QRectF iconAt(double x, double y)
{
    return QRectF(x, y, kIconSize, kIconSize);
}

// A 1920 × 1080 screen with a 28-point panel at the top: work area from y 28 to 1080.
static const QRectF kWork(0, 28, 1920, 1052);
static const QSizeF kBoard(kBoardWidth, kBoardHeight);

void TestPlacement::boardBesideIcon_data()
{
    QTest::addColumn<QRectF>("icon");
    QTest::addColumn<QRectF>("work");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QRectF>("expected");
    QTest::addColumn<bool>("fromRight");

    // Right edge: to the icon's left, 4 apart, centred on the icon.
    QTest::newRow("right edge") << iconAt(1828, 600) << kWork << kBoard
                                << QRectF(1828 - 540 - 4, 645 - 210, 540, 420) << true;
    QTest::newRow("left edge") << iconAt(2, 600) << kWork << kBoard
                               << QRectF(96, 435, 540, 420) << false;
    // Near the top: pushed down to 6 inside the work area's top.
    QTest::newRow("near top") << iconAt(1828, 30) << kWork << kBoard
                              << QRectF(1284, 34, 540, 420) << true;
    QTest::newRow("near bottom") << iconAt(2, 990) << kWork << kBoard
                                 << QRectF(96, 1080 - 420 - 6, 540, 420) << false;
    // Icon just right of the middle: the board goes left and is clamped at the left inset.
    QTest::newRow("clamped left") << iconAt(500, 500) << QRectF(0, 0, 900, 1000) << kBoard
                                  << QRectF(6, 335, 540, 420) << true;
    QTest::newRow("clamped right") << iconAt(400, 500) << QRectF(0, 0, 1000, 1000) << kBoard
                                   << QRectF(1000 - 540 - 6, 335, 540, 420) << false;
    // A work area smaller than the board: the top and right limits win.
    QTest::newRow("too small") << iconAt(300, 100) << QRectF(0, 50, 500, 300) << kBoard
                               << QRectF(500 - 540 - 6, 56, 540, 420) << true;
    // A second screen to the left of the first one, with negative coordinates.
    QTest::newRow("second screen") << iconAt(-1280 + 2, 300) << QRectF(-1280, 0, 1280, 1024)
                                   << QSizeF(600, 500)
                                   << QRectF(-1280 + 96, 95, 600, 500) << false;
}

void TestPlacement::boardBesideIcon()
{
    QFETCH(QRectF, icon);
    QFETCH(QRectF, work);
    QFETCH(QSizeF, size);
    QFETCH(QRectF, expected);
    QFETCH(bool, fromRight);
    const QRectF board = boardFrame(icon, work, size);
    QCOMPARE(board, expected);
    QCOMPARE(growFromRight(icon, board), fromRight);
}

void TestPlacement::growAnchor_data()
{
    QTest::addColumn<QRectF>("icon");
    QTest::addColumn<double>("expected");
    QTest::newRow("centred") << iconAt(1828, 600) << 0.5;
    // Near the top the board is pushed down, so the icon's centre sits high on it.
    QTest::newRow("near top") << iconAt(1828, 30) << (75.0 - 34.0) / 420.0;
    QTest::newRow("near bottom") << iconAt(1828, 990) << (1035.0 - 654.0) / 420.0;
}

void TestPlacement::growAnchor()
{
    QFETCH(QRectF, icon);
    QFETCH(double, expected);
    const QRectF board = boardFrame(icon, kWork, kBoard);
    QVERIFY(qFuzzyCompare(growY(icon, board), expected));
    // Out of range values are clamped, and a board without height anchors at the top.
    QCOMPARE(growY(iconAt(0, -500), board), 0.0);
    QCOMPARE(growY(iconAt(0, 5000), board), 1.0);
    QCOMPARE(growY(icon, QRectF(0, 10000, 540, 0)), 0.0);
}

void TestPlacement::iconStart_data()
{
    QTest::addColumn<QList<QRectF>>("screens");
    QTest::addColumn<bool>("hasStored");
    QTest::addColumn<QPointF>("stored");
    QTest::addColumn<QPointF>("expected");

    const QList<QRectF> one{kWork};
    // Default: 2 from the right edge, its bottom 30 % up from the work area's bottom.
    QTest::newRow("default") << one << false << QPointF()
                             << QPointF(1920 - 92, 1080 - 0.3 * 1052 - 90);
    QTest::newRow("stored") << one << true << QPointF(10, 500) << QPointF(10, 500);
    // Partly on screen still counts as on screen.
    QTest::newRow("stored partly visible") << one << true << QPointF(1900, 1000)
                                           << QPointF(1900, 1000);
    // A position on a display that is gone: right edge at mid-height of the main work area.
    QTest::newRow("stored on missing display") << one << true << QPointF(3000, 200)
                                               << QPointF(1828, 28 + 526 - 90);
    QTest::newRow("stored not a number") << one << true << QPointF(qQNaN(), 500)
                                         << QPointF(1828, 28 + 526 - 90);
    QTest::newRow("stored on second display")
        << QList<QRectF>{kWork, QRectF(1920, 0, 1280, 1024)} << true << QPointF(3000, 200)
        << QPointF(3000, 200);
}

void TestPlacement::iconStart()
{
    QFETCH(QList<QRectF>, screens);
    QFETCH(bool, hasStored);
    QFETCH(QPointF, stored);
    QFETCH(QPointF, expected);
    QCOMPARE(startIconOrigin(screens.first(), screens, hasStored ? &stored : nullptr), expected);
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
