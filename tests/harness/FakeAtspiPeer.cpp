/*
 * Answers accessibility calls over D-Bus from a table of nodes that the test fills, on a second
 * thread, so that the test can block on its own questions. start() opens two connections, one for
 * the launcher and registry and one for the application, and puts one catch-all object on each.
 * The setters and both handlers share the Impl behind its one mutex. A call to the application is
 * counted and logged first, then passes the answer limit, the starting period, the hang and the
 * delay before its node is looked up.
 */
#include <QElapsedTimer>
#include "harness/FakeAtspiPeer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <functional>

namespace corkle::test {

class FakeAtspiPeer::Impl
{
public:
    // Mutable so that the const getters can lock it. It is not recursive: code that runs with it
    // held, such as matches(), must not lock it again.
    mutable QMutex lock;
    bool enabled = true;
    bool hung = false;
    bool launcherStopped = false;
    bool collection = true;
    int appCalls = 0;
    int delayUs = 0;
    // Calls still to be answered before the application hangs; below zero there is no limit. With
    // 2, the first two calls bring it to 1 and 0, and the third finds 0 and sets hung.
    int answerLimit = -1;
    int statusDelayMs = 0;
    QElapsedTimer limitReached; // started when the answer limit made the application hang
    QElapsedTimer starting;     // started by the first call after startFor()
    bool startArmed = false;
    qint64 startingMs = 0;
    Starting startingHow = Starting::Silent;
    QList<Call> log;
    QHash<QString, Node> nodes;
    QString appService;
    QString busAddress;
    std::optional<QString> givenAddress; // what GetAddress answers; none: never answered
    QThread thread;
    QString launcherName, appName;

    // Serves both service names of the launcher connection. Returning true without sending tells
    // Qt that the call is dealt with, so no error goes back and the caller waits until its own
    // timeout.
    class Launcher : public QDBusVirtualObject
    {
    public:
        explicit Launcher(Impl *d) : d(d) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &msg, const QDBusConnection &c) override
        {
            QMutexLocker l(&d->lock);
            if (msg.path() == QLatin1String(atspi::kBusPath)) {
                // Covers the bus path alone: the registry's GetChildren below is still answered.
                if (d->launcherStopped)
                    return true; // taken, never answered
                if (msg.member() == QLatin1String("GetAddress"))
                    return !d->givenAddress || c.send(msg.createReply(*d->givenAddress));
                if (msg.member() == QLatin1String("Get") && msg.arguments().value(1) == QLatin1String("IsEnabled")) {
                    // Built now, so a delayed answer carries the switch as it was when the
                    // question came, even if setEnabled() changes it meanwhile.
                    const QDBusMessage reply = msg.createReply(QVariant::fromValue(QDBusVariant(d->enabled)));
                    if (d->statusDelayMs <= 0)
                        return c.send(reply);
                    // Answered later from the peer's thread, which goes on serving meanwhile.
                    QTimer::singleShot(d->statusDelayMs, this, [c, reply] { QDBusConnection(c).send(reply); });
                    return true;
                }
            }
            if (msg.path() == QLatin1String(atspi::kRootPath) && msg.member() == QLatin1String("GetChildren")) {
                atspi::RefList apps{{d->appService, QDBusObjectPath(atspi::kRootPath)}};
                return c.send(msg.createReply(QVariant::fromValue(apps)));
            }
            return c.send(msg.createErrorReply(QDBusError::UnknownMethod, msg.member()));
        }
        Impl *d;
    };

