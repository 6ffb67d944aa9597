#include "platform/linux/AtspiWebAreaReader.h"

#include "platform/linux/AtspiTypes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <deque>
#include <memory>
#include <vector>

namespace corkle {

namespace {

constexpr char kDBusService[] = "org.freedesktop.DBus";
constexpr char kDBusPath[] = "/org/freedesktop/DBus";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

struct Obj
{
    QString service;
    QString path;
};

bool isSkipped(uint role)
{
    switch (role) {
    case atspi::RoleImage:
    case atspi::RolePushButton:
    case atspi::RoleToggleButton:
    case atspi::RoleComboBox:
    case atspi::RolePushButtonMenu:
        return true;
    default:
        return false;
    }
}

bool isBlock(uint role)
{
    switch (role) {
    case atspi::RoleHeading:
    case atspi::RoleParagraph:
    case atspi::RoleListItem:
    case atspi::RoleTableRow:
    case atspi::RoleTableCell:
    case atspi::RoleSection:
    case atspi::RoleGrouping:
    case atspi::RoleLandmark:
    case atspi::RoleArticle:
        return true;
    default:
        return false;
    }
}

QVariant unwrap(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

bool isTimeout(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

std::optional<Obj> toObj(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const atspi::Ref ref = qdbus_cast<atspi::Ref>(reply.arguments().constFirst());
    if (ref.service.isEmpty() || ref.path.path().isEmpty()
        || ref.path.path() == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return Obj{ref.service, ref.path.path()};
}

QList<Obj> toObjs(const QDBusMessage &reply)
{
    QList<Obj> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    const auto refs = qdbus_cast<atspi::RefList>(reply.arguments().constFirst());
    out.reserve(refs.size());
    for (const atspi::Ref &r : refs) {
        if (!r.service.isEmpty() && !r.path.path().isEmpty()
            && r.path.path() != QLatin1String("/org/a11y/atspi/null"))
            out.append({r.service, r.path.path()});
    }
    return out;
}

bool hasState(const QDBusMessage &reply, uint state)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    const qsizetype word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32)));
}

} // namespace

// The state of one read: the connection, the clock and its budget, the calls sent.
class AtspiWebAreaReader::Session
{
public:
    Session(QDBusConnection bus, Clock clock, atspi::Quarantine &quarantine)
        : m_bus(std::move(bus)), m_clock(std::move(clock)), m_quarantine(quarantine)
    {
        m_start = m_clock();
    }

