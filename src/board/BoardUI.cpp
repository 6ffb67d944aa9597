/*
 * Holds the window's colours, hat and motion switch, read from QSettings at construction, together
 * with the shown and show-all states, which are not stored. The setters change the member first,
 * then write the store where there is one, and emit last, so a slot that reads the object back
 * finds the new value. They don't compare with the old value: setting the same colour again still
 * emits.
 */
#include "board/BoardUI.h"

#include <QSettings>

namespace corkle {

namespace {

QString storedText(const QSettings &settings, const char *key, const QString &fallback)
{
    // Asked without a default, so an absent key gives an invalid value and the fallback; a stored
    // empty string is valid and comes back as it is.
    const QVariant value = settings.value(QLatin1String(key));
    return value.isValid() ? value.toString() : fallback;
}

void store(const char *key, const QVariant &value)
{
    QSettings().setValue(QLatin1String(key), value);
}

} // namespace

BoardUI::BoardUI(QObject *parent) : QObject(parent)
{
    const QSettings settings;
    m_boardColor = storedText(settings, "boardColor", QStringLiteral("22312D"));
    m_windowColor = storedText(settings, "windowColor", QStringLiteral("151D1B"));
    m_iconColor = storedText(settings, "iconColor", QStringLiteral("1E2A27"));
    m_hat = storedText(settings, "hat", QStringLiteral("none"));
    // Only a stored "false" turns it off; an absent or unreadable value reads as on. (QSettings'
    // text format gives stored Booleans back as text.)
    const QVariant motion = settings.value(QStringLiteral("liquidMotion"));
    if (motion.typeId() == QMetaType::Bool)
        m_liquidMotion = motion.toBool();
    else
        m_liquidMotion = motion.toString() != QLatin1String("false");
}

void BoardUI::setShown(bool shown, Motion motion)
{
    m_shown = shown;
    // Set before the signal, because BoardView::onShownChanged() reads shownMotion() while
    // handling it.
    m_shownMotion = motion;
    emit shownChanged(shown);
}

void BoardUI::setShowAll(bool showAll)
{
    m_showAll = showAll;
    emit showAllChanged(showAll);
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

} // namespace corkle
