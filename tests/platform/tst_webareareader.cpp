// The page text walk over AT-SPI against a fake browser on a private session bus.
#include "harness/FakeAtspiPeer.h"
#include "harness/TestDesktop.h"
#include "platform/linux/AtspiWebAreaReader.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

const QString kBase = QStringLiteral("/org/a11y/atspi/accessible/");
const QChar kObj(0xFFFC);

// A page element. With `text` set it has a Text interface, '@' marking where each of `kids`
// is embedded (in order); without, it only has children.
struct El
{
    uint role = 0;
    std::optional<QString> text;
    QList<El> kids;
};

El el(uint role, QString text, QList<El> kids = {})
{
    return El{role, std::move(text), std::move(kids)};
}
El box(uint role, QList<El> kids)
{
    return El{role, std::nullopt, std::move(kids)};
}
El para(QString text, QList<El> kids = {})
{
    return el(atspi::RoleParagraph, std::move(text), std::move(kids));
}
El link(QString text)
{
    return el(88, std::move(text));
}
// A page: the document holds its blocks the way both browsers do, as embedded objects.
El page(QList<El> blocks)
{
    QString text(blocks.size(), u'@');
    return el(atspi::RoleDocumentWeb, std::move(text), std::move(blocks));
}

// Installs an element tree and returns its path. Chromium also lists the runs of static text
// as children (whose text the parent already holds); Firefox lists only embedded objects.
class PageBuilder
{
public:
    PageBuilder(FakeAtspiPeer &peer, bool chromium) : m_peer(peer), m_chromium(chromium) {}

    QString add(const El &e, QList<uint> states = {})
    {
        const QString path = kBase + QStringLiteral("n%1").arg(m_next++);
        FakeAtspiPeer::Node n;
        n.role = e.role;
        n.states = std::move(states);
        QStringList kidPaths;
        for (const El &k : e.kids)
            kidPaths.append(add(k));
        if (e.text) {
            QString text = *e.text;
            text.replace(u'@', kObj);
            n.text = text;
            n.links = kidPaths;
            if (m_chromium) {
                // Runs between the embedded objects become static text leaves.
                qsizetype k = 0;
                const QStringList runs = e.text->split(u'@');
                for (qsizetype i = 0; i < runs.size(); ++i) {
                    if (!runs.at(i).isEmpty()) {
                        const QString leaf = kBase + QStringLiteral("n%1").arg(m_next++);
                        FakeAtspiPeer::Node s;
                        s.role = atspi::RoleStatic;
                        s.text = runs.at(i);
                        m_peer.setNode(leaf, s);
                        paths.insert(QStringLiteral("leaf:") + runs.at(i), leaf);
                        n.children.append(leaf);
                    }
                    if (i + 1 < runs.size() && k < kidPaths.size())
                        n.children.append(kidPaths.at(k++));
                }
            } else {
                n.children = kidPaths;
            }
        } else {
            n.children = kidPaths;
        }
        m_peer.setNode(path, n);
        if (e.text)
            paths.insert(*e.text, path);
        return path;
    }

    QHash<QString, QString> paths; // by text: the element's path; "leaf:" + text: a leaf's

private:
    FakeAtspiPeer &m_peer;
    bool m_chromium;
    int m_next = 0;
};

FakeAtspiPeer::Node frame(QString name, QList<uint> states, QStringList children)
{
    FakeAtspiPeer::Node n;
    n.role = atspi::RoleFrame;
    n.name = std::move(name);
    n.states = std::move(states);
    n.children = std::move(children);
    return n;
}

const QString kTitle = QStringLiteral("Tea — Browser");

FrontWindow window(const QString &title = kTitle)
{
    return FrontWindow{7, QStringLiteral("firefox"), {}, title, QCoreApplication::applicationPid()};
}

WebAreaReader::Clock stoppedClock()
{
    return [] { return qint64(0); };
}

} // namespace

Q_DECLARE_METATYPE(El)

class TestWebAreaReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pageText_data();
    void pageText();
    void windowChoice_data();
    void windowChoice();
    void skippedSubtreesAreNeverAsked();
    void searchBudget_data();
    void searchBudget();
    void walkBudgetKeepsFirstElements();
    void clockBudgetKeepsTextSoFar();
    void silentPeerEndsWithinBudget_data();
    void silentPeerEndsWithinBudget();
    void nothingForUnknownProcessOrNoPage();

