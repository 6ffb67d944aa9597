/*
 * Carries out what the style controls ask for: colour, font, size, block, alignment, reminders,
 * deletion and zoom. Methods read the selection from BoardUI and the items from AppState, and
 * edits to item fields go through updateBoard(), mostly by way of changeItems(). For fonts and
 * alignment, a multi-selection of two or more takes the place of the single item. The static
 * helpers for sizes, titles, alignment and moments compute values without touching the board.
 */
#include "style/StyleActions.h"

#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/Date.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace corkle {

bool isPaletteColor(const QString &hex)
{
    for (const QString &c : paletteColors()) {
        if (c == hex)
            return true;
    }
    return false;
}

StyleActions::StyleActions(AppState &state, BoardUI &ui) : m_state(state), m_ui(ui) {}

// The pointer leads into the board's own list, so use it before anything changes the board. Null
// when nothing is selected or the id isn't on the board.
const BoardItem *StyleActions::selectedItem() const
{
    const QUuid id = m_ui.selected();
    if (id.isNull())
        return nullptr;
    for (const BoardItem &item : m_state.board().items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QList<BoardItem> StyleActions::multiTextItems() const
{
    QList<BoardItem> out;
    const QSet<QUuid> &multi = m_ui.multi();
    if (multi.isEmpty())
        return out;
    for (const BoardItem &item : m_state.board().items) {
        if (item.carriesText() && multi.contains(item.id))
            out.append(item);
    }
    return out;
}

QString StyleActions::activeHex() const
{
    const BoardItem *item = selectedItem();
    if (item && item->kind == BoardItem::Kind::Note && m_ui.colorTarget() == ColorTarget::Text)
        return item->tc.value_or(QString::fromUtf16(kDarkInkHex));
    return m_ui.color();
}

// A multi-selection of one doesn't count as several; the selected item is used then.
QList<QUuid> StyleActions::fontTargets() const
{
    QList<QUuid> ids;
    if (m_ui.multi().size() >= 2) {
        for (const BoardItem &item : multiTextItems())
            ids.append(item.id);
        return ids;
    }
    if (const BoardItem *item = selectedItem(); item && item->carriesText())
        ids.append(item->id);
    return ids;
}

// Finds the positions first and writes once, so the update must see the items in the order that
// was searched. Unknown ids are skipped, and if none is found the board isn't written at all.
void StyleActions::changeItems(const QList<QUuid> &ids, const std::function<void(BoardItem &)> &change)
{
    if (ids.isEmpty())
        return;
    // The first item with each id, in the order of `ids` (an id given twice changes twice).
    QHash<QUuid, qsizetype> first;
    const QList<BoardItem> &items = m_state.board().items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!first.contains(items[i].id))
            first.insert(items[i].id, i);
    }
    QList<qsizetype> indexes;
    for (const QUuid &id : ids) {
        if (const auto it = first.constFind(id); it != first.constEnd())
            indexes.append(*it);
    }
    if (indexes.isEmpty())
        return;
    m_state.updateBoard([&](Board &b) {
        for (qsizetype i : indexes)
            change(b.items[i]);
    });
}

// For a note whose text colour is the target, only that note's tc changes; BoardUI's colour and
// the multi-selection are left out of it. Otherwise the colour becomes BoardUI's current one and
// goes to the multi-selection, or to the single item.
void StyleActions::pickColor(const QString &hex)
{
    const BoardItem *item = selectedItem();
    if (item && item->kind == BoardItem::Kind::Note && m_ui.colorTarget() == ColorTarget::Text) {
        changeItems({item->id}, [&](BoardItem &i) { i.tc = hex; });
        return;
    }
    // Signals of the colour change may reach the board; keep the id, not the item.
    const QUuid single = item && item->kind != BoardItem::Kind::Image ? item->id : QUuid();
    m_ui.setColor(hex);
    if (m_ui.multi().size() >= 2) {
        const QSet<QUuid> multi = m_ui.multi();
        // One write of the whole list, also when nothing in it changes.
        m_state.updateBoard([&](Board &b) {
            for (BoardItem &i : b.items) {
                if (multi.contains(i.id) && i.kind != BoardItem::Kind::Image && i.kind != BoardItem::Kind::File)
                    i.color = hex;
            }
        });
        return;
    }
    if (!single.isNull())
        changeItems({single}, [&](BoardItem &i) { i.color = hex; });
}

