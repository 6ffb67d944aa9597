// Pictures of the board window's bars, compared with reference PNGs in frame-images/:
// the expanded bar with two tabs in the dark and the light look, the compact bar, a banner.
// Regenerate with CORKLE_UPDATE_REFERENCES=1 (and look at them before committing).

#include "assistant/CorkleAI.h"
#include "board/BoardHeader.h"
#include "board/BoardView.h"
#include "board/Notices.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace corkle;

namespace {

// Renders the top of the board window in three looks and compares each picture with a stored PNG,
// allowing for small differences in drawing. The comparison returns an empty string for a match
// and otherwise a message that the test prints. A picture that fails is also kept beside the test
// program, so that it can be laid next to its reference. In update mode the picture is written as
// the new reference and nothing is compared, so the test passes unless the file cannot be written.
QString compareWithReference(const QImage &image, const QString &name)
{
    const QString dir = QStringLiteral(TEST_DATA_DIR "/frame-images");
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage actual = image.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIntValue("CORKLE_UPDATE_REFERENCES") == 1) {
        QDir().mkpath(dir);
        return actual.save(path) ? QString() : QStringLiteral("cannot write ") + path;
    }
    // A missing file gives a null image, which stays null through the conversion and is caught
    // below. Both sides get the same format so that their pixels can be read as QRgb.
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    const auto keep = [&] {
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/image-failures");
        QDir().mkpath(out);
        actual.save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
        return out;
    };
    if (expected.isNull() || expected.size() != actual.size())
        return QStringLiteral("no reference of that size: %1 (render kept in %2)").arg(path, keep());
    // A little off anywhere (anti-aliasing), more on a few edge pixels.
    constexpr int kSmall = 10, kLarge = 64;
    qsizetype off = 0;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const QRgb *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // The largest difference among the four channels, so a shift in one colour is not
            // averaged away. A difference of 10 is ignored, 11 counts towards the total, and above
            // 64 a single pixel is enough to fail.
            const int d = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                    std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            worst = std::max(worst, d);
            off += d > kSmall;
        }
    }
    // At most one pixel in 200 may be off: a picture of 540 by 100 has 54000 pixels, so 270 pass
    // and 271 fail.
    if (worst > kLarge || off > actual.width() * actual.height() / 200)
        return QStringLiteral("%1 pixels differ, worst %2 (render kept in %3)").arg(off).arg(worst).arg(keep());
    return QString();
}

} // namespace

class TestFrameImages : public QObject
{
    Q_OBJECT
private slots:
    // Each row's name is also the file name of its reference, so renaming a row means renaming the
    // PNG.
    void bars_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("compact");
        QTest::newRow("expanded-dark") << "151D1B" << false;
        QTest::newRow("expanded-light") << "EDE8DA" << false;
        QTest::newRow("compact-dark") << "151D1B" << true;
    }
    // Sets up colour, mode, title, tabs and reminder before the view is made, so that the window
    // starts in its final look.
    void bars()
    {
        QFETCH(QString, window);
        QFETCH(bool, compact);
        test::TempHome home;
        BoardStore store;
        AppState state(store);
        BoardUI ui;
        ui.setWindowColor(window);
        ui.setCompact(compact);
        CorkleAI ai;
        state.switchTo({QStringLiteral("web:example.com/trip"), QStringLiteral("Summer trip"),
                        QStringLiteral("example.com"), QStringLiteral("example.com"), QStringLiteral("https://example.com/trip")});
        state.updateBoard([](Board &b) { b.customTitle = QStringLiteral("Trip <b>R&D</b>"); });
        state.addTab();
        // addTab() opens the new tab; going back to the first puts the custom title with its
        // mark-up in the bar.
        state.selectTab(0);
        state.setVisitReminder(QStringLiteral("Check the tent before Friday, and ask about the bikes on the train"));
        BoardView view(state, ui, ai, Updater::shared());
        view.resize(540, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The banner moves in when it appears, and a picture taken during that would differ from
        // run to run.
        QTRY_VERIFY(!view.animating());
        QWidget *bar = compact ? static_cast<QWidget *>(view.compactBar()) : static_cast<QWidget *>(view.expandedBar());
        // The lower edge of the notices in window coordinates. The picture ends one spacing below
        // it, leaving the rest of the window out of the comparison.
        const int bottom = view.notices()->mapTo(&view, QPoint(0, view.notices()->height())).y();
        QVERIFY(bar->isVisible());
        const QImage shot = view.grab(QRect(0, 0, view.width(), bottom + BoardView::kSpacing)).toImage();
        const QString problem = compareWithReference(shot, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(TestFrameImages)
#include "tst_frame_images.moc"
