/*
 * Holds what the board window currently shows and announces each change by signal. Setters assign
 * the field before emitting, so a slot that reads back gets the new value. Those for the look and
 * the open-with choice also write the setting between the two steps, and readLook() brings the
 * stored values in without writing them again. Zooming and panning end in setZoomDirect() and
 * setPan(), which apply no limits themselves; setZoom() and scrollBy() pass the pan through
 * clamped() first. showWhole() sets both fields itself, because its change carries a spring
 * motion.
 */
#include "model/BoardUI.h"

#include "model/SettingsWriter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

// The fallback stands in only for an absent value; a stored empty text is returned as it is.
QString storedText(const StoredSettings &settings, const char *key, const QString &fallback)
{
    const QVariant value = settings.value(QLatin1String(key));
    return value.isValid() ? value.toString() : fallback;
}

// The key must be spelled as in readLook(), or the value is written but not found at the next
// start.
void store(const char *key, const QVariant &value)
{
    writeSetting(QLatin1String(key), value);
}

// A list of one site may come back from the settings as plain text; toStringList() turns that into
// a list of one.
QSet<QString> dismissedSites(const QVariant &stored)
{
    if (!stored.isValid())
        return {};
    const QStringList sites = stored.toStringList();
    return QSet<QString>(sites.begin(), sites.end());
}

} // namespace

BoardUI::BoardUI(QObject *parent) : QObject(parent)
{
    // 24 hours ahead, counted in UTC, so the local clock time can differ by an hour across a
    // daylight saving change.
    m_remindPick = QDateTime::currentDateTimeUtc().addSecs(86400);
    readLook();
    // Read late (a slow disk), the stored look comes in when it is; what was set meanwhile is
    // written as a change of the stored value, so it holds over what was read.
    if (!settingsRead())
        whenSettingsRead(this, [this] { readLook(); });
}

// Can run twice: in the constructor, and again once late settings arrive. Fields that already hold
// the value stay silent, so the second run signals only real differences.
void BoardUI::readLook()
{
    const StoredSettings settings;
    const auto update = [this](auto &field, auto value, auto changed) {
        if (field == value)
            return;
        field = value;
        (this->*changed)(field);
    };
    update(m_exportOpenWith, storedText(settings, "exportOpenWith", QStringLiteral("finder")),
           &BoardUI::exportOpenWithChanged);
    // Unlike liquidMotion below, these two read as off when nothing is stored.
    update(m_compact, settings.value(QStringLiteral("compactBar")).toBool(), &BoardUI::compactChanged);
    update(m_fit, settings.value(QStringLiteral("fitMode")).toBool(), &BoardUI::fitChanged);
    update(m_boardColor, storedText(settings, "boardColor", QStringLiteral("22312D")), &BoardUI::boardColorChanged);
    update(m_windowColor, storedText(settings, "windowColor", QStringLiteral("151D1B")), &BoardUI::windowColorChanged);
    update(m_iconColor, storedText(settings, "iconColor", QStringLiteral("1E2A27")), &BoardUI::iconColorChanged);
    update(m_hat, storedText(settings, "hat", QStringLiteral("none")), &BoardUI::hatChanged);
    // Only a stored "false" turns it off; an absent or unreadable value reads as on. (QSettings'
    // text format gives stored Booleans back as text.)
    const QVariant motion = settings.value(QStringLiteral("liquidMotion"));
    update(m_liquidMotion,
           motion.typeId() == QMetaType::Bool ? motion.toBool() : motion.toString() != QLatin1String("false"),
           &BoardUI::liquidMotionChanged);
    update(m_mergeDismissed, dismissedSites(settings.value(QStringLiteral("mergeDismissed"))),
           &BoardUI::mergeDismissedChanged);
}

