// The tracker on a real X11 display (a private Xvfb), with windows made by the test.
#include "FakePlatform.h"
#include "app/ContextTracker.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "platform/Platform.h"
#include "platform/linux/X11FrontWindowSource.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace corkle;
using namespace corkle::test;

// Sets window properties and the active window directly through a test client, then checks what
// X11FrontWindowSource reads and what ContextTracker makes of it. One display and one home
// directory serve the whole class, while init() gives each test a new client and source. Tests
// sync the client after their requests and before they read or wait. Trackers are locals of the
// tests, so they are gone before cleanup() drops the source they were built on.
class TestTrackerX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frontWindowProperties();
    void contexts();
    void ownWindowGivesNoContext();
    void titleBurstGivesOneChange();
    void activationAndStaleWindows();
    void tickReadsOnlyAfterAChange_data();
    void tickReadsOnlyAfterAChange();
    void factoryPicksBackend();

private:
    std::unique_ptr<TempHome> m_home;
    TestDesktop m_desktop;
    std::unique_ptr<TestX11Client> m_x;
    std::unique_ptr<X11FrontWindowSource> m_source;
    FakeAccessibleReader m_reader;
    FakeAccessibilityStatus m_status;
};

void TestTrackerX11::initTestCase()
{
    // A desktop entry gives the application's display name, in the user's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
    m_home = std::make_unique<TempHome>();
    // QFile creates no missing directories, so the folder has to exist before the entry is opened
    // for writing.
    QDir(m_home->dataDir()).mkpath(QStringLiteral("applications"));
    QFile entry(m_home->dataDir() + QStringLiteral("/applications/corkle-notes-test.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    // StartupWMClass ties the entry to windows of class NotesPad. The locale is Austrian German
    // and the entry has only Name[de], so the expected name is "Notizblock", not "Notes Pad". The
    // Name in the action group must not replace it.
    entry.write("[Desktop Entry]\nType=Application\nName=Notes Pad\nName[de]=Notizblock\n"
                "StartupWMClass=NotesPad\nExec=true\n[Desktop Action x]\nName=Other\n");
    entry.close();
    CORKLE_START_DESKTOP(m_desktop, TestDesktop::Display);
}

void TestTrackerX11::init()
{
    m_x = std::make_unique<TestX11Client>();
    QVERIFY(m_x->isValid());
    // The display outlives each test, so the active window left by the previous one is cleared
    // before the new source opens.
    m_x->setActive(0);
    m_x->sync();
    m_source = X11FrontWindowSource::open();
    QVERIFY(m_source);
    m_status.enabled = true;
}

void TestTrackerX11::cleanup()
{
    m_source.reset();
    m_x.reset();
}

void TestTrackerX11::frontWindowProperties()
{
    QVERIFY(!m_source->frontWindow()); // nothing active

    // The dash and the check mark do not exist in Latin-1, so this title comes back intact only if
    // it is read as Unicode.
    const uint32_t w = m_x->createWindow(QStringLiteral("NotesPad"), QStringLiteral("Plan — Notes ✓"), 4242);
    m_x->setActive(w);
    m_x->sync();
    auto fw = m_source->frontWindow();
    QVERIFY(fw);
    QCOMPARE(fw->id, quint64(w));
    QCOMPARE(fw->appClass, QStringLiteral("NotesPad"));
    QCOMPARE(fw->appName, QStringLiteral("Notizblock"));
    QCOMPARE(fw->title, QStringLiteral("Plan — Notes ✓"));
    QCOMPARE(fw->pid, qint64(4242));

    // Only the legacy title, no class, no pid.
    const uint32_t bare = m_x->createWindow(QString(), QString(), 0);
    // The byte 0xE9 is "é" in Latin-1 but an incomplete sequence in UTF-8, so the "café" expected
    // below shows that the legacy title is decoded as Latin-1.
    m_x->setLegacyTitle(bare, QByteArray("caf\xe9"));
    m_x->setActive(bare);
    m_x->sync();
    fw = m_source->frontWindow();
    QVERIFY(fw);
    QCOMPARE(fw->title, QStringLiteral("café"));
    QCOMPARE(fw->appClass, QString());
    QCOMPARE(fw->pid, qint64(0));

    // An active window that no longer exists is no window.
    m_x->destroy(bare);
    m_x->sync();
    QVERIFY(!m_source->frontWindow());
}

void TestTrackerX11::contexts()
{
    ContextTracker tracker(*m_source, m_reader, m_status);
    const uint32_t w = m_x->createWindow(QStringLiteral("NotesPad"), QStringLiteral("todo.txt"), 4242);
    m_x->setActive(w);
    m_x->sync();
    auto ctx = settled(tracker);
    QVERIFY(ctx);
    // With a title, the key is built from class and title, and the application's display name goes
    // to the subtitle.
    QCOMPARE(ctx->key, QStringLiteral("win:NotesPad|todo.txt"));
    QCOMPARE(ctx->title, QStringLiteral("todo.txt"));
    QCOMPARE(ctx->subtitle, QStringLiteral("Notizblock"));

    const uint32_t untitled = m_x->createWindow(QStringLiteral("Calc"), QString(), 4343);
    m_x->setActive(untitled);
    m_x->sync();
    ctx = settled(tracker);
    QVERIFY(ctx);
    // Without a title, the key falls back to the class alone, which also serves as the title and
    // leaves the subtitle empty.
    QCOMPARE(ctx->key, QStringLiteral("app:Calc"));
    QCOMPARE(ctx->title, QStringLiteral("Calc"));
    QCOMPARE(ctx->subtitle, QString());
}

void TestTrackerX11::ownWindowGivesNoContext()
{
    ContextTracker tracker(*m_source, m_reader, m_status);
    const uint32_t own =
        m_x->createWindow(QStringLiteral("corkle"), QStringLiteral("Board"), QCoreApplication::applicationPid());
    m_x->setActive(own);
    m_x->sync();
    // The window carries this test's own process id. The source still reports it, so the missing
    // context is the tracker's decision and not a failed read.
    QVERIFY(m_source->frontWindow());
    QVERIFY(!tracker.current());
}

void TestTrackerX11::titleBurstGivesOneChange()
{
    ContextTracker tracker(*m_source, m_reader, m_status);
    int changes = 0;
    tracker.onChange = [&] { ++changes; };
    const uint32_t w = m_x->createWindow(QStringLiteral("NotesPad"), QStringLiteral("t0"), 4242);
    m_x->setActive(w);
    m_x->sync();
    tracker.watch(); // what happened before is no change

    // The titles t1 to t5 go out back to back, with one sync after the loop, and must end as a
    // single change that shows the last of them.
    for (int i = 1; i <= 5; ++i)
        m_x->setTitle(w, QStringLiteral("t%1").arg(i), false);
    m_x->sync();
    // This wait ends as soon as the count reaches one and would miss a second change, hence the
    // pause and the exact check after it.
    QTRY_COMPARE(changes, 1);
    // Nothing more comes once the debounce interval has passed again.
    QTest::qWait(5 * ContextTracker::kDebounceMs);
    QCOMPARE(changes, 1);
    QCOMPARE(settled(tracker)->key, QStringLiteral("win:NotesPad|t5"));
}

void TestTrackerX11::activationAndStaleWindows()
{
    ContextTracker tracker(*m_source, m_reader, m_status);
    int changes = 0;
    tracker.onChange = [&] { ++changes; };
    const uint32_t a = m_x->createWindow(QStringLiteral("NotesPad"), QStringLiteral("a"), 4242);
    const uint32_t b = m_x->createWindow(QStringLiteral("Calc"), QStringLiteral("b"), 4343);
    m_x->setActive(a);
    m_x->sync();
    tracker.watch(); // what happened before is no change

    // A window manager passing through "no window" and back within one burst.
    m_x->setActive(0);
    m_x->setActive(b);
    m_x->sync();
    QTRY_COMPARE(changes, 1);
    QCOMPARE(settled(tracker)->key, QStringLiteral("win:Calc|b"));

    // Titles of the window that left the front are no longer watched; the new one's are.
    changes = 0;
    m_x->setTitle(a, QStringLiteral("a2"));
    m_x->sync();
    // A polling check for zero would pass at once, so showing that nothing comes takes a fixed
    // wait.
    QTest::qWait(5 * ContextTracker::kDebounceMs);
    QCOMPARE(changes, 0);
    m_x->setTitle(b, QStringLiteral("b2"));
    m_x->sync();
    QTRY_COMPARE(changes, 1);
    QCOMPARE(settled(tracker)->key, QStringLiteral("win:Calc|b2"));
}

// Each row names one way in which the front can change and the key that must follow. Clearing the
// active window and destroying it both end without a context.
void TestTrackerX11::tickReadsOnlyAfterAChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected"); // the key after the change, "" for none
    QTest::newRow("title") << "title" << "win:NotesPad|t1";
    QTest::newRow("legacy title") << "legacy title" << "win:NotesPad|old";
    QTest::newRow("activation") << "activation" << "win:Calc|b";
    QTest::newRow("no active window") << "no active window" << "";
    QTest::newRow("front window destroyed") << "destroyed" << "";
}

void TestTrackerX11::tickReadsOnlyAfterAChange()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    ContextTracker tracker(*m_source, m_reader, m_status);
    const auto key = [&tracker] {
        const auto ctx = tracker.current(); // what the 0.25 s tick asks
        return ctx ? ctx->key : QString();
    };
    // Ticks while nothing changes ask the server nothing; the first one may read twice when
    // events came with its replies.
    const auto stableFor = [&](const QString &wanted) {
        // The reads are counted only after this call, so whatever it had to fetch is not held
        // against the eight calls that follow.
        QCOMPARE(key(), wanted);
        const int reads = m_source->serverReads();
        for (int i = 0; i < 8; ++i)
            QCOMPARE(key(), wanted);
        QCOMPARE(m_source->serverReads(), reads);
    };
    const uint32_t a = m_x->createWindow(QStringLiteral("NotesPad"), QStringLiteral("t0"), 4242);
    // The second window exists before watching starts, so the activation row changes nothing but
    // which window is active.
    const uint32_t b = m_x->createWindow(QStringLiteral("Calc"), QStringLiteral("b"), 4343);
    m_x->setActive(a);
    m_x->sync();
    tracker.watch();
    QCOMPARE(settled(tracker)->key, QStringLiteral("win:NotesPad|t0"));
    stableFor(QStringLiteral("win:NotesPad|t0"));
    // A failed QCOMPARE inside the lambda returns from the lambda only, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;

    // The spy is attached before the change is made, so the signal for it cannot be missed.
    QSignalSpy changed(m_source.get(), &FrontWindowSource::changed);
    // The "destroyed" row has no branch of its own and ends in the last else, so a new kind of
    // change needs its branch before that.
    if (change == QLatin1String("title"))
        m_x->setTitle(a, QStringLiteral("t1"));
    else if (change == QLatin1String("legacy title"))
        m_x->setLegacyTitle(a, "old");
    else if (change == QLatin1String("activation"))
        m_x->setActive(b);
    else if (change == QLatin1String("no active window"))
        m_x->setActive(0);
    else
        m_x->destroy(a);
    m_x->sync();
    // Once the server's event is here, the next tick asks about the change.
    QTRY_VERIFY(changed.count() > 0);
    QTRY_COMPARE(key(), expected);
    // This holds for the rows with an empty key too: finding no window in front must not make each
    // tick ask the server again.
    stableFor(expected);
}

void TestTrackerX11::factoryPicksBackend()
{
    QCOMPARE(Platform::create()->name(), QStringLiteral("x11"));

    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":99999"); // no such display
    auto platform = Platform::create();
    // The display is restored before the comparison because a failing QCOMPARE leaves the function
    // at once, and the bad value would stay in the environment.
    qputenv("DISPLAY", display);
    QCOMPARE(platform->name(), QStringLiteral("null"));
    // A tracker on the null platform must still accept watch() and simply report no context.
    ContextTracker tracker(*platform);
    tracker.watch();
    QVERIFY(!tracker.current());
}

QTEST_GUILESS_MAIN(TestTrackerX11)
#include "tst_trackerx11.moc"
