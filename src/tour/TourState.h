#pragma once
// The onboarding tour: the 13-step tour of a fresh install and a short "What's new" tour after an
// update to a version that has one. Holds the running steps and the current one; draws nothing
// (TourOverlay shows it; widgets mark what a step points at with TourTargets).
//
//     TourState &tour = TourState::shared();
//     tour.checkVersion();   // each time the board window is shown, then
//     tour.boardShown();     // starts the due tour 0.6 s later
//     tour.start(TourState::full());   // "Show the Tour", "Show the tour again"
//
// "tourVersion" in the settings holds the version a tour was last decided for, so every decision
// is made once per version. Main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corkle {

class TourState : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        QUuid id;
        QString icon;       // symbol name of the project's icon set
        QString title;
        QString text;
        QStringList targets; // tour target ids, in order of preference; empty: no spotlight
    };

    explicit TourState(QObject *parent = nullptr);

    // The process-wide tour of the board window.
    static TourState &shared();

    // The built-in tours, built once.
    static const QList<Step> &full();
    // Version → its "What's new" steps; one entry, "0.9.6".
    static const QHash<QString, QList<Step>> &whatsNew();

    // The running tour; nullopt while none is shown.
    const std::optional<QList<Step>> &steps() const { return m_steps; }
    bool running() const { return m_steps.has_value(); }
    int index() const { return m_index; }
    // The current step, or null while no tour runs.
    const Step *current() const;
    // The tour due at the next board show; not published.
    const std::optional<QList<Step>> &pending() const { return m_pending; }

    // The application version the decision uses: the override when set, else
    // QCoreApplication::applicationVersion(); empty counts as "?".
    QString version() const;
    void setVersion(const QString &version) { m_versionOverride = version; }

    // Decides which tour is due from the stored "tourVersion" and the running version. With the
    // settings not read yet (a slow disk), decides when they are, and starts the due tour then.
    void checkVersion();
    // Starts the due tour 0.6 s later, unless a tour runs (then it stays due).
    void boardShown();
    // Starts `steps` at its first step at once; an empty list does nothing.
    void start(const QList<Step> &steps);
    // The next step, or the end on the last one; nothing while no tour runs.
    void next();
    // One step back (the card's Back); nothing on the first step.
    void back();
    // Ends the tour; the index stays until the next start.
    void end();

    static constexpr int kStartDelayMs = 600;
    static inline const QString kVersionKey = QStringLiteral("tourVersion");

signals:
    // steps went from none to a list (a start) or back to none (an end).
    void stepsChanged();
    void indexChanged();

private:
    std::optional<QList<Step>> m_steps;
    int m_index = 0;
    std::optional<QList<Step>> m_pending;
    std::optional<QString> m_versionOverride;
    bool m_awaitingSettings = false; // a decision waits for the settings' read
};

} // namespace corkle
