#include "assistant/PageReader.h"

#include "model/TextCut.h"
#include "platform/AccessibleReader.h"
#include "platform/ClipboardText.h"
#include "platform/ProcessInfo.h"
#include "platform/WebAreaReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMutex>
#include <QPromise>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <chrono>

namespace corkle {

const QSet<QString> PageReader::browserIDs{
    QStringLiteral("firefox"),        QStringLiteral("firefox-esr"),
    QStringLiteral("chromium"),       QStringLiteral("chromium-browser"),
    QStringLiteral("google-chrome"),  QStringLiteral("brave-browser"),
    QStringLiteral("microsoft-edge"), QStringLiteral("vivaldi-stable"),
    QStringLiteral("opera"),
};

std::atomic<qint32> PageReader::lastBrowserPID{0};

const char PageReader::kUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.0 Safari/605.1.15";

namespace {

struct BrowserRecord
{
    qint32 pid = 0;
    quint64 startTime = 0;
    quint64 window = 0;
};

struct ReaderState
{
    QMutex lock;
    PageReader::Desktop desktop;
    PageReader::Timing timing;
    BrowserRecord browser;
    bool watchingClipboard = false;
};

ReaderState &state()
{
    static ReaderState s;
    return s;
}

// When the clipboard last changed on the reader's clock; -1 while it has not changed since
// watching began.
std::atomic<qint64> g_clipboardChangedAt{-1};

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::function<qint64()> clockOf(const PageReader::Timing &t)
{
    return t.clock ? t.clock : std::function<qint64()>(steadyMs);
}

QThreadPool &pagePool()
{
    // Walks, pauses between tries and clipboard reads wait a lot and compute little; they are
    // kept apart from the shared pool.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

template<typename T>
QFuture<T> ready(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

bool moreGraphemesThan(const QString &text, qsizetype n)
{
    if (text.size() <= n)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen > n)
            return true;
    }
    return false;
}

} // namespace

void PageReader::setDesktop(const Desktop &desktop)
{
    {
        QMutexLocker l(&state().lock);
        state().desktop = desktop;
    }
    // Reads under way use the pieces they started with; when those go, the reads end first
    // (each within its time bounds).
    if (!desktop.windows && !desktop.accessibility && !desktop.webArea && !desktop.clipboard)
        pagePool().waitForDone();
}

void PageReader::setTiming(const Timing &timing)
{
    QMutexLocker l(&state().lock);
    state().timing = timing;
}

PageReader::Timing PageReader::timing()
{
    QMutexLocker l(&state().lock);
    return state().timing;
}

void PageReader::noteBrowser(const FrontWindow &front)
{
    if (!isBrowser(front.appClass) || front.pid <= 0 || front.pid > std::numeric_limits<qint32>::max())
        return;
    const auto start = processStartTime(front.pid);
    if (!start)
        return;
    recordBrowser(qint32(front.pid), *start, front.id);
}

void PageReader::recordBrowser(qint32 pid, quint64 startTime, quint64 window)
{
    QMutexLocker l(&state().lock);
    state().browser = {pid, startTime, window};
    lastBrowserPID = pid;
}

std::optional<qint32> PageReader::browserPID()
{
    Desktop d;
    BrowserRecord rec;
    {
        QMutexLocker l(&state().lock);
        d = state().desktop;
        rec = state().browser;
    }
    if (d.windows) {
        const auto front = d.windows->frontWindow();
        if (front && isBrowser(front->appClass) && front->pid > 0
            && front->pid <= std::numeric_limits<qint32>::max())
            return qint32(front->pid);
    }
    // The id alone may by now name another program: the process must also have started when
    // the recorded one did.
    if (rec.pid != 0 && processStartTime(rec.pid) == rec.startTime)
        return rec.pid;
    return std::nullopt;
}

QFuture<std::optional<QString>> PageReader::visibleText(int limit)
{
    Desktop d;
    Timing t;
    BrowserRecord rec;
    {
        QMutexLocker l(&state().lock);
        d = state().desktop;
        t = state().timing;
        rec = state().browser;
    }
    if (!d.accessibility || !d.webArea || limit <= 0)
        return ready(std::optional<QString>());
    const std::optional<qint32> pid = browserPID();
    if (!pid)
        return ready(std::optional<QString>());
    // The window to read when the browser has no focused one: the browser's window in front,
    // else the recorded one under its current title.
    FrontWindow window;
    const auto front = d.windows ? d.windows->frontWindow() : std::nullopt;
    if (front && front->pid == *pid) {
        window = *front;
    } else if (rec.pid == *pid && rec.window != 0) {
        window.id = rec.window;
        window.pid = rec.pid;
        if (d.windows) {
            if (const auto title = d.windows->windowTitle(rec.window))
                window.title = *title;
        }
    }
    window.pid = *pid;

    AccessibilityStatus *status = d.accessibility;
    WebAreaReader *reader = d.webArea;
    const int pauseMs = t.tryPauseMs;
    return QtConcurrent::run(&pagePool(), [status, reader, window, limit, pauseMs]() {
        std::optional<QString> none;
        if (!status->isEnabled())
            return none;
        for (int i = 0; i < kTries; ++i) {
            if (i > 0)
                QThread::msleep(ulong(pauseMs));
            auto text = reader->read(window.pid, window, limit);
            if (text && moreGraphemesThan(*text, kMinVisibleChars - 1))
                return text;
        }
        return none;
    });
}

void PageReader::watchClipboard()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    {
        QMutexLocker l(&state().lock);
        if (state().watchingClipboard)
            return;
        state().watchingClipboard = true;
    }
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, app, [] {
        g_clipboardChangedAt = clockOf(timing())();
    });
}

QFuture<std::optional<QString>> PageReader::recentClipboard()
{
    Desktop d;
    Timing t;
    {
        QMutexLocker l(&state().lock);
        d = state().desktop;
        t = state().timing;
    }
    // Text that was there before watching began, or was copied long ago, may be anything (a
    // password, say): it is not read at all.
    const auto fresh = [clock = clockOf(t)] {
        const qint64 at = g_clipboardChangedAt.load();
        return at >= 0 && clock() - at <= kClipboardFreshMs;
    };
    if (!d.clipboard || !fresh())
        return ready(std::optional<QString>());
    ClipboardTextReader *reader = d.clipboard;
    return QtConcurrent::run(&pagePool(), [reader, fresh]() -> std::optional<QString> {
        const auto text = reader->read(2000);
        // A copy made while this ran counts; the check is made again with the latest change.
        if (!text || !fresh())
            return std::nullopt;
        const QString trimmed = text->trimmed();
        if (!moreGraphemesThan(trimmed, kMinClipboardChars - 1))
            return std::nullopt;
        return trimmed;
    });
}

} // namespace corkle
