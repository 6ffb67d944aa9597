/*
 * Owns an X selection from a connection and a thread of its own, so that a reader in the test can
 * be served while the test's thread waits. The public methods put the content in place under a
 * lock and then claim the selection; run() on the owner thread receives the requests and passes
 * them to answer(). Content above the set piece size goes out as an INCR transfer, driven by
 * tookPiece() and sendDue() in turn. The destructor wakes the thread through a pipe and joins it
 * before it closes anything the thread uses.
 */
#include "harness/TestClipboardOwner.h"

#include <QList>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace corkle::test {

using Clock = std::chrono::steady_clock;

class TestClipboardOwner::Impl
{
public:
    xcb_connection_t *c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, targets = 0, incr = 0;
    // Guards content, pieceBytes and totalMs, which the test's thread writes and answer() reads.
    // The connection, window, atoms and pipe are set before the thread starts and need no lock.
    std::mutex lock;
    // What is handed over, by target.
    QList<std::pair<xcb_atom_t, QByteArray>> content;
    qsizetype pieceBytes = 0; // 0: all at once
    int totalMs = 0;
    std::atomic<int> served{0};
    std::atomic<int> asked{0};
    std::atomic<bool> hung{false};
    // A byte written to the second end wakes poll() in run() and ends the thread.
    int stopPipe[2] = {-1, -1};
    std::thread thread;

    // A transfer in pieces under way (owner thread only): the next piece goes once the
    // requestor has taken the last one and its time has come.
    struct Transfer
    {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        QByteArray data;
        qsizetype at = 0;
        qsizetype piece = 0;
        Clock::duration interval{};
        bool taken = false; // the requestor deleted the property
        Clock::time_point due;
    };
    std::optional<Transfer> transfer;

    // Asks the server for the atom and creates it when it does not exist yet. This waits for a
    // reply, so the setters call it before they take the lock.
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    void answer(const xcb_selection_request_event_t *req)
    {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = req->time;
        n.requestor = req->requestor;
        n.selection = req->selection;
        n.target = req->target;
        // A property of NONE tells the requestor that it gets nothing; it stays so for a target
        // that is not on offer.
        n.property = XCB_ATOM_NONE;
        // Old clients may leave the property out; by convention the target's atom then names it.
        const xcb_atom_t property = req->property ? req->property : req->target;
        std::lock_guard<std::mutex> l(lock);
        const auto found = std::find_if(content.cbegin(), content.cend(),
                                        [&](const auto &entry) { return entry.first == req->target; });
        if (found != content.cend() && pieceBytes > 0 && found->second.size() > pieceBytes) {
            // In pieces: announced with its size; each piece follows once the requestor has
            // deleted the property, an empty one ends it.
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Property events on the requestor's window have to be selected before the
            // announcement is written, or its deletion could go unseen and the first piece would
            // never be sent.
            xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &events);
            const uint32_t size = uint32_t(found->second.size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, incr, 32, 1, &size);
            Transfer t;
            t.requestor = req->requestor;
            t.property = property;
            t.type = found->first;
            // The transfer keeps its own copy of the bytes, so a later setText() or setPicture()
            // does not change what is under way.
            t.data = found->second;
            t.piece = pieceBytes;
            // Rounded up: 2500 bytes in pieces of 1000 give (2500 + 999) / 1000 = 3 pieces, and
            // with 900 ms in all one goes every 300 ms.
            const qsizetype pieces = (t.data.size() + pieceBytes - 1) / pieceBytes;
            t.interval = std::chrono::milliseconds(totalMs) / std::max<qsizetype>(1, pieces);
            t.due = Clock::now();
            transfer = std::move(t);
            n.property = property;
            ++served;
        } else if (found != content.cend()) {
            // In pieces the server takes as one request each; the requestor reads them as one.
            const QByteArray &bytes = found->second;
            // The limit counts units of four bytes, and 64 bytes are left for the request's
            // header: a limit of 65535 units gives pieces of 262076 bytes.
            const qsizetype piece = qsizetype(xcb_get_maximum_request_length(c)) * 4 - 64;
            qsizetype at = 0;
            // The body runs once even for empty content, so the requestor still finds a property,
            // with no bytes in it.
            do {
                const qsizetype count = std::min(piece, bytes.size() - at);
                xcb_change_property(c, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND,
                                    req->requestor, property, found->first, 8, uint32_t(count),
                                    bytes.constData() + at);
                at += count;
            } while (at < bytes.size());
            n.property = property;
            ++served;
        } else if (req->target == targets) {
            // The list of what is on offer names TARGETS itself first, then the target of each
            // content entry.
            QList<xcb_atom_t> list{targets};
            for (const auto &entry : std::as_const(content))
                list.append(entry.first);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property,
                                XCB_ATOM_ATOM, 32, uint32_t(list.size()), list.constData());
            n.property = property;
        }
        xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&n));
        xcb_flush(c);
    }

    void tookPiece(const xcb_property_notify_event_t *p)
    {
        // Writing a piece raises a property event as well, so only a deletion counts. The first
        // one answers the INCR announcement, the later ones a piece.
        if (!transfer || p->window != transfer->requestor || p->atom != transfer->property
            || p->state != XCB_PROPERTY_DELETE || transfer->taken)
            return;
        transfer->taken = true;
    }

    // The next piece when it is due; how long until then (-1: nothing to send).
    int sendDue()
    {
        if (!transfer || !transfer->taken)
            return -1;
        const Clock::time_point now = Clock::now();
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not 0, which would make run()
        // spin until the piece is due.
        if (now < transfer->due)
            return int(std::chrono::ceil<std::chrono::milliseconds>(transfer->due - now).count());
        Transfer &t = *transfer;
        // At the end of the data this becomes 0. With 2500 bytes in pieces of 1000 the counts are
        // 1000, 1000, 500 and 0, sent no earlier than 0, 300, 600 and 900 ms for a total of 900.
        const qsizetype count = std::min(t.piece, t.data.size() - t.at);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                            uint32_t(count), t.data.constData() + t.at);
        xcb_flush(c);
        if (count == 0) {
            // The empty piece that ends it.
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, t.requestor, XCB_CW_EVENT_MASK, &none);
            xcb_flush(c);
            transfer.reset();
            return -1;
        }
        t.at += count;
        // The requestor has to delete this piece before the next goes, however long the interval
        // has passed; until then sendDue() has nothing to wait for.
        t.taken = false;
        t.due = now + t.interval;
        return -1;
    }

    void run()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            // Events that xcb has already read into its queue do not show on the descriptor, so
            // the queue is emptied before poll().
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                // The top bit marks events sent by another client and is not part of the type.
                const int type = e->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    ++asked;
                    if (!hung)
                        answer(reinterpret_cast<xcb_selection_request_event_t *>(e));
                } else if (type == XCB_PROPERTY_NOTIFY) {
                    tookPiece(reinterpret_cast<xcb_property_notify_event_t *>(e));
                }
                std::free(e);
            }
            if (xcb_connection_has_error(c))
                return;
            // The time until the next piece is due serves as poll()'s time-out; -1 waits for an
            // event or the stop byte alone.
            const int wait = sendDue();
            if (::poll(fds, 2, wait) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
        }
    }
};

