// The page reader: which browser to read, the tries at its visible text, and mark-up stripping.
#include "assistant/PageReader.h"
#include "harness/ProcessOutput.h"
#include "platform/AccessibleReader.h"
#include "platform/ProcessInfo.h"
#include "platform/WebAreaReader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtTest>

using namespace corkle;
using corkle::test::waitForExit;

namespace {

class FakeWindows final : public FrontWindowSource
{
public:
    std::optional<FrontWindow> front;
    QHash<quint64, QString> titles;
    std::optional<FrontWindow> frontWindow() override { return front; }
    std::optional<QString> windowTitle(quint64 id) override
    {
        // A window with an empty title and a window that is not known are different answers, so
        // the lookup asks contains() first.
        if (titles.contains(id))
            return titles.value(id);
        return std::nullopt;
    }
    void startWatching() override {}
};

class FakeStatus final : public AccessibilityStatus
{
public:
    // Atomic because visibleText() hands back a future, and its work may run on another thread
    // than the test.
    std::atomic<bool> enabled{true};
    bool isEnabled() override { return enabled; }
};

class FakeWebArea final : public WebAreaReader
{
public:
    std::atomic<int> reads{0};
    // Not atomic, like lastWindow: set it before visibleText() starts, and look at lastWindow only
    // after the future has finished.
    QString answer;
    FrontWindow lastWindow;
    std::optional<QString> read(qint64, const FrontWindow &window, int limit, const Clock &) override
    {
        // Counted before the answer is looked at, so tries that find nothing count as well.
        ++reads;
        lastWindow = window;
        if (answer.isEmpty())
            return std::nullopt;
        // The limit cuts code units, not characters as a user counts them.
        return answer.left(limit);
    }
};

// The arguments are in another order than the fields of FrontWindow. Tests that depend on the
// window's id or title pass them; the others get id 1 and no title.
FrontWindow win(const QString &appClass, qint64 pid, quint64 id = 1, const QString &title = {})
{
    return FrontWindow{id, appClass, {}, title, pid};
}

// ---- the six stripping steps, done with regular expressions, as the reference ----

QString referenceStrip(QString s)
{
    // One name after the other, and the order shows in the result. In
    // "<header>a<script></header></script>b</header>cd" the script goes first and takes the inner
    // "</header>" with it, so the header then reaches to the last one and "cd" remains. With
    // header first, "b" would remain too.
    for (const char *tag : {"script", "style", "noscript", "svg", "nav", "footer", "header", "form",
                            "template", "iframe"}) {
        // The \b keeps "nav" from matching "<navigation>". The lazy match stops at the first
        // closing tag, so of nested elements of one name the outer one's tail stays. Without a
        // closing tag nothing matches, and the opening tag is left for the general tag step.
        const QString t = QString::fromLatin1(tag);
        s.replace(QRegularExpression(QStringLiteral("<") + t + QStringLiteral("\\b[^>]*>[\\s\\S]*?</") + t
                                         + QStringLiteral(">"),
                                     QRegularExpression::CaseInsensitiveOption),
                  QStringLiteral(" "));
    }
    // A comment that is never closed doesn't match here; the tag step below then takes it up to
    // the next ">".
    s.replace(QRegularExpression(QStringLiteral("<!--[\\s\\S]*?-->")), QStringLiteral(" "));
    // Has to run before the general tag step, which would turn these into blanks and lose the line
    // breaks. Apart from br, only closing tags count, so an opening "<p>" breaks no line.
    s.replace(QRegularExpression(QStringLiteral("<(br|/p|/div|/li|/h[1-6]|/tr)\\b[^>]*>"),
                                 QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("\n"));
    // Takes everything from a "<" to the next ">", even in prose: "1 < 2 <> 3" loses "< 2 <>". A
    // "<" with no ">" after it stays as text.
    s.replace(QRegularExpression(QStringLiteral("<[^>]+>")), QStringLiteral(" "));
    // "&amp;" last: one of the two results the order may give for "&amp;lt;".
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Entities come after the tags, so the "<b>" made from "&lt;b&gt;" is text and isn't stripped
    // as mark-up.
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&#x27;"), QStringLiteral("'"));
    // As the last step it turns "&amp;lt;" into "&lt;" and leaves it there; any earlier, the
    // "&lt;" step would go on to make "<" of it.
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QStringList kept;
    // Collapses spaces and tabs alone. A literal no-break space inside a line stays, while the
    // trimming below removes it at the ends; "&nbsp;" has become a plain space by now.
    const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    for (QString line : s.split(u'\n')) {
        line.replace(blanks, QStringLiteral(" "));
        qsizetype b = 0, e = line.size();
        auto space = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
        while (b < e && space(line.at(b)))
            ++b;
        while (e > b && space(line.at(e - 1)))
            --e;
        line = line.mid(b, e - b);
        // Counts characters as a user sees them: "🍵" is two code units but one character, so a
        // line of just that is dropped like a single letter.
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, line);
        int n = 0;
        while (f.toNextBoundary() != -1)
            ++n;
        if (n >= 2)
            kept.append(line);
    }
    return kept.join(u'\n');
}

// A random well-formed document: properly nested elements (dropped ones inside each other and
// inside themselves too), attributes, comments without tags, entities, blanks and line breaks.
class DocGenerator
{
public:
    // The same seed gives the same document again, so a seed printed by plainTextMatchesSteps() is
    // enough to repeat a failure.
    explicit DocGenerator(quint32 seed) : m_rng(seed) {}