// These setters don't compare with the old value: setting the same value again still emits. The
// signals without an argument oblige a slot to read the field back.
void BoardUI::setTool(Tool tool) { m_tool = tool; emit toolChanged(tool); }
void BoardUI::setShapeKind(ShapeKind kind) { m_shapeKind = kind; emit shapeKindChanged(kind); }
void BoardUI::setColor(const QString &hex) { m_color = hex; emit colorChanged(hex); }
void BoardUI::setLive(std::optional<Stroke> stroke) { m_live = std::move(stroke); emit liveChanged(); }
void BoardUI::setLiveShape(std::optional<BoardItem> shape) { m_liveShape = std::move(shape); emit liveShapeChanged(); }
void BoardUI::setHovered(const QUuid &id) { m_hovered = id; emit hoveredChanged(id); }
void BoardUI::setSelected(const QUuid &id) { m_selected = id; emit selectedChanged(id); }
void BoardUI::setEditing(const QUuid &id) { m_editing = id; emit editingChanged(id); }
// Emits the member, since ids has been moved from by then.
void BoardUI::setMulti(QSet<QUuid> ids) { m_multi = std::move(ids); emit multiChanged(m_multi); }
void BoardUI::setMarquee(std::optional<QRectF> rect) { m_marquee = rect; emit marqueeChanged(); }
void BoardUI::setDropTargeted(bool on) { m_dropTargeted = on; emit dropTargetedChanged(on); }
void BoardUI::setEditingTitle(bool on) { m_editingTitle = on; emit editingTitleChanged(on); }
void BoardUI::setTitleDraft(const QString &text) { m_titleDraft = text; emit titleDraftChanged(text); }
void BoardUI::setColorTarget(ColorTarget target) { m_colorTarget = target; emit colorTargetChanged(target); }
void BoardUI::setShowSettings(bool on) { m_showSettings = on; emit showSettingsChanged(on); }
void BoardUI::setShowWheel(bool on) { m_showWheel = on; emit showWheelChanged(on); }
void BoardUI::setShowRemind(bool on) { m_showRemind = on; emit showRemindChanged(on); }
void BoardUI::setRemindPick(const QDateTime &when) { m_remindPick = when; emit remindPickChanged(when); }
void BoardUI::setShowDraw(bool on) { m_showDraw = on; emit showDrawChanged(on); }
void BoardUI::setShowInsert(bool on) { m_showInsert = on; emit showInsertChanged(on); }
void BoardUI::setShowMore(bool on) { m_showMore = on; emit showMoreChanged(on); }
void BoardUI::setShowFont(bool on) { m_showFont = on; emit showFontChanged(on); }
void BoardUI::setSettingsWheel(std::optional<QString> row) { m_settingsWheel = std::move(row); emit settingsWheelChanged(); }

void BoardUI::setShown(bool shown, Motion motion)
{
    m_shown = shown;
    // Stored before the signal, so a slot of shownChanged() can read which motion goes with this
    // change.
    m_shownMotion = motion;
    emit shownChanged(shown);
}

void BoardUI::setShowAll(bool showAll)
{
    m_showAll = showAll;
    emit showAllChanged(showAll);
}

void BoardUI::setExportOpenWith(const QString &value)
{
    m_exportOpenWith = value;
    store("exportOpenWith", value);
    emit exportOpenWithChanged(value);
}

void BoardUI::setCompact(bool on)
{
    m_compact = on;
    store("compactBar", on);
    emit compactChanged(on);
}

void BoardUI::setFit(bool on)
{
    m_fit = on;
    store("fitMode", on);
    emit fitChanged(on);
}

void BoardUI::setBoardColor(const QString &hex)
{
    m_boardColor = hex;
    store("boardColor", hex);
    emit boardColorChanged(hex);
}

void BoardUI::setWindowColor(const QString &hex)
{
    m_windowColor = hex;
    store("windowColor", hex);
    emit windowColorChanged(hex);
}

void BoardUI::setIconColor(const QString &hex)
{
    m_iconColor = hex;
    store("iconColor", hex);
    emit iconColorChanged(hex);
}

void BoardUI::setLiquidMotion(bool on)
{
    m_liquidMotion = on;
    store("liquidMotion", on);
    emit liquidMotionChanged(on);
}

void BoardUI::setHat(const QString &hat)
{
    m_hat = hat;
    store("hat", hat);
    emit hatChanged(hat);
}

void BoardUI::dismissMerge(const QString &site)
{
    m_mergeDismissed.insert(site);
    emit mergeDismissedChanged(m_mergeDismissed);
    // Added to the sites as stored, also when the settings are read after this.
    changeSetting(QStringLiteral("mergeDismissed"), [site](const QVariant &stored) {
        QSet<QString> sites = dismissedSites(stored);
        sites.insert(site);
        QStringList list(sites.begin(), sites.end());
        // The order of a QSet is not stable between runs; sorting gives the same stored list for
        // the same sites.
        list.sort();
        return QVariant(list);
    });
}

void BoardUI::setZoomDirect(double zoom)
{
    m_zoom = zoom;
    // A direct change drops the spring left by showWhole(); it must be gone before the signal,
    // when slots may read it.
    m_viewMotion = Motion();
    emit zoomChanged(zoom);
}

