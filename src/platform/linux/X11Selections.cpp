#include "platform/linux/X11Selections.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QThread>

#include "platform/linux/X11Connect.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace corkle {

namespace {

constexpr quint32 kControlL = 0xffe3;
constexpr quint32 kLetterC = 0x0063;
constexpr quint32 kNumLock = 0xff7f;
constexpr quint32 kScrollLock = 0xff14;

// How long a read waits for the selection's owner: until a fixed deadline, or, with a silence
// given, until that long after the owner's last word (the deadline bounding the wait for the
// first).
class Patience
{
public:
    Patience(QDeadlineTimer deadline, int silenceMs = -1) : m_wait(deadline), m_silenceMs(silenceMs) {}
    const QDeadlineTimer &wait() const { return m_wait; }
    // The owner answered or handed over a piece.
    void heard()
    {
        if (m_silenceMs >= 0)
            m_wait = QDeadlineTimer(m_silenceMs, Qt::PreciseTimer);
    }

private:
    QDeadlineTimer m_wait;
    int m_silenceMs;
};

// One X connection of a worker, made once and kept, with a hidden window that receives the
// converted selections. Every wait also ends when `cancelFd` becomes readable.
class Connection
{
public:
    explicit Connection(int cancelFd) : m_cancelFd(cancelFd)
    {
        m_c = connectX11();
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_clientMask = ~setup->resource_id_mask;
        m_window = xcb_generate_id(m_c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        // The atoms every read needs, asked for together.
        QList<QByteArray> names{"CLIPBOARD", "UTF8_STRING", "TARGETS", "INCR"};
        for (int i = 0; i < kProperties; ++i)
            names.append("CORKLE_SELECTION_" + QByteArray::number(i));
        internAll(names);
        for (int i = 0; i < kProperties; ++i)
            m_properties[i] = atom(names.at(4 + i).constData());
        m_ok = true;
    }
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool ok() const { return m_ok && !xcb_connection_has_error(m_c); }
    xcb_connection_t *c() const { return m_c; }
    uint32_t clientMask() const { return m_clientMask; }

    // Interns the names not known yet: every request first, then the replies.
    void internAll(const QList<QByteArray> &names)
    {
        QList<std::pair<QByteArray, xcb_intern_atom_cookie_t>> asked;
        for (const QByteArray &name : names) {
            if (!m_atoms.contains(name))
                asked.append({name, xcb_intern_atom(m_c, 0, uint16_t(name.size()), name.constData())});
        }
        for (const auto &[name, cookie] : asked) {
            xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(m_c, cookie, nullptr);
            m_atoms.insert(name, r ? r->atom : xcb_atom_t(XCB_NONE));
            if (r)
                m_names.insert(r->atom, name);
            std::free(r);
        }
    }

    xcb_atom_t atom(const char *name)
    {
        const QByteArray key(name);
        if (!m_atoms.contains(key))
            internAll({key});
        return m_atoms.value(key);
    }

    // The names of the atoms, in their order: the unknown ones asked for together.
    QList<QByteArray> atomNames(const QList<xcb_atom_t> &atoms)
    {
        QList<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
        for (const xcb_atom_t a : atoms) {
            if (!m_names.contains(a))
                asked.append({a, xcb_get_atom_name(m_c, a)});
        }
        for (const auto &[a, cookie] : asked) {
            QByteArray name;
            if (xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(m_c, cookie, nullptr)) {
                name = QByteArray(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
                std::free(r);
            }
            m_names.insert(a, name);
            if (!name.isEmpty())
                m_atoms.insert(name, a);
        }
        QList<QByteArray> names;
        names.reserve(atoms.size());
        for (const xcb_atom_t a : atoms)
            names.append(m_names.value(a));
        return names;
    }

    xcb_get_selection_owner_cookie_t askOwner(xcb_atom_t selection)
    {
        return xcb_get_selection_owner(m_c, selection);
    }
    xcb_window_t owner(xcb_get_selection_owner_cookie_t cookie)
    {
        xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(m_c, cookie, nullptr);
        const xcb_window_t w = r ? r->owner : XCB_NONE;
        std::free(r);
        return w;
    }
    xcb_window_t owner(xcb_atom_t selection) { return owner(askOwner(selection)); }

    enum class Outcome { Ok, Refused, Failed };

    // Asks the owner of the selection for the target, into a property of its own: an answer
    // to an earlier request that gave up waiting is not taken for this one's.
    void requestConversion(xcb_atom_t selection, xcb_atom_t target)
    {
        m_next = (m_next + 1) % kProperties;
        m_property = m_properties[m_next];
        m_selection = selection;
        m_target = target;
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }

    // Converts the selection to the target into `out`. Failed on time-out, on a broken
    // connection or when the data would exceed maxBytes; Refused when the owner says no.
    Outcome convert(xcb_atom_t selection, xcb_atom_t target, Patience &patience,
                    qint64 maxBytes, QByteArray &out, bool truncate = false)
    {
        requestConversion(selection, target);
        return takeConversion(patience, maxBytes, out, truncate);
    }

    // The answer to the last requestConversion().
    Outcome takeConversion(Patience &patience, qint64 maxBytes, QByteArray &out,
                           bool truncate = false)
    {
        out.clear();
        xcb_atom_t property = XCB_NONE;
        const bool notified = waitFor(patience, [&](xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e);
            if (n->requestor != m_window || n->selection != m_selection || n->target != m_target)
                return false;
            if (n->property != XCB_NONE && n->property != m_property)
                return false;
            property = n->property;
            return true;
        });
        if (!notified)
            return Outcome::Failed;
        if (property == XCB_NONE)
            return Outcome::Refused;
        xcb_atom_t type = XCB_NONE;
        QByteArray first;
        if (!readProperty(maxBytes, first, type, truncate))
            return Outcome::Failed;
        if (type != atom("INCR")) {
            out = first;
            return Outcome::Ok;
        }
        // Incremental transfer: one chunk per new value of the property, ended by an empty one.
        for (;;) {
            const bool more = waitFor(patience, [&](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return p->window == m_window && p->atom == m_property
                       && p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!more)
                return Outcome::Failed;
            QByteArray chunk;
            xcb_atom_t chunkType = XCB_NONE;
            if (!readProperty(maxBytes - out.size(), chunk, chunkType, truncate))
                return Outcome::Failed;
            if (chunk.isEmpty())
                return Outcome::Ok;
            out += chunk;
            if (out.size() >= maxBytes) {
                if (!truncate)
                    return Outcome::Failed;
                out.truncate(maxBytes);
                return Outcome::Ok;
            }
        }
    }

    // The modifier keys that count as held by the user: all but the lock keys.
    QSet<xcb_keycode_t> modifierKeys()
    {
        QSet<xcb_keycode_t> locks;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
        for (const quint32 sym : {kNumLock, kScrollLock}) {
            if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, sym)) {
                for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k)
                    locks.insert(*k);
                std::free(codes);
            }
        }
        xcb_key_symbols_free(symbols);
        QSet<xcb_keycode_t> keys;
        if (xcb_get_modifier_mapping_reply_t *map =
                xcb_get_modifier_mapping_reply(m_c, xcb_get_modifier_mapping(m_c), nullptr)) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
            const int per = map->keycodes_per_modifier;
            for (int mod = 0; mod < 8; ++mod) {
                if (mod == 1) // Lock
                    continue;
                for (int i = 0; i < per; ++i) {
                    const xcb_keycode_t code = codes[mod * per + i];
                    if (code && !locks.contains(code))
                        keys.insert(code);
                }
            }
            std::free(map);
        }
        return keys;
    }

    bool anyDown(const QSet<xcb_keycode_t> &keys)
    {
        xcb_query_keymap_reply_t *r = xcb_query_keymap_reply(m_c, xcb_query_keymap(m_c), nullptr);
        if (!r)
            return true;
        bool down = false;
        for (const xcb_keycode_t k : keys)
            down |= (r->keys[k / 8] >> (k % 8)) & 1;
        std::free(r);
        return down;
    }

    xcb_keycode_t keycode(quint32 keysym)
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t code = 0;
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        return code;
    }