private:
    // One frame (active and shown, or as given) holding a tool bar and the page.
    void install(const El &pageEl, bool chromium, QList<uint> frameStates = {atspi::StateActive, atspi::StateShowing});
    std::optional<QString> read(int limit = 12000, const WebAreaReader::Clock &clock = stoppedClock());

    TestDesktop m_desktop;
    std::unique_ptr<FakeAtspiPeer> m_peer;
    std::unique_ptr<AtspiWebAreaReader> m_reader;
};

void TestWebAreaReader::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, TestDesktop::Bus);
    m_peer = std::make_unique<FakeAtspiPeer>();
    QVERIFY(m_peer->start());
}

void TestWebAreaReader::init()
{
    m_peer->setHung(false);
    m_peer->setAnswerLimit(-1);
    m_peer->setDelayMicroseconds(0);
    m_peer->clearCalls();
    m_reader = std::make_unique<AtspiWebAreaReader>();
}

void TestWebAreaReader::install(const El &pageEl, bool chromium, QList<uint> frameStates)
{
    PageBuilder b(*m_peer, chromium);
    const QString doc = b.add(pageEl, {atspi::StateShowing});
    const QString bar = b.add(box(63, {el(atspi::RolePushButton, QStringLiteral("Reload"))}));
    m_peer->setNode(kBase + "root", [&] {
        FakeAtspiPeer::Node n;
        n.role = 75;
        n.children = {kBase + "frame"};
        return n;
    }());
    m_peer->setNode(kBase + "frame", frame(kTitle, frameStates, {bar, doc}));
}

std::optional<QString> TestWebAreaReader::read(int limit, const WebAreaReader::Clock &clock)
{
    return m_reader->read(QCoreApplication::applicationPid(), window(), limit, clock);
}

void TestWebAreaReader::pageText_data()
{
    QTest::addColumn<El>("page");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected"); // empty: nothing

    const El article = page({
        el(atspi::RoleHeading, QStringLiteral("Green tea")),
        para(QStringLiteral("Steep it @ for two minutes."), {link(QStringLiteral("gently"))}),
        box(atspi::RoleSection, {el(atspi::RoleListItem, QStringLiteral("Cups")),
                                 el(atspi::RoleListItem, QStringLiteral("Water"))}),
    });
    const QString articleText =
        QStringLiteral("Green tea\nSteep it gently for two minutes.\nCups\nWater");
    QTest::newRow("heading, paragraph with a link, list") << article << 12000 << articleText;
    QTest::newRow("two texts in a paragraph") << page({para(QStringLiteral("One@"), {el(116, QStringLiteral("two"))})})
                                              << 12000 << QStringLiteral("One two");
    QTest::newRow("white space adds nothing")
        << page({para(QStringLiteral("A@ @B"), {el(116, QStringLiteral(" \t\n ")), el(116, QStringLiteral(""))})})
        << 12000 << QStringLiteral("A B");
    QTest::newRow("buttons, images and pop-ups left out")
        << page({para(QStringLiteral("Buy@ now@@"),
                      {el(atspi::RolePushButton, QStringLiteral("Press me")),
                       el(atspi::RoleImage, QStringLiteral("Picture")),
                       box(atspi::RoleComboBox, {el(atspi::RoleListItem, QStringLiteral("Choice"))})})})
        << 12000 << QStringLiteral("Buy now");
    QTest::newRow("one-character lines dropped, two kept")
        << page({el(atspi::RoleHeading, QStringLiteral("•")), para(QStringLiteral("ab")),
                 para(QStringLiteral("|"))})
        << 12000 << QStringLiteral("ab");
    QTest::newRow("elements without text: their children")
        << page({box(atspi::RoleSection, {box(20, {para(QStringLiteral("Deep"))})}),
                 box(atspi::RoleTableRow, {el(atspi::RoleTableCell, QStringLiteral("c1")),
                                           el(atspi::RoleTableCell, QStringLiteral("c2"))})})
        << 12000 << QStringLiteral("Deep\nc1\nc2");
    const QString family = QStringLiteral("Family \U0001F468\u200D\U0001F469\u200D\U0001F467 picnic");
    QTest::newRow("cut inside an emoji sequence keeps it whole")
        << page({para(family)}) << 8
        << QStringLiteral("Family \U0001F468\u200D\U0001F469\u200D\U0001F467");
    QTest::newRow("only blanks: nothing") << page({para(QStringLiteral("  "))}) << 12000 << QString();
}

void TestWebAreaReader::pageText()
{
    QFETCH(El, page);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    // Both browsers' shapes of the same page give the same text.
    for (const bool chromium : {false, true}) {
        install(page, chromium);
        const auto text = read(limit);
        if (expected.isEmpty())
            QVERIFY2(!text, qPrintable(text.value_or(QString())));
        else
            QCOMPARE(text.value_or(QStringLiteral("<nothing>")), expected);
    }
}

