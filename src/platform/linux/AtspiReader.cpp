#include "platform/linux/AtspiReader.h"

#include "platform/linux/AtspiTypes.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <mutex>

namespace corkle {

namespace atspi {

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<Ref>();
        qDBusRegisterMetaType<RefList>();
        qDBusRegisterMetaType<Attributes>();
    });
}

} // namespace atspi

namespace {

constexpr char kDBusService[] = "org.freedesktop.DBus";
constexpr char kDBusPath[] = "/org/freedesktop/DBus";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

QVariant unwrap(const QVariant &v)
{
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

bool isDocumentRole(uint role)
{
    switch (role) {
    case atspi::RoleDocumentFrame:
    case atspi::RoleDocumentSpreadsheet:
    case atspi::RoleDocumentPresentation:
    case atspi::RoleDocumentText:
    case atspi::RoleDocumentWeb:
    case atspi::RoleDocumentEmail:
        return true;
    default:
        return false;
    }
}

int remainingMs(const QDeadlineTimer &deadline)
{
    const qint64 ms = deadline.remainingTime();
    return ms < 0 ? 0 : int(ms);
}

} // namespace

AtspiStatus::AtspiStatus(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    // Another launcher (or none) may answer differently: the next question asks again.
    auto *launcher = new QDBusServiceWatcher(QLatin1String(atspi::kBusService), session,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(launcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        m_known = -1;
        ++m_changes;
    });
    m_following = session.connect(QLatin1String(atspi::kBusService), QLatin1String(atspi::kBusPath),
                                  QLatin1String(kProperties), QStringLiteral("PropertiesChanged"), this,
                                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void AtspiStatus::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated)
{
    if (interface != QLatin1String(atspi::kStatusInterface))
        return;
    if (const auto it = changed.constFind(QStringLiteral("IsEnabled")); it != changed.constEnd()) {
        const QVariant v = unwrap(*it);
        m_known = v.userType() == QMetaType::Bool && v.toBool() ? 1 : 0;
        ++m_changes;
    } else if (invalidated.contains(QStringLiteral("IsEnabled"))) {
        m_known = -1;
        ++m_changes;
    }
}

bool AtspiStatus::isEnabled()
{
    if (const int known = m_known.load(); known >= 0)
        return known == 1;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QLatin1String(atspi::kBusService), QLatin1String(atspi::kBusPath),
        QLatin1String(kProperties), QStringLiteral("Get"));
    msg << QLatin1String(atspi::kStatusInterface) << QStringLiteral("IsEnabled");
    const QDBusMessage reply = session.call(msg, QDBus::Block, m_timeoutMs);
    std::optional<bool> answer;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant v = unwrap(reply.arguments().constFirst());
        answer = v.userType() == QMetaType::Bool && v.toBool();
    } else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
               || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        answer = false; // no launcher: the watch tells when one comes
    }
    // A time-out or another failure is asked again next time. A change heard meanwhile wins.
    if (answer && m_following) {
        int unknown = -1;
        m_known.compare_exchange_strong(unknown, *answer ? 1 : 0);
    }
    return answer.value_or(false);
}

AtspiReader::AtspiReader() : AtspiReader(Limits{}) {}

AtspiReader::AtspiReader(Limits limits)
    : m_limits(limits), m_bus(QStringLiteral("corkle-a11y"), this), m_quarantine(limits.quarantineMs)
{
}

AtspiReader::~AtspiReader() = default;

bool AtspiReader::connectBus(Question &q)
{
    // Making the connection asks the session bus for its address, once.
    if (m_bus.ensure(q.deadline))
        return true;
    q.failed = true;
    return false;
}

std::optional<QDBusMessage> AtspiReader::call(const Object &target, const char *interface,
                                              const QString &method, const QVariantList &args,
                                              Question &q, QDBusMessage *error)
{
    // A peer left alone, or no time left: the question goes unanswered.
    if (q.deadline.hasExpired() || (!q.askLeftAlone && m_quarantine.holds(target.service))) {
        q.failed = true;
        return std::nullopt;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(target.service, target.path,
                                                      QLatin1String(interface), method);
    msg.setArguments(args);
    const QDBusMessage reply =
        m_bus.connection().call(msg, QDBus::Block, qMax(1, remainingMs(q.deadline)));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return reply;
    if (error)
        *error = reply;
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        m_quarantine.add(target.service);
        q.failed = true;
    } else if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
               || name == QLatin1String("org.freedesktop.DBus.Error.NoServer")) {
        q.failed = true; // the bus went: nothing was asked
    }
    return std::nullopt;
}

std::optional<QVariant> AtspiReader::property(const Object &target, const char *interface,
                                              const QString &name, Question &q)
{
    const auto reply = call(target, kProperties, QStringLiteral("Get"),
                            {QLatin1String(interface), name}, q);
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply->arguments().constFirst());
}

