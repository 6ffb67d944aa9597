// Quick capture on a private X11 display: the front window's selection becomes a note on its
// board, another program's selection never does, and the copy fallback leaves the clipboard
// as it was.

#include "harness/DesktopTestMain.h"
#include "harness/ProcessOutput.h"

#include <QApplication>

#include "app/AppDelegate.h"
#include "app/ContextTracker.h"
#include "app/NoticeLine.h"
#include "app/Notifier.h"
#include "app/QuickCapture.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/AppState.h"
#include "platform/linux/X11FrontWindowSource.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"

#include <QSettings>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace corkle;
using Offer = corkle::test::TestX11Client::Offer;

namespace {

constexpr uint32_t kControl = 0xffe3, kAlt = 0xffe9, kShift = 0xffe1;
constexpr qint64 kOtherPid = 424242;  // a Qt program
constexpr qint64 kXawPid = 424243;    // an Xaw program
constexpr qint64 kUnknownPid = 424244; // nothing known of its toolkit

QList<Offer> text(const QByteArray &utf8)
{
    return {{"UTF8_STRING", utf8}};
}

// An accessibility layer that is on, and a reader whose application is slow to answer.
class SlowReader : public AccessibleReader
{
public:
    SlowReader(int stallMs, std::optional<QString> selected, bool answers)
        : m_stallMs(stallMs), m_selected(std::move(selected)), m_answers(answers)
    {
    }
    std::optional<FrontDocument> frontDocument(const FrontWindow &) override { return std::nullopt; }
    std::optional<QString> selectedText(const FrontWindow &) override
    {
        stall();
        return m_selected;
    }
    bool answers(const FrontWindow &) override
    {
        stall();
        return m_answers;
    }
    // Until the last read has returned, with a clock started before any read.
    std::atomic<int> reads{0};
    std::atomic<qint64> lastReturn{-1};
    std::atomic<bool> reading{false};
    QElapsedTimer clock;

private:
    void stall()
    {
        ++reads;
        reading = true;
        QThread::msleep(m_stallMs);
        lastReturn = clock.elapsed();
        reading = false;
    }
    int m_stallMs;
    std::optional<QString> m_selected;
    bool m_answers;
};

class AccessibilityOn : public AccessibilityStatus
{
public:
    bool isEnabled() override { return true; }
};

} // namespace

class TestQuickCapture : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selectionBecomesANote_data();
    void selectionBecomesANote();
    void longSelectionIsCut();
    void todayGetsTheSourceLine();
    void nothingToTake_data();
    void nothingToTake();
    void copyRestoresTheClipboard();
    void heldModifiersSendNoCopy();
    void hungOwnerNeverStallsTheMainThread();
    void slowAccessibilityNeverStallsTheMainThread_data();
    void slowAccessibilityNeverStallsTheMainThread();
    void hotKeyCapturesIntoTheBoardsFile();

private:
    // With a reader given, accessibility is on and read through it.
    void launch(std::unique_ptr<AccessibleReader> reader = {});
    // A window of another program, in front and with the keyboard.
    uint32_t frontWindow(const QString &appClass = QStringLiteral("Writer"), qint64 pid = kOtherPid);
    // The capture's result: the notes added, or the notice shown.
    void capture();
    QString lastNote() const;
    QString lastNotice() const;

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_x;
    std::unique_ptr<AppDelegate> m_app;
};

void TestQuickCapture::init()
{
    m_home = std::make_unique<test::TempHome>();
    // The tour of this version was decided: no board show starts it.
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(TourState::kVersionKey, TourState::shared().version());
    m_x = std::make_unique<test::TestX11Client>();
    QVERIFY(m_x->isValid());
}

void TestQuickCapture::cleanup()
{
    m_app.reset();
    Notifier::shared().setService(nullptr);
    m_x.reset();
    m_home.reset();
}

void TestQuickCapture::launch(std::unique_ptr<AccessibleReader> reader)
{
    auto platform = reader ? std::make_unique<Platform>(QStringLiteral("x11"), X11FrontWindowSource::open(),
                                                        std::move(reader), std::make_unique<AccessibilityOn>())
                           : Platform::create();
    QCOMPARE(platform->name(), QStringLiteral("x11"));
    platform->setNotifications(std::make_unique<NullNotifications>());
    // The fake windows' processes do not exist; their toolkits are as the test says.
    platform->setToolkitProbe([](qint64 pid) {
        return pid == kOtherPid ? Toolkit::Qt : pid == kXawPid ? Toolkit::Other : Toolkit::Unknown;
    });
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->launch();
    // The first context is worked out on the tracker's worker.
    QTRY_VERIFY(!m_app->tracker().asking());
}

