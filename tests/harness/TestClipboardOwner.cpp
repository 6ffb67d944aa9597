#include "harness/TestClipboardOwner.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace corkle::test {

class TestClipboardOwner::Impl
{
public:
    xcb_connection_t *c = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, targets = 0;
    std::mutex lock;
    QByteArray content;       // what is handed over
    xcb_atom_t contentType = 0; // as which target
    std::atomic<int> served{0};
    std::atomic<int> asked{0};
    std::atomic<bool> hung{false};
    int stopPipe[2] = {-1, -1};
    std::thread thread;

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
        n.property = XCB_ATOM_NONE;
        const xcb_atom_t property = req->property ? req->property : req->target;
        std::lock_guard<std::mutex> l(lock);
        if (req->target == contentType) {
            // In pieces the server takes as one request each; the requestor reads them as one.
            const qsizetype piece = qsizetype(xcb_get_maximum_request_length(c)) * 4 - 64;
            qsizetype at = 0;
            do {
                const qsizetype count = std::min(piece, content.size() - at);
                xcb_change_property(c, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND,
                                    req->requestor, property, contentType, 8, uint32_t(count),
                                    content.constData() + at);
                at += count;
            } while (at < content.size());
            n.property = property;
            ++served;
        } else if (req->target == targets) {
            const xcb_atom_t list[] = {targets, contentType};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property,
                                XCB_ATOM_ATOM, 32, 2, list);
            n.property = property;
        }
        xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&n));
        xcb_flush(c);
    }

    void run()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    ++asked;
                    if (!hung)
                        answer(reinterpret_cast<xcb_selection_request_event_t *>(e));
                }
                std::free(e);
            }
            if (xcb_connection_has_error(c))
                return;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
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
    if (!d->c || xcb_connection_has_error(d->c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    d->window = xcb_generate_id(d->c);
    xcb_create_window(d->c, XCB_COPY_FROM_PARENT, d->window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    d->clipboard = which == Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : d->atom("CLIPBOARD");
    d->utf8 = d->atom("UTF8_STRING");
    d->contentType = d->utf8;
    d->targets = d->atom("TARGETS");
    xcb_flush(d->c);
    if (::pipe(d->stopPipe) != 0)
        return;
    d->thread = std::thread([this] { d->run(); });
}

TestClipboardOwner::~TestClipboardOwner()
{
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
        d->content = text.toUtf8();
        d->contentType = d->utf8;
    }
    d->hung = false;
    claim();
}

void TestClipboardOwner::setPicture(const QByteArray &encoded, const QByteArray &type)
{
    const xcb_atom_t target = d->atom(type.constData());
    {
        std::lock_guard<std::mutex> l(d->lock);
        d->content = encoded;
        d->contentType = target;
    }
    d->hung = false;
    claim();
}

void TestClipboardOwner::hang()
{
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

int TestClipboardOwner::served() const
{
    return d->served;
}

} // namespace corkle::test
