// Note text: styling, the live editor and the measure, offscreen, with the fonts pinned as in
// the tests (DejaVu Sans as the application font).
//   keystroke:   one key (a letter, then Backspace) in the middle of a long note of 29,999 UTF-16
//                units with 1,000 marker spans: the change, its restyle, relayout, the growth
//                check and whatever the key posted to the event loop (the letter takes the
//                note to 30,000 units, where it gains no styling, and Backspace back under)
//   openEditor:  making the live editor on that long note, laid out
//   measure:     TextMeasure of 1,000 typical notes (counter `perNoteUs`), measured afresh
//   panEditing:  a pan frame of the canvas benchmark board while one note is edited, at zoom
//                0.25, 1 and 3: arg 0 with the editor as a text edit in a proxy widget, arg 1
//                with a QGraphicsTextItem over the same document in its place
//   afterEdit:   timer events in the 2 s after editing ends (counter `timerEvents`)

#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/ItemView.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/NoteHighlighter.h"
#include "model/TextMeasure.h"
#include "text/NoteEditor.h"
#include "text/RichNotes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

// 29,999 UTF-16 units, 1,000 lines each holding one styled span or a done line.
QString longNote()
{
    const QStringList kinds{QStringLiteral("**bold words** and plain text"),
                            QStringLiteral("some ==marked== words to see"), QStringLiteral("\u2611 a task that is done")};
    QString text;
    for (int i = 0; i < 1000; ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += kinds[i % 3];
    }
    if (text.size() > 29999)
        text.truncate(29999);
    while (text.size() < 29999)
        text += QLatin1Char('x');
    return text;
}

// The canvas benchmark's board: 1,000 items over 4,000 × 3,000 points, notes with markers.
Board markerBoard()
{
    QRandomGenerator rng(42);
    Board board;
    const QStringList lines{QStringLiteral("Buy milk and bread"), QStringLiteral("\u2610 Call the plumber about the sink"),
                            QStringLiteral("\u2022 Draft the **budget** for March"),
                            QStringLiteral("Meeting notes: ==ship== on Friday"), QStringLiteral("\u2611 Review the pull request"),
                            QStringLiteral("Remember the dentist at 3")};
    for (int i = 0; i < 1000; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.kind = BoardItem::Kind::Note;
        item.x = rng.bounded(3800);
        item.y = rng.bounded(2850);
        item.w = 150 + rng.bounded(60);
        item.h = 160;
        item.color = QStringLiteral("F5C84C");
        QStringList text;
        for (int l = 0, n = 1 + rng.bounded(6); l < n; ++l)
            text << lines[rng.bounded(lines.size())];
        item.text = text.join(QLatin1Char('\n'));
        board.items << item;
    }
    return board;
}

struct Editor
{
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    QGraphicsRectItem *host = new QGraphicsRectItem(0, 0, 320, 1400);
    NoteTextView note{host};
    QString bound;
    QUuid id = QUuid::createUuid();

    Editor()
    {
        scene.addItem(host);
        view.resize(400, 700);
        view.show();
        note.writeText = [this](const QString &t) { bound = t; };
        note.editing = [this] { return id; };
        note.setEditing = [](const QUuid &) {};
        note.onGrow = [](double) {};
    }
    void open(const QString &text)
    {
        bound = text;
        note.update({text, id, TextMeasure::font(FontChoice::Script, 16), QColor(0x1E, 0x2A, 0x27), Qt::AlignLeft},
                    QRectF(0, 20, 320, 1380), true);
        note.textView()->document()->documentLayout()->documentSize();
    }
    void close() { note.update({bound, id, {}, {}, Qt::AlignLeft}, {}, false); }
};

void key(QWidget *target, int k, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void BM_Keystroke(benchmark::State &state)
{
    Editor e;
    e.open(longNote());
    CorkleTextView *tv = e.note.textView();
    QTextCursor c = tv->textCursor();
    c.setPosition(15000);
    tv->setTextCursor(c);
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            key(tv, Qt::Key_Backspace, QString());
        else
            key(tv, Qt::Key_X, QStringLiteral("x"));
        typed = !typed;
        // What the key left to the event loop (restyling, layout, painting) is its cost too.
        QCoreApplication::processEvents();
        tv->document()->documentLayout()->documentSize();
        e.note.checkGrow();
    }
    state.counters["length"] = double(e.bound.size());
}

