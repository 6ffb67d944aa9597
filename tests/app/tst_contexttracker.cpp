#include "FakePlatform.h"
#include "app/ContextTracker.h"
#include "notes/MarkdownExport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

using namespace corkle;
using namespace corkle::test;

class TestContextTracker : public QObject
{
    Q_OBJECT

private slots:
    void webAnswer_data();
    void webAnswer();
    void fallThrough_data();
    void fallThrough();
    void blankTitledFolderListing_data();
    void blankTitledFolderListing();
    void noContext();
    void asksAgainOnlyWhenWindowOrTitleChanges();
    void pageUnderTheSameTitleIsAskedAgain();
    void silentWindowIsAskedAgainOnlyOnAChange();
    void questionWithoutAnswerIsAskedAgainLessOften_data();
    void questionWithoutAnswerIsAskedAgainLessOften();
    void justShownBrowserIsAskedAgainSoon_data();
    void justShownBrowserIsAskedAgainSoon();
    void burstGivesOneChange();
    void slowProgramNeverStallsTheMainThread();
    void lateAnswerForAWindowThatLeftIsDropped_data();
    void lateAnswerForAWindowThatLeftIsDropped();
};

// Browser answers ("address\ntitle") and the context they make; an empty key means none.
void TestContextTracker::webAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("url");

    QTest::newRow("tracking dropped, fragment dropped, title trimmed")
        << "https://WWW.Example.COM/a/b?id=3&utm_source=x&FBCLID=y#top\n Tea Time \n"
        << "web:www.example.com/a/b?id=3" << "Tea Time" << "example.com"
        << "https://WWW.Example.COM/a/b?id=3";
    QTest::newRow("bare host, no title")
        << "https://www.Example.com" << "web:www.example.com/" << "example.com" << "example.com"
        << "https://www.Example.com";
    QTest::newRow("only tracking parameters, any case")
        << "https://h.org/p?UTM_Campaign=1&Gclid=2&pp=3\nT" << "web:h.org/p" << "T" << "h.org"
        << "https://h.org/p";
    QTest::newRow("bare question mark")
        << "https://h.org/p?\nT" << "web:h.org/p" << "T" << "h.org" << "https://h.org/p?";
    QTest::newRow("clean query kept byte for byte")
        << "https://h.org/s?z=%7e1&q=a+b%20c&a=%C3%A9&&x\nT" << "web:h.org/s?z=%7e1&q=a+b%20c&a=%C3%A9&&x"
        << "T" << "h.org" << "https://h.org/s?z=%7e1&q=a+b%20c&a=%C3%A9&&x";
    QTest::newRow("kept items keep their order and encoding")
        << "https://h.org/s?b=%2F&utm_medium=m&a=1&si=abc&sid=2\nT" << "web:h.org/s?b=%2F&a=1&sid=2"
        << "T" << "h.org" << "https://h.org/s?b=%2F&a=1&sid=2";
    QTest::newRow("encoded tracking name")
        << "https://h.org/s?%75tm_source=x&k=v\nT" << "web:h.org/s?k=v" << "T" << "h.org"
        << "https://h.org/s?k=v";
    QTest::newRow("port, user and fragment stay out of the key")
        << "https://ann:secret@Docs.h.org:8443/x/y#part\nDoc" << "web:docs.h.org/x/y" << "Doc"
        << "docs.h.org" << "https://ann:secret@Docs.h.org:8443/x/y";
    QTest::newRow("path escapes decoded in the key")
        << "https://h.org/a%20b/c\nT" << "web:h.org/a b/c" << "T" << "h.org" << "https://h.org/a%20b/c";
    QTest::newRow("blank title falls back to the site")
        << "http://www.h.org/\n   " << "web:www.h.org/" << "h.org" << "h.org" << "http://www.h.org/";
    QTest::newRow("title keeps its own line breaks inside")
        << "https://h.org/\nA\nB" << "web:h.org/" << "A\nB" << "h.org" << "https://h.org/";
    QTest::newRow("local file has no host") << "file:///home/ann/a.pdf\na.pdf" << "" << "" << "" << "";
    QTest::newRow("blank tab") << "about:blank\nNew Tab" << "" << "" << "" << "";
    QTest::newRow("empty answer") << "" << "" << "" << "" << "";
    QTest::newRow("no scheme") << "www.h.org/page\nT" << "" << "" << "" << "";
}