uint32_t TestQuickCapture::frontWindow(const QString &appClass, qint64 pid)
{
    const uint32_t w = m_x->createWindow(appClass, QStringLiteral("Draft — ") + appClass, pid);
    m_x->setActive(w);
    m_x->focus(w);
    return w;
}

void TestQuickCapture::capture()
{
    m_app->captureSelection();
}

QString TestQuickCapture::lastNote() const
{
    const Board &board = m_app->state()->board();
    return board.items.isEmpty() ? QString() : board.items.last().text;
}

QString TestQuickCapture::lastNotice() const
{
    const NoticeLine *line = m_app->noticeLine();
    return line->count() ? line->notices().last().title : QString();
}

void TestQuickCapture::selectionBecomesANote_data()
{
    QTest::addColumn<double>("lowestBottom"); // < 0: empty board
    QTest::addColumn<QPointF>("at");
    QTest::newRow("empty board") << -1.0 << QPointF(24, 16);
    QTest::newRow("below the lowest item") << 400.0 << QPointF(24, 416);
}

void TestQuickCapture::selectionBecomesANote()
{
    QFETCH(double, lowestBottom);
    QFETCH(QPointF, at);
    const uint32_t w = frontWindow();
    launch();
    const std::optional<PinContext> ctx = m_app->tracker().current();
    QVERIFY(ctx);
    m_app->tick();
    if (lowestBottom >= 0) {
        m_app->state()->addNote(QStringLiteral("above"), QPointF(200, 200));
        m_app->state()->updateBoard([&](Board &b) { b.items.last().h = lowestBottom - b.items.last().y; });
    }
    const int before = int(m_app->state()->board().items.size());
    m_x->ownSelection(w, "PRIMARY", text("  Hello there\n"));

    capture();
    QTRY_COMPARE(int(m_app->state()->board().items.size()), before + 1);
    const BoardItem &note = m_app->state()->board().items.last();
    QCOMPARE(note.text, QStringLiteral("Hello there"));
    QCOMPARE(QPointF(note.x, note.y), at);
    QCOMPARE(m_app->state()->openStoreKey(), ctx->key);
    QVERIFY(m_app->boardVisible());
    QCOMPARE(m_x->copyKeys(), 0);
}

void TestQuickCapture::longSelectionIsCut()
{
    const uint32_t w = frontWindow();
    launch();
    QByteArray longText;
    for (int i = 0; i < 5000; ++i)
        longText += char('a' + i % 26);
    m_x->ownSelection(w, "PRIMARY", text(longText));
    capture();
    QTRY_VERIFY(!lastNote().isEmpty());
    QCOMPARE(lastNote(), QString::fromLatin1(longText.left(1800)));
}

void TestQuickCapture::todayGetsTheSourceLine()
{
    const uint32_t w = frontWindow();
    launch();
    const std::optional<PinContext> ctx = m_app->tracker().current();
    QVERIFY(ctx);
    m_app->state()->toggleToday();
    m_x->ownSelection(w, "PRIMARY", text("Idea"));
    capture();
    QTRY_VERIFY(!lastNote().isEmpty());
    QCOMPARE(lastNote(), QStringLiteral("Idea\n\u2014 ") + ctx->title);
    QVERIFY(m_app->state()->today());
}

void TestQuickCapture::nothingToTake_data()
{
    QTest::addColumn<QString>("appClass");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QByteArray>("frontPrimary"); // null: the front window owns none
    QTest::addColumn<bool>("otherOwnsPrimary");
    QTest::newRow("blank selection") << "Writer" << kOtherPid << QByteArray(" \n\t ") << false;
    QTest::newRow("another program's selection") << "Writer" << kOtherPid << QByteArray() << true;
    QTest::newRow("terminal") << "XTerm" << kOtherPid << QByteArray() << false;
    QTest::newRow("editor with its own prefix keys") << "Emacs" << kOtherPid << QByteArray() << false;
    QTest::newRow("Xaw text editor") << "Xedit" << kXawPid << QByteArray() << false;
    QTest::newRow("toolkit not known") << "Writer" << kUnknownPid << QByteArray() << false;
    QTest::newRow("window without a process id") << "Writer" << qint64(0) << QByteArray() << false;
}