private:
    bool readProperty(qint64 maxBytes, QByteArray &out, xcb_atom_t &type, bool truncate)
    {
        const uint32_t longs = uint32_t(std::min<qint64>((maxBytes + 3) / 4 + 1, 0x7fffffff));
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
            nullptr);
        if (!r)
            return false;
        type = r->type;
        const int length = xcb_get_property_value_length(r);
        const qint64 total = qint64(length) + r->bytes_after;
        bool ok = true;
        if (total > maxBytes && !truncate) {
            ok = false;
        } else {
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)),
                             int(std::min<qint64>(length, maxBytes)));
            if (r->bytes_after)
                xcb_delete_property(m_c, m_window, m_property);
        }
        std::free(r);
        xcb_flush(m_c);
        return ok;
    }

    template<typename Match>
    bool waitFor(Patience &patience, Match match)
    {
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
                const bool hit = match(e);
                std::free(e);
                if (hit) {
                    patience.heard();
                    return true;
                }
            }
            if (xcb_connection_has_error(m_c))
                return false;
            const qint64 left = patience.wait().remainingTime();
            if (left == 0)
                return false;
            pollfd p[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
            const int r = ::poll(p, m_cancelFd >= 0 ? 2 : 1, left < 0 ? -1 : int(left));
            if (r < 0 && errno != EINTR)
                return false;
            if (r > 0 && (p[1].revents & POLLIN))
                return false; // the owner went: nobody waits for this answer
        }
    }

    static constexpr int kProperties = 4;

    xcb_connection_t *m_c = nullptr;
    int m_cancelFd = -1;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_properties[kProperties] = {};
    int m_next = 0;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_target = XCB_NONE;
    uint32_t m_clientMask = 0;
    bool m_ok = false;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_names;
};

