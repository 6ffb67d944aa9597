// Construction, published properties, contexts, loading, saving and visits.
#include "model/AppState.h"

#include "model/BoardStore.h"
#include "model/SettingsWriter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corkle {

namespace {

// The first two map a context key to its number of tabs and to the index of the tab last open; a
// key without an entry counts as 0.
const QString kTabsKey = QStringLiteral("boardTabs");
const QString kLastTabKey = QStringLiteral("boardLastTab");
const QString kSiteBoardsKey = QStringLiteral("siteBoards");
const QString kLastVisitKey = QStringLiteral("lastVisit");
// Tabs, site boards and visits live in the program's own settings file, whoever runs it.
const SettingsFile kSettingsFile{QStringLiteral("Corkle"), QStringLiteral("Corkle")};

constexpr qsizetype kVisitLimit = 2000; // above this many entries …
constexpr qsizetype kVisitKeep = 1500;  // … only the most recent ones stay
constexpr double kRecapAfter = 259200;  // three days, in seconds

// Checks the stored type, not whether a conversion would work: a text such as "3" or a bool would
// convert to a number but is refused.
bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// A map whose values are all integers that fit an int; anything else reads as empty.
QHash<QString, int> readIntMap(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QHash<QString, int> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isIntegerType(it.value()))
            return {};
        bool ok = false;
        const qlonglong n = it.value().toLongLong(&ok);
        // Checked before the narrowing cast: 3000000000 fits a qlonglong but not an int, and makes
        // the whole map read as empty.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return {};
        out.insert(it.key(), int(n));
    }
    return out;
}

// A map whose values are all finite numbers; anything else reads as empty.
QHash<QString, double> readNumberMap(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QHash<QString, double> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant &v = it.value();
        if (!isIntegerType(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float)
            return {};
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return {};
        out.insert(it.key(), d);
    }
    return out;
}

// An array of texts. The settings file gives a single-element list back as one text.
QSet<QString> readTextSet(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        return QSet<QString>(list.cbegin(), list.cend());
    }
    case QMetaType::QString:
        return {value.toString()};
    case QMetaType::QVariantList: {
        QSet<QString> out;
        for (const QVariant &v : value.toList()) {
            // One element that is not a text discards the whole list, like a bad value in the maps
            // above.
            if (v.typeId() != QMetaType::QString)
                return {};
            out.insert(v.toString());
        }
        return out;
    }
    // A setting that was never written ends here too, as an empty set.
    default:
        return {};
    }
}

QVariantMap toVariantMap(const QHash<QString, int> &map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Above kVisitLimit entries, only the kVisitKeep most recent stay.
void keepRecentVisits(QHash<QString, double> &visits)
{
    // The gap between the two limits keeps this from running at each visit: entry 2001 cuts the
    // map to 1500, and 500 new keys then fit before the next cut.
    if (visits.size() <= kVisitLimit)
        return;
    QList<std::pair<double, QString>> byTime;
    byTime.reserve(visits.size());
    for (auto it = visits.cbegin(); it != visits.cend(); ++it)
        byTime.append({it.value(), it.key()});
    // Only a partition is needed, not a full sort: with the greater-than order the 1500 latest
    // times come first, in no particular order. The size check above guarantees that the middle
    // position exists.
    std::nth_element(byTime.begin(), byTime.begin() + kVisitKeep, byTime.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QHash<QString, double> kept;
    kept.reserve(kVisitKeep);
    for (qsizetype i = 0; i < kVisitKeep; ++i)
        kept.insert(byTime.at(i).second, byTime.at(i).first);
    visits = std::move(kept);
}

// Each write changes one entry of the map as stored (a damaged map reads as empty): the others
// stay as stored, also when the settings are read after the write. No value removes the entry;
// `atLeast` keeps a greater stored value.
void writeTabEntry(const QString &setting, const QString &key, std::optional<int> value, bool atLeast = false)
{
    // The closure captures copies, so it can run later than this call, on whatever is stored by
    // then.
    changeSetting(setting, [key, value, atLeast](const QVariant &stored) {
        QHash<QString, int> map = readIntMap(stored);
        // With `atLeast`, a stored 5 and a value of 3 leave 5; a key not stored yet counts as 0,
        // so the value itself goes in.
        if (value)
            map.insert(key, atLeast ? std::max(*value, map.value(key, 0)) : *value);
        else
            map.remove(key);
        return QVariant(toVariantMap(map));
    }, kSettingsFile);
}

// isSpace() is true for these as well, so openTodos() needs them told apart from plain blanks.
bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Open to-do lines ("☐" after leading blanks) of one note text.
int openTodos(const QString &text)
{
    int count = 0;
    // Lines end at "\n" only; another line break before the box stops the skipping, and that line
    // does not count. "☐ a\n  ☐ b\nc ☐" gives 2, since the last box does not lead its line.
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        qsizetype i = 0;
        while (i < line.size() && line.at(i).isSpace() && !isLineBreak(line.at(i)))
            ++i;
        if (line.mid(i).startsWith(u'\u2610'))
            ++count;
    }
    return count;
}

} // namespace

