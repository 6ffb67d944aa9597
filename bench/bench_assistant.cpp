// The assistant's board operations on a large board: one typed command of 200 operations, the
// layouts, growing and tightening, topic groups, the mind map and one text measure; and the
// readers of the model's answers on the largest answer the relay lets through (1 MB); the
// preparation of a question over 1,000 boards and the item descriptions of a typed command.
#include "harness/TestEnv.h"
#include "assistant/AnswerParsers.h"
#include "assistant/CorkleAI.h"
#include "assistant/BoardOps.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/TextMeasure.h"

#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corkle;

namespace {

BoardItem makeNote(int i)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = i % 10 == 9 ? BoardItem::Kind::Text : BoardItem::Kind::Note;
    item.x = 20 * (i % 40);
    item.y = 30 * (i / 40);
    item.w = 160;
    item.h = 130;
    item.text = i % 3 ? QStringLiteral("☐ Note number %1 with a few words of text\n☐ and a second line").arg(i)
                      : QStringLiteral("Note %1").arg(i);
    item.color = QStringLiteral("F5C84C");
    item.created = 800000000 + i;
    return item;
}

Board makeBoard(int items)
{
    Board b;
    for (int i = 0; i < items; ++i)
        b.items.append(makeNote(i));
    return b;
}

QList<QUuid> idsOf(const Board &b)
{
    QList<QUuid> ids;
    for (const BoardItem &item : b.items)
        ids << item.id;
    return ids;
}

// A central state over a store in a fresh home, settings in it, holding a board of 2,000. The
// home goes last: what the state and the store write as they go reaches it before it is removed.
struct Fixture
{
    Fixture()
    {
        store = std::make_unique<BoardStore>(home.dataDir() + QStringLiteral("/Corkle"));
        state = std::make_unique<AppState>(*store);
        state->setSaveDelay(3600 * 1000); // the debounced save is not part of these figures
        board = makeBoard(2000);
        ids = idsOf(board);
    }

    void reset()
    {
        state->setBoard(board);
        state->commit();
    }

    test::TempHome home;
    std::unique_ptr<BoardStore> store;
    std::unique_ptr<AppState> state;
    Board board;
    QList<QUuid> ids;
};

// 200 mixed operations: add, edit, color, highlight, check, resize, delete, move.
QJsonArray mixedOps()
{
    QJsonArray ops;
    for (int k = 0; k < 25; ++k) {
        const int n = 1 + k * 71 % 1900;
        ops.append(QJsonObject{{"op", "add"}, {"text", QStringLiteral("Added note %1").arg(k)}});
        ops.append(QJsonObject{{"op", "edit"}, {"i", n}, {"text", QStringLiteral("Rewritten text of note %1").arg(n)}});
        ops.append(QJsonObject{{"op", "color"}, {"i", QJsonArray{n, n + 1, n + 2}}, {"color", "9CD3F5"}});
        ops.append(QJsonObject{{"op", "highlight"}, {"i", n + 3}, {"words", "words"}});
        ops.append(QJsonObject{{"op", "check"}, {"i", n + 4}, {"lines", QJsonArray{1}}});
        ops.append(QJsonObject{{"op", "resize"}, {"i", n + 5}, {"scale", 1.5}});
        ops.append(QJsonObject{{"op", "delete"}, {"i", n + 6}});
        ops.append(QJsonObject{{"op", "move"}, {"i", n + 7}, {"to", "bottom"}});
    }
    return ops;
}

void BM_ApplyOps(benchmark::State &st)
{
    Fixture f;
    const QJsonArray ops = mixedOps();
    for (auto _ : st) {
        st.PauseTiming();
        f.reset();
        TextMeasure::clearCache(); // every text measured afresh
        st.ResumeTiming();
        const auto result = BoardOps::applyOps(*f.state, ops, f.ids, 1200, QStringLiteral("tidy up"));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ApplyOps)->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State &st)
{
    static const QStringList styles{"columns", "grid", "list", "row"};
    const QString style = styles[int(st.range(0))];
    const Board board = makeBoard(2000);
    for (auto _ : st) {
        st.PauseTiming();
        Board b = board;
        TextMeasure::clearCache();
        st.ResumeTiming();
        BoardOps::layout(b, 1200, style, {});
        benchmark::DoNotOptimize(b);
    }
    st.SetLabel(style.toStdString());
}
BENCHMARK(BM_Layout)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// growToFit and tighten on a board whose notes are all too short and off the margin.
void BM_GrowToFitAndTighten(benchmark::State &st)
{
    Fixture f;
    for (BoardItem &item : f.board.items) {
        item.h = 20;
        item.x += 100;
    }
    for (auto _ : st) {
        st.PauseTiming();
        f.reset();
        TextMeasure::clearCache(); // every text measured afresh
        st.ResumeTiming();
        benchmark::DoNotOptimize(BoardOps::tighten(*f.state, 20));
    }
}
BENCHMARK(BM_GrowToFitAndTighten)->Unit(benchmark::kMillisecond);

