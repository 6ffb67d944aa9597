// Tabs of a context, the pinned board, Today's board and visited stored boards.
#include "model/AppState.h"

#include "model/BoardStore.h"
#include "model/StoreKeys.h"

#include <limits>

namespace corkle {

// --- Tabs -------------------------------------------------------------------------------

int AppState::tabCount() const
{
    return std::max(1, m_tabCounts.value(m_context.key, 1));
}

QString AppState::tabTitle(int index) const
{
    return tabTitleOf(index == m_tab ? m_board : m_store.board(storeKey(m_context.key, index)), index);
}

QString AppState::tabTitleOf(const Board &board, int index)
{
    if (board.customTitle)
        return *board.customTitle;
    return QStringLiteral("Board ") + QString::number(qint64(index) + 1);
}

void AppState::selectTab(int index)
{
    if (index < 0 || index >= tabCount() || index == m_tab)
        return;
    save();
    setTab(index);
    m_lastTabs.insert(m_context.key, index);
    writeLastTab(m_context.key);
    showStored();
}

void AppState::addTab()
{
    // The new tab is the one after the stored tabs: a board of none of them.
    if (!m_settingsReadOnce) {
        afterSettingsRead(m_context.key, [this](const QString &key) {
            if (key == m_context.key) {
                addTab();
                return;
            }
            // Another board shows by now: the tab is added to its own, for its next visit.
            const int count = std::max(1, m_tabCounts.value(key, 1));
            if (count == std::numeric_limits<int>::max())
                return;
            m_tabCounts.insert(key, count + 1);
            writeTabCount(key);
            m_lastTabs.insert(key, count);
            writeLastTab(key);
        });
        return;
    }
    const int count = tabCount();
    if (count == std::numeric_limits<int>::max())
        return;
    m_tabCounts.insert(m_context.key, count + 1);
    writeTabCount(m_context.key);
    selectTab(count);
}

void AppState::removeTab(int index)
{
    // The boards after it move down by one, up to the stored last.
    if (!m_settingsReadOnce) {
        afterSettingsRead(m_context.key, [this, index](const QString &key) {
            if (key == m_context.key)
                removeTab(index);
        });
        return;
    }
    const int count = tabCount();
    if (count < 2 || index < 0 || index >= count)
        return;
    // The shift is one change of the file.
    BoardStore::Batch batch(m_store);
    save();
    const QString key = m_context.key;
    const int last = count - 1;
    for (int j = index + 1; j <= last; ++j)
        m_store.set(m_store.board(storeKey(key, j)), storeKey(key, j - 1));
    m_store.set(Board{}, storeKey(key, last));
    m_tabCounts.insert(key, last);
    writeTabCount(key);
    if (index < m_tab || m_tab == last)
        setTab(std::max(m_tab - 1, 0));
    m_lastTabs.insert(key, m_tab);
    writeLastTab(key);
    showStored();
}

// --- Pin and Today ----------------------------------------------------------------------

void AppState::togglePin()
{
    setVisiting(false);
    setPinned(!m_pinned);
    if (m_pinned)
        setToday(false);
    else
        load(effective(m_front));
}

void AppState::toggleToday()
{
    setVisiting(false);
    setToday(!m_today);
    if (m_today) {
        setPinned(false);
        load(todayContext(m_clock()));
    } else {
        load(effective(m_front));
    }
}

// --- Stored boards ----------------------------------------------------------------------

void AppState::openStored(const QString &key, const QString &title, const QString &subtitle)
{
    const std::optional<TabKey> split = splitTabKey(key);
    const QString base = split ? split->base : key;

    setPinned(false);
    setToday(false);
    setVisiting(true);

    PinContext context{base, title, subtitle, QString(), QString()};
    static const QString web = QStringLiteral("web:");
    if (base.startsWith(web)) {
        const QString rest = contextName(base).mid(web.size());
        context.url = QStringLiteral("https://") + rest;
        context.site = rest.section(u'/', 0, 0, QString::SectionSkipEmpty);
    }
    load(context);

    if (split) {
        const int t = split->tab;
        if (m_tabCounts.value(base, 1) <= t) {
            m_tabCounts.insert(base, t + 1);
            // At least the tab opened: more tabs stored (a late read) stay.
            writeTabCount(base, true);
        }
        selectTab(t);
    }
}

void AppState::leaveStored()
{
    if (!m_visiting)
        return;
    setVisiting(false);
    load(effective(m_front));
}

} // namespace corkle