AppState::AppState(BoardStore &store, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // The members are set directly, not through the setters, so no signal goes out and no quiet
    // period starts. The plain key is also the store key of tab 0, which matches the initial
    // m_tab.
    m_context.key = QStringLiteral("desktop");
    m_context.title = QStringLiteral("Desktop");
    m_board = m_store.board(m_context.key);
    m_committed = m_board;
    m_front = m_context;
    readSettings();
    // Read late (a slow disk), the stored tabs, site boards and visits come in when they are.
    m_settingsReadOnce = settingsRead(kSettingsFile);
    if (!m_settingsReadOnce)
        whenSettingsRead(this, [this] {
            // Set before readSettings(), which can emit siteModesChanged(): a slot on that signal
            // already finds the flag true.
            m_settingsReadOnce = true;
            readSettings();
        }, kSettingsFile);

    // Two timers with different ends: the quiet period leads to onQuietPeriod(), while the longest
    // wait goes straight to save() and so leaves the undo history alone.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &AppState::onQuietPeriod);
    m_longestSaveWait.setSingleShot(true);
    m_longestSaveWait.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 75 ms late
    m_longestSaveWait.setInterval(kLongestSaveWaitMs);
    connect(&m_longestSaveWait, &QTimer::timeout, this, &AppState::save);
    connect(&m_pictures, &PictureCache::imagesLoadedChanged, this, &AppState::imagesLoadedChanged);
}

AppState::~AppState() = default;

// --- Published properties ---------------------------------------------------------------

void AppState::setBoard(Board board)
{
    // The timers are started before the signal, so a slot on boardChanged() sees both the new
    // board and its pending save.
    m_board = std::move(board);
    boardEdited();
    emit boardChanged(m_board);
}

void AppState::updateBoard(const std::function<void(Board &)> &change)
{
    // The callback works on the live board without a copy; anything it calls that reads board()
    // sees the change half made.
    change(m_board);
    boardEdited();
    emit boardChanged(m_board);
}

void AppState::setContext(const PinContext &context)
{
    m_context = context;
    emit contextChanged(m_context);
}

void AppState::setFront(const PinContext &front)
{
    m_front = front;
    emit frontChanged(m_front);
}

void AppState::setTab(int tab)
{
    m_tab = tab;
    emit tabChanged(m_tab);
}

void AppState::setPinned(bool pinned)
{
    m_pinned = pinned;
    emit pinnedChanged(m_pinned);
}

void AppState::setToday(bool today)
{
    m_today = today;
    emit todayChanged(m_today);
}

void AppState::setVisiting(bool visiting)
{
    m_visiting = visiting;
    emit visitingChanged(m_visiting);
}

void AppState::setSiteModes(QSet<QString> modes)
{
    m_siteModes = std::move(modes);
    emit siteModesChanged(m_siteModes);
}

void AppState::setVisitReminder(std::optional<QString> text)
{
    m_visitReminder = std::move(text);
    emit visitReminderChanged(m_visitReminder);
}

void AppState::setRecap(std::optional<Recap> recap)
{
    m_recap = std::move(recap);
    emit recapChanged(m_recap);
}

// --- Contexts and loading ---------------------------------------------------------------

void AppState::switchTo(const PinContext &front)
{
    // The front context is recorded even while the open board is held, so that leaving that mode
    // can later load effective(front()).
    if (front != m_front)
        setFront(front);
    if (keepsOpenBoard())
        return;
    load(effective(front));
}

PinContext AppState::effective(const PinContext &context) const
{
    // A context without a site, or whose site is not in site mode, comes back unchanged. Otherwise
    // the pages of one site share a single key, "site:" plus the site, and therefore one board.
    if (context.site.isEmpty() || !m_siteModes.contains(context.site))
        return context;
    return PinContext{QStringLiteral("site:") + context.site, context.site,
                      QStringLiteral("Whole site"), context.site, context.url};
}