void BM_OpenEditor(benchmark::State &state)
{
    Editor e;
    const QString text = longNote();
    for (auto _ : state) {
        e.open(text);
        state.PauseTiming();
        e.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_Measure(benchmark::State &state)
{
    QRandomGenerator rng(7);
    const QStringList lines{QStringLiteral("Buy milk and bread"), QStringLiteral("\u2610 Call the plumber"),
                            QStringLiteral("\u2022 Draft the **budget** for March"), QStringLiteral("==ship== on Friday"),
                            QStringLiteral("1. Review the pull request and the notes from the meeting")};
    QStringList notes;
    for (int i = 0; i < 1000; ++i) {
        QStringList text;
        for (int l = 0, n = 1 + rng.bounded(5); l < n; ++l)
            text << lines[rng.bounded(lines.size())];
        notes << text.join(QLatin1Char('\n')) + QString::number(i);
    }
    qint64 ns = 0;
    for (auto _ : state) {
        TextMeasure::clearCache();
        QElapsedTimer t;
        t.start();
        double total = 0;
        for (const QString &n : std::as_const(notes))
            total += TextMeasure::usedHeight(n, FontChoice::Script, 16, 178);
        ns += t.nsecsElapsed();
        benchmark::DoNotOptimize(total);
    }
    state.counters["perNoteUs"] = double(ns) / double(state.iterations()) / 1000.0 / 1000.0;
}

struct BoardCanvasFixture
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    canvas::BoardCanvas view{state, ui};
    BoardCanvasFixture()
    {
        view.resize(1000, 700);
        view.show();
        state.setBoard(markerBoard());
        QCoreApplication::processEvents();
    }
    void frame()
    {
        QCoreApplication::processEvents();
        view.viewport()->repaint();
    }
};

void BM_PanEditing(benchmark::State &state)
{
    BoardCanvasFixture c;
    const double zoom = double(state.range(1)) / 100;
    c.ui.setZoom(zoom, QPointF(0, 0));
    // The note nearest the middle of the view is edited.
    const QPointF middle = c.view.mapToScene(c.view.viewport()->rect().center());
    const BoardItem *picked = nullptr;
    for (const BoardItem &i : c.state.board().items)
        if (!picked || QLineF(QPointF(i.x, i.y), middle).length() < QLineF(QPointF(picked->x, picked->y), middle).length())
            picked = &i;
    const QUuid id = picked->id;
    std::unique_ptr<QGraphicsTextItem> textItem;
    if (state.range(0) == 0) {
        c.ui.setEditing(id);
    } else {
        canvas::ItemView *host = c.view.boardScene().view(id);
        textItem = std::make_unique<QGraphicsTextItem>(host);
        textItem->setPlainText(picked->text);
        textItem->setFont(TextMeasure::font(picked->fontChoice(), picked->fontSize()));
        textItem->setTextWidth(picked->w - 12);
        textItem->setPos(6, 20);
        new NoteHighlighter(textItem->document());
        textItem->setTextInteractionFlags(Qt::TextEditorInteraction);
        c.view.setFocus();
        textItem->setFocus();
    }
    c.frame();
    int direction = 1;
    for (auto _ : state) {
        c.ui.scrollBy(QPointF(-10 * direction, -10 * direction));
        c.frame();
        direction = -direction;
    }
}

void BM_AfterEdit(benchmark::State &state)
{
    BoardCanvasFixture c;
    const QUuid id = c.state.board().items.first().id;
    struct Counter : QObject
    {
        int timers = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Timer)
                ++timers;
            return false;
        }
    } counter;
    for (auto _ : state) {
        c.ui.setEditing(id);
        c.frame();
        QTest::qWait(300);
        c.ui.setEditing(QUuid());
        QTest::qWait(300); // what ending leaves queued
        counter.timers = 0;
        qApp->installEventFilter(&counter);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        qApp->removeEventFilter(&counter);
    }
    state.counters["timerEvents"] = counter.timers;
}

} // namespace

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanEditing)->Args({0, 25})->Args({0, 100})->Args({0, 300})->Args({1, 25})->Args({1, 100})->Args({1, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterEdit)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    RichNotes::shared().install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