void StyleActions::deleteMulti()
{
    // A copy, because the set is emptied below. Editing and selection end before the items go, so
    // neither is left pointing at a removed item.
    const QSet<QUuid> doomed = m_ui.multi();
    if (endEditing)
        endEditing();
    else if (!m_ui.editing().isNull())
        m_ui.setEditing(QUuid());
    m_ui.setSelected(QUuid());
    m_ui.setMulti({});
    if (clearFirstResponder)
        clearFirstResponder();
    m_state.removeItems(doomed);
}

// --- Font, size, block ---------------------------------------------------------------------

void StyleActions::setFont(const QList<QUuid> &ids, FontChoice choice)
{
    const QString name = fontChoiceName(choice);
    changeItems(ids, [&](BoardItem &i) { i.font = name; });
}

void StyleActions::stepSize(const QList<QUuid> &ids, int direction)
{
    changeItems(ids, [&](BoardItem &i) { i.fs = steppedSize(i, direction); });
}

void StyleActions::setBlock(const QList<QUuid> &ids, BlockKind kind)
{
    changeItems(ids, [&](BoardItem &i) { applyBlock(i, kind); });
}

double StyleActions::steppedSize(const BoardItem &item, int direction)
{
    const bool down = direction < 0;
    // Without a usable size the step starts from 18 for text and 16 for other kinds: up gives 20
    // or 18, down 16 or 14.
    if (!item.fs || !std::isfinite(*item.fs)) {
        const double base = item.kind == BoardItem::Kind::Text ? 18 : 16;
        return down ? base - 2 : base + 2;
    }
    const double s = *item.fs;
    // Steps of 2, held at 8 and 96: 9 goes down to 8, and 95 goes up to 96.
    return down ? std::max(s - 2, 8.0) : std::min(s + 2, 96.0);
}

int StyleActions::shownSize(const BoardItem &item)
{
    double s = item.fontSize();
    if (!std::isfinite(s))
        s = item.kind == BoardItem::Kind::Text ? 18 : 16;
    // 17.9 shows as 17. The clamp comes before the cast because converting a double outside int's
    // range is undefined in C++.
    s = std::trunc(s);
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return int(std::clamp(s, lo, hi));
}

QString StyleActions::fontTitle(qsizetype count)
{
    if (count < 2)
        return QStringLiteral("FONT");
    return QStringLiteral("Font · %1 items").arg(count).toUpper();
}

void StyleActions::applyBlock(BoardItem &item, BlockKind kind)
{
    // Has to come before the switch, whose cases overwrite the block and open values this test
    // reads. An unset open doesn't count as closed, and without fh the height stays as it is.
    if (blockKind(item) == BlockKind::Toggle && item.open == false && item.fh)
        item.h = *item.fh;
    switch (kind) {
    case BlockKind::Plain:
        item.block.reset();
        item.open.reset();
        break;
    case BlockKind::Callout:
        item.block = QStringLiteral("callout");
        item.open.reset();
        if (!item.icon)
            item.icon = QStringLiteral("\U0001F4A1");
        break;
    case BlockKind::Toggle:
        item.block = QStringLiteral("toggle");
        item.open = true;
        break;
    }
}

// --- Alignment -----------------------------------------------------------------------------

std::optional<QString> StyleActions::nextAlign(const std::optional<QString> &align)
{
    if (!align)
        return QStringLiteral("center");
    // A ring of three: unset, center, right, unset. An unknown value also ends up unset.
    if (*align == QLatin1String("center"))
        return QStringLiteral("right");
    return std::nullopt;
}