QString AtspiReader::serviceForPid(qint64 pid, Question &q)
{
    const Object registry{QLatin1String(atspi::kRegistryService), QLatin1String(atspi::kRootPath)};
    const auto apps = children(registry, q);
    if (!apps)
        return {};
    for (const Object &app : *apps) {
        std::optional<qint64> known = m_bus.pidOf(app.service);
        if (!known) {
            const auto reply = call({QLatin1String(kDBusService), QLatin1String(kDBusPath)},
                                    kDBusService, QStringLiteral("GetConnectionUnixProcessID"),
                                    {app.service}, q);
            if (!reply || reply->arguments().isEmpty())
                continue;
            known = reply->arguments().constFirst().toLongLong();
            m_bus.notePid(app.service, *known);
        }
        if (*known == pid)
            return app.service;
    }
    return {};
}

std::optional<QList<AtspiReader::Object>> AtspiReader::children(const Object &o,
                                                                Question &q)
{
    const auto reply = call(o, atspi::kAccessible, QStringLiteral("GetChildren"), {}, q);
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    const auto refs = qdbus_cast<atspi::RefList>(reply->arguments().constFirst());
    QList<Object> out;
    out.reserve(refs.size());
    for (const atspi::Ref &r : refs) {
        if (!r.service.isEmpty() && !r.path.path().isEmpty()
            && r.path.path() != QLatin1String("/org/a11y/atspi/null"))
            out.append({r.service, r.path.path()});
    }
    return out;
}

bool AtspiReader::hasState(const Object &o, uint state, Question &q)
{
    const auto reply = call(o, atspi::kAccessible, QStringLiteral("GetState"), {}, q);
    if (!reply || reply->arguments().isEmpty())
        return false;
    const auto words = qdbus_cast<QList<uint>>(reply->arguments().constFirst());
    const qsizetype word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32)));
}

std::optional<AtspiReader::Object> AtspiReader::matchDocument(const Object &frame,
                                                              Question &q,
                                                              bool *unsupported)
{
    // One call: the first shown object with a document role below the window.
    QList<int> states(2, 0);
    states[atspi::StateShowing / 32] |= int(1u << (atspi::StateShowing % 32));
    QList<int> roles(4, 0);
    for (uint r : {atspi::RoleDocumentFrame, atspi::RoleDocumentSpreadsheet,
                   atspi::RoleDocumentPresentation, atspi::RoleDocumentText,
                   atspi::RoleDocumentWeb, atspi::RoleDocumentEmail})
        roles[r / 32] |= int(1u << (r % 32));
    enum { MatchAll = 1, MatchAny = 2 };
    QDBusArgument rule;
    rule.beginStructure();
    rule << states << int(MatchAll) << atspi::Attributes() << int(MatchAll) << roles
         << int(MatchAny) << QStringList() << int(MatchAll) << false;
    rule.endStructure();
    const uint sortCanonical = 1;
    QDBusMessage msg;
    const auto reply = call(frame, atspi::kCollection, QStringLiteral("GetMatches"),
                            {QVariant::fromValue(rule), sortCanonical, 1, true}, q,
                            &msg);
    if (!reply) {
        *unsupported = msg.type() == QDBusMessage::ErrorMessage
            && msg.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply")
            && msg.errorName() != QLatin1String("org.freedesktop.DBus.Error.Timeout");
        return std::nullopt;
    }
    if (reply->arguments().isEmpty())
        return std::nullopt;
    const auto refs = qdbus_cast<atspi::RefList>(reply->arguments().constFirst());
    if (refs.isEmpty() || refs.constFirst().service.isEmpty())
        return std::nullopt;
    return Object{refs.constFirst().service, refs.constFirst().path.path()};
}

std::optional<AtspiReader::Object> AtspiReader::findDocument(const Object &frame,
                                                             Question &q)
{
    bool unsupported = false;
    if (auto doc = matchDocument(frame, q, &unsupported))
        return doc;
    if (!unsupported)
        return std::nullopt;
    // Without the collection interface, a walk. Breadth first: the shown document sits a few
    // levels under the window, below the browser's own tool bars.
    QList<std::pair<Object, int>> queue{{frame, 0}};
    int visited = 0;
    for (qsizetype i = 0; i < queue.size() && visited < m_limits.maxNodes; ++i) {
        if (q.deadline.hasExpired()) {
            q.failed = true;
            return std::nullopt;
        }
        const auto [o, depth] = queue.at(i);
        ++visited;
        const auto role = call(o, atspi::kAccessible, QStringLiteral("GetRole"), {}, q);
        if (!role)
            continue;
        if (!role->arguments().isEmpty() && isDocumentRole(role->arguments().constFirst().toUInt())) {
            // Background tabs keep their documents in the tree; only the shown one counts.
            if (hasState(o, atspi::StateShowing, q))
                return o;
            continue;
        }
        if (depth >= m_limits.maxDepth)
            continue;
        if (const auto kids = children(o, q)) {
            for (const Object &k : *kids)
                queue.append({k, depth + 1});
        }
    }
    return std::nullopt;
}