void AppState::load(const PinContext &context)
{
    // The same key means the board is already open: it is neither saved nor read again, its undo
    // history survives and no visit is noted.
    if (context.key == m_context.key) {
        if (context.title != m_context.title || context.url != m_context.url)
            setContext(context);
        return;
    }
    // Must come before setTab() and setContext(): save() builds its key from the current context
    // and tab, and would otherwise write the old board under the new key.
    save();

    // A negative last tab from an edited settings file would name a key of no board.
    const int count = m_tabCounts.value(context.key, 0);
    // A last tab beyond the count falls back to the final one: count 3 and last 7 give 2. Without
    // a stored count the upper bound is 0, so tab 0 opens.
    const int tab = std::clamp(m_lastTabs.value(context.key, 0), 0, std::max(count - 1, 0));
    const QString key = storeKey(context.key, tab);
    Board board = m_store.board(key);
    // Pictures that failed before may have been mended since; read them all again.
    m_pictures.forgetFailures();
    m_pictures.prefetch(board);

    // Tab and context go first so that slots on boardChanged(), and any save from then on, find
    // the key that belongs to the new board. The history is reset after setBoard(), so undo cannot
    // lead back into the previous board.
    setTab(tab);
    setContext(context);
    takeVisitReminders(board, key);
    setBoard(std::move(board));
    resetHistory();
    // Takes m_board because the local board has been moved from.
    noteVisit(context.key, m_board);
}

void AppState::takeVisitReminders(Board &board, const QString &key)
{
    bool any = false;
    QStringList texts;
    for (BoardItem &item : board.items) {
        // An absent flag and a false one are both skipped.
        if (item.remindVisit != true)
            continue;
        // Set before the text is looked at: a flagged item without text still has its flag cleared
        // and stored, though it adds no line to the reminder.
        any = true;
        item.remindVisit.reset();
        const QString text = item.text.trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    // With nothing flagged, a reminder already showing stays as it is.
    if (!any)
        return;
    setVisitReminder(texts.join(u'\n'));
    // Stored at once rather than after the quiet period, so the same reminder does not return if
    // the run ends first. The caller's board is changed by reference and opens with the flags
    // cleared too.
    m_store.set(board, key);
}

void AppState::showStored()
{
    // Replaces the open board without saving it, so edits worth keeping must be stored before the
    // call, and the context and tab must already be the wanted ones.
    Board board = m_store.board(openStoreKey());
    m_pictures.forgetFailures();
    m_pictures.prefetch(board);
    setBoard(std::move(board));
    resetHistory();
}

void AppState::save()
{
    m_longestSaveWait.stop(); // the next change starts it again
    // The title goes onto a copy, so the open board does not change and no signal or new quiet
    // period results. The quiet timer is not stopped here.
    Board copy = m_board;
    copy.title = m_context.title;
    m_store.set(copy, openStoreKey());
}

// --- Keys -------------------------------------------------------------------------------

QString AppState::storeKey(const QString &key, int tab)
{
    if (tab == 0)
        return key;
    // The suffix counts from one: tab 1 of "K" is "K#2", and "K#1" is not produced for any tab.
    return key + u'#' + QString::number(tab + 1);
}

std::optional<QString> AppState::siteOf(const QString &key)
{
    static const QString prefix = QStringLiteral("web:");
    if (!key.startsWith(prefix))
        return std::nullopt;
    QStringView rest = QStringView(key).mid(prefix.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            rest = rest.left(i);
            break;
        }
    }
    if (rest.startsWith(u"www."))
        rest = rest.mid(4);
    if (rest.isEmpty())
        return std::nullopt;
    return rest.toString();
}

QString AppState::daySubtitle(const QDate &day, const QLocale &locale)
{
    // The locale's long date without its year (and a connecting literal such as "'de'").
    static const QRegularExpression year(
        QStringLiteral(R"((?:\s*'[^']*')?[\s,.]*y+(?:[年년]|\s*'[^']*'\.?)?)"));
    // "dddd, d 'de' MMMM 'de' yyyy" becomes "dddd, d 'de' MMMM": only the literal directly before
    // the year goes with it. A year in front can leave blanks or commas at the start, hence the
    // trimming at both ends.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(year);
    while (!format.isEmpty() && (format.back().isSpace() || format.back() == u','))
        format.chop(1);
    while (!format.isEmpty() && (format.front().isSpace() || format.front() == u','))
        format.remove(0, 1);
    // Without a month the result would not name a day, so a fixed order takes over. The test is
    // case-sensitive, as a small m means minutes.
    if (!format.contains(u'M'))
        format = QStringLiteral("dddd d MMMM");
    return locale.toString(day, format);
}