void TestContextTracker::webAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QString, key);
    const auto ctx = ContextTracker::web(answer);
    if (key.isEmpty()) {
        QVERIFY2(!ctx, qPrintable(ctx ? ctx->key : QString()));
        return;
    }
    QVERIFY(ctx);
    QCOMPARE(ctx->key, key);
    QTEST(ctx->title, "title");
    QTEST(ctx->site, "site");
    QCOMPARE(ctx->subtitle, ctx->site);
    QTEST(ctx->url, "url");
}

// What is in front and what the accessibility layer answers, and the context chosen.
void TestContextTracker::fallThrough_data()
{
    QTest::addColumn<QString>("appClass");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("address"); // the document's address; empty = no answer
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");

    QTest::newRow("browser page")
        << "firefox" << "Firefox" << "Tea — Firefox" << true << "https://tea.org/x?a=1" << "web:tea.org/x?a=1"
        << "Tea" << "tea.org";
    QTest::newRow("browser page needs no accessibility switch")
        << "Google-chrome" << "Chrome" << "Tea" << false << "https://tea.org/" << "web:tea.org/" << "Tea"
        << "tea.org";
    QTest::newRow("browser showing a local file")
        << "Chromium" << "Chromium" << "a.pdf" << true << "file:///home/ann/a.pdf" << "file:/home/ann/a.pdf"
        << "a.pdf" << "Chromium";
    QTest::newRow("browser without answer: window, never an address from the title")
        << "firefox" << "Firefox" << "https://evil.example/ — Firefox" << true << ""
        << "win:firefox|https://evil.example/ — Firefox" << "https://evil.example/ — Firefox" << "Firefox";
    QTest::newRow("document")
        << "libreoffice-writer" << "Writer" << "Plan.odt - Writer" << true << "file:///home/ann/My%20Plan.odt"
        << "file:/home/ann/My Plan.odt" << "My Plan.odt" << "Writer";
    QTest::newRow("web document of a non-browser is ignored")
        << "Mail" << "Mail" << "Inbox" << true << "https://mail.example/" << "win:Mail|Inbox" << "Inbox" << "Mail";
    QTest::newRow("window") << "Gedit" << "Text Editor" << "notes.txt" << true << "" << "win:Gedit|notes.txt"
                            << "notes.txt" << "Text Editor";
    QTest::newRow("window title ending like a board number")
        << "Gedit" << "Text Editor" << "Issue #2" << true << "" << "win:Gedit|Issue #2#" << "Issue #2" << "Text Editor";
    QTest::newRow("file name ending like a board number")
        << "libreoffice-writer" << "Writer" << "plan#2" << true << "file:///home/ann/plan%232"
        << "file:/home/ann/plan#2#" << "plan#2" << "Writer";
    QTest::newRow("empty title gives the application")
        << "Gedit" << "Text Editor" << "" << true << "" << "app:Gedit" << "Text Editor" << "";
    QTest::newRow("accessibility off gives the application")
        << "Gedit" << "Text Editor" << "notes.txt" << false << "file:///x" << "app:Gedit" << "Text Editor" << "";
    QTest::newRow("no class, no name") << "" << "" << "Untitled" << true << "" << "win:unknown|Untitled"
                                       << "Untitled" << "unknown";
    QTest::newRow("name falls back to the class") << "xterm" << "" << "" << false << "" << "app:xterm"
                                                  << "xterm" << "";
}

void TestContextTracker::fallThrough()
{
    QFETCH(QString, appClass);
    QFETCH(QString, appName);
    QFETCH(QString, windowTitle);
    QFETCH(bool, enabled);
    QFETCH(QString, address);

    FakeFrontWindowSource windows(FrontWindow{7, appClass, appName, windowTitle, 4242});
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    status.enabled = enabled;
    if (!address.isEmpty())
        reader.document = FrontDocument{address, QStringLiteral("Tea")};
    ContextTracker tracker(windows, reader, status);

    const auto ctx = settled(tracker);
    QVERIFY(ctx);
    QTEST(ctx->key, "key");
    QTEST(ctx->title, "title");
    QTEST(ctx->subtitle, "subtitle");
    QVERIFY(reader.calls <= 1); // a browser's document is read once, also for the file form
}