std::optional<AtspiReader::Object> AtspiReader::activeFrame(const FrontWindow &window,
                                                             Question &q)
{
    if (window.pid <= 0)
        return std::nullopt;
    if (!connectBus(q))
        return std::nullopt;
    const QString service = serviceForPid(window.pid, q);
    if (service.isEmpty())
        return std::nullopt;
    const auto frames = children({service, QLatin1String(atspi::kRootPath)}, q);
    if (!frames || frames->isEmpty())
        return std::nullopt;

    // The application's active frame; else the one named like the window; else the first.
    for (const Object &f : *frames) {
        if (hasState(f, atspi::StateActive, q))
            return f;
    }
    for (const Object &f : *frames) {
        const auto name = property(f, atspi::kAccessible, QStringLiteral("Name"), q);
        if (name && name->toString() == window.title)
            return f;
    }
    return frames->constFirst();
}

std::optional<AtspiReader::Object> AtspiReader::findFocused(const Object &frame,
                                                            Question &q)
{
    QList<std::pair<Object, int>> queue{{frame, 0}};
    int visited = 0;
    for (qsizetype i = 0; i < queue.size() && visited < m_limits.maxNodes; ++i) {
        if (q.deadline.hasExpired())
            return std::nullopt;
        const auto [o, depth] = queue.at(i);
        ++visited;
        if (hasState(o, atspi::StateFocused, q))
            return o;
        if (depth >= m_limits.maxDepth)
            continue;
        if (const auto kids = children(o, q)) {
            for (const Object &k : *kids)
                queue.append({k, depth + 1});
        }
    }
    return std::nullopt;
}

std::optional<QString> AtspiReader::selectedText(const FrontWindow &window)
{
    Question q{QDeadlineTimer(m_limits.budgetMs)};
    const auto frame = activeFrame(window, q);
    if (!frame)
        return std::nullopt;
    const auto focused = findFocused(*frame, q);
    if (!focused)
        return std::nullopt;
    const auto range = call(*focused, atspi::kText, QStringLiteral("GetSelection"), {0}, q);
    if (!range || range->arguments().size() < 2)
        return std::nullopt;
    const int start = range->arguments().at(0).toInt();
    const int end = range->arguments().at(1).toInt();
    if (start < 0 || end <= start)
        return std::nullopt;
    const auto text = call(*focused, atspi::kText, QStringLiteral("GetText"), {start, end}, q);
    if (!text || text->arguments().isEmpty())
        return std::nullopt;
    return text->arguments().constFirst().toString();
}

bool AtspiReader::answers(const FrontWindow &window)
{
    Question q{QDeadlineTimer(m_limits.budgetMs)};
    return window.pid > 0 && connectBus(q) && !serviceForPid(window.pid, q).isEmpty();
}

std::optional<FrontDocument> AtspiReader::frontDocument(const FrontWindow &window)
{
    return askFrontDocument(window, LeftAlone::Skip).document;
}

DocumentAnswer AtspiReader::askFrontDocument(const FrontWindow &window, LeftAlone leftAlone)
{
    Question q{QDeadlineTimer(m_limits.budgetMs)};
    q.askLeftAlone = leftAlone == LeftAlone::AskAnyway;
    DocumentAnswer answer;
    answer.document = readDocument(window, q);
    // A document found is an answer even when some call on the way went unanswered.
    answer.failed = !answer.document && q.failed;
    return answer;
}

std::optional<FrontDocument> AtspiReader::readDocument(const FrontWindow &window, Question &q)
{
    const auto frame = activeFrame(window, q);
    if (!frame)
        return std::nullopt;
    const auto doc = findDocument(*frame, q);
    if (!doc)
        return std::nullopt;
    const auto attrsReply =
        call(*doc, atspi::kDocument, QStringLiteral("GetAttributes"), {}, q);
    if (!attrsReply || attrsReply->arguments().isEmpty())
        return std::nullopt;
    const auto attrs = qdbus_cast<atspi::Attributes>(attrsReply->arguments().constFirst());
    QString address;
    for (const char *key : {"DocURL", "URI", "URL"}) {
        for (auto it = attrs.constBegin(); it != attrs.constEnd() && address.isEmpty(); ++it) {
            if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                address = it.value();
        }
        if (!address.isEmpty())
            break;
    }
    if (address.isEmpty())
        return std::nullopt;
    FrontDocument result;
    result.address = address;
    if (const auto name = property(*doc, atspi::kAccessible, QStringLiteral("Name"), q))
        result.title = name->toString();
    return result;
}

} // namespace corkle
