// Random operation lists from a fixed seed: whatever the model writes, the executor never
// crashes, keeps every number finite and within its limits, and one undo restores the board.

#include "BoardOpsFixture.h"

#include "assistant/BoardOps.h"
#include "assistant/DatePhrases.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace corkle;
using namespace corkle::test;

namespace {

// Throws random input at the board operations and the date phrases and checks what must hold for
// every outcome. Maker draws all its input from one seeded generator, so adding, removing or
// reordering a draw changes everything generated after it. The first test applies one generated
// list per round to the same start board, checks the numbers and strings left on the board, then
// undoes once and compares with the start. The second test feeds generated phrases to the date
// reader against a fixed clock. A failing finiteness or undo check prints the list as JSON so that
// it can be replayed by hand.
class Maker
{
public:
    explicit Maker(quint32 seed) : m_random(seed) {}

    // Gives 0 to n - 1, so n must be above 0; the cast takes the 64-bit sizes of the tables as
    // well.
    int below(int n) { return int(m_random.bounded(n)); }

    QJsonValue number()
    {
        // 9.2e18 still fits a signed 64-bit integer, whose maximum is about 9.22e18, while 9.3e18
        // does not; 60 and 1600 are the width limits checked further down.
        static const QList<double> odd{0, -1, 1, 2.7, 3, 6, 1e300, -1e300, 9.3e18, -9.3e18, 9.2e18,
                                       1e18, 0.0001, 4.5, 60, 1600, 99999, -0.5};
        // One draw in three is a whole number from -1 to 10, close to the length of the ids list,
        // so that many operations hit a real item instead of missing them all.
        if (below(3) == 0)
            return double(below(12)) - 1;
        return odd[below(odd.size())];
    }

    QString phrase()
    {
        // Twenty nines overflow 64 bits, 9999999999 overflows 32 bits but fits 64, and 2026-13-45
        // 99:99 has the form of a date with impossible fields.
        static const QStringList words{"in", "en", "2", "0", "99999999999999999999", "9999999999",
                                       "4000000", "min", "hours", "días", "weeks", "semanas",
                                       "months", "friday", "Sábado", "mañana", "tomorrow", "today",
                                       "hoy", "pm", "p.m.", "tarde", "noche", "17:00", "25:99",
                                       "::", "9:", ":30", "99999999999999999999:5", "next", "visit",
                                       "2026-03-06 17:00", "2026-13-45 99:99", "🍎", "", "a las"};
        QStringList out;
        // Zero to five words: the phrase may be empty, and an empty word in the middle leaves two
        // spaces side by side.
        const int n = below(6);
        for (int k = 0; k < n; ++k)
            out << words[below(words.size())];
        return out.join(QLatin1Char(' '));
    }

    QJsonValue text()
    {
        // Mixes valid values with near misses: numbers with a space or a sign, a colour with and
        // without #, and 1e1e1e, which is six hex digits but also starts like a number. The
        // a...b...c entry holds a return symbol and a backslash followed by n, not real line
        // breaks.
        static const QStringList odd{"", " ", "\t", "all", "ALL", "#ff0000", "FF0000", "red", "1e1e1e",
                                     "☐ todo\n☑ done", "3", " 3", "+3", "-2", "99999999999999999999",
                                     "**bold** ==hi==", "a\u23CEb\\nc", "center", "right", "text",
                                     "classic", "script", "bottom", "left", "grid", "list", "row",
                                     "title", "highlight", "bold"};
        if (below(4) == 0)
            return phrase();
        if (below(20) == 0)
            return QString(below(3000), QLatin1Char('w'));
        return odd[below(odd.size())];
    }

    QJsonValue value(int depth = 0)
    {
        // The list case is open at depth 0 and 1 only. A list inside a list calls value(2), which
        // draws from five cases and cannot nest further, so the recursion ends.
        switch (below(depth > 1 ? 5 : 6)) {
        case 0:
            return number();
        case 1:
            return text();
        case 2:
            return bool(below(2));
        case 3:
            return QJsonValue(QJsonValue::Null);
        case 4:
            return QJsonObject{{QStringLiteral("i"), number()}};
        default: {
            QJsonArray list;
            const int n = below(6);
            for (int k = 0; k < n; ++k)
                list.append(below(3) ? number() : value(depth + 1));
            return list;
        }
        }
    }