    QString document()
    {
        QString out;
        const int n = 1 + int(m_rng.bounded(8));
        for (int i = 0; i < n; ++i)
            node(out, 0);
        return out;
    }

private:
    QString pick(const QStringList &from) { return from.at(int(m_rng.bounded(from.size()))); }

    // Each letter has one chance in four of becoming a capital. The opening and the closing tag
    // are mixed separately, so "<nAv>" may be closed by "</NaV>".
    QString mixCase(const QString &name)
    {
        QString s = name;
        for (QChar &c : s) {
            if (m_rng.bounded(4) == 0)
                c = c.toUpper();
        }
        return s;
    }

    void text(QString &out)
    {
        // No piece holds a bare "<", so text never opens a tag by itself. "-->" and ">" are there
        // on purpose: inside a comment, "-->" ends it early and the rest becomes text.
        static const QStringList pieces{
            QStringLiteral("tea"),    QStringLiteral("green"),  QStringLiteral(" "),
            QStringLiteral("  "),     QStringLiteral("\t"),     QStringLiteral("\n"),
            QStringLiteral("&amp;"),  QStringLiteral("&lt;"),   QStringLiteral("&gt;"),
            QStringLiteral("&nbsp;"), QStringLiteral("&quot;"), QStringLiteral("&#39;"),
            QStringLiteral("&apos;"), QStringLiteral("&#x27;"), QStringLiteral("&amp;lt;"),
            QStringLiteral("&copy;"), QStringLiteral("a"),      QStringLiteral("x"),
            QStringLiteral("é"),      QStringLiteral("\u00A0"), QStringLiteral("🍵"),
            QStringLiteral("&"),      QStringLiteral("-->"),    QStringLiteral(">"),
        };
        const int n = int(m_rng.bounded(6));
        for (int i = 0; i < n; ++i)
            out += pick(pieces);
    }