void TestWebAreaReader::windowChoice_data()
{
    QTest::addColumn<QList<uint>>("frontStates");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    const QList<uint> activeShown{atspi::StateActive, atspi::StateShowing};
    QTest::newRow("focused window") << activeShown << QString() << QStringLiteral("Front page");
    QTest::newRow("titled like the browser's window")
        << QList<uint>{atspi::StateShowing} << kTitle << QStringLiteral("Front page");
    QTest::newRow("else the first shown") << QList<uint>{atspi::StateShowing} << QStringLiteral("Elsewhere")
                                          << QStringLiteral("Other page");
    QTest::newRow("none shown: nothing") << QList<uint>{} << QStringLiteral("Elsewhere") << QString();
}

void TestWebAreaReader::windowChoice()
{
    QFETCH(QList<uint>, frontStates);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    PageBuilder b(*m_peer, false);
    // A background tab (not shown) comes first in the front window; only the shown page counts.
    const QString hidden = b.add(page({para(QStringLiteral("Background tab"))}), {});
    const QString front = b.add(page({para(QStringLiteral("Front page"))}), {atspi::StateShowing});
    const QString other = b.add(page({para(QStringLiteral("Other page"))}), {atspi::StateShowing});
    FakeAtspiPeer::Node root;
    root.role = 75;
    root.children = {kBase + "other", kBase + "front"};
    m_peer->setNode(kBase + "root", root);
    const QList<uint> otherStates = frontStates.isEmpty() ? QList<uint>{} : QList<uint>{atspi::StateShowing};
    m_peer->setNode(kBase + "other", frame(QStringLiteral("Other"), otherStates, {other}));
    m_peer->setNode(kBase + "front", frame(kTitle, frontStates, {hidden, front}));
    const auto text = m_reader->read(QCoreApplication::applicationPid(), window(title), 12000, stoppedClock());
    if (expected.isEmpty())
        QVERIFY(!text);
    else
        QCOMPARE(text.value_or(QString()), expected);
}

void TestWebAreaReader::skippedSubtreesAreNeverAsked()
{
    PageBuilder b(*m_peer, true);
    const QString doc = b.add(
        page({para(QStringLiteral("Pick @@ here"),
                   {box(atspi::RoleComboBox, {el(atspi::RoleListItem, QStringLiteral("Choice"))}),
                    el(atspi::RolePushButton, QStringLiteral("Go"))})}),
        {atspi::StateShowing});
    FakeAtspiPeer::Node root;
    root.role = 75;
    root.children = {kBase + "frame"};
    m_peer->setNode(kBase + "root", root);
    m_peer->setNode(kBase + "frame", frame(kTitle, {atspi::StateActive}, {doc}));
    m_peer->clearCalls();
    QCOMPARE(read().value_or(QString()), QStringLiteral("Pick here"));
    QSet<QString> asked;
    for (const auto &c : m_peer->calls())
        asked.insert(c.path);
    // The combo box and the button themselves are asked for their role, nothing below them.
    QVERIFY(asked.contains(b.paths.value(QStringLiteral("Go"))));
    QVERIFY(!asked.contains(b.paths.value(QStringLiteral("Choice"))));
    QVERIFY(!asked.contains(b.paths.value(QStringLiteral("leaf:Choice"))));
    QVERIFY(!asked.contains(b.paths.value(QStringLiteral("leaf:Go"))));
    // Chromium's static text leaves are never visited: their parent's text holds them.
    QVERIFY(!asked.contains(b.paths.value(QStringLiteral("leaf:Pick "))));
}

void TestWebAreaReader::searchBudget_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("found");
    // Breadth first: the frame, its tool bar and the fillers come before the page.
    QTest::newRow("within the first 3000") << 2990 << true;
    QTest::newRow("past the first 3000") << 3000 << false;
}

void TestWebAreaReader::searchBudget()
{
    QFETCH(int, before);
    QFETCH(bool, found);
    install(page({para(QStringLiteral("Found it"))}), false);
    auto f = [&] {
        FakeAtspiPeer::Node n;
        n.role = atspi::RoleFrame;
        n.states = {atspi::StateActive, atspi::StateShowing};
        n.name = kTitle;
        for (int i = 0; i < before; ++i) {
            const QString p = kBase + QStringLiteral("filler%1").arg(i);
            FakeAtspiPeer::Node filler;
            filler.role = 20;
            m_peer->setNode(p, filler);
            n.children.append(p);
        }
        return n;
    }();
    // The page (n0, installed first) comes after the fillers.
    f.children.append(kBase + "n0");
    m_peer->setNode(kBase + "frame", f);
    QCOMPARE(read().has_value(), found);
}