// A browser showing a folder listing with a blank page title: the board is named, in the
// header and as the exported file, after the folder's last path part.
void TestContextTracker::blankTitledFolderListing_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("exportName");
    QTest::newRow("folder") << "file:///home/ann/Music/" << "file:/home/ann/Music/" << "Music" << "Music";
    QTest::newRow("escaped, doubled slash") << "file:///home/ann/My%20Photos//" << "file:/home/ann/My Photos//"
                                            << "My Photos" << "My Photos";
    QTest::newRow("root") << "file:///" << "file:/" << "/" << "Board";
}

void TestContextTracker::blankTitledFolderListing()
{
    QFETCH(QString, address);
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    const QString appClass = QStringLiteral("firefox-esr"), appName = QStringLiteral("Firefox ESR"), untitled;
    windows.window = FrontWindow{7, appClass, appName, untitled, 4242};
    reader.document = FrontDocument{address, QString()};
    ContextTracker tracker(windows, reader, status);

    const auto ctx = settled(tracker);
    QVERIFY(ctx);
    QTEST(ctx->key, "key");
    QTEST(ctx->title, "title");
    QCOMPARE(ctx->subtitle, QStringLiteral("Firefox ESR"));
    QTEST(MarkdownExport::fileName(ctx->title), "exportName");
}

void TestContextTracker::noContext()
{
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(windows, reader, status);
    QVERIFY(!tracker.current());

    windows.window = FrontWindow{7, QStringLiteral("corkle"), {}, QStringLiteral("Board"),
                                 QCoreApplication::applicationPid()};
    QVERIFY(!tracker.current());
    QCOMPARE(reader.calls, 0);
}

void TestContextTracker::asksAgainOnlyWhenWindowOrTitleChanges()
{
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(windows, reader, status);
    windows.window = FrontWindow{7, QStringLiteral("firefox"), {}, QStringLiteral("A"), 4242};
    reader.document = FrontDocument{QStringLiteral("https://a.org/"), QStringLiteral("A")};

    QCOMPARE(settled(tracker)->key, QStringLiteral("web:a.org/"));
    reader.document = FrontDocument{QStringLiteral("https://b.org/"), QStringLiteral("B")};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tracker.current()->key, QStringLiteral("web:a.org/"));
    QVERIFY(!tracker.asking());
    QCOMPARE(reader.calls, 1);

    windows.window->title = QStringLiteral("B");
    QCOMPARE(settled(tracker)->key, QStringLiteral("web:b.org/"));
    windows.window->id = 8;
    QCOMPARE(settled(tracker)->key, QStringLiteral("web:b.org/"));
    QCOMPARE(reader.calls, 3);

    // Without an answer the window form is used.
    reader.document.reset();
    windows.window->title = QStringLiteral("C");
    QCOMPARE(settled(tracker)->key, QStringLiteral("win:firefox|C"));
    QCOMPARE(tracker.current()->key, QStringLiteral("win:firefox|C"));
    QCOMPARE(reader.calls, 4);
}

// A page can change without its title (paging, a single-page application): the browser is
// asked again after a while, and an answer-less moment keeps the page instead of dropping to
// the window's board.
void TestContextTracker::pageUnderTheSameTitleIsAskedAgain()
{
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(windows, reader, status);
    windows.window = FrontWindow{7, QStringLiteral("firefox"), {}, QStringLiteral("Shop"), 4242};
    reader.document = FrontDocument{QStringLiteral("https://shop.org/list?page=1"), QStringLiteral("Shop")};
    QCOMPARE(settled(tracker)->key, QStringLiteral("web:shop.org/list?page=1"));

    const int limit = 2 * ContextTracker::kRecheckMs;
    reader.document.reset(); // busy or loading
    QTRY_VERIFY_WITH_TIMEOUT((tracker.current(), reader.calls == 2), limit);
    QCOMPARE(settled(tracker)->key, QStringLiteral("web:shop.org/list?page=1"));

    reader.document = FrontDocument{QStringLiteral("https://shop.org/list?page=2"), QStringLiteral("Shop")};
    QTRY_COMPARE_WITH_TIMEOUT(tracker.current()->key, QStringLiteral("web:shop.org/list?page=2"), limit);
    QCOMPARE(reader.calls, 3);
}