    QJsonValue op()
    {
        static const QStringList names{"add", "edit", "delete", "duplicate", "color", "textcolor",
                                       "highlight", "bold", "plain", "font", "textsize", "align",
                                       "resize", "check", "remind", "arrange", "move", "organize",
                                       "visual", "ADD", "nonsense"};
        static const QStringList keys{"i", "text", "kind", "size", "color", "part", "words", "mark",
                                      "font", "align", "scale", "w", "h", "done", "lines", "at",
                                      "order", "layout", "to"};
        // One entry in thirty is an arbitrary value, mostly not an object at all.
        if (below(30) == 0)
            return value();
        QJsonObject o;
        // One operation in fifteen gets any JSON value as its name, so the name may be a number,
        // null or a list.
        o.insert(QStringLiteral("op"), below(15) ? QJsonValue(names[below(names.size())]) : value());
        const int n = below(5);
        // The same key can be drawn twice; insert then replaces the earlier value, so n is an
        // upper limit.
        for (int k = 0; k < n; ++k) {
            const QString key = keys[below(keys.size())];
            o.insert(key, key == u"at" && below(2) ? QJsonValue(phrase()) : value());
        }
        // Half the operations get an item number here, replacing one the loop may have put in.
        if (below(2))
            o.insert(QStringLiteral("i"), below(3) ? number() : value());
        return o;
    }

private:
    QRandomGenerator m_random;
};

// Builds two items of each of the five kinds. Items 0, 3, 6 and 9 hold a plain note text, the
// others a checklist with an indented line.
Board startBoard()
{
    Board board;
    const QList<BoardItem::Kind> kinds{BoardItem::Kind::Note, BoardItem::Kind::Text, BoardItem::Kind::Image,
                                       BoardItem::Kind::Shape, BoardItem::Kind::File};
    for (int k = 0; k < 10; ++k) {
        BoardItem item = noteItem(k % 3 ? QStringLiteral("☐ milk\n  ☐ eggs") : QStringLiteral("note %1").arg(k),
                                  30.0 * k, 45.0 * k, 160, 130, kinds[k % kinds.size()]);
        if (k == 4)
            item.fs = 22;
        if (k == 3)
            item.shape = QStringLiteral("arrow");
        board.items << item;
    }
    // A stroke is on the board too, so that the undo comparison and the point checks cover
    // drawings.
    Stroke s;
    s.id = QUuid::createUuid();
    s.points = {{5, 5}, {50, 60}};
    board.strokes << s;
    return board;
}

} // namespace

class TestBoardOpsFuzz : public QObject
{
    Q_OBJECT

private slots:
    void randomListsStaySound()
    {
        OpsFixture fx;
        const Board board = startBoard();
        QList<QUuid> ids;
        // Only items that carry text get a number; the others stay on the board and are still
        // checked after each list.
        for (const BoardItem &item : board.items) {
            if (item.carriesText())
                ids << item.id;
        }
        ids << QUuid::createUuid(); // a number whose item is gone
        Maker make(20261216);
        int applied = 0;
        for (int round = 0; round < 400; ++round) {
            fx.start(board);
            QJsonArray ops;
            const int n = make.below(25);
            for (int k = 0; k < n; ++k)
                ops.append(make.op());
            // Half the rounds pass a plain 900, the others any number from the table, negative and
            // huge ones included.
            const auto result = BoardOps::applyOps(fx.state(), ops, ids, make.below(2) ? 900 : make.number().toDouble(),
                                                   make.phrase());
            if (result.refused)
                continue;
            ++applied;
            if (result.followUp)
                QVERIFY(*result.followUp == u"organize" || *result.followUp == u"visual");
            const Board &b = fx.state().board();
            for (const BoardItem &item : b.items) {
                for (double v : {item.x, item.y, item.w, item.h})
                    QVERIFY2(std::isfinite(v), qPrintable(QJsonDocument(ops).toJson()));
                QVERIFY(item.w >= 60 && item.w <= 1600);
                QVERIFY(item.h > 0);
                if (item.fs)
                    QVERIFY(*item.fs == 22 || (*item.fs >= 10 && *item.fs <= 60));
                if (item.remind)
                    QVERIFY(std::isfinite(*item.remind) && *item.remind > dateFromDateTime(fx.state().now()));
                // Six characters means no leading #: the "#ff0000" that text() hands out has seven
                // and would fail here if stored as given.
                QVERIFY(item.color.size() == 6);
                if (item.tc)
                    QCOMPARE(item.tc->size(), 6);
                // "left" is among the generated texts but must not be stored; an item without a
                // value is accepted instead.
                QVERIFY(!item.align || *item.align == u"center" || *item.align == u"right");
                QVERIFY(!item.font || fontChoiceFromName(*item.font));
            }
            for (const Stroke &s : b.strokes) {
                for (const QPointF &p : s.points)
                    QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
            }
            // A list that changed nothing records no undo step (the model keeps none for an
            // unchanged board), so there is nothing to undo then.
            if (b == board)
                continue;
            // A single undo has to take back the whole list, however many operations it held.
            fx.state().undo();
            QVERIFY2(fx.state().board() == board, qPrintable(QJsonDocument(ops).toJson()));
        }
        // Refused lists skip the checks, so without this floor the test could pass while testing
        // almost nothing.
        QVERIFY(applied > 300);
    }

    void randomPhrasesGiveSoundTimes()
    {
        Maker make(7);
        const QDateTime now(QDate(2026, 3, 4), QTime(10, 30));
        for (int k = 0; k < 3000; ++k) {
            const QString phrase = make.phrase();
            const std::optional<QDateTime> t = DatePhrases::when(phrase, now);
            if (t) {
                QVERIFY2(t->isValid(), qPrintable(phrase));
                // A phrase such as "in 9999999999 weeks" must give no time at all or one within
                // these years, not a wrapped date.
                QVERIFY2(t->date().year() >= 1 && t->date().year() <= 9999, qPrintable(phrase));
            }
            // The second phrase is unrelated to the first. It may change the time, but must
            // neither create one from nothing nor lose an existing one.
            const std::optional<QDateTime> c = DatePhrases::checkedDay(t, make.phrase(), now);
            QCOMPARE(bool(c), bool(t));
        }
    }
};

QTEST_MAIN(TestBoardOpsFuzz)
#include "tst_board_ops_fuzz.moc"
