#include "app/ContextTracker.h"

#include "assistant/PageReader.h"
#include "model/StoreKeys.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

namespace corkle {

namespace {

// The title of a file or folder: its last path part. A folder's address ends in "/" (a
// browser's folder listing), which is not a part of its own; the root folder is "/".
QString lastPathPart(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("/") : parts.constLast();
}

// A context worked out from the window in front and what its program answers about it.
struct Resolved
{
    PinContext context;
    // The context is a stand-in: the question failed (accessibility off, no answer in time).
    bool failed = false;
    // A browser answered that it shows no page or document. Its accessibility tree may not be
    // built yet (it has just come to the front): that is "not yet", not "no page".
    bool noPage = false;
};

// Asks the program in front about its page or document: runs on a worker, never on the main
// thread, as the program (and the accessibility bus) may be slow to answer.
Resolved resolve(const FrontWindow &w, AccessibleReader &reader, AccessibilityStatus &status,
                 AccessibleReader::LeftAlone leftAlone)
{
    const QString bundle = w.appClass.isEmpty() ? QStringLiteral("unknown") : w.appClass;
    const QString name = w.appName.isEmpty() ? bundle : w.appName;

    // 1. A browser's front tab. Its document is kept for the document form below (a local
    //    file shown in the browser has no host).
    std::optional<DocumentAnswer> doc;
    if (PageReader::isBrowser(bundle)) {
        doc = reader.askFrontDocument(w, leftAlone);
        if (const auto &page = doc->document) {
            if (auto ctx = ContextTracker::web(page->address + QLatin1Char('\n') + page->title))
                return {*ctx};
        }
    }

    // With accessibility off nothing can be told apart within the application: the form below
    // stands in until it is switched on.
    const PinContext application{contextKey(QStringLiteral("app:") + bundle), name, {}, {}, {}};
    if (!status.isEnabled())
        return {application, true};

    // 2. The document of the front window, when it is a file.
    if (!doc)
        doc = reader.askFrontDocument(w, leftAlone);
    if (const auto &file = doc->document) {
        const QUrl url(file->address);
        if (url.isValid() && url.isLocalFile()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty())
                return {{contextKey(QStringLiteral("file:") + path), lastPathPart(path), name, {}, {}}};
        }
    }
    const bool noPage = PageReader::isBrowser(bundle) && !doc->failed;
    // 3. The window by its title. The title is never read as an address: a page sets it.
    if (!w.title.isEmpty())
        return {{contextKey(QStringLiteral("win:") + bundle + QLatin1Char('|') + w.title), w.title, name, {}, {}},
                doc->failed, noPage};
    // 4. The application.
    return {application, doc->failed, noPage};
}

} // namespace

struct ContextTracker::Cached
{
    FrontWindow window;
    PinContext context;
    // Set when the context is worked out again even though the window and its title stay the
    // same: a browser may show another page under the same title or not have shown its page
    // yet, a failed question is asked again.
    std::optional<QDeadlineTimer> recheck;
    bool failed = false;      // the question failed: the context stands in
    bool noPage = false;      // a browser answered that it shows no page
    int retryMs = 0;          // the wait before a failed or page-less question is asked again
    bool soon = false;        // that wait is a just-shown browser's, not a step of the backoff
    QDeadlineTimer justShown; // runs out kJustShownMs after the window or its title changed
    quint64 statusChanges = 0; // the accessibility switch's changes when it was asked
};

struct ContextTracker::Answer
{
    FrontWindow window;
    quint64 serial = 0;
    bool asked = false; // false: a newer question came first, the program was not asked
    quint64 statusChanges = 0;
    // Started when the question was asked: when a just-shown browser is asked again, and until
    // when a window first seen with this question counts as just shown.
    QDeadlineTimer again;
    QDeadlineTimer justShown;
    Resolved resolved;
};

