// The face icon's cost: CPU used by a shown, awake face left alone (it should only wake up
// for its blinks), and the time to draw one frame of each face.

#include "BenchSupport.h"
#include "face/IconView.h"
#include "face/LiquidIcon.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corkle;
using bench::cpuSeconds;

namespace {

// Shows an awake face with a badge and lets the event loop run for `seconds`; reports the
// process's CPU time over that span as a share of one core.
void idle(benchmark::State &state, IconView::Face face)
{
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        IconView view(face);
        view.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        view.setCount(12);
        view.setAwake(true);
        view.show();
        // Let the badge pop and the first paints finish before measuring.
        QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();

        const double cpu0 = cpuSeconds();
        QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const double cpu = cpuSeconds() - cpu0;
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["cpu_percent"] = 100 * cpu / seconds;
    }
}

void BM_IdleAwakeDrawnFace(benchmark::State &state) { idle(state, IconView::Face::Drawn); }
void BM_IdleAwakeLiquidFace(benchmark::State &state) { idle(state, IconView::Face::Liquid); }

void BM_PaintDrawnFace(benchmark::State &state)
{
    IconView view(IconView::Face::Drawn);
    view.setCount(42);
    view.setAwake(true);
    QImage img(180, 180, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    for (auto _ : state) {
        img.fill(Qt::transparent);
        view.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

// One frame of a fast drag: the grown panel with the glass blob and droplets.
void BM_PaintLiquidDrag(benchmark::State &state)
{
    IconView view(IconView::Face::Liquid);
    view.resize(300, 300);
    view.setCount(42);
    view.setAwake(true);
    view.setHat(Hat::Crown);
    LiquidIconModel *m = view.liquid();
    m->setLag(QSizeF(30, -4));
    m->setSpeed(0.7);
    m->setAngle(3.0);
    m->setMoving(true);
    view.liquidView()->syncNow();
    view.liquidView()->finishAnimations();
    const qreal ratio = qreal(state.range(0));
    QImage img((QSizeF(300, 300) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        img.fill(Qt::transparent);
        view.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

} // namespace

BENCHMARK(BM_IdleAwakeDrawnFace)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleAwakeLiquidFace)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PaintDrawnFace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintLiquidDrag)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

CORKLE_BENCH_MAIN()