    void node(QString &out, int depth)
    {
        // Mixes elements that are dropped with their content, elements that break lines when they
        // close and plain ones. "navx" only begins like a dropped name and must be kept.
        static const QStringList containers{
            QStringLiteral("div"),    QStringLiteral("p"),        QStringLiteral("span"),
            QStringLiteral("li"),     QStringLiteral("h2"),       QStringLiteral("tr"),
            QStringLiteral("main"),   QStringLiteral("article"),  QStringLiteral("script"),
            QStringLiteral("style"),  QStringLiteral("noscript"), QStringLiteral("svg"),
            QStringLiteral("nav"),    QStringLiteral("footer"),   QStringLiteral("header"),
            QStringLiteral("form"),   QStringLiteral("template"), QStringLiteral("iframe"),
            QStringLiteral("pre"),    QStringLiteral("navx"),     QStringLiteral("b"),
        };
        static const QStringList attributes{
            QString(), QString(), QStringLiteral(" class=\"x\""), QStringLiteral(" id=a-b"),
            QStringLiteral("\n data-x='1'"), QStringLiteral("/"),
        };
        // 0 to 2 are leaves and 3 to 5 all mean a container, so half the nodes have children at
        // first. Below depth 4 only leaves are drawn, which ends the recursion.
        switch (m_rng.bounded(depth > 4 ? 3 : 6)) {
        case 0:
            text(out);
            return;
        case 1:
            out += QStringLiteral("<!--");
            text(out);
            out += QStringLiteral("-->");
            return;
        case 2:
            out += QStringLiteral("<") + mixCase(pick({QStringLiteral("br"), QStringLiteral("img"),
                                                       QStringLiteral("hr")}))
                + pick(attributes) + QStringLiteral(">");
            return;
        default: {
            const QString name = pick(containers);
            // The slash among the attributes is meant for "<br/>" and its like; it is taken out
            // here because a container always gets children and a closing tag.
            out += QStringLiteral("<") + mixCase(name) + pick(attributes).remove(u'/')
                + QStringLiteral(">");
            const int kids = int(m_rng.bounded(4));
            for (int i = 0; i < kids; ++i)
                node(out, depth + 1);
            out += QStringLiteral("</") + mixCase(name) + QStringLiteral(">");
        }
        }
    }

    QRandomGenerator m_rng;
};

} // namespace

class TestPageReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void browserInFrontWins();
    void recordedBrowserWhileItRuns();
    void recordedBrowserWithOtherStartTime();
    void visibleTextWithoutAccessibility();
    void visibleTextTries_data();
    void visibleTextTries();
    void visibleTextReadsRecordedWindow();
    void plainText_data();
    void plainText();
    void plainTextMatchesSteps();

private:
    // PageReader gets pointers to these three through setDesktop(), so they must live until
    // cleanupTestCase() takes them back.
    FakeWindows m_windows;
    FakeStatus m_status;
    FakeWebArea m_webArea;
};

// PageReader keeps its desktop, timing and recorded browser between calls, with no object to make
// afresh. Each test, and each data row, therefore starts by resetting all of it, or the browser
// noted by one test would be found by the next.
void TestPageReader::init()
{
    m_windows.front.reset();
    m_windows.titles.clear();
    m_status.enabled = true;
    m_webArea.reads = 0;
    m_webArea.answer.clear();
    PageReader::setDesktop({&m_windows, &m_status, &m_webArea, nullptr});
    PageReader::Timing t;
    // The time bounds in the visibleText tests are worked out from these 600 ms; change them
    // together.
    t.tryPauseMs = 600;
    PageReader::setTiming(t);
    PageReader::recordBrowser(0, 0, 0);
}

void TestPageReader::cleanupTestCase()
{
    // Lets go of the fakes before this object and its members are destroyed.
    PageReader::setDesktop({});
}

void TestPageReader::browserInFrontWins()
{
    // The test's own process serves as the browser, as its id is sure to be running.
    const qint64 self = QCoreApplication::applicationPid();
    PageReader::noteBrowser(win(QStringLiteral("Firefox"), self));
    QCOMPARE(PageReader::lastBrowserPID.load(), qint32(self));
    // Another browser in front wins over the record, whether it runs or not.
    m_windows.front = win(QStringLiteral("Chromium"), 4242);
    QCOMPARE(PageReader::browserPID(), std::optional<qint32>(4242));
    // Not a browser: nothing recorded.
    PageReader::noteBrowser(win(QStringLiteral("gedit"), 77));
    // The earlier record must survive: a window of another program neither replaces nor clears it.
    QCOMPARE(PageReader::lastBrowserPID.load(), qint32(self));
}

