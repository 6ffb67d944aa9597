#pragma once
// AT-SPI over QtDBus: the accessibility switch, and the document shown in the front window.
// Every call is bounded by a short time-out; a peer that lets one run out is left alone for a
// while, so a hung application never holds up the caller for long.

#include "platform/AccessibleReader.h"
#include "platform/linux/AtspiBus.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QVariantList>

#include <atomic>

namespace corkle {

// The switch of org.a11y.Bus on the session bus (org.a11y.Status.IsEnabled). The first question
// asks the bus; later ones answer from the switch as the bus launcher announces its changes
// (PropertiesChanged), until the launcher itself comes, goes or is replaced. Made on the main
// thread; isEnabled() may be asked on any thread.
class AtspiStatus final : public QObject, public AccessibilityStatus
{
    Q_OBJECT
public:
    explicit AtspiStatus(int timeoutMs = 100);
    bool isEnabled() override;
    quint64 changes() const override { return m_changes.load(); }

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed,
                           const QStringList &invalidated);

private:
    int m_timeoutMs;
    bool m_following = false;
    std::atomic<int> m_known{-1}; // the switch as last heard (0 or 1); -1: ask the bus
    std::atomic<quint64> m_changes{0};
};

// Safe to call from several threads at once: the calls themselves go out in parallel, only the
// bus connection and what is remembered of peers are shared (and no lock is held across a call).
class AtspiReader final : public AccessibleReader
{
public:
    struct Limits
    {
        int budgetMs = 100;       // all calls of one frontDocument() together
        int maxNodes = 300;       // accessible objects visited while looking for the document
        int maxDepth = 16;
        int quarantineMs = 5000;  // how long a peer that timed out is left alone
    };

    AtspiReader();
    explicit AtspiReader(Limits limits);
    ~AtspiReader() override;

    std::optional<FrontDocument> frontDocument(const FrontWindow &window) override;
    DocumentAnswer askFrontDocument(const FrontWindow &window, LeftAlone leftAlone) override;
    // The first selection of the focused object's text, within the same budget.
    std::optional<QString> selectedText(const FrontWindow &window) override;
    bool answers(const FrontWindow &window) override;

private:
    struct Object
    {
        QString service;
        QString path;
    };
    // One question's calls: the time they have together, and whether one went unanswered (no
    // bus, no time left, a peer that did not answer or is left alone).
    struct Question
    {
        QDeadlineTimer deadline;
        bool failed = false;
        bool askLeftAlone = false; // peers left alone are asked too
    };

    bool connectBus(Question &q);
    std::optional<QDBusMessage> call(const Object &target, const char *interface,
                                     const QString &method, const QVariantList &args,
                                     Question &q, QDBusMessage *error = nullptr);
    std::optional<QVariant> property(const Object &target, const char *interface,
                                     const QString &name, Question &q);
    QString serviceForPid(qint64 pid, Question &q);
    std::optional<QList<Object>> children(const Object &o, Question &q);
    bool hasState(const Object &o, uint state, Question &q);
    std::optional<Object> matchDocument(const Object &frame, Question &q,
                                        bool *unsupported);
    std::optional<Object> findDocument(const Object &frame, Question &q);
    // The window's frame in its application's tree.
    std::optional<Object> activeFrame(const FrontWindow &window, Question &q);
    std::optional<Object> findFocused(const Object &frame, Question &q);
    std::optional<FrontDocument> readDocument(const FrontWindow &window, Question &q);

    Limits m_limits;
    atspi::A11yBus m_bus;
    atspi::Quarantine m_quarantine;
};

} // namespace corkle