// The question on the worker. Its answers arrive through watchers that end with the tracker;
// the worker itself holds only values and the reader, and the tracker waits for it when it goes.
struct ContextTracker::Asking
{
    QObject answers;                   // the watchers' parent
    std::optional<FrontWindow> window; // asked about, no answer yet
    quint64 serial = 0;                // of the latest question
    std::shared_ptr<std::atomic<quint64>> latest = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool pool;

    Asking() { pool.setMaxThreadCount(2); }
    ~Asking()
    {
        latest->store(0); // questions not yet started are not asked
        pool.waitForDone(); // each read is bounded in time
    }
};

ContextTracker::ContextTracker(Platform &platform)
    : ContextTracker(platform.frontWindows(), platform.accessibleReader(), platform.accessibility())
{
}

ContextTracker::ContextTracker(FrontWindowSource &windows, AccessibleReader &reader,
                               AccessibilityStatus &status)
    : m_windows(windows), m_reader(reader), m_status(status), m_asking(std::make_unique<Asking>())
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    QObject::connect(&m_debounce, &QTimer::timeout, &m_debounce, [this] {
        if (onChange)
            onChange();
    });
}

ContextTracker::~ContextTracker() = default;

void ContextTracker::watch()
{
    if (m_watching)
        return;
    m_watching = true;
    // The timer is the context object: the connection ends with the tracker.
    QObject::connect(&m_windows, &FrontWindowSource::changed, &m_debounce,
                     [this] { windowChanged(); });
    m_windows.startWatching();
}

void ContextTracker::windowChanged()
{
    // The first change of a burst schedules the call; the rest are absorbed.
    if (!m_debounce.isActive())
        m_debounce.start();
}

std::optional<PinContext> ContextTracker::current()
{
    // Asked four times a second: the process id is read once (each read is a system call).
    static const qint64 ownPid = QCoreApplication::applicationPid();
    const std::optional<FrontWindow> w = m_windows.frontWindow();
    if (!w || w->pid == ownPid)
        return std::nullopt;

    // The page or document is asked again when the window or its title changed, a page also
    // once kRecheckMs have passed, a browser that showed no page when its next question is due,
    // and a question that failed when its retry is due or the accessibility switch moved.
    // Another window that answered it has no page or document is not asked again until
    // something about it changes: asking a silent program every few seconds costs a worker job
    // and a queued answer each time, forever.
    if (m_cached && m_cached->window == *w && (!m_cached->recheck || !m_cached->recheck->hasExpired())
        && (!m_cached->failed || m_cached->statusChanges == m_status.changes()))
        return m_cached->context;

    // Until the answer about this window comes, the previous one stands: the board stays where
    // it is rather than passing through a context that is not the right one.
    if (!m_asking->window || *m_asking->window != *w)
        ask(*w);
    if (!m_cached)
        return std::nullopt;
    return m_cached->context;
}

bool ContextTracker::asking() const
{
    return m_asking->window.has_value();
}

void ContextTracker::ask(const FrontWindow &w)
{
    Asking &asking = *m_asking;
    asking.window = w;
    const quint64 serial = ++asking.serial;
    asking.latest->store(serial);
    auto *watcher = new QFutureWatcher<Answer>(&asking.answers);
    QObject::connect(watcher, &QFutureWatcher<Answer>::finished, watcher, [this, watcher] {
        watcher->deleteLater();
        answered(watcher->result());
    });
    // Counted before asking: a switch that moves while the question is under way asks again.
    const quint64 statusChanges = m_status.changes();
    const QDeadlineTimer again(kRetrySoonMs, Qt::PreciseTimer), justShown(kJustShownMs, Qt::PreciseTimer);
    // A browser that has just come to the front is asked even when it let an earlier question
    // run out of time: a starting browser does, and then answers a moment later.
    const bool newWindow = !m_cached || m_cached->window != w;
    const auto leftAlone = PageReader::isBrowser(w.appClass) && (newWindow || !m_cached->justShown.hasExpired())
        ? AccessibleReader::LeftAlone::AskAnyway
        : AccessibleReader::LeftAlone::Skip;
    watcher->setFuture(QtConcurrent::run(&asking.pool, [&reader = m_reader, &status = m_status,
                                                        latest = asking.latest, w, serial, statusChanges,
                                                        again, justShown, leftAlone] {
        Answer answer;
        answer.window = w;
        answer.serial = serial;
        answer.statusChanges = statusChanges;
        answer.again = again;
        answer.justShown = justShown;
        // A question overtaken before it started is not asked at all.
        if (latest->load() != serial)
            return answer;
        answer.asked = true;
        answer.resolved = resolve(w, reader, status, leftAlone);
        return answer;
    }));
}

