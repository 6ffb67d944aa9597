// Recent clipboard text for the page actions, on a private X display with another client
// owning the clipboard.
#include "assistant/PageReader.h"
#include "harness/TestClipboardOwner.h"
#include "harness/DesktopTestMain.h"
#include "harness/TestDesktop.h"
#include "platform/linux/X11ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

class TestRecentClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void textFromBeforeWatchingNeverCounts();
    void length_data();
    void length();
    void copyInThisProgram();
    void oldChangeDoesNotCount();
    void cleanupTestCase();

private:
    // The owner takes the clipboard with the text; waits until this program has seen it.
    void copy(const QString &text);
    std::optional<QString> recent();

    std::unique_ptr<TestClipboardOwner> m_owner;
    X11ClipboardReader m_reader;
    qint64 m_now = 1'000'000;
};

void TestRecentClipboard::initTestCase()
{
    m_owner = std::make_unique<TestClipboardOwner>();
    QVERIFY(m_owner->isValid());
    PageReader::setDesktop({nullptr, nullptr, nullptr, &m_reader});
    PageReader::Timing timing;
    timing.clock = [this] { return m_now; };
    PageReader::setTiming(timing);
}

void TestRecentClipboard::init()
{
    m_now += 1000;
}

void TestRecentClipboard::cleanupTestCase()
{
    PageReader::setDesktop({});
}

void TestRecentClipboard::copy(const QString &text)
{
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    m_owner->setText(text);
    QTRY_VERIFY(changed.count() > 0);
}

std::optional<QString> TestRecentClipboard::recent()
{
    auto f = PageReader::recentClipboard();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 5000); }();
    return f.isFinished() ? f.result() : std::optional<QString>(QStringLiteral("<unfinished>"));
}

void TestRecentClipboard::textFromBeforeWatchingNeverCounts()
{
    // Copied before the reader started watching: may be anything, and is never read.
    copy(QString(300, u'p'));
    PageReader::watchClipboard();
    QCOMPARE(recent(), std::nullopt);
    QCOMPARE(m_owner->served(), 0);
}

void TestRecentClipboard::length_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("found");
    QTest::newRow("199 characters") << 199 << false;
    QTest::newRow("200 characters") << 200 << true;
}

void TestRecentClipboard::length()
{
    QFETCH(int, length);
    QFETCH(bool, found);
    // Characters as a user counts them, after trimming.
    QString body;
    for (int i = 0; i < length; ++i)
        body += i % 2 ? QStringLiteral("a") : QStringLiteral("e\u0301");
    copy(QStringLiteral("\n \t") + body + QStringLiteral(" \r\n"));
    const auto text = recent();
    QCOMPARE(text.has_value(), found);
    if (found)
        QCOMPARE(*text, body);
}

void TestRecentClipboard::copyInThisProgram()
{
    // This program's own clipboard is read over a separate connection while the main thread
    // goes on serving it.
    const QString text(250, u'k');
    QGuiApplication::clipboard()->setText(text);
    QCOMPARE(recent(), std::optional<QString>(text));
}

void TestRecentClipboard::oldChangeDoesNotCount()
{
    copy(QString(250, u'q'));
    m_now += 4 * 60 * 1000;
    QCOMPARE(recent(), std::optional<QString>(QString(250, u'q')));
    m_now += 2 * 60 * 1000; // six minutes after the copy
    const int served = m_owner->served();
    QCOMPARE(recent(), std::nullopt);
    QCOMPARE(m_owner->served(), served);
}

CORKLE_DESKTOP_TEST_MAIN(TestRecentClipboard, QGuiApplication, corkle::test::TestDesktop::Display, false)

#include "tst_recentclipboard.moc"