void TestPageReader::recordedBrowserWhileItRuns()
{
    QProcess browser;
    // Any process that lives long enough will do, since noteBrowser() is told the window class and
    // the process id separately.
    browser.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(browser.waitForStarted());
    const qint64 pid = browser.processId();
    PageReader::noteBrowser(win(QStringLiteral("firefox"), pid));
    // A text editor in front: the browser used last still counts while it runs.
    m_windows.front = win(QStringLiteral("Gedit"), QCoreApplication::applicationPid());
    QCOMPARE(PageReader::browserPID(), std::optional<qint32>(qint32(pid)));
    browser.kill();
    // Until a killed child has been waited for, its id still names a process, so asking for the
    // browser before this could still find it.
    QVERIFY(waitForExit(browser).has_value());
    QCOMPARE(PageReader::browserPID(), std::nullopt);
}

void TestPageReader::recordedBrowserWithOtherStartTime()
{
    // The id names a running process, but not the one recorded (the id was given again).
    const qint64 self = QCoreApplication::applicationPid();
    const auto start = processStartTime(self);
    QVERIFY(start);
    // The right id with a start time that is off by one must count as another process. The same id
    // with the true start time is found again below, so the time alone makes the difference.
    PageReader::recordBrowser(qint32(self), *start + 1, 0);
    QCOMPARE(PageReader::browserPID(), std::nullopt);
    PageReader::recordBrowser(qint32(self), *start, 0);
    QCOMPARE(PageReader::browserPID(), std::optional<qint32>(qint32(self)));
}

void TestPageReader::visibleTextWithoutAccessibility()
{
    m_status.enabled = false;
    m_windows.front = win(QStringLiteral("firefox"), QCoreApplication::applicationPid());
    // Long enough to be accepted at the first try, so the empty result can only come from the
    // switched off accessibility.
    m_webArea.answer = QString(300, u'x');
    QElapsedTimer t;
    t.start();
    auto f = PageReader::visibleText(12000);
    f.waitForFinished();
    // Less than a single pause between tries, so the answer came without trying and waiting.
    QVERIFY(t.elapsed() < 300);
    QCOMPARE(f.result(), std::nullopt);
    QCOMPARE(m_webArea.reads.load(), 0);
}

void TestPageReader::visibleTextTries_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("found");
    QTest::newRow("150 characters: the first try") << 150 << 1 << true;
    // 120 characters are just enough. With 119 the tries go on to the third, and even then the
    // short text is not given back.
    QTest::newRow("120 characters: the first try") << 120 << 1 << true;
    QTest::newRow("119 characters: three tries, nothing") << 119 << 3 << false;
    QTest::newRow("80 characters: three tries, nothing") << 80 << 3 << false;
    QTest::newRow("no text: three tries") << 0 << 3 << false;
}

void TestPageReader::visibleTextTries()
{
    QFETCH(int, length);
    QFETCH(int, reads);
    QFETCH(bool, found);
    m_windows.front = win(QStringLiteral("firefox"), QCoreApplication::applicationPid());
    // Characters as a user counts them: each one two code units.
    m_webArea.answer = QString(length, u'\u00E9').replace(u'\u00E9', QStringLiteral("e\u0301"));
    QElapsedTimer t;
    t.start();
    auto f = PageReader::visibleText(12000);
    f.waitForFinished();
    const qint64 took = t.elapsed();
    QCOMPARE(m_webArea.reads.load(), reads);
    QCOMPARE(f.result().has_value(), found);
    if (found)
        QCOMPARE(*f.result(), m_webArea.answer);
    // Two pauses of 0.6 s between three tries.
    if (reads == 3)
        QVERIFY2(took >= 1150, qPrintable(QString::number(took)));
    else
        QVERIFY(took < 600);
}

void TestPageReader::visibleTextReadsRecordedWindow()
{
    const qint64 self = QCoreApplication::applicationPid();
    PageReader::noteBrowser(win(QStringLiteral("firefox"), self, 99, QStringLiteral("Old title")));
    // Corkle's own window is in front and is no browser, so the reader has to fall back on the
    // recorded window 99.
    m_windows.front = win(QStringLiteral("corkle"), 5, 3);
    m_windows.titles.insert(99, QStringLiteral("Tea — Firefox"));
    m_webArea.answer = QString(200, u'a');
    auto f = PageReader::visibleText(12000);
    f.waitForFinished();
    QVERIFY(f.result());
    // The window as it is titled now.
    QCOMPARE(m_webArea.lastWindow.pid, self);
    // The title is looked up by the recorded id when the text is read. The one noted earlier is
    // out of date as soon as the user changes tabs.
    QCOMPARE(m_webArea.lastWindow.title, QStringLiteral("Tea — Firefox"));
}

