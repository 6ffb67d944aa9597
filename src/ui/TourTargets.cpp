/*
 * Maps tour ids to widgets through guarded pointers, so a destroyed widget reads as null without
 * having to unregister.
 */
#include "ui/TourTargets.h"

namespace corkle {

TourTargets::TourTargets(QObject *parent) : QObject(parent) {}

TourTargets &TourTargets::shared()
{
    static TourTargets *registry = new TourTargets;
    return *registry;
}

void TourTargets::mark(const QString &id, QWidget *widget)
{
    m_targets.insert(id, QPointer<QWidget>(widget));
    emit marked(id);
}

QWidget *TourTargets::target(const QString &id) const
{
    return m_targets.value(id).data();
}

QStringList TourTargets::ids() const
{
    QStringList out;
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        // A destroyed widget's key stays in the table, so it is skipped here.
        if (it.value())
            out << it.key();
    }
    out.sort();
    return out;
}

} // namespace corkle