QString StyleActions::alignIcon(const std::optional<QString> &align)
{
    if (align == QLatin1String("center"))
        return QStringLiteral("text.aligncenter");
    if (align == QLatin1String("right"))
        return QStringLiteral("text.alignright");
    return QStringLiteral("text.alignleft");
}

void StyleActions::cycleAlign(const BoardItem &item)
{
    // Worked out once from the given item, so a mixed selection ends up alike: with this one
    // centred and another unset, both become right.
    const std::optional<QString> next = nextAlign(item.align);
    QList<QUuid> ids;
    if (m_ui.multi().size() < 2) {
        ids.append(item.id);
    } else {
        for (const BoardItem &i : multiTextItems())
            ids.append(i.id);
    }
    changeItems(ids, [&](BoardItem &i) { i.align = next; });
}

// --- Reminders -----------------------------------------------------------------------------

bool StyleActions::hasReminder(const BoardItem &item)
{
    return item.remind.has_value() || item.remindVisit == true;
}

void StyleActions::askPermission()
{
    if (m_ui.onAskPermission)
        m_ui.onAskPermission();
}

void StyleActions::remindPreset(const QUuid &id, ReminderTime preset)
{
    askPermission();
    // An invalid date sets no reminder, but the popover still closes.
    const QDateTime when = reminderDate(preset, m_state.now());
    if (when.isValid())
        m_state.setReminder(id, dateFromDateTime(when), false);
    m_ui.setShowRemind(false);
}

QDateTime StyleActions::setMoment(const QDateTime &picked, const QDateTime &now)
{
    // With now at 10:00:00, a pick of 10:00:30 gives 10:01:00, and a pick of 10:05:00 is kept.
    const QDateTime soon = now.addSecs(60);
    if (!picked.isValid() || soon >= picked)
        return soon;
    return picked;
}

void StyleActions::remindPicked(const QUuid &id)
{
    askPermission();
    const QDateTime when = setMoment(m_ui.remindPick(), m_state.now());
    if (when.isValid())
        m_state.setReminder(id, dateFromDateTime(when), false);
    m_ui.setShowRemind(false);
}

void StyleActions::remindNextVisit(const QUuid &id)
{
    // Passes no date with the visit flag, while the date methods pass the flag as false, so one
    // kind of reminder is asked for at a time.
    m_state.setReminder(id, std::nullopt, true);
    m_ui.setShowRemind(false);
}

void StyleActions::removeReminder(const QUuid &id)
{
    m_state.setReminder(id, std::nullopt, false);
    m_ui.setShowRemind(false);
}

bool StyleActions::offersNextVisit() const
{
    return !m_state.today() && !m_state.pinned();
}

// --- Zoom ----------------------------------------------------------------------------------

bool StyleActions::zoomDimmed(double zoom)
{
    return std::abs(zoom - 1) <= 0.01;
}

QString StyleActions::zoomPercent(double zoom)
{
    const double p = std::round(zoom * 100);
    // Infinity and NaN show as 0, and the limits keep the cast to qint64 in range; a zoom of 1.256
    // shows as 126%.
    const double shown = std::isfinite(p) ? std::clamp(p, -1e9, 1e9) : 0;
    return QString::number(qint64(shown)) + QLatin1Char('%');
}

void StyleActions::zoomOut(BoardUI &ui)
{
    ui.setZoom(BoardUI::nextZoomStep(ui.zoom(), -1));
}

void StyleActions::zoomIn(BoardUI &ui)
{
    ui.setZoom(BoardUI::nextZoomStep(ui.zoom(), 1));
}

void StyleActions::zoomReset(BoardUI &ui)
{
    ui.setZoomDirect(1);
    ui.setPan(QPointF(0, 0));
}

} // namespace corkle
