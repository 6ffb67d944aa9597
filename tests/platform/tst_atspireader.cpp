// The AT-SPI reader and accessibility switch against a fake peer on a private session bus.
#include "harness/FakeAtspiPeer.h"
#include "harness/TestDesktop.h"
#include "platform/linux/AtspiReader.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// Builds a tree of accessible objects in a fake peer and checks what AtspiReader finds in it for a
// given front window. Before each test init() puts the same two-window tree back, and a test then
// replaces single nodes to make its case. The reader's answers are checked together with the
// number of calls that reached the peer and, for a hung peer, the time taken. The private bus has
// to run before the peer starts, and the peer before a reader asks.
const QString kBase = QStringLiteral("/org/a11y/atspi/accessible/");

// Children are given by short name and get the kBase prefix here, so they match the paths used
// with setNode(). An empty url leaves the DocURL attribute out altogether, which makes a document
// without an address.
FakeAtspiPeer::Node node(uint role, QList<uint> states, QStringList children, QString name = {},
                         QString url = {})
{
    FakeAtspiPeer::Node n;
    n.role = role;
    n.states = std::move(states);
    for (const QString &c : children)
        n.children.append(kBase + c);
    n.name = std::move(name);
    if (!url.isEmpty())
        n.documentAttributes.insert(QStringLiteral("DocURL"), url);
    return n;
}

// Generous: these tests are about what is read, not how fast (the test machine may be busy).
AtspiReader::Limits relaxed()
{
    AtspiReader::Limits limits;
    // Only the time budget is raised; the other limits keep their defaults.
    limits.budgetMs = 10000;
    return limits;
}

FrontWindow ownWindow(const QString &title = QStringLiteral("Tea — Browser"))
{
    // The reader finds the program by process id, and the fake peer lives in this test's own
    // process. The title matters only when no frame is active.
    return FrontWindow{1, QStringLiteral("firefox"), {}, title, QCoreApplication::applicationPid()};
}

} // namespace

class TestAtspiReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void enabledSwitch();
    void readsShownDocumentOfActiveFrame_data();
    void readsShownDocumentOfActiveFrame();
    void frameByTitleWithoutActiveState();
    void noDocumentOrNoAddress();
    void unknownProcess();
    void hungPeerCostsOneShortTimeout();
    void selectedTextOfTheFocusedObject();

private:
    // Declared before the peer and so destroyed after it: the bus outlives the peer that is
    // connected to it.
    TestDesktop m_desktop;
    std::unique_ptr<FakeAtspiPeer> m_peer;
};

void TestAtspiReader::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, TestDesktop::Bus);
    m_peer = std::make_unique<FakeAtspiPeer>();
    QVERIFY(m_peer->start());
}

void TestAtspiReader::init()
{
    // Undoes what an earlier test or data row may have left behind, as one peer serves them all.
    m_peer->setHung(false);
    m_peer->setEnabled(true);
    m_peer->setCollection(true);
    // Two windows; the active one holds a hidden (background tab) and a shown document below
    // its tool bar.
    m_peer->setNode(kBase + "root", node(75, {}, {"other", "front"}, "Browser"));
    // Listed first and showing a document as well, so taking the first shown frame would give the
    // wrong address.
    m_peer->setNode(kBase + "other", node(atspi::RoleFrame, {atspi::StateShowing}, {"otherdoc"}, "Other"));
    m_peer->setNode(kBase + "otherdoc", node(atspi::RoleDocumentWeb, {atspi::StateShowing}, {}, "Wrong",
                                             "https://wrong.example/"));
    m_peer->setNode(kBase + "front", node(atspi::RoleFrame, {atspi::StateActive, atspi::StateShowing},
                                          {"toolbar", "panel"}, "Tea — Browser"));
    m_peer->setNode(kBase + "toolbar", node(63, {atspi::StateShowing}, {"button"}));
    m_peer->setNode(kBase + "button", node(43, {atspi::StateShowing}, {}, "Back"));
    m_peer->setNode(kBase + "panel", node(39, {atspi::StateShowing}, {"hidden", "shown"}));
    // Comes before the shown document but lacks the showing state, so taking the first document
    // found would fail the test.
    m_peer->setNode(kBase + "hidden", node(atspi::RoleDocumentWeb, {}, {}, "Background",
                                           "https://background.example/"));
    m_peer->setNode(kBase + "shown", node(atspi::RoleDocumentWeb, {atspi::StateShowing}, {}, "Tea",
                                          "https://tea.example/cup?x=1"));
}

void TestAtspiReader::enabledSwitch()
{
    AtspiStatus status(10000);
    QVERIFY(status.isEnabled());
    // The switch follows the launcher's announcements.
    m_peer->setEnabled(false);
    // The change arrives as a message through the event loop, so the test has to keep looking for
    // a while instead of checking once.
    QTRY_VERIFY(!status.isEnabled());
    m_peer->setEnabled(true);
    QTRY_VERIFY(status.isEnabled());
}

void TestAtspiReader::readsShownDocumentOfActiveFrame_data()
{
    QTest::addColumn<bool>("collection");
    // The same page is read with and without the peer's collection support, and both ways must
    // give the same document.
    QTest::newRow("collection") << true;
    QTest::newRow("walk") << false;
}