void ContextTracker::answered(const Answer &answer)
{
    // Only the latest question counts, and only while its window is still in front: a late
    // answer about a window that has left the front is dropped.
    if (answer.serial != m_asking->serial)
        return;
    m_asking->window.reset();
    if (!answer.asked || m_windows.frontWindow() != answer.window)
        return;

    // A page keeps its key while the browser, asked again about the same window and title,
    // gives no page (it may be busy or loading); only a page answer replaces it.
    const bool sameWindow = m_cached && m_cached->window == answer.window;
    const bool keepPage = sameWindow && m_cached->context.key.startsWith(QLatin1String("web:"));
    // A question about the same window that failed again, with the switch where it was, is
    // asked again later than the last time; so is a browser that again showed no page. A
    // just-shown browser's quick questions are no step of that backoff: it starts after them.
    const bool lastStepped = sameWindow && !m_cached->soon;
    const int lastRetryMs = lastStepped && m_cached->failed && m_cached->statusChanges == answer.statusChanges
        ? m_cached->retryMs
        : 0;
    const int lastNoPageMs = lastStepped && m_cached->noPage ? m_cached->retryMs : 0;
    std::optional<PinContext> before;
    if (m_cached)
        before = m_cached->context;
    else
        m_cached = std::make_unique<Cached>();
    if (!sameWindow)
        m_cached->justShown = answer.justShown;
    m_cached->window = answer.window;
    if (!keepPage || answer.resolved.context.key.startsWith(QLatin1String("web:")))
        m_cached->context = answer.resolved.context;
    m_cached->failed = answer.resolved.failed;
    m_cached->noPage = false;
    m_cached->statusChanges = answer.statusChanges;
    m_cached->retryMs = 0;
    m_cached->soon = false;
    // A page may change under the same title: it is asked again after a while. A question
    // that failed is asked again, less and less often; so is a browser that showed no page, soon
    // at first (its page is on its way) and then at a page's pace. A browser that has just come
    // to the front is asked again soon in both cases, for a while, and then as above. Any other
    // answer (a document, or a window of another program that has none) stands until the window
    // or its title changes. The 0.25 s tick finds each of these due: no timer of its own runs meanwhile.
    const bool justShownBrowser = PageReader::isBrowser(answer.window.appClass)
        && !m_cached->justShown.hasExpired();
    m_cached->recheck.reset();
    if (m_cached->context.key.startsWith(QLatin1String("web:"))) {
        m_cached->recheck = QDeadlineTimer(kRecheckMs);
    } else if (justShownBrowser && (m_cached->failed || answer.resolved.noPage)) {
        m_cached->noPage = answer.resolved.noPage;
        m_cached->soon = true;
        m_cached->retryMs = kRetrySoonMs;
        m_cached->recheck = answer.again;
    } else if (m_cached->failed) {
        m_cached->retryMs = lastRetryMs > 0 ? std::min(2 * lastRetryMs, kRetryMaxMs) : kRetryFirstMs;
        m_cached->recheck = QDeadlineTimer(m_cached->retryMs, Qt::PreciseTimer);
    } else if (answer.resolved.noPage) {
        m_cached->noPage = true;
        m_cached->retryMs = lastNoPageMs > 0 ? std::min(2 * lastNoPageMs, kRecheckMs) : kNoPageFirstMs;
        m_cached->recheck = QDeadlineTimer(m_cached->retryMs, Qt::PreciseTimer);
    }
    if (m_cached->context != before && onChange)
        onChange();
}