// A window that answers it has no page or document (a program not on the accessibility bus, or
// one that exposes none) is asked once; polled at the 0.25 s tick well past the page's recheck
// time and the retries of a failed question it is not asked again, until its title or the
// window changes. So is a window first asked while accessibility was off: it is asked again as
// soon as accessibility is switched on, and then stands. (A browser is asked again: see below.)
void TestContextTracker::silentWindowIsAskedAgainOnlyOnAChange()
{
    struct Case
    {
        Case(const char *appClass, bool startsOff) : appClass(appClass), startsOff(startsOff) {}
        const char *appClass;
        bool startsOff;
        QString key = QStringLiteral("win:%1|notes").arg(QLatin1String(appClass));
        FakeFrontWindowSource windows;
        FakeAccessibleReader reader;
        FakeAccessibilityStatus status;
        std::unique_ptr<ContextTracker> tracker;
        int asks = 0;
    };
    Case cases[] = {{"XEdit", false}, {"XEdit", true}};
    for (Case &c : cases) {
        c.status.enabled = !c.startsOff;
        c.windows.window = FrontWindow{7, QString::fromLatin1(c.appClass), {}, QStringLiteral("notes"), 4242};
        c.tracker = std::make_unique<ContextTracker>(c.windows, c.reader, c.status);
        if (c.startsOff) {
            QCOMPARE(settled(*c.tracker)->key, QStringLiteral("app:XEdit"));
            c.status.flip(true);
            c.tracker->current();
            QVERIFY(c.tracker->asking());
        }
        QCOMPARE(settled(*c.tracker)->key, c.key);
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < std::max(ContextTracker::kRecheckMs, 2 * ContextTracker::kRetryFirstMs) + 1000) {
        QTest::qWait(250);
        for (Case &c : cases) {
            QCOMPARE(c.tracker->current()->key, c.key);
            c.asks += c.tracker->asking() ? 1 : 0;
        }
    }
    for (Case &c : cases) {
        QCOMPARE(c.asks, 0);
        QVERIFY(c.reader.calls <= 1);
        c.windows.window->title = QStringLiteral("draft");
        QCOMPARE(settled(*c.tracker)->key, c.key.replace(QLatin1String("notes"), QLatin1String("draft")));
        c.windows.window->id = 8;
        c.tracker->current();
        QVERIFY(c.tracker->asking());
    }
}

// A question that failed (accessibility off, or the program not answering) is no answer: its
// stand-in context shows meanwhile, and it is asked again after a second, then later each time.
// (A browser is asked again sooner at first: see below.)
void TestContextTracker::questionWithoutAnswerIsAskedAgainLessOften_data()
{
    QTest::addColumn<QString>("appClass");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("firstMs");
    const int failed = ContextTracker::kRetryFirstMs;
    QTest::newRow("accessibility off") << "XEdit" << false << true << "app:XEdit" << failed;
    QTest::newRow("document question failed") << "XEdit" << true << true << "win:XEdit|notes" << failed;
}

void TestContextTracker::questionWithoutAnswerIsAskedAgainLessOften()
{
    QFETCH(QString, appClass);
    QFETCH(bool, enabled);
    QFETCH(bool, failing);
    QFETCH(QString, key);
    QFETCH(int, firstMs);
    const QString title = key.startsWith(QLatin1String("win:")) ? QStringLiteral("notes") : QString();
    FakeFrontWindowSource windows(FrontWindow{7, appClass, {}, title, 4242});
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    status.enabled = enabled;
    reader.failing = failing;
    ContextTracker tracker(windows, reader, status);
    // Started before the first answer: the wait before the next question runs from that answer,
    // so a clock started after it would count that wait short.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(settled(tracker)->key, key);
    int changes = 0;
    tracker.onChange = [&] { ++changes; };

    // Polled as the tick does; when each question starts.
    QList<qint64> asked;
    const int limit = 3 * ContextTracker::kRetryFirstMs + 5000;
    while (asked.size() < 2 && clock.elapsed() < limit) {
        QCOMPARE(tracker.current()->key, key);
        if (tracker.asking() && asked.size() < 2) {
            asked.append(clock.elapsed());
            QTRY_VERIFY(!tracker.asking());
        }
        QTest::qWait(10);
    }
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked[0] >= firstMs, qPrintable(QString::number(asked[0])));
    QVERIFY2(asked[1] - asked[0] >= 2 * firstMs, qPrintable(QString::number(asked[1] - asked[0])));
    QCOMPARE(changes, 0);
    QVERIFY(!reader.askedAnyway); // a program left alone stays alone
}

