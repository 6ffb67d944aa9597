/*
 * Checks that text is counted in graphemes, what a reader sees as one character, rather than in
 * UTF-16 units, and that cutting a text at its own count returns it unchanged.
 */
#include "model/TextCut.h"

#include <QTest>

using namespace corkle;

class TestTextCut : public QObject
{
    Q_OBJECT

private slots:
    void graphemeCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("note") << qsizetype(4);
        QTest::newRow("crlf is one") << QStringLiteral("a\r\nb") << qsizetype(3);
        QTest::newRow("combining accent") << QStringLiteral("e\u0301a") << qsizetype(2);
        QTest::newRow("surrogate pair") << QStringLiteral("🍎x") << qsizetype(2);
        // Three emoji held together by two zero-width joiners take eight UTF-16 units yet count as
        // one, so with the "!" the count is 2.
        QTest::newRow("family emoji") << QStringLiteral("👨‍👩‍👧!") << qsizetype(2);
    }
    void graphemeCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QCOMPARE(corkle::graphemeCount(text), count);
        // Cutting at the count keeps the whole text.
        QCOMPARE(leftGraphemes(text, count), text);
    }
};

QTEST_APPLESS_MAIN(TestTextCut)
#include "tst_text_cut.moc"