void TestAtspiReader::readsShownDocumentOfActiveFrame()
{
    QFETCH(bool, collection);
    m_peer->setCollection(collection);
    AtspiReader reader(relaxed());
    // The counter runs on from test to test, so only the difference belongs to this read.
    const int before = m_peer->callsToApp();
    const auto doc = reader.frontDocument(ownWindow());
    QVERIFY(doc);
    // Root, two frame states, one match, attributes, name: the walk takes many more.
    if (collection)
        QCOMPARE(m_peer->callsToApp() - before, 6);
    QCOMPARE(doc->address, QStringLiteral("https://tea.example/cup?x=1"));
    QCOMPARE(doc->title, QStringLiteral("Tea"));
}

void TestAtspiReader::frameByTitleWithoutActiveState()
{
    // "front" now comes first and the node below takes its active state away. Asking for "Other"
    // must still find the second frame, which shows that the title decides and not the order.
    m_peer->setNode(kBase + "root", node(75, {}, {"front", "other"}));
    m_peer->setNode(kBase + "front", node(atspi::RoleFrame, {atspi::StateShowing}, {"toolbar", "panel"},
                                          "Tea — Browser"));
    AtspiReader reader(relaxed());
    auto doc = reader.frontDocument(ownWindow(QStringLiteral("Other")));
    QVERIFY(doc);
    QCOMPARE(doc->address, QStringLiteral("https://wrong.example/"));
    doc = reader.frontDocument(ownWindow());
    QVERIFY(doc);
    QCOMPARE(doc->address, QStringLiteral("https://tea.example/cup?x=1"));
}

void TestAtspiReader::noDocumentOrNoAddress()
{
    AtspiReader reader(relaxed());
    m_peer->setNode(kBase + "shown", node(atspi::RoleDocumentWeb, {atspi::StateShowing}, {}, "Tea"));
    // The reader must not fall back on the background tab or on the other window, though both have
    // an address.
    QVERIFY(!reader.frontDocument(ownWindow()));
    m_peer->setNode(kBase + "panel", node(39, {atspi::StateShowing}, {"hidden"}));
    QVERIFY(!reader.frontDocument(ownWindow()));
}

void TestAtspiReader::unknownProcess()
{
    AtspiReader reader(relaxed());
    FrontWindow w = ownWindow();
    // Process 1 is a valid id, but not that of the peer; 0 below stands for no process at all.
    w.pid = 1;
    QVERIFY(!reader.frontDocument(w));
    w.pid = 0;
    QVERIFY(!reader.frontDocument(w));
}

void TestAtspiReader::hungPeerCostsOneShortTimeout()
{
    // Far below the 25 s that D-Bus would wait by default, and roomy enough for a busy machine.
    AtspiReader::Limits limits;
    limits.budgetMs = 1000;
    // Far longer than the test runs, so the second question surely comes while the peer is being
    // left alone.
    limits.quarantineMs = 60000;
    AtspiReader reader(limits);
    // This read has to succeed while the peer still answers; otherwise the failure below could
    // come from the connection instead of the silence.
    QVERIFY(reader.frontDocument(ownWindow())); // connected and known
    m_peer->setHung(true);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!reader.frontDocument(ownWindow()));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

    // Left alone afterwards: no further call reaches it, unless the question asks programs
    // left alone too (bounded as before).
    const int calls = m_peer->callsToApp();
    QVERIFY(!reader.frontDocument(ownWindow()));
    QCOMPARE(m_peer->callsToApp(), calls);
    clock.restart();
    // The answer carries a failed flag, so a peer that did not reply can be told from a window
    // without a document. The call count below shows that the peer was really asked.
    QVERIFY(reader.askFrontDocument(ownWindow(), AccessibleReader::LeftAlone::AskAnyway).failed);
    QVERIFY(m_peer->callsToApp() > calls);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

    // Another reader (no quarantine yet) is bounded too.
    AtspiReader fresh(limits);
    // The set-aside mark belongs to the reader that met the silence, so this one has to spend its
    // own budget on the peer, which is still hung.
    clock.restart();
    QVERIFY(!fresh.frontDocument(ownWindow()));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestAtspiReader::selectedTextOfTheFocusedObject()
{
    AtspiReader reader(relaxed());
    // Nothing focused: nothing selected.
    QCOMPARE(reader.selectedText(ownWindow()), std::nullopt);

    FakeAtspiPeer::Node field = node(61, {atspi::StateShowing, atspi::StateFocused}, {});
    field.text = QStringLiteral("Brew the tea for four minutes.");
    // The end is exclusive: characters 9, 10 and 11 are "tea".
    field.selectionStart = 9;
    field.selectionEnd = 12;
    // The panel must list the new field too, or no path would lead to it from the frame.
    m_peer->setNode(kBase + "panel", node(39, {atspi::StateShowing}, {"hidden", "shown", "field"}));
    m_peer->setNode(kBase + "field", field);
    QCOMPARE(reader.selectedText(ownWindow()), std::optional<QString>(QStringLiteral("tea")));

    // A focused object without a selection gives nothing.
    field.selectionStart = field.selectionEnd = -1;
    m_peer->setNode(kBase + "field", field);
    // No value at all, rather than an empty string, means that nothing is selected.
    QCOMPARE(reader.selectedText(ownWindow()), std::nullopt);
}

// An application object without a GUI is enough: the tests need an event loop for D-Bus, but no
// display.
QTEST_GUILESS_MAIN(TestAtspiReader)
#include "tst_atspireader.moc"