const QSet<QString> &ContextTracker::trackingParams()
{
    static const QSet<QString> names{
        QStringLiteral("fbclid"),      QStringLiteral("gclid"),      QStringLiteral("gclsrc"),
        QStringLiteral("dclid"),       QStringLiteral("gbraid"),     QStringLiteral("wbraid"),
        QStringLiteral("msclkid"),     QStringLiteral("yclid"),      QStringLiteral("twclid"),
        QStringLiteral("ttclid"),      QStringLiteral("li_fat_id"),  QStringLiteral("igshid"),
        QStringLiteral("igsh"),        QStringLiteral("mc_cid"),     QStringLiteral("mc_eid"),
        QStringLiteral("_ga"),         QStringLiteral("_gl"),        QStringLiteral("_hsenc"),
        QStringLiteral("_hsmi"),       QStringLiteral("mkt_tok"),    QStringLiteral("oly_anon_id"),
        QStringLiteral("oly_enc_id"),  QStringLiteral("vero_id"),    QStringLiteral("wickedid"),
        QStringLiteral("rb_clickid"),  QStringLiteral("s_cid"),      QStringLiteral("spm"),
        QStringLiteral("scm"),         QStringLiteral("ref_src"),    QStringLiteral("ref_url"),
        QStringLiteral("si"),          QStringLiteral("feature"),    QStringLiteral("pp"),
    };
    return names;
}

std::optional<ContextTracker::CleanUrl> ContextTracker::cleanURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (trimmed.isEmpty() || !url.isValid())
        return std::nullopt;

    // The query is filtered on the text as received, so that a query without tracking
    // parameters keeps its exact bytes (encoding and order).
    QString rest = trimmed.left(trimmed.indexOf(QLatin1Char('#'))); // whole text when no '#'
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    const QString base = q < 0 ? rest : rest.left(q);
    QString query = q < 0 ? QString() : rest.mid(q + 1);
    bool hasQuery = q >= 0;
    if (!query.isEmpty()) {
        const QStringList items = query.split(QLatin1Char('&'));
        QStringList kept;
        for (const QString &item : items) {
            const QString rawName = item.left(item.indexOf(QLatin1Char('=')));
            const QString name = QUrl::fromPercentEncoding(rawName.toUtf8()).toLower();
            if (!name.startsWith(QLatin1String("utm_")) && !trackingParams().contains(name))
                kept.append(item);
        }
        if (kept.size() != items.size()) {
            query = kept.join(QLatin1Char('&'));
            hasQuery = !kept.isEmpty();
        }
    }

    CleanUrl out;
    out.address = hasQuery ? base + QLatin1Char('?') + query : base;
    out.host = url.host();
    out.path = url.path(QUrl::FullyDecoded);
    out.query = hasQuery ? query : QString();
    return out;
}

std::optional<PinContext> ContextTracker::web(const QString &answer)
{
    const qsizetype lf = answer.indexOf(QLatin1Char('\n'));
    const QString raw = lf < 0 ? answer : answer.left(lf);
    const QString title = lf < 0 ? QString() : answer.mid(lf + 1).trimmed();

    const auto clean = cleanURL(raw);
    if (!clean || clean->host.isEmpty())
        return std::nullopt;
    const QString host = clean->host.toLower();
    QString keyPart = host + (clean->path.isEmpty() ? QStringLiteral("/") : clean->path);
    if (!clean->query.isEmpty())
        keyPart += QLatin1Char('?') + clean->query;
    const QString site = host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;

    PinContext ctx;
    ctx.key = contextKey(QStringLiteral("web:") + keyPart);
    ctx.title = title.isEmpty() ? site : title;
    ctx.subtitle = site;
    ctx.site = site;
    ctx.url = clean->address;
    return ctx;
}

} // namespace corkle
