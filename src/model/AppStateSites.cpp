// Whole-site boards: site mode of the front site and merging page boards onto the site board.
#include "model/AppState.h"

#include "model/BoardStore.h"
#include "model/StoreKeys.h"
#include "model/TextCut.h"

#include <algorithm>

namespace corkle {

namespace {

constexpr int kHeadingChars = 80;

// The heading of a merged page: its custom title, its automatic title, or the key's path.
QString headingFor(const Board &page, const QString &key)
{
    QString text;
    if (page.customTitle)
        text = *page.customTitle;
    else if (!page.title.isEmpty())
        text = page.title;
    else {
        const QString rest = key.mid(4);
        const qsizetype slash = rest.indexOf(u'/');
        text = slash < 0 ? rest : rest.mid(slash);
    }
    return leftGraphemes(text, kHeadingChars);
}

struct Bounds
{
    double minX = 0, minY = 0, maxY = 0;
};

Bounds contentBounds(const Board &b)
{
    std::optional<double> minX, minY, maxY;
    auto lower = [](std::optional<double> &m, double v) { m = m ? std::min(*m, v) : v; };
    auto upper = [](std::optional<double> &m, double v) { m = m ? std::max(*m, v) : v; };
    for (const BoardItem &item : b.items) {
        lower(minX, item.x);
        lower(minY, item.y);
        upper(maxY, item.y + item.h);
    }
    for (const Stroke &stroke : b.strokes) {
        for (const QPointF &p : stroke.points) {
            lower(minX, p.x());
            lower(minY, p.y());
            upper(maxY, p.y());
        }
    }
    Bounds out;
    out.minX = minX.value_or(0);
    out.minY = minY.value_or(0);
    out.maxY = maxY.value_or(out.minY);
    return out;
}

} // namespace

bool AppState::siteMode() const
{
    return !m_front.site.isEmpty() && m_siteModes.contains(m_front.site);
}

void AppState::toggleSiteMode()
{
    const QString site = m_front.site;
    if (site.isEmpty())
        return;
    QSet<QString> modes = m_siteModes;
    if (!modes.remove(site))
        modes.insert(site);
    setSiteModes(std::move(modes));
    writeSiteMode(site);
    if (!keepsOpenBoard())
        load(effective(m_front));
}

QStringList AppState::sitePageKeys(const QString &site) const
{
    QStringList keys;
    const BoardMap &boards = m_store.boards();
    for (auto it = boards.cbegin(); it != boards.cend(); ++it) {
        if (siteOf(it.key()) == site && !it.value().isEmptyForStorage())
            keys << it.key();
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

int AppState::otherSitePages() const
{
    if (m_front.site.isEmpty() || m_siteModes.contains(m_front.site))
        return 0;
    QSet<QString> pages;
    for (const QString &key : sitePageKeys(m_front.site))
        pages.insert(withoutNumberSuffix(key));
    pages.remove(m_front.key);
    return int(pages.size());
}

void AppState::mergeSiteBoards()
{
    const QString site = m_front.site;
    if (site.isEmpty())
        return;
    // Pages and the site board reach the file together: never the pages gone without the
    // site board that holds them.
    BoardStore::Batch batch(m_store);
    save();

    const QString siteKey = QStringLiteral("site:") + site;
    Board target = m_store.board(siteKey);
    double cursor = 16;
    if (!target.items.isEmpty()) {
        double bottom = target.items.first().y + target.items.first().h;
        for (const BoardItem &item : std::as_const(target.items))
            bottom = std::max(bottom, item.y + item.h);
        cursor = bottom + 30;
    }

    QSet<QString> merged;
    for (const QString &key : sitePageKeys(site)) {
        const Board page = m_store.board(key);
        if (page.isEmptyForStorage())
            continue;
        const Bounds bounds = contentBounds(page);

        BoardItem heading;
        heading.id = QUuid::createUuid();
        heading.kind = BoardItem::Kind::Text;
        heading.x = 16;
        heading.y = cursor;
        heading.w = 340;
        heading.h = 34;
        heading.text = headingFor(page, key);
        heading.color = QStringLiteral("F5C84C");
        heading.fs = 16;
        heading.created = nowDate();
        target.items.append(heading);
        cursor += 40;

        for (BoardItem item : page.items) {
            item.x = item.x - bounds.minX + 16;
            item.y = item.y - bounds.minY + cursor;
            target.items.append(std::move(item));
        }
        const QPointF shift(16 - bounds.minX, cursor - bounds.minY);
        for (Stroke stroke : page.strokes) {
            for (QPointF &p : stroke.points)
                p += shift;
            target.strokes.append(std::move(stroke));
        }
        cursor += (bounds.maxY - bounds.minY) + 36;

        m_store.set(Board{}, key);
        merged.insert(key);
        const QString base = withoutNumberSuffix(key);
        m_tabCounts.remove(base);
        m_lastTabs.remove(base);
        writeTabCount(base);
        writeLastTab(base);
    }

    target.title = site;
    m_store.set(target, siteKey);

    QSet<QString> modes = m_siteModes;
    modes.insert(site);
    setSiteModes(std::move(modes));
    writeSiteMode(site);

    // The open board must not be saved back over what the merge just stored: when its key
    // was merged (or is the site board itself) it is reopened from the store. Any other open
    // board, e.g. a pinned, Today or visited one, stays as it is.
    const QString openKey = openStoreKey();
    if (merged.contains(openKey) || openKey == siteKey) {
        if (m_tab >= tabCount())
            setTab(0);
        showStored();
    }

    if (!keepsOpenBoard())
        load(effective(m_front));
}

} // namespace corkle