TestClipboardOwner::TestClipboardOwner(Selection which) : d(std::make_unique<Impl>())
{
    int screen = 0;
    d->c = xcb_connect(nullptr, &screen);
    // Any early return leaves the thread unstarted, which is how isValid() tells that the set-up
    // failed.
    if (!d->c || xcb_connection_has_error(d->c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    d->window = xcb_generate_id(d->c);
    // The window is never mapped; it is there because a selection needs a window as its owner.
    xcb_create_window(d->c, XCB_COPY_FROM_PARENT, d->window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    d->clipboard = which == Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : d->atom("CLIPBOARD");
    d->utf8 = d->atom("UTF8_STRING");
    d->targets = d->atom("TARGETS");
    d->incr = d->atom("INCR");
    xcb_flush(d->c);
    if (::pipe(d->stopPipe) != 0)
        return;
    // Started last, since run() uses the connection, the atoms and the pipe without a lock.
    d->thread = std::thread([this] { d->run(); });
}

TestClipboardOwner::~TestClipboardOwner()
{
    // The join comes before the pipe is closed and the connection ended, because run() works with
    // both until it returns.
    if (d->thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto n = ::write(d->stopPipe[1], &stop, 1);
        d->thread.join();
    }
    for (int fd : d->stopPipe) {
        if (fd >= 0)
            ::close(fd);
    }
    if (d->c)
        xcb_disconnect(d->c);
}

bool TestClipboardOwner::isValid() const
{
    return d->c && !xcb_connection_has_error(d->c) && d->thread.joinable();
}

void TestClipboardOwner::setText(const QString &text)
{
    {
        std::lock_guard<std::mutex> l(d->lock);
        d->content = {{d->utf8, text.toUtf8()}};
    }
    // Cleared after the content is in place, so a request that comes after a hang() is answered
    // with the new text and not the old.
    d->hung = false;
    claim();
}

void TestClipboardOwner::setPicture(const QByteArray &encoded, const QByteArray &type)
{
    const xcb_atom_t target = d->atom(type.constData());
    {
        std::lock_guard<std::mutex> l(d->lock);
        d->content = {{target, encoded}};
    }
    d->hung = false;
    claim();
}

void TestClipboardOwner::setPictureWithText(const QByteArray &encoded, const QString &text,
                                            const QByteArray &type)
{
    const xcb_atom_t target = d->atom(type.constData());
    {
        std::lock_guard<std::mutex> l(d->lock);
        d->content = {{target, encoded}, {d->utf8, text.toUtf8()}};
    }
    d->hung = false;
    claim();
}

void TestClipboardOwner::setPace(qsizetype pieceBytes, int totalMs)
{
    // Applies to requests answered from now on; a transfer under way keeps the piece size and
    // interval it began with.
    std::lock_guard<std::mutex> l(d->lock);
    d->pieceBytes = pieceBytes;
    d->totalMs = totalMs;
}

void TestClipboardOwner::hang()
{
    // Set before the claim, so that no request reaching the new owner is answered. A transfer
    // already under way goes on, as run() checks the flag for new requests only.
    d->hung = true;
    claim();
}

// Takes the selection and waits for the server's word that it is ours: a reader on another
// connection asking right after must find this owner, not the one before.
void TestClipboardOwner::claim()
{
    xcb_set_selection_owner(d->c, d->window, d->clipboard, XCB_CURRENT_TIME);
    free(xcb_get_selection_owner_reply(d->c, xcb_get_selection_owner(d->c, d->clipboard), nullptr));
}

int TestClipboardOwner::asked() const
{
    return d->asked;
}

// A request for the list of targets is not counted, and a transfer in pieces counts once, when it
// is announced.
int TestClipboardOwner::served() const
{
    return d->served;
}

} // namespace corkle::test
