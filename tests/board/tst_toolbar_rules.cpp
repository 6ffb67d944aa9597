// The toolbar's arithmetic: the assistant's board width, where a dictated note goes, how fit
// mode rescales when it ends, and the draw button's symbol.

#include "board/ToolbarRules.h"

#include <QTest>

using namespace corkle;
using namespace corkle::toolbar;

// Checks the toolbar's pure functions by plain calls, with no widget or window. Three of the tests
// are table-driven: Qt Test runs the slot ending in _data first, then calls the slot of the same
// name once for each row, which fetches its columns by name and type. The rows therefore hold the
// expected results, and the test bodies only compare.
class TestToolbarRules : public QObject
{
    Q_OBJECT
private slots:
    void widthForTheAssistant();
    void dictatedNotePlace_data();
    void dictatedNotePlace();
    void fitOffScale_data();
    void fitOffScale();
    void drawButtonSymbol_data();
    void drawButtonSymbol();
};

void TestToolbarRules::widthForTheAssistant()
{
    // Fit mode with a reference of 800 × 500 and a 600-wide board area.
    QCOMPARE(boardWidth(true, QSizeF(600, 400), QSizeF(800, 500)), 800.0);
    QCOMPARE(boardWidth(false, QSizeF(600, 400), QSizeF(600, 400)), 600.0);
}

void TestToolbarRules::dictatedNotePlace_data()
{
    // The expected places fit half the area less 80 across and less 60 down, but at least 20: 1000
    // × 600 gives 500 - 80 = 420 and 300 - 60 = 240, while a height of 100 would give -10 and so
    // becomes 20.
    QTest::addColumn<QSizeF>("ref");
    QTest::addColumn<QPointF>("at");
    QTest::newRow("small area") << QSizeF(150, 100) << QPointF(20, 20);
    QTest::newRow("large area") << QSizeF(1000, 600) << QPointF(420, 240);
    QTest::newRow("width 200 is small") << QSizeF(200, 400) << QPointF(20, 140);
    QTest::newRow("empty area") << QSizeF(0, 0) << QPointF(20, 20);
}

void TestToolbarRules::dictatedNotePlace()
{
    QFETCH(QSizeF, ref);
    QFETCH(QPointF, at);
    const BoardItem note = dictatedNote(ref, QStringLiteral("F5C84C"), 42);
    QCOMPARE(QPointF(note.x, note.y), at);
    QCOMPARE(QSizeF(note.w, note.h), QSizeF(170, 130));
    QCOMPARE(note.kind, BoardItem::Kind::Note);
    QVERIFY(note.text.isEmpty() && !note.id.isNull());
    QCOMPARE(note.color, QStringLiteral("F5C84C"));
    QCOMPARE(note.created, 42.0);
    QCOMPARE(dictationDelayMs(true), 50);
    QCOMPARE(dictationDelayMs(false), 350);
}

void TestToolbarRules::fitOffScale_data()
{
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QSizeF>("ref");
    QTest::addColumn<double>("scale"); // 0: none
    QTest::newRow("smaller side wins") << QSizeF(600, 400) << QSizeF(800, 600) << 2.0 / 3.0;
    // The ratios are 600 / 5000 = 0.12 and 400 / 5000 = 0.08, so the lower limit decides.
    QTest::newRow("at least 0.2") << QSizeF(600, 400) << QSizeF(5000, 5000) << 0.2;
    QTest::newRow("larger area") << QSizeF(1200, 900) << QSizeF(600, 400) << 2.0;
    QTest::newRow("area of 10") << QSizeF(10, 400) << QSizeF(800, 600) << 0.0;
    QTest::newRow("empty reference") << QSizeF(600, 400) << QSizeF(0, 600) << 0.0;
}

void TestToolbarRules::fitOffScale()
{
    QFETCH(QSizeF, area);
    QFETCH(QSizeF, ref);
    QFETCH(double, scale);
    // The namespace is needed: inside this class the bare name finds the test slot, which takes no
    // arguments.
    const auto f = toolbar::fitOffScale(area, ref);
    // Rows with scale 0 expect an empty result, so the value is read only when there is one.
    QCOMPARE(f.has_value(), scale > 0);
    if (f)
        QVERIFY(qAbs(*f - scale) < 1e-12);
}

void TestToolbarRules::drawButtonSymbol_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<ShapeKind>("shape");
    QTest::addColumn<QString>("symbol");
    // The shape differs between this row and the pen's, yet the symbol is the same; it matters
    // only with Tool::Shape.
    QTest::newRow("select") << Tool::Select << ShapeKind::Oval << "pencil.tip";
    QTest::newRow("pen") << Tool::Pen << ShapeKind::Rect << "pencil.tip";
    QTest::newRow("eraser") << Tool::Eraser << ShapeKind::Rect << "eraser";
    QTest::newRow("square") << Tool::Shape << ShapeKind::Rect << "square";
    QTest::newRow("circle") << Tool::Shape << ShapeKind::Oval << "circle";
    QTest::newRow("arrow") << Tool::Shape << ShapeKind::Arrow << "arrow.up.right";
}

void TestToolbarRules::drawButtonSymbol()
{
    QFETCH(Tool, tool);
    QFETCH(ShapeKind, shape);
    QFETCH(QString, symbol);
    QCOMPARE(drawSymbol(tool, shape), symbol);
}

QTEST_APPLESS_MAIN(TestToolbarRules)
#include "tst_toolbar_rules.moc"
