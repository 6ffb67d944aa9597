#pragma once
// Where the tour may point: widgets mark themselves under an id ("note", "text", "select",
// "draw", "ai", "more", "header", "scope", "zoom", "style", "remind"); the tour overlay looks
// them up. One id names one widget: a later mark wins. A mark goes away with its widget.
//
//     TourTargets::shared().mark(QStringLiteral("zoom"), zoomControl);
//     if (QWidget *w = TourTargets::shared().target(QStringLiteral("zoom"))) …
//
// Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace corkle {

class TourTargets : public QObject
{
    Q_OBJECT
public:
    explicit TourTargets(QObject *parent = nullptr);

    // The one registry of the board window.
    static TourTargets &shared();

    void mark(const QString &id, QWidget *widget);
    // The widget marked under `id`, or null (never marked, or gone).
    QWidget *target(const QString &id) const;
    QStringList ids() const;

signals:
    void marked(const QString &id);

private:
    QHash<QString, QPointer<QWidget>> m_targets;
};

} // namespace corkle