// A browser that has just come to the front may still be starting: a question about it that
// failed, or found no page (its tree is not built yet), is asked again a quarter of a second
// after it began, one at a time, also past a slow program's time out. After a while in front
// it is asked as any other window: after a second (failed) or half a second (no page), then
// later each time.
void TestContextTracker::justShownBrowserIsAskedAgainSoon_data()
{
    QTest::addColumn<QString>("appClass");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("firstMs"); // the first wait after the browser's first while in front
    QTest::newRow("page question failed") << "firefox" << true << "win:firefox|notes"
                                          << ContextTracker::kRetryFirstMs;
    QTest::newRow("browser without a page") << "firefox" << false << "win:firefox|notes"
                                            << ContextTracker::kNoPageFirstMs;
    QTest::newRow("browser without a page, untitled") << "Chromium" << false << "app:Chromium"
                                                      << ContextTracker::kNoPageFirstMs;
}

void TestContextTracker::justShownBrowserIsAskedAgainSoon()
{
    QFETCH(QString, appClass);
    QFETCH(bool, failing);
    QFETCH(QString, key);
    QFETCH(int, firstMs);
    const QString title = key.startsWith(QLatin1String("win:")) ? QStringLiteral("notes") : QString();
    FakeFrontWindowSource windows(FrontWindow{7, appClass, {}, title, 4242});
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    reader.failing = failing;
    ContextTracker tracker(windows, reader, status);
    const int soon = ContextTracker::kRetrySoonMs, shown = ContextTracker::kJustShownMs;
    // Started before the first question: it runs a little ahead of the tracker's clocks.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(settled(tracker)->key, key);
    QVERIFY(reader.askedAnyway);
    int changes = 0;
    tracker.onChange = [&] { ++changes; };

    // Polled more often than the tick, so the waits are the tracker's own; each question started
    // between two readings of the clock, taken around the poll that started it. Until three
    // have started after the browser's first while in front.
    struct Asked
    {
        qint64 from, to;
    };
    QList<Asked> asked{{0, 0}};
    const auto later = [&] {
        return std::count_if(asked.cbegin(), asked.cend(), [&](Asked a) { return a.from > shown + soon; });
    };
    while (later() < 3 && clock.elapsed() < shown + 8 * firstMs + 5000) {
        const qint64 from = clock.elapsed();
        QCOMPARE(tracker.current()->key, key);
        if (tracker.asking()) {
            asked.append({from, clock.elapsed()});
            QTRY_VERIFY(!tracker.asking());
            if (asked.last().to < shown - soon)
                QVERIFY(reader.askedAnyway);
            else if (from > shown + soon)
                QVERIFY(!reader.askedAnyway);
        }
        QTest::qWait(10);
    }
    QString gaps = QStringLiteral("waits: ");
    for (qsizetype i = 1; i < asked.size(); ++i)
        gaps += QString::number(asked[i].from - asked[i - 1].from) + QLatin1Char(' ');
    QVERIFY2(later() == 3, qPrintable(gaps));
    // The longest a wait can have been, whatever held this loop up (1 ms for the clock's
    // rounding).
    const auto atMost = [&](qsizetype i) { return asked[i].to - asked[i - 1].from + 1; };
    // Soon while just shown: never sooner, and at least as often as once in half a second, the
    // tick's slowest pace. Counted over the whole while: on a busy machine this loop itself is
    // held up now and then, which makes a single wait look longer.
    qsizetype i = 1;
    for (; asked[i].to < shown - soon; ++i)
        QVERIFY2(atMost(i) >= soon, qPrintable(gaps));
    QVERIFY2(i > (shown - soon) / (2 * soon), qPrintable(gaps));
    // Then the usual waits, from their first step.
    while (asked[i].from <= shown + soon)
        ++i;
    QVERIFY2(atMost(i + 1) >= firstMs, qPrintable(gaps));
    QVERIFY2(atMost(i + 2) >= 2 * firstMs, qPrintable(gaps));
    QCOMPARE(changes, 0);
}

void TestContextTracker::burstGivesOneChange()
{
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(windows, reader, status);
    int changes = 0;
    tracker.onChange = [&] { ++changes; };

    windows.fireChanged(); // not watching yet: ignored
    tracker.watch();
    tracker.watch();
    QCOMPARE(windows.watchStarts, 1);
    QTest::qWait(2 * ContextTracker::kDebounceMs);
    QCOMPARE(changes, 0);

    for (int i = 0; i < 5; ++i)
        windows.fireChanged();
    QCOMPARE(changes, 0); // never synchronous
    QTRY_COMPARE(changes, 1);
    QTest::qWait(3 * ContextTracker::kDebounceMs);
    QCOMPARE(changes, 1);

    windows.fireChanged(); // the next event starts a new burst
    QTRY_COMPARE(changes, 2);
}

