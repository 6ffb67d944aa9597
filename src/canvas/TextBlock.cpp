/*
 * Holds the text and folding rules of toggles, callouts and growing items as functions without
 * state beyond a fixed icon list. A toggle's title and body share one string, split at the first
 * line feed, and folding swaps the item's height with the one kept in fh.
 */
#include "canvas/TextBlock.h"

#include <algorithm>
#include <cmath>

namespace corkle::canvas {

const QStringList &calloutIcons()
{
    static const QStringList icons{
        QStringLiteral("💡"),       QStringLiteral("📌"), QStringLiteral("⚠\uFE0F"), QStringLiteral("✅"),
        QStringLiteral("🔥"),       QStringLiteral("⭐\uFE0F"), QStringLiteral("❗\uFE0F"), QStringLiteral("📝"),
    };
    return icons;
}

QString nextCalloutIcon(const std::optional<QString> &icon)
{
    // An unknown icon gives index -1, raised to 0, so the second icon follows; after the last, (7
    // + 1) % 8 returns to the first.
    const QStringList &icons = calloutIcons();
    const qsizetype i = std::max<qsizetype>(0, icons.indexOf(icon.value_or(icons.first())));
    return icons[(i + 1) % icons.size()];
}

double toggleHeaderHeight(const BoardItem &item)
{
    return item.kind == BoardItem::Kind::Note ? 52 : 34;
}

QString toggleTitleLine(const QString &text)
{
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    return lf < 0 ? text : text.left(lf);
}

QString toggleBodyText(const QString &text)
{
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    return lf < 0 ? QString() : text.mid(lf + 1);
}

QString withToggleTitle(const QString &text, QString title)
{
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A text without a line feed stays without one.
    if (text.contains(QLatin1Char('\n')))
        return title + QLatin1Char('\n') + toggleBodyText(text);
    return title;
}

QString withToggleBody(const QString &text, const QString &body)
{
    return toggleTitleLine(text) + QLatin1Char('\n') + body;
}

bool toggleExpanded(const BoardItem &item)
{
    return item.open.value_or(true);
}

void toggleOpen(BoardItem &item)
{
    const double header = toggleHeaderHeight(item);
    if (toggleExpanded(item)) {
        item.fh = item.h;
        item.h = header;
        item.open = false;
    } else {
        // A note folded at 200 gets h = 52 and fh = 200, then unfolds to 200; a stored 60 would
        // open at 52 + 50 = 102.
        item.h = std::max(item.fh.value_or(140), header + 50);
        item.open = true;
    }
}

bool grow(BoardItem &item, double d)
{
    // Written as !(d > 0) so that NaN is refused too.
    if (!(d > 0) || !std::isfinite(d) || item.h >= kMaxGrownHeight)
        return false;
    item.h = std::min(item.h + d, kMaxGrownHeight);
    return true;
}

} // namespace corkle::canvas
