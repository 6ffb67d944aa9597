/*
 * Runs foldText on one table row at a time and compares the whole result: letters come back
 * lower-case and without their accents, while symbols and scripts that have neither pass through
 * unchanged.
 */
#include "assistant/TextFold.h"

#include <QTest>

using namespace corkle;

class TestTextFold : public QObject
{
    Q_OBJECT

private slots:
    void folds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii") << QStringLiteral("Buy MILK") << QStringLiteral("buy milk");
        QTest::newRow("spanish") << QStringLiteral("Mañana MIÉRCOLES sábado")
                                 << QStringLiteral("manana miercoles sabado");
        // The first é is e plus the combining U+0301, the second a single code point; both have to
        // end as a plain e.
        QTest::newRow("composed and decomposed alike")
            << QStringLiteral("e\u0301t\u00E9") << QStringLiteral("ete");
        // Lower-casing can turn a Σ at the end of a word into ς. The fold gives σ in both places,
        // so position in a word makes no difference.
        QTest::newRow("greek final sigma folds") << QStringLiteral("ΣΟΦΟΣ") << QStringLiteral("σοφοσ");
        QTest::newRow("non-latin letters stay") << QStringLiteral("Ø日本") << QStringLiteral("ø日本");
        QTest::newRow("emoji survive") << QStringLiteral("☐ 🍎 Äpfel") << QStringLiteral("☐ 🍎 apfel");
        QTest::newRow("empty") << QString() << QString();
    }
    void folds()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(foldText(text), folded);
    }
};

QTEST_APPLESS_MAIN(TestTextFold)
#include "tst_textfold.moc"
