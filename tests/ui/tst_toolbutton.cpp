// The shared button look: colours of each state, the press shrink, the rounded hit area.

#include "model/Color.h"
#include "ui/ToolButtonStyle.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;

// Compares the colours and scale that ToolButtonStyle computes, then presses a real ToolButton and
// reads its pixels, and finally clicks near a corner to find where the hit area ends. Qt Test runs
// each _data function before the slot it feeds, once per row. The drawn check depends on
// finishAnimations, which settles the scale before it is read.
class TestToolButton : public QObject
{
    Q_OBJECT
private slots:
    void look_data();
    void look();
    void pressedButtonShrinks_data();
    void pressedButtonShrinks();
    void roundedAreaTakesClicks();
};

void TestToolButton::look_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QColor>("label");
    QTest::addColumn<QColor>("background");
    const QColor fg(Qt::white);
    QColor tint = fg;
    tint.setAlphaF(0.18f);
    // Still white underneath, only with alpha 0. The rgba comparison in look() covers the red,
    // green and blue parts too, so Qt::transparent, which is black, would not match.
    QColor clear = fg;
    clear.setAlphaF(0);
    QTest::newRow("off") << false << false << fg << clear;
    QTest::newRow("off, pressed") << false << true << fg << tint;
    QTest::newRow("on") << true << false << colorFromHex(kDarkInkHex) << colorFromHex(kAccentHex);
    QTest::newRow("on, pressed: the accent stays") << true << true << colorFromHex(kDarkInkHex)
                                                   << colorFromHex(kAccentHex);
}

void TestToolButton::look()
{
    QFETCH(bool, on);
    QFETCH(bool, pressed);
    QFETCH(QColor, label);
    QFETCH(QColor, background);
    const ToolButtonStyle style{on, Qt::white};
    QCOMPARE(style.labelColor(), label);
    // Comparing rgba() rounds both sides to 8 bits per channel, so the way the 0.18 alpha is
    // stored does not matter.
    QCOMPARE(style.background(pressed).rgba(), background.rgba());
    QCOMPARE(ToolButtonStyle::scale(pressed), pressed ? 0.9 : 1.0);
}

void TestToolButton::pressedButtonShrinks_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestToolButton::pressedButtonShrinks()
{
    QFETCH(bool, on);
    QWidget host;
    // The pressed fill of a button that is off is translucent, so its expected colour below holds
    // only over black.
    host.setStyleSheet(QStringLiteral("background: #000000"));
    host.resize(120, 60);
    auto *button = new ToolButton(&host);
    button->setGeometry(10, 10, 80, 30);
    button->setLook({on, QColor(Qt::white)});
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    button->finishAnimations();

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(40, 15));
    // The press starts the shrink; ending it here makes the scale exactly 0.9 rather than some
    // value on the way.
    button->finishAnimations();
    QCOMPARE(button->currentScale(), 0.9);
    // Drawn smaller: the outermost column of the button stays empty, the inside is filled.
    const QImage shot = button->grab().toImage();
    // At 0.9 the 80 x 30 button is drawn as 72 x 27 about its middle, leaving 4 pixels free at
    // each side and 1.5 at the top. So row 3 lies inside the fill and column 1 outside it.
    const QColor inside = shot.pixelColor(shot.width() / 2, 3);
    const QColor edge = shot.pixelColor(1, shot.height() / 2);
    if (on)
        QCOMPARE(inside.rgb(), colorFromHex(kAccentHex).rgb());
    else
        QVERIFY2(qAbs(inside.red() - 46) <= 3, qPrintable(inside.name())); // white at 18 % on black
    QCOMPARE(edge.rgb(), QColor(Qt::black).rgb());

    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 15));
    button->finishAnimations();
    QCOMPARE(button->currentScale(), 1.0);
}

void TestToolButton::roundedAreaTakesClicks()
{
    ToolButton button;
    button.resize(40, 28);
    button.setLook({false, QColor(Qt::white)});
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Inside the rounded corner, far from any label pixel: a click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(clicked.count(), 1);
    // Outside the corner's rounding: no click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 0)); // (QTest reads (0, 0) as the middle)
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestToolButton)
#include "tst_toolbutton.moc"