    class App : public QDBusVirtualObject
    {
    public:
        explicit App(Impl *d) : d(d) {}
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &msg, const QDBusConnection &c) override
        {
            // Held until the answer is sent, through the delay below as well, so the test's
            // setters and getters wait while a call is being served.
            QMutexLocker l(&d->lock);
            ++d->appCalls;
            d->log.append({msg.path(), msg.member()});
            // Going on after this takes setHung(false) and a new limit: a limit left at 0 would
            // set hung again on the next call. The clock starts only on the change to hung, so
            // later calls do not restart it.
            if (d->answerLimit == 0) {
                if (!d->hung)
                    d->limitReached.start();
                d->hung = true;
            }
            else if (d->answerLimit > 0)
                --d->answerLimit;
            // The period begins with the first call and not with startFor(), so time the client
            // spends before asking does not use it up.
            if (d->startArmed && !d->starting.isValid())
                d->starting.start();
            const bool starting = d->starting.isValid() && d->starting.elapsed() < d->startingMs;
            if (d->hung || (starting && d->startingHow == Starting::Silent))
                return true; // taken, never answered
            // Calls are served one after another, so delays add up: 20 calls at 500 microseconds
            // take at least 10 ms.
            if (d->delayUs > 0)
                QThread::usleep(ulong(d->delayUs));
            const QString m = msg.member();
            // A bare start changes only the root's list of children; other calls are answered from
            // the nodes during the period too.
            if (starting && msg.path() == QLatin1String(atspi::kRootPath) && m == QLatin1String("GetChildren"))
                return c.send(msg.createReply(QVariant::fromValue(atspi::RefList())));
            // Hyperlink objects: "<target>_hl" stands for the object its link embeds.
            if (m == QLatin1String("GetObject") && msg.path().endsWith(QLatin1String("_hl"))) {
                // Undoes the suffix that GetLink added: "/x/7_hl" gives "/x/7". This comes before
                // the node lookup because a hyperlink path needs no node of its own.
                const QString target = msg.path().chopped(3);
                return c.send(msg.createReply(QVariant::fromValue(
                    atspi::Ref{d->appService, QDBusObjectPath(target)})));
            }
            const auto it = d->nodes.constFind(msg.path());
            if (it == d->nodes.constEnd())
                return c.send(msg.createErrorReply(QDBusError::UnknownObject, msg.path()));
            const Node &n = *it;
            if (m == QLatin1String("GetText") && n.text) {
                // Characters from the first argument up to the second (-1: the end).
                const int from = msg.arguments().value(0).toInt();
                const int to = msg.arguments().value(1).toInt();
                // The end is exclusive: 2 and 5 on "abcdefg" give "cde".
                return c.send(msg.createReply(to < 0 ? n.text->mid(from) : n.text->mid(from, to - from)));
            }
            if (m == QLatin1String("GetLink")) {
                const int k = msg.arguments().value(0).toInt();
                if (k < 0 || k >= n.links.size())
                    return c.send(msg.createErrorReply(QDBusError::InvalidArgs, m));
                return c.send(msg.createReply(QVariant::fromValue(
                    atspi::Ref{d->appService, QDBusObjectPath(n.links.at(k) + QLatin1String("_hl"))})));
            }
            if (m == QLatin1String("GetChildren")) {
                atspi::RefList refs;
                for (const QString &p : n.children)
                    refs.append({d->appService, QDBusObjectPath(p)});
                return c.send(msg.createReply(QVariant::fromValue(refs)));
            }
            if (m == QLatin1String("GetRole"))
                return c.send(msg.createReply(n.role));
            if (m == QLatin1String("GetState")) {
                // Two words of 32 bits hold states 0 to 63: state 33 sets bit 1 of the second
                // word. A node's states must stay below 64, or the index runs past the list.
                QList<uint> words{0, 0};
                for (uint s : n.states)
                    words[s / 32] |= 1u << (s % 32);
                return c.send(msg.createReply(QVariant::fromValue(words)));
            }
            // With the collection switched off the call falls through to UnknownMethod, the same
            // answer as for a method the object does not have.
            if (m == QLatin1String("GetMatches") && d->collection)
                return c.send(matches(msg));
            if (m == QLatin1String("GetAttributes") && msg.interface() == QLatin1String(atspi::kDocument))
                return c.send(msg.createReply(QVariant::fromValue(n.documentAttributes)));
            if (msg.interface() == QLatin1String(atspi::kText) && m == QLatin1String("GetSelection")) {
                if (n.selectionStart < 0)
                    return c.send(msg.createReply(QVariantList{0, 0}));
                return c.send(msg.createReply(QVariantList{n.selectionStart, n.selectionEnd}));
            }
            if (m == QLatin1String("Get") && msg.arguments().value(1) == QLatin1String("Name"))
                return c.send(msg.createReply(QVariant::fromValue(QDBusVariant(n.name))));
            return c.send(msg.createErrorReply(QDBusError::UnknownMethod, m));
        }
        // Collection.GetMatches with states matched "all" and roles matched "any", depth
        // first in document order, below (not including) the called object.
        QDBusMessage matches(const QDBusMessage &msg)
        {
            // The rule is unpacked field by field below, which works only if the types are exactly
            // these.
            if (msg.signature() != QLatin1String("(aiia{ss}iaiiasib)uib"))
                return msg.createErrorReply(QDBusError::InvalidSignature, msg.signature());
            const auto rule = qvariant_cast<QDBusArgument>(msg.arguments().at(0));
            QList<int> states, roles;
            atspi::Attributes attributes;
            QStringList interfaces;
            int stateMatch = 0, attributeMatch = 0, roleMatch = 0, interfaceMatch = 0;
            bool invert = false;
            rule.beginStructure();
            // The order follows the signature. Attributes, interfaces and the invert flag are read
            // to complete the structure; they have no part in the match.
            rule >> states >> stateMatch >> attributes >> attributeMatch >> roles >> roleMatch
                >> interfaces >> interfaceMatch >> invert;
            rule.endStructure();
            const int count = msg.arguments().at(2).toInt();
            // The quotient picks the word and the remainder the bit: 37 is bit 5 of word 1. A
            // number beyond the end of a short set counts as not set.
            auto bit = [](const QList<int> &set, uint n) {
                return n / 32 < uint(set.size()) && (uint(set.at(n / 32)) & (1u << (n % 32)));
            };
            atspi::RefList found;
            // Goes below each child whether or not it matched, so a match under a non-matching
            // parent is found. The children must form no cycle, or this never ends. A child path
            // without a node counts as a default node: role 0, no states, no children.
            std::function<void(const QString &)> visit = [&](const QString &path) {
                const Node &n = d->nodes.value(path);
                for (const QString &kid : n.children) {
                    // Tested before each child, so once the list is full the loops further up end
                    // as well. A count of zero or less means no limit.
                    if (count > 0 && found.size() >= count)
                        return;
                    const Node &k = d->nodes.value(kid);
                    // Modes 1 and 2 are "all" for states and "any" for roles; a rule that asks for
                    // other modes finds nothing.
                    bool ok = stateMatch == 1 && roleMatch == 2 && bit(roles, k.role);
                    for (uint s = 0; ok && s < 64; ++s)
                        ok = !bit(states, s) || k.states.contains(s);
                    if (ok)
                        found.append({d->appService, QDBusObjectPath(kid)});
                    visit(kid);
                }
            };
            visit(msg.path());
            return msg.createReply(QVariant::fromValue(found));
        }
        Impl *d;
    };

    // Declared last so that they are destroyed first, while the data they point to still exists.
    std::unique_ptr<Launcher> launcher;
    std::unique_ptr<App> app;
};

