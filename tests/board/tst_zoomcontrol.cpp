// The zoom pills of the header and the compact bar: sizes, steps, limits and the reset.
#include "board/ZoomControl.h"
#include "harness/TestEnv.h"
#include "model/BoardUI.h"

#include <QAbstractButton>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

// Two zoom controls, one full size and one compact, are built on the same BoardUI. A click on one
// or a direct write to the model must show in both, since the zoom lives in the model alone.
class TestZoomControl : public QObject
{
    Q_OBJECT
private slots:
    void pillsShareOneZoom();
};

void TestZoomControl::pillsShareOneZoom()
{
    TempHome home;
    BoardUI ui;
    ui.lastBoardSize = QSizeF(800, 600);
    ZoomControl header(ui, Qt::white, false);
    ZoomControl compact(ui, Qt::white, true);
    // The width is the sum of three parts side by side: 84 by 22 here, 70 by 18 for the compact
    // form.
    QCOMPARE(header.size(), QSize(22 + 40 + 22, 22));
    QCOMPARE(compact.size(), QSize(18 + 34 + 18, 18));
    QCOMPARE(header.percentText(), QStringLiteral("100%"));
    QCOMPARE(header.opacity(), 0.7);
    QTest::mouseClick(header.zoomInButton(), Qt::LeftButton, {}, QPoint(2, 2)); // the whole square takes clicks
    QCOMPARE(ui.zoom(), 1.25);
    QCOMPARE(compact.percentText(), QStringLiteral("125%"));
    QCOMPARE(compact.opacity(), 1.0);
    // Set without a click, so the buttons must follow the model itself.
    ui.setZoom(0.26);
    QVERIFY(!header.zoomOutButton()->isEnabled());
    ui.setZoom(2.99);
    QVERIFY(!compact.zoomInButton()->isEnabled());
    QVERIFY(compact.zoomOutButton()->isEnabled());
    // A pan other than zero, so that the reset below has one to clear.
    ui.setPan(QPointF(-50, -20));
    QTest::mouseClick(compact.percentButton(), Qt::LeftButton);
    QCOMPARE(ui.zoom(), 1.0);
    QCOMPARE(ui.pan(), QPointF(0, 0));
    QCOMPARE(header.zoomOutButton()->toolTip(), QStringLiteral("Zoom out (Ctrl+\u2212, or pinch)"));
}

QTEST_MAIN(TestZoomControl)
#include "tst_zoomcontrol.moc"