PinContext AppState::todayContext(const QDateTime &when)
{
    // The day is the local one, so a moment given in another time zone may fall on the date before
    // or after.
    const QDate day = when.toLocalTime().date();
    PinContext c;
    c.key = QStringLiteral("today:") + QLocale::c().toString(day, QStringLiteral("yyyy-MM-dd"));
    c.title = QStringLiteral("Today");
    c.subtitle = daySubtitle(day, QLocale());
    return c;
}

// --- Visits -----------------------------------------------------------------------------

void AppState::noteVisit(const QString &key, const Board &board)
{
    const double now = double(m_clock().toMSecsSinceEpoch()) / 1000.0;
    const auto found = m_lastVisit.constFind(key);
    // A plain value with a flag: gcc 12 takes the value in an optional for unset at -O1.
    const bool visitedBefore = found != m_lastVisit.cend();
    // Copied out before the insert below, which overwrites this entry and may move the hash's
    // contents, leaving the iterator invalid.
    const double previous = visitedBefore ? *found : 0.0;

    m_lastVisit.insert(key, now);
    keepRecentVisits(m_lastVisit);
    writeLastVisit(key, now);

    int notes = 0;
    int todos = 0;
    for (const BoardItem &item : board.items) {
        // Blank notes do not count towards the two that a recap needs.
        if (!item.carriesText() || item.text.trimmed().isEmpty())
            continue;
        ++notes;
        todos += openTodos(item.text);
    }
    // A clock set back makes the difference negative, which gives no recap.
    if (visitedBefore && now - previous >= kRecapAfter && notes >= 2) {
        // Whole days are rounded down: 3.9 days read as 3. The cap matters for a far-off stored
        // time, as casting a double beyond the int range is undefined.
        const double days = std::floor((now - previous) / 86400.0);
        const int wholeDays = days >= std::numeric_limits<int>::max()
                                  ? std::numeric_limits<int>::max()
                                  : int(days);
        setRecap(Recap{key, wholeDays, todos});
    } else {
        // Clears the recap of the board that was open before.
        setRecap(std::nullopt);
    }
}

// --- Settings ---------------------------------------------------------------------------

void AppState::readSettings()
{
    const StoredSettings settings(kSettingsFile);
    m_tabCounts = readIntMap(settings.value(kTabsKey));
    m_lastTabs = readIntMap(settings.value(kLastTabKey));
    QSet<QString> modes = readTextSet(settings.value(kSiteBoardsKey));
    // Unlike the setters, this publishes only a real difference, so a second read with equal site
    // boards stays silent.
    if (modes != m_siteModes)
        setSiteModes(std::move(modes));
    m_lastVisit = readNumberMap(settings.value(kLastVisitKey));
}

void AppState::afterSettingsRead(const QString &key, std::function<void(const QString &)> made)
{
    // The key is copied into the closure, so `made` gets the one from the time of the call even if
    // another context is open when it runs.
    whenSettingsRead(this, [key, made = std::move(made)] { made(key); }, kSettingsFile);
}

void AppState::writeTabCount(const QString &key, bool atLeast)
{
    // A key missing from the member becomes an empty optional, which removes the stored entry;
    // callers therefore update the member first and write afterwards.
    const auto it = m_tabCounts.constFind(key);
    writeTabEntry(kTabsKey, key, it == m_tabCounts.cend() ? std::nullopt : std::optional<int>(*it), atLeast);
}

void AppState::writeLastTab(const QString &key)
{
    const auto it = m_lastTabs.constFind(key);
    writeTabEntry(kLastTabKey, key, it == m_lastTabs.cend() ? std::nullopt : std::optional<int>(*it));
}

void AppState::writeSiteMode(const QString &site)
{
    // Decided now, not when the closure runs, so a later toggle does not alter what this write
    // does.
    const bool on = m_siteModes.contains(site);
    changeSetting(kSiteBoardsKey, [site, on](const QVariant &stored) {
        QSet<QString> modes = readTextSet(stored);
        if (on)
            modes.insert(site);
        else
            modes.remove(site);
        // The order of a set is not fixed, so the stored list may be reordered by a write;
        // readTextSet() does not depend on it.
        return QVariant(QStringList(modes.cbegin(), modes.cend()));
    }, kSettingsFile);
}

void AppState::writeLastVisit(const QString &key, double when)
{
    changeSetting(kLastVisitKey, [key, when](const QVariant &stored) {
        QHash<QString, double> visits = readNumberMap(stored);
        visits.insert(key, when);
        // Trimmed separately from m_lastVisit, because the stored map can hold entries that the
        // member does not.
        keepRecentVisits(visits);
        QVariantMap map;
        for (auto it = visits.cbegin(); it != visits.cend(); ++it)
            map.insert(it.key(), it.value());
        return QVariant(map);
    }, kSettingsFile);
}

} // namespace corkle