void TestQuickCapture::nothingToTake()
{
    QFETCH(QString, appClass);
    QFETCH(qint64, pid);
    QFETCH(QByteArray, frontPrimary);
    QFETCH(bool, otherOwnsPrimary);
    test::TestX11Client other;
    const uint32_t background = other.createWindow(QStringLiteral("Reader"), QStringLiteral("Old"), 777);
    other.ownSelection(background, "CLIPBOARD", text("keep me"));
    if (otherOwnsPrimary)
        other.ownSelection(background, "PRIMARY", text("Someone else's text"));
    const uint32_t w = frontWindow(appClass, pid);
    if (!frontPrimary.isNull())
        m_x->ownSelection(w, "PRIMARY", text(frontPrimary));
    // Where a copy would be harmful or useless, a copy that gives text must not be asked for;
    // elsewhere the window gives nothing to a copy.
    if (!otherOwnsPrimary)
        m_x->copyOnControlC(w, text("copied"));
    launch();

    capture();
    QTRY_COMPARE_WITH_TIMEOUT(lastNotice(), QStringLiteral("Nothing selected"), 3000);
    QCOMPARE(m_app->noticeLine()->notices().last().body,
             QStringLiteral("Select some text first, then press Ctrl+Alt+C."));
    QVERIFY(m_app->state()->board().items.isEmpty());
    if (!otherOwnsPrimary)
        QCOMPARE(m_x->copyKeys(), 0);
    // The clipboard is untouched.
    QCOMPARE(test::selectionOwner("CLIPBOARD"), background);
    QCOMPARE(test::readSelection("CLIPBOARD", "UTF8_STRING"), std::optional<QByteArray>("keep me"));
}

void TestQuickCapture::copyRestoresTheClipboard()
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 70000; ++i) // larger than one request: tests big transfers too
        png += char(i * 7);
    const QByteArray uris("file:///home/u/a.txt\r\nfile:///home/u/b%20c.txt\r\n");
    test::TestX11Client other;
    // The picture comes in chunks (INCR), as large clipboard contents do.
    other.setIncrementalAbove(16 * 1024);
    const uint32_t background = other.createWindow(QStringLiteral("Viewer"), QStringLiteral("Pic"), 778);
    other.ownSelection(background, "CLIPBOARD", {{"image/png", png}, {"text/uri-list", uris}});
    const uint32_t w = frontWindow();
    m_x->copyOnControlC(w, text("Copied words"));
    launch();

    capture();
    QTRY_COMPARE_WITH_TIMEOUT(lastNote(), QStringLiteral("Copied words"), 3000);
    QCOMPARE(m_x->copyKeys(), 1);
    QCOMPARE(other.incrementalTransfers(), 1);
    // Put back byte for byte.
    QTRY_COMPARE(test::readSelection("CLIPBOARD", "image/png"), std::optional<QByteArray>(png));
    QCOMPARE(test::readSelection("CLIPBOARD", "text/uri-list"), std::optional<QByteArray>(uris));
}

void TestQuickCapture::heldModifiersSendNoCopy()
{
    const uint32_t w = frontWindow();
    m_x->copyOnControlC(w, text("copied"));
    launch();
    m_x->key(kShift, true);
    auto release = qScopeGuard([&] { m_x->key(kShift, false); });
    QElapsedTimer clock;
    clock.start();
    capture();
    QTRY_COMPARE_WITH_TIMEOUT(lastNotice(), QStringLiteral("Nothing selected"), 3000);
    QVERIFY(clock.elapsed() >= SelectionSource::kModifierWaitMs);
    QCOMPARE(m_x->copyKeys(), 0);
}