// The text of a selection: UTF8_STRING, else STRING (Latin-1).
std::optional<QString> readText(Connection &x, xcb_atom_t selection, const QDeadlineTimer &deadline)
{
    Patience patience(deadline);
    QByteArray bytes;
    const auto max = SelectionSource::kMaxTextBytes;
    switch (x.convert(selection, x.atom("UTF8_STRING"), patience, max, bytes, true)) {
    case Connection::Outcome::Ok: {
        // A cut at the limit may split a character: drop its partial bytes.
        if (bytes.size() >= max) {
            qsizetype end = bytes.size();
            while (end > 0 && (uchar(bytes.at(end - 1)) & 0xC0) == 0x80)
                --end;
            if (end > 0 && uchar(bytes.at(end - 1)) >= 0xC0)
                --end;
            bytes.truncate(end);
        }
        return QString::fromUtf8(bytes);
    }
    case Connection::Outcome::Failed:
        return std::nullopt;
    case Connection::Outcome::Refused:
        break;
    }
    if (x.convert(selection, XCB_ATOM_STRING, patience, max, bytes, true) == Connection::Outcome::Ok)
        return QString::fromLatin1(bytes);
    return std::nullopt;
}

bool isMetaTarget(const QByteArray &name)
{
    static const QSet<QByteArray> meta{"TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE",
                                       "INSERT_SELECTION", "INSERT_PROPERTY", "SAVE_TARGETS",
                                       "SAVE_TARGETS"};
    return name.isEmpty() || meta.contains(name);
}