void BM_ArrangeGroups(benchmark::State &st)
{
    Fixture f;
    QList<BoardOps::Group> groups(8);
    for (int k = 0; k < f.ids.size(); ++k) {
        groups[k % 8].title = QStringLiteral("Topic %1").arg(k % 8);
        groups[k % 8].ids << f.ids[k];
    }
    for (auto _ : st) {
        st.PauseTiming();
        f.reset();
        TextMeasure::clearCache(); // every text measured afresh
        st.ResumeTiming();
        BoardOps::arrangeGroups(*f.state, groups, 1200);
    }
}
BENCHMARK(BM_ArrangeGroups)->Unit(benchmark::kMillisecond);

// Eight branches of eight notes (the most an answer holds), the other notes under "…".
void BM_ApplyVisual(benchmark::State &st)
{
    Fixture f;
    VisualMap map;
    map.center = QStringLiteral("Everything");
    for (int b = 0; b < 8; ++b) {
        VisualMap::Branch branch{QStringLiteral("Branch %1").arg(b), QStringLiteral("9CD3F5"), {}};
        for (int n = 0; n < 8; ++n) {
            const int from = 1 + b * 8 + n;
            branch.notes.append({from, n % 2 ? QStringLiteral("Note number %1 with words").arg(from - 1)
                                             : QStringLiteral("Something else")});
        }
        map.branches.append(branch);
    }
    for (auto _ : st) {
        st.PauseTiming();
        f.reset();
        TextMeasure::clearCache(); // every text measured afresh
        st.ResumeTiming();
        BoardOps::applyVisual(*f.state, map, f.ids);
    }
}
BENCHMARK(BM_ApplyVisual)->Unit(benchmark::kMillisecond);

void BM_NeededHeight(benchmark::State &st)
{
    const QString text = QStringLiteral("☐ **Buy** milk, eggs and bread\n☐ call the bank about the ==loan==\n"
                                        "• a longer line of text that wraps over more than one line of the note");
    for (auto _ : st) {
        st.PauseTiming();
        TextMeasure::clearCache();
        st.ResumeTiming();
        benchmark::DoNotOptimize(BoardOps::neededHeight(text, 200, BoardItem::Kind::Note, FontChoice::Script, 16));
    }
}
BENCHMARK(BM_NeededHeight)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// --- Answer readers on the largest answer the relay lets through (1 MB) -------------------

constexpr qsizetype kAnswerBytes = 1024 * 1024;

// Lines made by `line(i)` until the text is 1 MB.
template <typename Line>
QString linesOfOneMegabyte(Line line)
{
    QString text;
    text.reserve(kAnswerBytes + 200);
    for (int i = 0; text.size() < kAnswerBytes; ++i)
        text += line(i) + QLatin1Char('\n');
    return text.left(kAnswerBytes);
}

// One mind-map object of about 1 MB: many branches of many notes.
QString largeMap()
{
    QJsonArray branches;
    qsizetype size = 0;
    for (int b = 0; size < kAnswerBytes - 2000; ++b) {
        QJsonArray notes;
        for (int n = 0; n < 40; ++n) {
            notes.append(QJsonObject{{"from", 1 + (n % 20)},
                                     {"text", QStringLiteral("**Key** words of note %1 in branch %2").arg(n).arg(b)}});
            size += 60;
        }
        branches.append(QJsonObject{{"title", QStringLiteral("Topic %1").arg(b)}, {"color", "9CD3F5"}, {"notes", notes}});
    }
    return QStringLiteral("Here is your map:\n")
           + QString::fromUtf8(QJsonDocument(QJsonObject{{"center", "Plans"}, {"branches", branches}}).toJson(QJsonDocument::Compact))
           + QStringLiteral("\nHope it helps!");
}

QString junkWithBraces()
{
    QRandomGenerator random(7);
    const char16_t chars[] = u"{}[]\":, abc1\n";
    QString text;
    text.resize(kAnswerBytes);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(chars[random.bounded(int(std::size(chars)) - 1)]);
    return text;
}