void TestQuickCapture::hungOwnerNeverStallsTheMainThread()
{
    const uint32_t w = frontWindow();
    m_x->ownSelection(w, "PRIMARY", text("never given"), /*hung=*/true);
    launch();
    // Gaps between ticks count until the answer comes; showing the notice afterwards is work,
    // not waiting. The time the main thread stood ready while the machine's other work had the
    // processors is not its own.
    qint64 longestGap = 0, lastTick = 0, lastQueued = test::runQueueWaitMs();
    bool answered = false;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setInterval(5);
    const auto sample = [&] {
        const qint64 now = clock.elapsed();
        const qint64 queued = test::runQueueWaitMs();
        if (!answered)
            longestGap = std::max(longestGap, now - lastTick - (queued - lastQueued));
        lastTick = now;
        lastQueued = queued;
    };
    connect(&ticker, &QTimer::timeout, this, sample);
    Notifier &notifier = Notifier::shared();
    const auto show = notifier.onUndelivered;
    QVERIFY(show);
    notifier.onUndelivered = [&, show](const QString &title, const QString &body, const QString &key) {
        sample();
        answered = true;
        show(title, body, key);
    };
    auto restore = qScopeGuard([&] { notifier.onUndelivered = show; });
    clock.start();
    ticker.start();
    capture();
    QTRY_COMPARE_WITH_TIMEOUT(lastNotice(), QStringLiteral("Nothing selected"), 5000);
    ticker.stop();
    qInfo("hung owner: \"Nothing selected\" after %lld ms, longest main-thread gap %lld ms",
          static_cast<long long>(clock.elapsed()), static_cast<long long>(longestGap));
    // Given up at the read's deadline, not after the toolkit's 5 s wait for the owner.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // A main thread that waited for this owner at all would stand still for the read's whole
    // deadline (for the toolkit's own clipboard, 5 s): a gap that long is the fault, a shorter
    // one is a busy machine.
    QVERIFY2(longestGap < SelectionSource::kPrimaryTimeoutMs, qPrintable(QString::number(longestGap)));
}

void TestQuickCapture::slowAccessibilityNeverStallsTheMainThread_data()
{
    QTest::addColumn<QString>("selected"); // what the reader gives; empty: nothing
    QTest::addColumn<int>("reads");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("copyKeys");
    QTest::newRow("accessible selection") << "Read out" << 1 << "Read out" << 0;
    // A program on the accessibility bus takes Control+C as copy, whatever its toolkit.
    QTest::newRow("on the bus: copied") << "" << 2 << "copied" << 1;
}

void TestQuickCapture::slowAccessibilityNeverStallsTheMainThread()
{
    QFETCH(QString, selected);
    QFETCH(int, reads);
    QFETCH(QString, note);
    QFETCH(int, copyKeys);
    const uint32_t w = frontWindow(QStringLiteral("Writer"), kUnknownPid);
    m_x->copyOnControlC(w, text("copied"));
    auto owned = std::make_unique<SlowReader>(
        1000, selected.isEmpty() ? std::nullopt : std::optional<QString>(selected), true);
    SlowReader *reader = owned.get();
    launch(std::move(owned));
    m_app->tick();

    // Gaps between ticks count while a read is under way, up to the last read's return: what
    // the answer sets off afterwards (the note, the board shown) is work, not waiting. The time
    // the main thread stood ready while the machine's other work had the processors is not its
    // own.
    qint64 longestGap = 0, lastTick = 0, lastQueued = test::runQueueWaitMs();
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 now = reader->clock.elapsed();
        const qint64 queued = test::runQueueWaitMs();
        const qint64 returned = reader->lastReturn;
        if (reader->reading)
            longestGap = std::max(longestGap, now - lastTick - (queued - lastQueued));
        else if (returned >= 0 && lastTick <= returned)
            longestGap = std::max(longestGap, returned - lastTick - (queued - lastQueued));
        lastTick = now;
        lastQueued = queued;
    });
    reader->clock.start();
    ticker.start();
    capture();
    QTRY_COMPARE_WITH_TIMEOUT(lastNote(), note, 8000);
    ticker.stop();
    QCOMPARE(int(reader->reads), reads);
    QCOMPARE(m_x->copyKeys(), copyKeys);
    qInfo("slow accessibility: longest main-thread gap %lld ms", static_cast<long long>(longestGap));
    // Each read takes a second; a busy machine may hold up a thread that never waits for a while.
    QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
}

void TestQuickCapture::hotKeyCapturesIntoTheBoardsFile()
{
    const uint32_t w = frontWindow();
    launch();
    m_app->tick();
    const QString key = m_app->state()->openStoreKey();
    m_x->ownSelection(w, "PRIMARY", text("From the hot key"));
    m_x->pressChord({kControl, kAlt, 'c'});
    QTRY_COMPARE(lastNote(), QStringLiteral("From the hot key"));
    QTRY_VERIFY(m_app->boardVisible());
    m_app->applicationWillTerminate();
    QFile file(m_app->store().file());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY(saved.contains("From the hot key"));
    QCOMPARE(m_app->store().board(key).items.last().text, QStringLiteral("From the hot key"));
}

CORKLE_DESKTOP_TEST_MAIN(TestQuickCapture, QApplication, corkle::test::TestDesktop::All, false)
#include "tst_quickcapture.moc"