// A program slow to answer about its page holds up only the worker: the previous context
// stands meanwhile (never a third one), and the new one is told as soon as it comes.
void TestContextTracker::slowProgramNeverStallsTheMainThread()
{
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(windows, reader, status);
    windows.window = FrontWindow{7, QStringLiteral("Gedit"), {}, QStringLiteral("notes.txt"), 4242};
    QCOMPARE(settled(tracker)->key, QStringLiteral("win:Gedit|notes.txt"));
    QStringList told;
    tracker.onChange = [&] { told.append(tracker.current()->key); };

    // Far longer than a busy machine can hold up a thread that never waits.
    reader.stallMs = 1000;
    reader.document = FrontDocument{QStringLiteral("https://tea.org/"), QStringLiteral("Tea")};
    windows.window = FrontWindow{8, QStringLiteral("firefox"), {}, QStringLiteral("Tea"), 4343};
    // The 0.25 s tick asks, here far more often; gaps between its calls are the main thread's.
    QStringList seen;
    qint64 longestGap = 0, last = 0;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const auto ctx = tracker.current();
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        if (ctx && (seen.isEmpty() || seen.last() != ctx->key))
            seen.append(ctx->key);
    });
    clock.start();
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(seen.value(seen.size() - 1), QStringLiteral("web:tea.org/"), 5000);
    ticker.stop();
    qInfo("slow program: page after %lld ms, longest main-thread gap %lld ms",
          static_cast<long long>(clock.elapsed()), static_cast<long long>(longestGap));
    QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
    QCOMPARE(seen, QStringList({QStringLiteral("win:Gedit|notes.txt"), QStringLiteral("web:tea.org/")}));
    QCOMPARE(told, QStringList{QStringLiteral("web:tea.org/")});
    QCOMPARE(reader.calls, 2);

    // A question still under way when the tracker goes ends without it.
    windows.window->title = QStringLiteral("Tea, steeped");
    tracker.current();
    QVERIFY(tracker.asking());
}

// The program in front was asked, then another window came to the front before the answer:
// the answer is dropped, never shown nor kept for later.
void TestContextTracker::lateAnswerForAWindowThatLeftIsDropped_data()
{
    QTest::addColumn<bool>("ownWindow"); // this program's window came to the front, else another's
    QTest::newRow("another program's window") << false;
    QTest::newRow("this program's window") << true;
}

void TestContextTracker::lateAnswerForAWindowThatLeftIsDropped()
{
    QFETCH(bool, ownWindow);
    FakeFrontWindowSource windows;
    FakeAccessibleReader reader;
    FakeAccessibilityStatus status;
    ContextTracker tracker(windows, reader, status);
    QStringList told;
    tracker.onChange = [&] { told.append(tracker.current() ? tracker.current()->key : QString()); };
    reader.stallMs = 300;
    reader.document = FrontDocument{QStringLiteral("https://tea.org/"), QStringLiteral("Tea")};
    windows.window = FrontWindow{7, QStringLiteral("firefox"), {}, QStringLiteral("Tea"), 4242};
    QVERIFY(!tracker.current()); // asked; nothing known yet
    QVERIFY(tracker.asking());

    const FrontWindow other{8, QStringLiteral("Gedit"), {}, QStringLiteral("notes.txt"), 4343};
    windows.window = ownWindow ? FrontWindow{9, QStringLiteral("corkle"), {}, QStringLiteral("Board"),
                                             QCoreApplication::applicationPid()}
                               : other;
    QVERIFY(!tracker.current());
    QTRY_VERIFY_WITH_TIMEOUT(!tracker.asking(), 3000);
    if (ownWindow) {
        QVERIFY(told.isEmpty());
        windows.window = other;
        QVERIFY(!tracker.current()); // the page was not kept either
        QTRY_VERIFY_WITH_TIMEOUT(!tracker.asking(), 3000);
    }
    const auto ctx = tracker.current();
    QVERIFY(ctx);
    QCOMPARE(ctx->key, QStringLiteral("win:Gedit|notes.txt"));
    QCOMPARE(told, QStringList{QStringLiteral("win:Gedit|notes.txt")});
}

QTEST_GUILESS_MAIN(TestContextTracker)
#include "tst_contexttracker.moc"