void BoardUI::setPan(QPointF pan)
{
    m_pan = pan;
    m_viewMotion = Motion();
    emit panChanged(pan);
}

// Zooms while keeping the board point under the anchor in place; without an anchor, the middle of
// the board area. From zoom 1 and pan (0, 0), factor 2 at (100, 50) gives ratio 2 and pan (-100,
// -50), before clamping.
void BoardUI::setZoom(double factor, std::optional<QPointF> anchor)
{
    // NaN would pass through std::clamp unchanged and spoil both zoom and pan.
    if (!std::isfinite(factor))
        return;
    const double next = std::clamp(factor, kMinZoom, kMaxZoom);
    // At a zoom limit, further steps end here, so the pan doesn't move either.
    if (std::abs(next - m_zoom) <= 0.0001)
        return;
    const QPointF a = anchor.value_or(QPointF(lastBoardSize.width() / 2, lastBoardSize.height() / 2));
    const double ratio = next / m_zoom;
    const QPointF newPan = a - (a - m_pan) * ratio;
    // The zoom goes first: clamped() computes its range from m_zoom.
    setZoomDirect(next);
    setPan(clamped(newPan));
}

// Limits the pan so that the content, with a margin of 60, can't be dragged away from the area.
// With area 800, fit scale 1, zoom 1 and extent 1000, content is 1060 and the pan stays within
// -260 to 0. At zoom 0.5 the same content is narrower than the area, and the pan is held at 0.
QPointF BoardUI::clamped(QPointF p) const
{
    const double f = fitScale;
    const double s = f * m_zoom;
    const QSizeF e = contentExtent ? contentExtent() : QSizeF();
    const double fDiv = std::max(f, 0.01);
    const auto axis = [&](double pan, double extent, double area) {
        // Content counts as at least one area at zoom 1, so even a nearly empty board can be
        // panned when zoomed in.
        const double content = std::max(extent + 60, area / fDiv);
        const double lower = std::min(area - s * content, 0.0);
        return std::min(std::max(pan, lower), 0.0);
    };
    return QPointF(axis(p.x(), e.width(), lastBoardSize.width()), axis(p.y(), e.height(), lastBoardSize.height()));
}

// Needs zoomSteps in ascending order. The 0.01 tolerance makes a zoom close to a step count as on
// it: with a step at 1, zooming in from 0.995 goes past 1. A direction of 0 zooms out.
double BoardUI::nextZoomStep(double zoom, int direction)
{
    if (direction >= 1) {
        for (double step : zoomSteps) {
            if (step > zoom + 0.01)
                return step;
        }
        return kMaxZoom;
    }
    for (auto it = zoomSteps.rbegin(); it != zoomSteps.rend(); ++it) {
        if (*it < zoom - 0.01)
            return *it;
    }
    return kMinZoom;
}

void BoardUI::zoomStep(int direction)
{
    setZoom(nextZoomStep(m_zoom, direction));
}

// Fits the given size into the area with 16 to spare, never enlarging beyond zoom 1. An area of
// 816 by 616, size 1600 by 600 and fit scale 1 give min(600/600, 800/1600) = 0.5. When kMinZoom is
// larger than the result, it wins and part of the content stays outside.
void BoardUI::showWhole(QSizeF size)
{
    const QSizeF l = lastBoardSize;
    // Written as a negation so that NaN sizes are turned away too.
    if (!(size.width() > 0 && size.height() > 0 && l.width() > 10 && l.height() > 10))
        return;
    const double f = std::max(fitScale, 0.01);
    const double factor = std::min((l.height() - 16) / (size.height() * f),
                                   std::min((l.width() - 16) / (size.width() * f), 1.0));
    const Motion spring = Motion::spring(0.35, 0.85);
    m_zoom = std::max(factor, kMinZoom);
    m_viewMotion = spring;
    emit zoomChanged(m_zoom);
    m_pan = QPointF(0, 0);
    // Set again because a slot of zoomChanged() may have called setPan(), which resets the motion.
    m_viewMotion = spring;
    emit panChanged(m_pan);
}

void BoardUI::scrollBy(QPointF delta)
{
    setPan(clamped(m_pan + delta));
}

void BoardUI::resetView()
{
    setZoomDirect(1);
    // Zero is the upper end of the range in clamped(), so it needs no clamping at any size.
    setPan(QPointF(0, 0));
}

} // namespace corkle