void BM_VisualLargeObject(benchmark::State &state)
{
    const QString answer = largeMap();
    for (auto _ : state) {
        auto map = answer::parseVisual(answer, 20);
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_VisualLargeObject)->Unit(benchmark::kMillisecond);

void BM_JsonLargeObject(benchmark::State &state)
{
    const QString answer = largeMap();
    for (auto _ : state) {
        auto object = answer::json(answer);
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_JsonLargeObject)->Unit(benchmark::kMillisecond);

void BM_VisualJunkBraces(benchmark::State &state)
{
    const QString answer = junkWithBraces();
    for (auto _ : state) {
        auto map = answer::parseVisual(answer, 20);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BM_VisualJunkBraces)->Unit(benchmark::kMillisecond);

void BM_JsonJunkBraces(benchmark::State &state)
{
    const QString answer = junkWithBraces();
    for (auto _ : state) {
        auto object = answer::json(answer);
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_JsonJunkBraces)->Unit(benchmark::kMillisecond);

void BM_Groups(benchmark::State &state)
{
    const QString answer = linesOfOneMegabyte([](int i) {
        return QStringLiteral("- **Group %1**: %2, %3, %4").arg(i).arg(i % 500 + 1).arg(i % 37 + 1).arg(i * 7 % 500 + 1);
    });
    for (auto _ : state) {
        auto groups = answer::parseGroups(answer, 500);
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(BM_Groups)->Unit(benchmark::kMillisecond);

void BM_ChecklistLines(benchmark::State &state)
{
    const QString answer = linesOfOneMegabyte([](int i) {
        return i % 3 == 0 ? QStringLiteral("\u2610 Call Anna about %1").arg(i)
                          : QStringLiteral("%1. Buy %2 eggs.").arg(i).arg(i % 12);
    });
    for (auto _ : state) {
        auto lines = answer::checklistLines(answer);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ChecklistLines)->Unit(benchmark::kMillisecond);

void BM_Split(benchmark::State &state)
{
    const QString answer = linesOfOneMegabyte([](int i) {
        return QStringLiteral("- Note %1 | 2030-05-02 18:30").arg(i);
    });
    for (auto _ : state) {
        auto list = answer::parseSplit(answer);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);

// Split lines that are all skipped: the reader goes through the whole megabyte.
void BM_SplitSkippedLines(benchmark::State &state)
{
    const QString answer = linesOfOneMegabyte([](int i) { return QStringLiteral("- | %1").arg(i); });
    for (auto _ : state) {
        auto list = answer::parseSplit(answer);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_SplitSkippedLines)->Unit(benchmark::kMillisecond);

// A question over 1,000 stored boards of 20 notes each, from the main thread's side: the save of
// the open board, the word sets, the scores, the stable sort and the budget.
void BM_QuestionPrepare(benchmark::State &st)
{
    Fixture f;
    static const char *const vocabulary[] = {
        "hotel", "flight", "Lisbon", "meeting", "budget", "café", "dentist", "groceries", "report",
        "deadline", "birthday", "garden", "invoice", "recipe", "train", "museum", "piano", "tickets",
        "review", "Mañana", "plumber", "passport", "weekend", "project", "call", "email", "book"};
    constexpr int kWords = int(std::size(vocabulary));
    {
        BoardStore::Batch batch(*f.store);
        for (int b = 0; b < 1000; ++b) {
            Board board;
            board.title = QStringLiteral("Board %1 %2").arg(b).arg(QString::fromUtf8(vocabulary[b % kWords]));
            for (int n = 0; n < 20; ++n) {
                BoardItem item = makeNote(n);
                QString text;
                for (int w = 0; w < 14; ++w)
                    text += QString::fromUtf8(vocabulary[(b * 7 + n * 3 + w * 5) % kWords]) + (w % 5 == 4 ? "\n" : " ");
                item.text = text;
                board.items.append(item);
            }
            f.store->set(board, QStringLiteral("web:site%1.example/page").arg(b));
        }
    }
    f.state->setBoard(makeBoard(20));
    int round = 0;
    for (auto _ : st) {
        // An edit since the last question, so the save has something to store.
        f.state->updateBoard([&](Board &b) { b.items[0].text = QStringLiteral("Edit %1").arg(++round); });
        f.state->save();
        const CorkleAI::QuestionInput input = CorkleAI::prepareQuestion(
            f.store->boards(), QStringLiteral("When is the hotel booking for the Lisbon flight?"), 9000);
        benchmark::DoNotOptimize(input);
    }
    f.store->flush();
}
BENCHMARK(BM_QuestionPrepare)->Unit(benchmark::kMillisecond);

// The description lines a command sends for a board of 2,000 items.
void BM_Describe(benchmark::State &st)
{
    Board board = makeBoard(2000);
    for (int i = 0; i < board.items.size(); ++i) {
        BoardItem &item = board.items[i];
        if (i % 4 == 0)
            item.fs = 22;
        if (i % 5 == 0)
            item.tc = QStringLiteral("1E1E1E");
        if (i % 7 == 0)
            item.remind = 800000000 + i;
        if (i % 3 == 0)
            item.align = QStringLiteral("center");
    }
    for (auto _ : st) {
        QStringList lines;
        lines.reserve(board.items.size());
        for (const BoardItem &item : board.items)
            lines << CorkleAI::describe(item);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