void TestPageReader::plainText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    // The no-break space and the blank left by "<b>" collapse into one. The br puts "A" on a line
    // of its own, where a single character is dropped.
    QTest::newRow("example") << QStringLiteral("<p>Hello&nbsp;<b>world</b></p><script>x()</script><br>A")
                             << QStringLiteral("Hello world");
    QTest::newRow("main and article kept; nav, header, footer dropped in any case")
        << QStringLiteral("<NAV class=top>Menu</nav><Header>Logo</HEADER><main><article><h1>Title</h1>"
                          "<p>Body text</p></article></main><footer>(c) us</Footer>")
        << QStringLiteral("Title\nBody text");
    QTest::newRow("a name that only begins like a dropped one")
        << QStringLiteral("<navigation>Kept</navigation><scripts>too</scripts>")
        << QStringLiteral("Kept too");
    // "<nav><nav>in</nav>" goes as one piece; "out" stays, and the leftover "</nav>" is stripped
    // as a tag.
    QTest::newRow("the first closing tag ends a dropped element")
        << QStringLiteral("<nav><nav>in</nav>out</nav>") << QStringLiteral("out");
    QTest::newRow("an element dropped earlier swallows a later one's closing tag")
        << QStringLiteral("<header>a<script></header></script>b</header>cd")
        << QStringLiteral("cd");
    // Only the tag goes, so the script's own text shows up in the result.
    QTest::newRow("unclosed script stays as a tag") << QStringLiteral("<script>alert(1)<p>ok")
                                                    << QStringLiteral("alert(1) ok");
    QTest::newRow("comments") << QStringLiteral("a<!-- hidden -->b<!-- never closed <p>c")
                              << QStringLiteral("a b c");
    // "</pre>" is not among the line-breaking ends, so "five" and "six" share a line.
    QTest::newRow("block ends break lines")
        << QStringLiteral("<div>one</div><li>two</li><tr>three</tr><h3>four</h3><pre>five</pre>six<br/>seven")
        << QStringLiteral("one\ntwo\nthree\nfour\nfive six\nseven");
    // An entity outside the known ones, like "&copy;", stays as written.
    QTest::newRow("entities once, left to right")
        << QStringLiteral("&amp;lt; &lt;b&gt; &quot;q&quot; &#39;s&apos; &#x27;t &copy;")
        << QStringLiteral("&lt; <b> \"q\" 's' 't &copy;");
    // " x " is down to one character after trimming and is dropped, while the no-break spaces
    // around "yz" are trimmed away.
    QTest::newRow("blanks collapse, lines trimmed, short lines dropped")
        << QStringLiteral("  a \t\t b  \n x \n\u00A0yz\u00A0\n") << QStringLiteral("a b\nyz");
    QTest::newRow("'<' without '>' is text") << QStringLiteral("1 < 2 and 3") << QStringLiteral("1 < 2 and 3");
    QTest::newRow("'<' up to the next '>' is a tag") << QStringLiteral("1 < 2 <> 3") << QStringLiteral("1 3");
    QTest::newRow("empty") << QString() << QString();
}

void TestPageReader::plainText()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(PageReader::plainText(html), expected);
    // Holds the reference to the same table, so the comparison over random documents rests on
    // steps that have been checked themselves.
    QCOMPARE(referenceStrip(html), expected);
}

void TestPageReader::plainTextMatchesSteps()
{
    for (quint32 seed = 1; seed <= 3000; ++seed) {
        const QString doc = DocGenerator(seed).document();
        const QString got = PageReader::plainText(doc);
        const QString want = referenceStrip(doc);
        // The seed and the document are printed first, because the failing QCOMPARE leaves the
        // test at once. That also means only the first mismatch is reported.
        if (got != want) {
            qWarning().noquote() << "seed" << seed << "document:" << doc;
            QCOMPARE(got, want);
        }
    }
}

QTEST_GUILESS_MAIN(TestPageReader)
#include "tst_pagereader.moc"
