// Pictures of the face icon and the hats, compared with reference PNGs in icon-images/.
// Regenerate with CORKLE_UPDATE_REFERENCES=1 (and look at them before committing).

#include "harness/ImageCompare.h"
#include "face/Hats.h"
#include "face/IconView.h"
#include "face/LiquidIcon.h"
#include "model/Color.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace corkle;

namespace {

// Draws the face icon in its two styles and the hats into transparent images and compares them
// with stored reference pictures. Every test sets up a widget from a row of data, brings its
// motion to rest where it has any, renders it through one shared helper and names the reference
// after the row. Renaming a row therefore also changes which picture it is compared with. The
// ratio below sets the pixel size of the rendered images, so the references depend on it too.
constexpr qreal kRatio = 2; // pictures at twice the density, to see the details

QImage renderWidget(QWidget &w)
{
    // The image has more pixels but keeps the widget's logical size through the ratio set next: a
    // 30 by 26 hat gives 60 by 52 pixels.
    QImage img(w.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(kRatio);
    img.fill(Qt::transparent);
    // Without the window background flag, places the widget does not paint stay transparent.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

} // namespace

class TestIconImages : public QObject
{
    Q_OBJECT
private slots:
    void drawnFace_data()
    {
        QTest::addColumn<bool>("awake");
        QTest::addColumn<bool>("blinking");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("body");
        QTest::newRow("asleep") << false << false << 0 << "1E2A27";
        QTest::newRow("awake") << true << false << 0 << "1E2A27";
        QTest::newRow("blinking") << true << true << 0 << "1E2A27";
        QTest::newRow("badge-1") << true << false << 1 << "1E2A27";
        QTest::newRow("badge-42") << true << false << 42 << "1E2A27";
        // 100 is the first count above 99.
        QTest::newRow("badge-99plus") << true << false << 100 << "1E2A27";
        QTest::newRow("light-body") << true << false << 7 << "F3F0E6";
    }
    void drawnFace()
    {
        QFETCH(bool, awake);
        QFETCH(bool, blinking);
        QFETCH(int, count);
        QFETCH(QString, body);
        IconView view(IconView::Face::Drawn);
        view.setBodyColor(colorFromHex(body));
        view.setCount(count);
        view.setAwake(awake);
        if (blinking)
            view.blink();
        // A picture taken during the pop would depend on timing.
        QTRY_VERIFY(!view.isFrameTimerRunning()); // the badge pop has ended
        // The wait above must not outlast the blink, or the "blinking" row would be compared with
        // open eyes.
        QCOMPARE(view.isBlinking(), blinking);
        const QString err = test::compareWithReference(
            renderWidget(view), QStringLiteral(TEST_DATA_DIR "/icon-images"),
            QStringLiteral("drawn-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void liquidFace_data()
    {
        QTest::addColumn<bool>("awake");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("hat");
        QTest::addColumn<bool>("dragging");
        QTest::newRow("asleep") << false << 0 << int(Hat::Off) << false;
        QTest::newRow("awake-crown-badge") << true << 42 << int(Hat::Crown) << false;
        QTest::newRow("dragging-left") << true << 3 << int(Hat::Santa) << true;
    }
    void liquidFace()
    {
        QFETCH(bool, awake);
        QFETCH(int, count);
        QFETCH(int, hat);
        QFETCH(bool, dragging);
        IconView view(IconView::Face::Liquid);
        view.setCount(count);
        view.setAwake(awake);
        view.setHat(Hat(hat));
        LiquidIconModel *m = view.liquid();
        if (dragging) {
            // The steady look of a fast drag to the left, in the grown panel.
            view.resize(300, 300);
            // The motion values are set directly instead of playing a drag, so the picture does
            // not depend on the speed of mouse events.
            m->setLag(QSizeF(30, -4));
            m->setSpeed(0.7);
            m->setAngle(3.0);
            m->setMoving(true);
        }
        // The view takes over the model's values first; its animations are then brought to their
        // end.
        view.liquidView()->syncNow();
        view.liquidView()->finishAnimations();
        const QString err = test::compareWithReference(
            renderWidget(view), QStringLiteral(TEST_DATA_DIR "/icon-images"),
            QStringLiteral("liquid-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void hats_data()
    {
        // The hat travels as a plain int and is cast back in the test, so the enum needs no
        // metatype declaration here.
        QTest::addColumn<int>("hat");
        QTest::addColumn<QSize>("size");
        for (Hat h : kAllHats) {
            if (h == Hat::Off)
                continue;
            // The second size is twice the first, and the size becomes part of the row's name and
            // so of the reference's.
            for (QSize s : {QSize(30, 26), QSize(60, 52)})
                QTest::addRow("%s-%dx%d", qPrintable(hatRawValue(h)), s.width(), s.height())
                    << int(h) << s;
        }
    }
    void hats()
    {
        QFETCH(int, hat);
        QFETCH(QSize, size);
        // Braces are needed: with parentheses this line would declare a function instead of a
        // view.
        HatView view{Hat(hat)};
        view.resize(size);
        const QString err = test::compareWithReference(
            renderWidget(view), QStringLiteral(TEST_DATA_DIR "/icon-images"),
            QStringLiteral("hat-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
};

QTEST_MAIN(TestIconImages)
#include "tst_iconimages.moc"
