#include "platform/linux/X11ClipboardReader.h"
#include "platform/linux/X11Connect.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>

namespace corkle {

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection
{
public:
    Connection() { m_c = connectX11(&m_screen); }
    ~Connection()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }
    xcb_connection_t *get() const { return m_c; }
    int screen() const { return m_screen; }

    xcb_atom_t atom(const char *name)
    {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The next event, waiting at most until the deadline; nothing on time-out or error.
    Reply<xcb_generic_event_t> nextEvent(const QDeadlineTimer &deadline)
    {
        for (;;) {
            if (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
                return Reply<xcb_generic_event_t>(e);
            if (xcb_connection_has_error(m_c))
                return nullptr;
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            if (::poll(&fd, 1, int(qMin<qint64>(left, 1000))) < 0 && errno != EINTR)
                return nullptr;
        }
    }

private:
    xcb_connection_t *m_c = nullptr;
    int m_screen = 0;
};

// Reads and deletes the property; nothing when it cannot be read.
std::optional<QByteArray> takeProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t prop,
                                       xcb_atom_t *type)
{
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            X11ClipboardReader::kMaxBytes / 4 + 1),
        nullptr));
    if (!r)
        return std::nullopt;
    if (type)
        *type = r->type;
    const int bytes = xcb_get_property_value_length(r.get());
    if (r->bytes_after > 0)
        return std::nullopt; // larger than we read
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())), bytes);
}

} // namespace

std::optional<QString> X11ClipboardReader::read(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    Connection conn;
    if (!conn.ok())
        return std::nullopt;
    xcb_connection_t *c = conn.get();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < conn.screen() && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return std::nullopt;
    const xcb_window_t root = it.data->root;

    const xcb_atom_t clipboard = conn.atom("CLIPBOARD");
    const xcb_atom_t utf8 = conn.atom("UTF8_STRING");
    const xcb_atom_t incr = conn.atom("INCR");
    const xcb_atom_t prop = conn.atom("CORKLE_CLIPBOARD");
    if (!clipboard || !utf8 || !incr || !prop)
        return std::nullopt;

    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    for (const xcb_atom_t target : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
        xcb_convert_selection(c, w, clipboard, target, prop, XCB_CURRENT_TIME);
        xcb_flush(c);
        // The owner's answer.
        std::optional<xcb_atom_t> answered;
        while (!answered) {
            auto e = conn.nextEvent(deadline);
            if (!e)
                return std::nullopt;
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e.get());
            if (n->requestor == w && n->selection == clipboard)
                answered = n->property;
        }
        if (*answered == XCB_ATOM_NONE)
            continue; // not in this form; try the next
        xcb_atom_t type = XCB_ATOM_NONE;
        auto data = takeProperty(c, w, prop, &type);
        xcb_flush(c);
        if (!data)
            return std::nullopt;
        if (type == incr) {
            // In pieces: each new value of the property is the next piece; an empty one ends.
            QByteArray all;
            for (;;) {
                auto e = conn.nextEvent(deadline);
                if (!e)
                    return std::nullopt;
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    continue;
                auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e.get());
                if (p->window != w || p->atom != prop || p->state != XCB_PROPERTY_NEW_VALUE)
                    continue;
                auto piece = takeProperty(c, w, prop, nullptr);
                xcb_flush(c);
                if (!piece)
                    return std::nullopt;
                if (piece->isEmpty())
                    break;
                if (all.size() + piece->size() > kMaxBytes)
                    return std::nullopt;
                all += *piece;
            }
            data = all;
        }
        xcb_destroy_window(c, w);
        xcb_flush(c);
        return target == utf8 ? QString::fromUtf8(*data) : QString::fromLatin1(*data);
    }
    return std::nullopt;
}

} // namespace corkle