FakeAtspiPeer::FakeAtspiPeer() : d(std::make_unique<Impl>())
{
    atspi::registerTypes();
    // Qt keeps connections by name for the whole process, so a second peer alive at the same time
    // would share these two.
    d->launcherName = QStringLiteral("fake-a11y-launcher");
    d->appName = QStringLiteral("fake-a11y-app");
}

FakeAtspiPeer::~FakeAtspiPeer()
{
    // The connections go first so that no new calls arrive. wait() lets a call in progress finish
    // before the objects living in the thread are deleted.
    QDBusConnection::disconnectFromBus(d->launcherName);
    QDBusConnection::disconnectFromBus(d->appName);
    d->thread.quit();
    d->thread.wait();
}

bool FakeAtspiPeer::start()
{
    d->busAddress = QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    // Replaces an address set earlier, so setBusAddress() has an effect only after start().
    d->givenAddress = d->busAddress;
    QDBusConnection launcher = QDBusConnection::connectToBus(d->busAddress, d->launcherName);
    QDBusConnection app = QDBusConnection::connectToBus(d->busAddress, d->appName);
    if (!launcher.isConnected() || !app.isConnected())
        return false;
    d->appService = app.baseService();
    // Calls are served in the peer's own thread, so a blocking caller in the test's thread
    // gets its answers.
    d->launcher = std::make_unique<Impl::Launcher>(d.get());
    d->app = std::make_unique<Impl::App>(d.get());
    d->thread.start();
    // An object can only be moved away by the thread it lives in, so this is done here, in the
    // thread that created both.
    d->launcher->moveToThread(&d->thread);
    d->app->moveToThread(&d->thread);
    if (!launcher.registerService(QLatin1String(atspi::kBusService))
        || !launcher.registerService(QLatin1String(atspi::kRegistryService)))
        return false;
    // Registered from the peer's thread, where the objects live.
    bool ok = false;
    // Blocks because the lambda uses this frame's variables by reference. The peer's thread must
    // already be running, and start() must not be called from it, or the wait would never end.
    // SubPath lets one object receive the calls for the paths below its own.
    QMetaObject::invokeMethod(
        d->app.get(),
        [&] {
            ok = launcher.registerVirtualObject(QStringLiteral("/org/a11y"), d->launcher.get(),
                                                QDBusConnection::SubPath)
                && app.registerVirtualObject(QStringLiteral("/org/a11y/atspi/accessible"),
                                             d->app.get(), QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void FakeAtspiPeer::setEnabled(bool enabled)
{
    {
        // Stored before the signal goes out, so a client that asks again on hearing it gets the
        // new value.
        QMutexLocker l(&d->lock);
        d->enabled = enabled;
    }
    // Announced as the desktop's bus launcher announces it.
    QDBusMessage changed = QDBusMessage::createSignal(QLatin1String(atspi::kBusPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QLatin1String(atspi::kStatusInterface)
            << QVariantMap{{QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled))}}
            << QStringList();
    QDBusConnection(d->launcherName).send(changed);
}

void FakeAtspiPeer::setBusAddress(std::optional<QString> address)
{
    QMutexLocker l(&d->lock);
    d->givenAddress = std::move(address);
}

void FakeAtspiPeer::setLauncherStopped(bool stopped)
{
    QMutexLocker l(&d->lock);
    d->launcherStopped = stopped;
}

void FakeAtspiPeer::setHung(bool hung)
{
    QMutexLocker l(&d->lock);
    d->hung = hung;
}

void FakeAtspiPeer::setCollection(bool supported)
{
    QMutexLocker l(&d->lock);
    d->collection = supported;
}

void FakeAtspiPeer::setNode(const QString &path, const Node &node)
{
    QMutexLocker l(&d->lock);
    // Replaces a node already at this path. Its children can be added later, as paths are looked
    // up only when a call comes.
    d->nodes.insert(path, node);
}

void FakeAtspiPeer::startFor(int ms, Starting how)
{
    QMutexLocker l(&d->lock);
    d->startingMs = ms;
    d->startingHow = how;
    d->startArmed = true;
    // Makes a repeated startFor() wait for a new first call.
    d->starting.invalidate();
}

qint64 FakeAtspiPeer::msSinceStarted() const
{
    QMutexLocker l(&d->lock);
    if (!d->starting.isValid() || d->starting.elapsed() < d->startingMs)
        return -1;
    // With a period of 300 ms and a first call 500 ms ago this gives 200.
    return d->starting.elapsed() - d->startingMs;
}

void FakeAtspiPeer::setDelayMicroseconds(int us)
{
    QMutexLocker l(&d->lock);
    d->delayUs = us;
}

void FakeAtspiPeer::setAnswerLimit(int calls)
{
    QMutexLocker l(&d->lock);
    d->answerLimit = calls;
    d->limitReached.invalidate();
}

qint64 FakeAtspiPeer::msSinceLimitReached() const
{
    QMutexLocker l(&d->lock);
    return d->limitReached.isValid() ? d->limitReached.elapsed() : -1;
}

void FakeAtspiPeer::setStatusDelay(int ms)
{
    QMutexLocker l(&d->lock);
    d->statusDelayMs = ms;
}

QList<FakeAtspiPeer::Call> FakeAtspiPeer::calls() const
{
    QMutexLocker l(&d->lock);
    // Calls that were taken and never answered are in the log too.
    return d->log;
}

void FakeAtspiPeer::clearCalls()
{
    QMutexLocker l(&d->lock);
    d->log.clear();
}

QString FakeAtspiPeer::appService() const
{
    // Empty until start() has connected.
    return d->appService;
}

int FakeAtspiPeer::callsToApp() const
{
    QMutexLocker l(&d->lock);
    // Counts since construction: clearCalls() empties the log but leaves this number.
    return d->appCalls;
}

} // namespace corkle::test
