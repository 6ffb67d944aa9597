// The assistant panel's costs: opening it with a 40-line chat on a 1,000-item board (flag set to
// first paint), adding a line to a 200-line chat (its layout and one paint of the rows in view), one frame of the working
// card at device pixel ratio 2, one frame of the typing dots, and the CPU used over 10 s with
// the panel closed and no card (no timer should run).

#include "BenchSupport.h"
#include "aipanel/AIPanelFixture.h"

#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "aipanel/AIWorkingOverlay.h"
#include "aipanel/ChatLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corkle;
using bench::cpuSeconds;

namespace {

// Notes when a widget has painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop until the paint (at most 2 s); false when none came.
bool waitForPaint(PaintWatch &watch)
{
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return watch.painted;
}

void fillBoard(test::AIPanelFixture &f, int items)
{
    f.state.updateBoard([items](Board &b) {
        for (int i = 0; i < items; ++i) {
            BoardItem item;
            item.id = QUuid::createUuid();
            item.kind = BoardItem::Kind::Note;
            item.x = 20 + (i % 40) * 170;
            item.y = 20 + (i / 40) * 140;
            item.w = 160;
            item.h = 130;
            item.text = QStringLiteral("Note %1 about the plans for the week").arg(i);
            item.color = QStringLiteral("F5C84C");
            b.items.append(item);
        }
    });
}

void fillChat(test::AIPanelFixture &f, int lines)
{
    QList<CorkleAI::ChatLine> chat;
    for (int i = 0; i < lines; ++i)
        chat.append(CorkleAI::ChatLine::make(i % 2 == 0,
                                             QStringLiteral("Line %1: what did I plan for the trip and who brings the tent?").arg(i),
                                             false,
                                             i % 2 ? QList<CorkleAI::BoardRef>{{QStringLiteral("k%1").arg(i), QStringLiteral("Trip")}}
                                                   : QList<CorkleAI::BoardRef>{}));
    f.ai.setChat(chat);
}

void BM_OpenPanel(benchmark::State &state)
{
    test::AIPanelFixture f;
    f.ai.setCloudOn(true);
    fillBoard(f, 1000);
    fillChat(f, 40);
    QWidget window;
    window.resize(700, 500);
    auto *button = new AIMenuButton(f.ai, f.voice, f.state, &window, &window);
    button->move(600, 10);
    window.show();
    QCoreApplication::processEvents();
    // The popover and its panel are built once; opening only shows them.
    f.ai.setPanelOpen(true);
    QCoreApplication::processEvents();
    f.ai.setPanelOpen(false);
    QCoreApplication::processEvents();
    PaintWatch watch;
    button->panel()->installEventFilter(&watch);
    for (auto _ : state) {
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        f.ai.setPanelOpen(true);
        if (!waitForPaint(watch)) {
            state.SkipWithError("the panel did not paint");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        f.ai.setPanelOpen(false);
        QCoreApplication::processEvents();
    }
}

void BM_AddLineTo200(benchmark::State &state)
{
    test::AIPanelFixture f;
    f.ai.setCloudOn(true);
    fillChat(f, 200);
    AIPanel panel(f.env);
    panel.show();
    QCoreApplication::processEvents();
    const QList<CorkleAI::ChatLine> base = f.ai.chat();
    ChatLog *log = panel.chatLog();
    QWidget *content = log->widget();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("One more question about the notes")));
        // The layout settles and the rows in view are drawn once (the scroll animation that
        // follows moves by blits and paints only the strip that comes in).
        const qint64 a = t.nsecsElapsed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const qint64 b = t.nsecsElapsed();
        content->repaint(content->visibleRegion());
        state.counters["append_ms"] = a / 1e6;
        state.counters["layout_ms"] = (b - a) / 1e6;
        state.counters["paint_ms"] = (t.nsecsElapsed() - b) / 1e6;
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (log->rows().back()->width() <= 0) {
            state.SkipWithError("the new row was not laid out");
            break;
        }
        state.PauseTiming();
        f.ai.setChat(base);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_WorkingCardFrame(benchmark::State &state)
{
    test::AIPanelFixture f;
    QWidget host;
    host.resize(800, 600);
    AIWorkingOverlay overlay(f.ai, &host);
    overlay.setGeometry(host.rect());
    host.show();
    auto finish = f.hold(CorkleAI::Action::Organize);
    overlay.finishTransitions();
    const QRect card = overlay.workingCardRect().adjusted(-32, -32, 32, 32); // what a frame repaints
    QImage image(host.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    double t = 1000;
    {
        QPainter warm(&image);
        overlay.paintAt(warm, t); // the card's background is drawn once
    }
    for (auto _ : state) {
        QPainter p(&image);
        p.setClipRect(card);
        overlay.paintAt(p, t += 1.0 / 60);
    }
    finish(CorkleAI::Outcome::failure(QStringLiteral("x")));
}

void BM_TypingDotsFrame(benchmark::State &state)
{
    QImage image(60 * 2, 36 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    double t = 1000;
    for (auto _ : state) {
        QPainter p(&image);
        TypingRow::paintDots(p, QRectF(2, 3, 54, 30), t += 1.0 / 60, Qt::black);
    }
}

void BM_IdleClosedPanel(benchmark::State &state)
{
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        test::AIPanelFixture f;
        f.ai.setCloudOn(true);
        fillChat(f, 40);
        QWidget host;
        host.resize(800, 600);
        AIWorkingOverlay overlay(f.ai, &host);
        overlay.setGeometry(host.rect());
        AIPanel panel(f.env);
        host.show();
        panel.show();
        QTimer::singleShot(500, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        panel.hide();
        QTimer::singleShot(500, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();

        const double cpu0 = cpuSeconds();
        QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const double cpu = cpuSeconds() - cpu0;
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["cpu_percent"] = 100 * cpu / seconds;
    }
}

} // namespace

BENCHMARK(BM_OpenPanel)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddLineTo200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkingCardFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypingDotsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleClosedPanel)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

CORKLE_BENCH_MAIN()