// The selection's content: the data targets its owner offers, or those `pick` chooses of them
// (in its order), each with its bytes. Nothing when the owner does not hand over a target it
// offered in time, or the data exceed maxBytes together.
std::optional<ClipboardSnapshot> takeSnapshot(Connection &x, xcb_atom_t selection, Patience &patience,
                                              const SelectionSource::Pick &pick, qint64 maxBytes)
{
    ClipboardSnapshot snapshot;
    // The owner and its targets asked for together: with no owner the server refuses the
    // conversion itself, and that answer is left unread.
    const xcb_get_selection_owner_cookie_t owner = x.askOwner(selection);
    x.requestConversion(selection, x.atom("TARGETS"));
    if (x.owner(owner) == XCB_NONE) {
        // The server's own refusal, right behind the owner's reply: taken, so that it is not
        // taken for the answer to the next request.
        QByteArray none;
        x.takeConversion(patience, 0, none);
        return snapshot;
    }
    snapshot.hadOwner = true;
    QByteArray targets;
    if (x.takeConversion(patience, 64 * 1024, targets) != Connection::Outcome::Ok)
        return std::nullopt;
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(targets.constData());
    QList<xcb_atom_t> distinct;
    QSet<xcb_atom_t> seen;
    for (qsizetype i = 0; i < targets.size() / qsizetype(sizeof(xcb_atom_t)); ++i) {
        const xcb_atom_t target = atoms[i];
        if (target == XCB_NONE || seen.contains(target))
            continue;
        seen.insert(target);
        distinct.append(target);
    }
    QList<QByteArray> offered;
    QHash<QByteArray, xcb_atom_t> atomOf;
    const QList<QByteArray> names = x.atomNames(distinct);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (isMetaTarget(names.at(i)))
            continue;
        offered.append(names.at(i));
        atomOf.insert(names.at(i), distinct.at(i));
    }
    const QList<QByteArray> wanted = pick ? pick(offered) : offered;
    qint64 total = 0;
    for (const QByteArray &name : wanted) {
        QByteArray bytes;
        const xcb_atom_t target = atomOf.contains(name) ? atomOf.value(name) : x.atom(name.constData());
        switch (x.convert(selection, target, patience, maxBytes - total, bytes)) {
        case Connection::Outcome::Ok:
            total += bytes.size();
            snapshot.entries.append({name, bytes});
            break;
        case Connection::Outcome::Refused:
            break; // offered but not given
        case Connection::Outcome::Failed:
            return std::nullopt;
        }
    }
    return snapshot;
}

using Job = std::function<void(Connection &)>;

// Hands an answer back on a later turn of the event loop, as a worker's answer comes.
template<typename F>
void laterOn(QObject *receiver, F &&f)
{
    QMetaObject::invokeMethod(receiver, std::forward<F>(f), Qt::QueuedConnection);
}

} // namespace

// The queue the two workers take their requests from. It outlives the X11Selections that made
// it for as long as a worker still runs.
struct X11Selections::Workers
{
    static constexpr int kThreads = 2;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    // Where answers go; cleared (under the lock) when the X11Selections goes.
    QObject *receiver = nullptr;
    // Readable once the X11Selections has gone: every wait for an owner ends at once.
    int cancelFd = -1;

    ~Workers()
    {
        if (cancelFd >= 0)
            ::close(cancelFd);
    }

    void run(std::unique_ptr<Connection> x)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Made once; again only when the display dropped it.
            if (!x || !x->ok())
                x = std::make_unique<Connection>(cancelFd);
            job(*x);
        }
    }

    void add(Job job)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Runs `f` on the main thread, unless the X11Selections has gone. Posting never waits, so
    // the lock is held only for that moment.
    template<typename F>
    void handBack(F &&f)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::forward<F>(f), Qt::QueuedConnection);
    }
};

X11Selections::X11Selections() : m_workers(std::make_shared<Workers>())
{
    m_workers->receiver = this;
    m_workers->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The first worker keeps the connection that tells whether there is a display at all.
    auto first = std::make_unique<Connection>(m_workers->cancelFd);
    m_available = first->ok();
    if (!m_available)
        return;
    for (int i = 0; i < Workers::kThreads; ++i) {
        std::thread([workers = m_workers, x = i == 0 ? std::move(first) : nullptr]() mutable {
            workers->run(std::move(x));
        }).detach();
    }
}

X11Selections::~X11Selections()
{
    // A read in flight is not waited for: it stops at once, and no answer reaches this object.
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> hold(m_workers->lock);
        m_workers->stopping = true;
        m_workers->receiver = nullptr;
        dropped.swap(m_workers->jobs);
    }
    m_workers->wake.notify_all();
    if (m_workers->cancelFd >= 0)
        ::eventfd_write(m_workers->cancelFd, 1);
}