    // However the read ended, a peer that let a call run out is left alone: the read may have
    // stopped on its own budget, or on another peer's silence, before it took that call's
    // answer. A call still open when the time is up was given all the time there was.
    ~Session()
    {
        const bool outOfTime = remainingMs() <= 0;
        for (const Sent &sent : m_open) {
            if (sent.call.isFinished() ? isTimeout(sent.call.reply()) : outOfTime)
                m_quarantine.add(sent.service);
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    qint64 remainingMs() const { return kTimeBudgetMs - (m_clock() - m_start); }
    bool stopped() const { return m_stopped; }
    int calls() const { return m_calls; }
    QDBusConnection &bus() { return m_bus; }

    // Sends a call whose time-out is what is left of the budget. A pending call that is not
    // valid stands for a call that was never sent (out of time, or the peer is left alone).
    QDBusPendingCall send(const Obj &target, const char *interface, const QString &method,
                          const QVariantList &args = {}, bool count = true)
    {
        const qint64 left = remainingMs();
        if (left <= 0 || m_quarantine.holds(target.service)) {
            m_stopped = true;
            return QDBusPendingCall::fromCompletedCall(QDBusMessage());
        }
        QDBusMessage msg = QDBusMessage::createMethodCall(target.service, target.path,
                                                          QLatin1String(interface), method);
        if (!args.isEmpty())
            msg.setArguments(args);
        if (count)
            ++m_calls;
        QDBusPendingCall call = m_bus.asyncCall(msg, int(qMin<qint64>(left, kTimeBudgetMs)));
        keepOpen(call, target.service);
        return call;
    }

    // The reply of a finished call, noting a peer that let it run out.
    QDBusMessage take(const QDBusPendingCall &call, const QString &service)
    {
        const QDBusMessage reply = call.reply();
        if (isTimeout(reply)) {
            m_quarantine.add(service);
            m_stopped = true;
        }
        return reply;
    }

    QDBusMessage wait(QDBusPendingCall &call, const QString &service)
    {
        call.waitForFinished();
        return take(call, service);
    }

private:
    struct Sent
    {
        QDBusPendingCall call;
        QString service;
    };

    // Remembers a call until it is answered. Answered calls are let go now and then, so that
    // what is kept stays near the number of calls under way.
    void keepOpen(const QDBusPendingCall &call, const QString &service)
    {
        if (m_open.size() >= m_sweepAt) {
            std::erase_if(m_open, [this](const Sent &sent) {
                if (!sent.call.isFinished())
                    return false;
                if (isTimeout(sent.call.reply()))
                    m_quarantine.add(sent.service);
                return true;
            });
            m_sweepAt = qMax<size_t>(kFirstSweep, 2 * m_open.size());
        }
        m_open.push_back({call, service});
    }

    static constexpr size_t kFirstSweep = 256;

    QDBusConnection m_bus;
    Clock m_clock;
    atspi::Quarantine &m_quarantine;
    qint64 m_start = 0;
    int m_calls = 0;
    bool m_stopped = false;
    std::vector<Sent> m_open; // calls sent, not known to be answered
    size_t m_sweepAt = kFirstSweep;
};

namespace {

using Session = AtspiWebAreaReader::Session;

// An element whose reads go on while the walk is busy elsewhere. An element that its parent's
// text embeds is first found through the parent's link (the link, then the link's object);
// then its role and text are read; then, when it has no text, its children.
struct Element
{
    enum Stage { Idle, Link, Object, Basic, Children, Done };

    explicit Element(Obj o) : obj(std::move(o)) {}
    Element(Obj parent, int index) : obj(std::move(parent)), linkIndex(index) {}

    Obj obj;          // the parent while the element is still to be found through its link
    int linkIndex = -1;
    bool missing = false; // its link could not be followed
    Stage stage = Idle;
    std::vector<QDBusPendingCall> calls; // of the current stage

    uint role = 0;
    std::optional<QString> text; // only when not empty
    QList<Obj> children;

    bool stageFinished() const
    {
        for (const QDBusPendingCall &c : calls) {
            if (!c.isFinished())
                return false;
        }
        return true;
    }
};

class Walker
{
public:
    Walker(Session &s, int inFlight) : m_s(s), m_inFlight(qMax(1, inFlight)) {}

    // Sends the first reads of an element.
    void start(Element &e)
    {
        if (e.linkIndex >= 0) {
            e.stage = Element::Link;
            e.calls.push_back(m_s.send(e.obj, atspi::kHypertext, QStringLiteral("GetLink"),
                                       {e.linkIndex}));
        } else {
            sendBasic(e);
        }
        m_live.push_back(&e);
    }

    // Moves an element on by one stage once the calls of its stage are all answered.
    void advance(Element &e)
    {
        std::vector<QDBusMessage> replies;
        replies.reserve(e.calls.size());
        for (QDBusPendingCall &c : e.calls)
            replies.push_back(m_s.take(c, e.obj.service));
        e.calls.clear();
        switch (e.stage) {
        case Element::Link:
            if (const auto link = toObj(replies.at(0))) {
                e.stage = Element::Object;
                e.calls.push_back(m_s.send(*link, atspi::kHyperlink, QStringLiteral("GetObject"), {0}));
            } else {
                e.missing = true;
                e.stage = Element::Done;
            }
            break;
        case Element::Object:
            if (const auto target = toObj(replies.at(0))) {
                e.obj = *target;
                sendBasic(e);
            } else {
                e.missing = true;
                e.stage = Element::Done;
            }
            break;
        case Element::Basic: {
            const QDBusMessage &role = replies.at(0);
            if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
                e.role = role.arguments().constFirst().toUInt();
            if (isSkipped(e.role)) {
                e.stage = Element::Done;
                break;
            }
            const QDBusMessage &text = replies.at(1);
            if (text.type() == QDBusMessage::ReplyMessage && !text.arguments().isEmpty()) {
                QString t = text.arguments().constFirst().toString();
                if (!t.isEmpty())
                    e.text = std::move(t);
            }
            if (e.text) {
                e.stage = Element::Done;
            } else {
                e.stage = Element::Children;
                e.calls.push_back(m_s.send(e.obj, atspi::kAccessible,
                                           QStringLiteral("GetChildren")));
            }
            break;
        }
        case Element::Children:
            e.children = toObjs(replies.at(0));
            e.stage = Element::Done;
            break;
        case Element::Idle:
        case Element::Done:
            break;
        }
    }

    // Moves on every element whose answers are in, without waiting.
    void pump()
    {
        for (size_t i = 0; i < m_live.size();) {
            Element *e = m_live[i];
            while (e->stage != Element::Done && e->stageFinished() && !m_s.stopped())
                advance(*e);
            if (e->stage == Element::Done || m_s.stopped()) {
                m_live[i] = m_live.back();
                m_live.pop_back();
            } else {
                ++i;
            }
        }
    }

    // Waits until every read of the element is in; false when the walk must stop first.
    bool resolve(Element &e)
    {
        if (e.stage == Element::Idle)
            start(e);
        while (e.stage != Element::Done) {
            if (m_s.stopped())
                return false;
            pump();
            if (e.stage == Element::Done)
                break;
            for (QDBusPendingCall &c : e.calls) {
                if (!c.isFinished()) {
                    c.waitForFinished();
                    break;
                }
            }
        }
        return !m_s.stopped();
    }

    size_t live() const { return m_live.size(); }
    int inFlight() const { return m_inFlight; }

private:
    void sendBasic(Element &e)
    {
        e.stage = Element::Basic;
        e.calls.push_back(m_s.send(e.obj, atspi::kAccessible, QStringLiteral("GetRole")));
        e.calls.push_back(m_s.send(e.obj, atspi::kText, QStringLiteral("GetText"), {0, -1}));
    }

    Session &m_s;
    int m_inFlight;
    std::vector<Element *> m_live;
};

// The first shown page below the window, breadth first, among the first kSearchBudget
// elements.
std::optional<Obj> findWebArea(Session &s, const Obj &window, int inFlight)
{
    struct Node
    {
        Obj obj;
        std::optional<QDBusPendingCall> role, children;
    };
    std::deque<Node> queue;
    queue.push_back({window, {}, {}});
    const auto sendReads = [&s](Node &n) {
        n.role = s.send(n.obj, atspi::kAccessible, QStringLiteral("GetRole"));
        n.children = s.send(n.obj, atspi::kAccessible, QStringLiteral("GetChildren"));
    };
    int examined = 0;
    while (!queue.empty()) {
        if (examined >= WebAreaReader::kSearchBudget || s.stopped() || s.remainingMs() <= 0)
            return std::nullopt;
        // Keep the reads of the next elements of the queue under way.
        const size_t ahead = qMin(queue.size(), size_t(inFlight));
        for (size_t i = 0; i < ahead && examined + int(i) < WebAreaReader::kSearchBudget; ++i) {
            if (!queue[i].role)
                sendReads(queue[i]);
        }
        Node n = std::move(queue.front());
        queue.pop_front();
        ++examined;
        if (!n.role)
            sendReads(n);
        const QDBusMessage role = s.wait(*n.role, n.obj.service);
        if (s.stopped())
            return std::nullopt;
        const uint r = role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()
            ? role.arguments().constFirst().toUInt()
            : 0;
        if (r == atspi::RoleDocumentWeb) {
            // Background tabs keep their pages in the tree; only the shown one counts.
            QDBusPendingCall state = s.send(n.obj, atspi::kAccessible, QStringLiteral("GetState"));
            const QDBusMessage reply = s.wait(state, n.obj.service);
            if (s.stopped())
                return std::nullopt;
            if (hasState(reply, atspi::StateShowing))
                return n.obj;
            continue;
        }
        const QDBusMessage kids = s.wait(*n.children, n.obj.service);
        if (s.stopped())
            return std::nullopt;
        for (const Obj &k : toObjs(kids))
            queue.push_back({k, {}, {}});
    }
    return std::nullopt;
}

} // namespace

AtspiWebAreaReader::AtspiWebAreaReader() : AtspiWebAreaReader(Limits{}) {}

AtspiWebAreaReader::AtspiWebAreaReader(Limits limits)
    : m_limits(limits), m_bus(QStringLiteral("corkle-a11y-page"), this), m_quarantine(limits.quarantineMs)
{
}

AtspiWebAreaReader::~AtspiWebAreaReader() = default;

AtspiWebAreaReader::Stats AtspiWebAreaReader::lastStats() const
{
    return {m_lastCalls.load(), m_lastElements.load()};
}

bool AtspiWebAreaReader::connectBus(Session &s)
{
    if (!m_bus.ensure(QDeadlineTimer(qMin<qint64>(s.remainingMs(), kTimeBudgetMs))))
        return false;
    s.bus() = m_bus.connection();
    return true;
}

QString AtspiWebAreaReader::serviceForPid(Session &s, qint64 pid)
{
    const Obj registry{QLatin1String(atspi::kRegistryService), QLatin1String(atspi::kRootPath)};
    QDBusPendingCall appsCall =
        s.send(registry, atspi::kAccessible, QStringLiteral("GetChildren"), {}, false);
    const QList<Obj> apps = toObjs(s.wait(appsCall, registry.service));
    // Ask for every unknown application's process at once.
    std::vector<std::pair<QString, QDBusPendingCall>> asked;
    for (const Obj &app : apps) {
        if (const auto known = m_bus.pidOf(app.service)) {
            if (*known == pid)
                return app.service;
            continue;
        }
        asked.emplace_back(app.service,
                           s.send({QLatin1String(kDBusService), QLatin1String(kDBusPath)},
                                  kDBusService, QStringLiteral("GetConnectionUnixProcessID"),
                                  {app.service}, false));
    }
    QString found;
    for (auto &[service, call] : asked) {
        const QDBusMessage reply = s.wait(call, QLatin1String(kDBusService));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const qint64 p = reply.arguments().constFirst().toLongLong();
        m_bus.notePid(service, p);
        if (p == pid && found.isEmpty())
            found = service;
    }
    return found;
}

std::optional<QString> AtspiWebAreaReader::read(qint64 pid, const FrontWindow &window, int limit,
                                                const Clock &clock)
{
    m_lastCalls = 0;
    m_lastElements = 0;
    if (pid <= 0 || limit <= 0)
        return std::nullopt;
    QElapsedTimer steady;
    steady.start();
    const Clock steadyClock = [&steady] { return steady.elapsed(); };
    Session s(m_bus.connection(), clock ? clock : steadyClock, m_quarantine);
    if (!connectBus(s))
        return std::nullopt;
    const QString service = serviceForPid(s, pid);
    if (service.isEmpty() || s.stopped())
        return std::nullopt;

    // The application's windows: the focused one (active); else the one titled like the
    // browser's window; else the first shown.
    QDBusPendingCall framesCall =
        s.send({service, QLatin1String(atspi::kRootPath)}, atspi::kAccessible,
               QStringLiteral("GetChildren"));
    const QList<Obj> frames = toObjs(s.wait(framesCall, service));
    std::vector<QDBusPendingCall> states, names;
    for (const Obj &f : frames) {
        states.push_back(s.send(f, atspi::kAccessible, QStringLiteral("GetState")));
        names.push_back(s.send(f, kProperties, QStringLiteral("Get"),
                               {QLatin1String(atspi::kAccessible), QStringLiteral("Name")}));
    }
    std::optional<Obj> active, named, shown;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QDBusMessage state = s.wait(states[size_t(i)], service);
        const QDBusMessage name = s.wait(names[size_t(i)], service);
        if (s.stopped())
            return std::nullopt;
        if (!active && hasState(state, atspi::StateActive))
            active = frames.at(i);
        if (!named && !window.title.isEmpty() && name.type() == QDBusMessage::ReplyMessage
            && !name.arguments().isEmpty()
            && unwrap(name.arguments().constFirst()).toString() == window.title)
            named = frames.at(i);
        if (!shown && hasState(state, atspi::StateShowing))
            shown = frames.at(i);
    }
    const std::optional<Obj> frame = active ? active : named ? named : shown;
    if (!frame)
        return std::nullopt;

    const std::optional<Obj> webArea = findWebArea(s, *frame, m_limits.inFlight);
    if (!webArea)
        return std::nullopt;

    // Depth first in document order. The stack holds elements and the texts between the
    // children that an element's text embeds.
    struct Entry
    {
        Element *element = nullptr;
        QString text;
    };
    std::deque<Element> elements; // stable addresses
    std::vector<Entry> stack;
    elements.emplace_back(*webArea);
    stack.push_back({&elements.back(), {}});
    Walker walker(s, m_limits.inFlight);
    GatheredText gathered(limit);
    int taken = 0;
    while (!stack.empty()) {
        if (gathered.full() || s.remainingMs() <= 0 || s.stopped())
            break;
        Entry entry = std::move(stack.back());
        stack.pop_back();
        if (!entry.element) {
            gathered.addText(entry.text);
            continue;
        }
        if (taken >= kWalkBudget)
            break;
        ++taken;
        Element &e = *entry.element;
        // Keep the reads of the next elements on the stack under way.
        int ahead = 0;
        for (auto it = stack.rbegin(); it != stack.rend() && ahead < walker.inFlight()
             && taken + ahead < kWalkBudget;
             ++it) {
            if (!it->element)
                continue;
            ++ahead;
            if (it->element->stage == Element::Idle && int(walker.live()) < walker.inFlight())
                walker.start(*it->element);
        }
        if (!walker.resolve(e))
            break;
        if (e.missing || isSkipped(e.role))
            continue;
        if (isBlock(e.role))
            gathered.startBlock();
        if (e.text) {
            // The runs between embedded objects are static texts; each object is walked in
            // its place, found through the element's link of the same number.
            const QStringView text(*e.text);
            std::vector<QStringView> runs;
            qsizetype from = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) == QChar(atspi::kEmbeddedObject)) {
                    runs.push_back(text.mid(from, i - from));
                    from = i + 1;
                }
            }
            runs.push_back(text.mid(from));
            for (size_t i = runs.size(); i-- > 0;) {
                if (!runs[i].isEmpty())
                    stack.push_back({nullptr, runs[i].toString()});
                if (i > 0) {
                    elements.emplace_back(e.obj, int(i - 1));
                    stack.push_back({&elements.back(), {}});
                }
            }
        } else {
            for (qsizetype i = e.children.size(); i-- > 0;) {
                elements.emplace_back(e.children.at(i));
                stack.push_back({&elements.back(), {}});
            }
        }
    }
    m_lastCalls = s.calls();
    m_lastElements = taken;
    return gathered.result();
}

} // namespace corkle