void TestWebAreaReader::walkBudgetKeepsFirstElements()
{
    QList<El> blocks;
    for (int i = 0; i < 9500; ++i)
        blocks.append(para(QStringLiteral("p%1").arg(i)));
    install(page(blocks), false);
    const QStringList lines = read(1'000'000).value_or(QString()).split(u'\n');
    // The page itself and 8999 paragraphs.
    QCOMPARE(lines.size(), 8999);
    QCOMPARE(lines.constLast(), QStringLiteral("p8998"));
}

void TestWebAreaReader::clockBudgetKeepsTextSoFar()
{
    QList<El> blocks;
    for (int i = 0; i < 400; ++i)
        blocks.append(para(QStringLiteral("line %1").arg(i)));
    install(page(blocks), true);
    const QString whole = read(1'000'000).value_or(QString());
    QCOMPARE(whole.count(u'\n'), 399);
    // Every look at the clock moves it 5 ms on: the budget runs out partway through the page.
    qint64 now = 0;
    const auto text = read(1'000'000, [&now] { return now += 5; });
    QVERIFY(text);
    QVERIFY2(text->size() < whole.size(), qPrintable(QString::number(text->size())));
    QVERIFY(whole.startsWith(*text));
}

void TestWebAreaReader::silentPeerEndsWithinBudget_data()
{
    // The budget is counted from the moment the browser falls silent, so that on a busy machine
    // the answers before it cannot use it all up first.
    QTest::addColumn<bool>("budgetEndsAtSilence");
    // The read meets the silence in its calls, which run out with the budget.
    QTest::newRow("calls run out") << false;
    // The budget is over as the browser falls silent: the read ends on its own clock, before
    // any of the calls the browser left unanswered has run out.
    QTest::newRow("budget ends first") << true;
}

void TestWebAreaReader::silentPeerEndsWithinBudget()
{
    QFETCH(bool, budgetEndsAtSilence);
    QList<El> blocks;
    for (int i = 0; i < 300; ++i)
        blocks.append(para(QStringLiteral("line %1").arg(i)));
    install(page(blocks), false);
    const QString whole = read(1'000'000).value_or(QString());
    // Left alone for longer than a slow first read can take on a busy machine, so that the
    // second read finds the browser still set aside.
    m_reader = std::make_unique<AtspiWebAreaReader>(AtspiWebAreaReader::Limits{.quarantineMs = 60000});
    // The browser answers the search and part of the page, then nothing more.
    m_peer->setAnswerLimit(200);
    const WebAreaReader::Clock fromSilence = [this, budgetEndsAtSilence] {
        const qint64 silent = m_peer->msSinceLimitReached();
        if (silent < 0)
            return qint64(0);
        return budgetEndsAtSilence ? WebAreaReader::kTimeBudgetMs + silent : silent;
    };
    const auto text = m_reader->read(QCoreApplication::applicationPid(), window(), 1'000'000, fromSilence);
    const qint64 took = m_peer->msSinceLimitReached();
    // Within the budget of the silence, with room for a busy machine; short of a second budget
    // or a D-Bus default timeout.
    QVERIFY2(took >= 0 && took < WebAreaReader::kTimeBudgetMs + 2000, qPrintable(QString::number(took)));
    QVERIFY(text);
    QVERIFY(text->size() < whole.size());
    QVERIFY(whole.startsWith(*text));
    // The browser is then left alone for a while: the next read ends at once.
    m_peer->setAnswerLimit(-1);
    m_peer->setHung(true);
    QElapsedTimer wall;
    wall.start();
    QVERIFY(!m_reader->read(QCoreApplication::applicationPid(), window(), 1000));
    QVERIFY2(wall.elapsed() < WebAreaReader::kTimeBudgetMs / 2, qPrintable(QString::number(wall.elapsed())));
}

void TestWebAreaReader::nothingForUnknownProcessOrNoPage()
{
    install(page({para(QStringLiteral("Text"))}), false);
    QVERIFY(!m_reader->read(QCoreApplication::applicationPid() + 100000, window(), 100, stoppedClock()));
    // A window without a page.
    FakeAtspiPeer::Node bare = frame(kTitle, {atspi::StateActive, atspi::StateShowing}, {});
    m_peer->setNode(kBase + "frame", bare);
    QVERIFY(!read());
}

QTEST_GUILESS_MAIN(TestWebAreaReader)
#include "tst_webareareader.moc"