void X11Selections::readPrimary(quint64 frontWindow, std::function<void(PrimaryText)> done)
{
    if (!m_available)
        return laterOn(this, [done] { done({}); });
    m_workers->add([w = m_workers.get(), frontWindow, done = std::move(done)](Connection &x) {
        PrimaryText result;
        if (x.ok()) {
            const QDeadlineTimer deadline(kPrimaryTimeoutMs);
            const xcb_window_t owner = x.owner(XCB_ATOM_PRIMARY);
            const uint32_t mask = x.clientMask();
            result.frontOwnsPrimary = owner != XCB_NONE && frontWindow != 0
                                      && (owner & mask) == (uint32_t(frontWindow) & mask);
            if (result.frontOwnsPrimary)
                result.text = readText(x, XCB_ATOM_PRIMARY, deadline);
        }
        w->handBack([done, result] { done(result); });
    });
}

void X11Selections::copyWithSnapshot(std::function<void(std::optional<ClipboardSnapshot>)> done)
{
    if (!m_available)
        return laterOn(this, [done] { done(std::nullopt); });
    m_workers->add([w = m_workers.get(), done = std::move(done)](Connection &x) {
        std::optional<ClipboardSnapshot> result;
        [&] {
            if (!x.ok())
                return;
            // The user's own keys would turn Control+C into something else (Control+Alt+C
            // is our own hot key): wait until they are up.
            const QSet<xcb_keycode_t> modifiers = x.modifierKeys();
            QElapsedTimer waited;
            waited.start();
            while (x.anyDown(modifiers)) {
                if (waited.elapsed() >= kModifierWaitMs)
                    return;
                QThread::msleep(kModifierPollMs);
            }

            Patience patience{QDeadlineTimer(kSnapshotTimeoutMs)};
            std::optional<ClipboardSnapshot> snapshot =
                takeSnapshot(x, x.atom("CLIPBOARD"), patience, {}, kSnapshotMaxBytes);
            if (!snapshot)
                return; // incomplete: no copy

            const xcb_keycode_t control = x.keycode(kControlL);
            const xcb_keycode_t c = x.keycode(kLetterC);
            if (!control || !c)
                return;
            xcb_connection_t *conn = x.c();
            xcb_test_fake_input(conn, XCB_KEY_PRESS, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(conn, XCB_KEY_PRESS, c, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(conn, XCB_KEY_RELEASE, c, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(conn, XCB_KEY_RELEASE, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
            result = std::move(*snapshot);
        }();
        w->handBack([done, result] { done(result); });
    });
}

void X11Selections::readClipboardText(std::function<void(std::optional<QString>)> done)
{
    if (!m_available)
        return laterOn(this, [done] { done(std::nullopt); });
    m_workers->add([w = m_workers.get(), done = std::move(done)](Connection &x) {
        std::optional<QString> text;
        if (x.ok())
            text = readText(x, x.atom("CLIPBOARD"), QDeadlineTimer(kPrimaryTimeoutMs));
        w->handBack([done, text] { done(text); });
    });
}

void X11Selections::readContent(Selection selection, Pick pick, int silenceMs,
                                std::function<void(std::optional<ClipboardSnapshot>)> done)
{
    if (!m_available)
        return laterOn(this, [done] { done(std::nullopt); });
    // The owner's first answer is due within the silence from now, however long the request
    // waits for a free worker.
    const QDeadlineTimer first(silenceMs, Qt::PreciseTimer);
    m_workers->add([w = m_workers.get(), selection, pick = std::move(pick), first, silenceMs,
                    done = std::move(done)](Connection &x) {
        std::optional<ClipboardSnapshot> result;
        if (x.ok() && !first.hasExpired()) {
            const xcb_atom_t atom =
                selection == Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : x.atom("CLIPBOARD");
            Patience patience(first, silenceMs);
            result = takeSnapshot(x, atom, patience, pick, kPasteMaxBytes);
        }
        w->handBack([done, result] { done(result); });
    });
}

} // namespace corkle
