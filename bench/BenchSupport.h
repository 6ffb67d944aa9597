#pragma once
// Pieces the benchmarks share: the process's CPU time, a count of timer events, the mixed board
// the canvas benchmarks draw, and main() in a QApplication (offscreen unless QT_QPA_PLATFORM
// names a platform).

#include "model/Board.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace corkle::bench {

// User and system CPU time of this process so far, in seconds.
inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the timer events of every object while installed on the application.
class TimerCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

// A board of `items` items over 4,000 × 3,000 points, seven in ten notes of one to six lines
// with markers, then text boxes, shapes, pictures and files, and `strokes` pen strokes of 200
// points. The same board for the same arguments.
inline Board mixedBoard(int items, int strokes)
{
    QRandomGenerator rng(42);
    Board board;
    const QStringList lines{QStringLiteral("Buy milk and bread"), QStringLiteral("☐ Call the plumber about the sink"),
                            QStringLiteral("• Draft the **budget** for March"), QStringLiteral("Meeting notes: ==ship== on Friday"),
                            QStringLiteral("1. Review the pull request"), QStringLiteral("Remember the dentist at 3")};
    const QStringList colors{QStringLiteral("F5C84C"), QStringLiteral("F28B82"), QStringLiteral("A7F3D0"),
                             QStringLiteral("93C5FD"), QStringLiteral("FFFFFF")};
    for (int i = 0; i < items; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.created = 1000 + i;
        item.x = rng.bounded(3800);
        item.y = rng.bounded(2850);
        item.color = colors[rng.bounded(colors.size())];
        const int kind = i % 20;
        if (kind < 14) {
            item.kind = BoardItem::Kind::Note;
            item.w = 150 + rng.bounded(60);
            item.h = 120;
            QStringList text;
            for (int l = 0, n = 1 + rng.bounded(6); l < n; ++l)
                text << lines[rng.bounded(lines.size())];
            item.text = text.join(QLatin1Char('\n'));
        } else if (kind < 16) {
            item.kind = BoardItem::Kind::Text;
            item.w = 220;
            item.h = 48;
            item.text = lines[rng.bounded(lines.size())];
        } else if (kind < 18) {
            item.kind = BoardItem::Kind::Shape;
            item.w = 40 + rng.bounded(160);
            item.h = 40 + rng.bounded(120);
            item.shape = QStringList{QStringLiteral("rect"), QStringLiteral("oval"), QStringLiteral("arrow")}[i % 3];
        } else if (kind < 19) {
            item.kind = BoardItem::Kind::Image;
            item.w = 160;
            item.h = 120;
        } else {
            item.kind = BoardItem::Kind::File;
            item.w = 220;
            item.h = 64;
            item.text = QStringLiteral("Quarterly report %1.pdf").arg(i);
            item.file = QStringLiteral("/home/user/Documents/Quarterly report %1.pdf").arg(i);
        }
        board.items << item;
    }
    for (int s = 0; s < strokes; ++s) {
        Stroke stroke;
        stroke.id = QUuid::createUuid();
        stroke.color = colors[rng.bounded(colors.size())];
        QPointF p(rng.bounded(3800), rng.bounded(2800));
        for (int k = 0; k < 200; ++k) {
            p += QPointF(rng.bounded(7) - 3, rng.bounded(7) - 3);
            stroke.points << p;
        }
        board.strokes << stroke;
    }
    return board;
}

} // namespace corkle::bench

#define CORKLE_BENCH_MAIN()                                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
