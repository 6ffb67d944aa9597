/*
 * Checks how a font choice and size become a font, how tall a text gets at a given width, and
 * which look a board item has when its own font or size is unset. The height tests first measure a
 * single line and state the other heights as multiples of it, so they don't depend on exact font
 * metrics. Application-wide state is limited to the default font, which is set before the other
 * tests run.
 */
#include "model/Board.h"
#include "model/TextMeasure.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTest>

using namespace corkle;

class TestTextMeasure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    }

    void fontsOfTheChoices()
    {
        const QFont script = TextMeasure::font(FontChoice::Script, 16);
        const QFont classic = TextMeasure::font(FontChoice::Classic, 16);
        const QFont clean = TextMeasure::font(FontChoice::Clean, 16);
        const QStringList families = QFontDatabase::families();
        // The expected family depends on the machine: the preferred one where it is installed,
        // otherwise the default font set in initTestCase().
        QCOMPARE(script.family(), families.contains(QStringLiteral("Comic Neue"))
                     ? QStringLiteral("Comic Neue") : QStringLiteral("DejaVu Sans"));
        QCOMPARE(classic.family(), families.contains(QStringLiteral("P052"))
                     ? QStringLiteral("P052") : QStringLiteral("DejaVu Sans"));
        QCOMPARE(clean.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(clean.weight(), QFont::Medium);
        QCOMPARE(clean.pixelSize(), 16);
    }

    void sizeIsRoundedAndClamped_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("pixels");
        QTest::newRow("whole") << 18.0 << 18;
        QTest::newRow("fraction") << 16.5 << 17;
        QTest::newRow("zero") << 0.0 << 1;
        QTest::newRow("negative") << -40.0 << 1;
        // 1e300 does not fit in an int, so the size has to be limited before it is converted; the
        // upper limit is 1000.
        QTest::newRow("absurd") << 1e300 << 1000;
        // NaN compares false with both limits, so clamping alone would not settle it; the expected
        // result is 16 pixels.
        QTest::newRow("nan") << std::nan("") << 16;
    }
    void sizeIsRoundedAndClamped()
    {
        QFETCH(double, size);
        QFETCH(int, pixels);
        QCOMPARE(TextMeasure::font(FontChoice::Script, size).pixelSize(), pixels);
    }

    void heightFollowsLinesAndWrapping()
    {
        const QFont font = TextMeasure::font(FontChoice::Clean, 16);
        const double one = TextMeasure::usedHeight(QStringLiteral("word"), font, 200);
        QVERIFY(one > 10 && one < 40);
        QCOMPARE(TextMeasure::usedHeight(QStringLiteral("a\nb\nc"), font, 200), 3 * one);
        // An empty line counts like any other.
        QCOMPARE(TextMeasure::usedHeight(QStringLiteral("a\n\nc"), font, 200), 3 * one);
        QCOMPARE(TextMeasure::usedHeight(QString(), font, 200), one);
        // Words wrap at the width; a word longer than the line breaks anywhere.
        const QString words = QStringLiteral("many short words in one long paragraph of text");
        QVERIFY(TextMeasure::usedHeight(words, font, 60) >= 4 * one);
        // Sixty letters without a space offer no word boundary, so only breaking inside the word
        // can give four lines or more.
        QVERIFY(TextMeasure::usedHeight(QString(60, QLatin1Char('x')), font, 50) >= 4 * one);
    }

    void absurdWidthsStayBounded()
    {
        const QFont font = TextMeasure::font(FontChoice::Clean, 16);
        const double one = TextMeasure::usedHeight(QStringLiteral("x"), font, 200);
        QCOMPARE(TextMeasure::usedHeight(QStringLiteral("x"), font, 1e300), one);
        // A NaN width must measure the same as a width of 1.
        QCOMPARE(TextMeasure::usedHeight(QStringLiteral("x"), font, std::nan("")),
                 TextMeasure::usedHeight(QStringLiteral("x"), font, 1));
        // With a negative width the two letters still land on separate lines, and the call
        // returns.
        QVERIFY(TextMeasure::usedHeight(QStringLiteral("xy"), font, -5) >= 2 * one);
    }

    void itemLook_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("choice");
        QTest::addColumn<double>("fs");
        QTest::addColumn<double>("size");
        const int note = int(BoardItem::Kind::Note), text = int(BoardItem::Kind::Text);
        const int shape = int(BoardItem::Kind::Shape);
        // A null font name and an fs of -1 mean "not set": itemLook() then leaves those fields
        // alone, and the kind's defaults show.
        QTest::newRow("note default") << note << QString() << int(FontChoice::Script) << -1.0 << 16.0;
        QTest::newRow("text default") << text << QString() << int(FontChoice::Clean) << -1.0 << 18.0;
        QTest::newRow("shape default") << shape << QString() << int(FontChoice::Script) << -1.0 << 16.0;
        QTest::newRow("named") << note << QStringLiteral("classic") << int(FontChoice::Classic) << 30.0 << 30.0;
        // Names match by exact case: "Classic" is not "classic", so the text item falls back to
        // Clean.
        QTest::newRow("unknown name") << text << QStringLiteral("Classic") << int(FontChoice::Clean) << -1.0 << 18.0;
    }
    void itemLook()
    {
        QFETCH(int, kind);
        QFETCH(QString, font);
        QFETCH(int, choice);
        QFETCH(double, fs);
        QFETCH(double, size);
        BoardItem item;
        item.kind = BoardItem::Kind(kind);
        if (!font.isNull())
            item.font = font;
        if (fs > 0)
            item.fs = fs;
        QCOMPARE(int(item.fontChoice()), choice);
        QCOMPARE(item.fontSize(), size);
        QCOMPARE(fontChoiceName(item.fontChoice()), fontChoiceName(FontChoice(choice)));
        // Each choice must survive the trip to its name and back.
        QCOMPARE(fontChoiceFromName(fontChoiceName(FontChoice(choice))), FontChoice(choice));
    }
};

QTEST_MAIN(TestTextMeasure)
#include "tst_text_measure.moc"
