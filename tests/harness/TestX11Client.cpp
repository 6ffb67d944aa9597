/*
 * Plays another X11 application for tests: it makes windows, sets their properties, fakes keyboard
 * and mouse input through XTEST, and offers selections. Requests are buffered, so methods finish
 * with a flush, or with sync() where the server must have acted before they return. The first
 * ownSelection() or copyOnControlC() starts a thread that reads events from the same connection
 * and answers selection requests out of the state in Served. The free functions at the end use
 * connections of their own, so they can read a selection whose owner lives in this process.
 */
#include "harness/TestX11Client.h"

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QHash>
#include <QMutex>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace corkle::test {

// State shared by the test's thread and the serving thread. The mutex guards the selections, the
// copy offers and the transfers; `stop` is atomic so that the loop can test it without the lock.
struct TestX11Client::Served
{
    struct Owned
    {
        uint32_t window = 0;
        QList<Offer> offers;
        // A hung owner keeps the selection but never answers, so the requestor runs into its own
        // timeout.
        bool hung = false;
    };
    QMutex mutex;
    QHash<uint32_t, Owned> selections; // selection atom -> what is offered
    // The window whose Control+C puts copyOffers on the clipboard; until that key arrives they are
    // not offered to anyone.
    uint32_t copyWindow = 0;
    QList<Offer> copyOffers;
    struct Transfer
    {
        QByteArray data;
        qsizetype offset = 0;
        uint32_t type = 0;
    };
    QHash<quint64, Transfer> transfers; // (requestor << 32 | property) -> what is left to send
    // A pipe: the serving thread polls the read end [0], and the destructor writes to [1] to wake
    // it.
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stop{false};
};

TestX11Client::TestX11Client()
{
    // Connects to the display named by DISPLAY. xcb_connect() reports failure through the
    // connection's error state, not by a null pointer, hence the check here and in isValid().
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

TestX11Client::~TestX11Client()
{
    // The thread must be joined before the disconnect because it uses m_c. The byte in the pipe
    // ends its poll at once instead of after the timeout.
    if (m_served) {
        m_served->stop = true;
        if (m_served->wake[1] >= 0)
            (void)!::write(m_served->wake[1], "x", 1);
        if (m_served->thread.joinable())
            m_served->thread.join();
        ::close(m_served->wake[0]);
        ::close(m_served->wake[1]);
    }
    if (m_c)
        xcb_disconnect(m_c);
}

bool TestX11Client::isValid() const
{
    return m_c && !xcb_connection_has_error(m_c);
}

// Creates the atom if the server does not know it yet. Each call is a round trip, and a failed one
// gives XCB_NONE.
uint32_t TestX11Client::atom(const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

uint32_t TestX11Client::createWindow(const QString &appClass, const QString &title, int64_t pid)
{
    const xcb_window_t w = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (!appClass.isEmpty()) {
        const QByteArray cls = appClass.toLocal8Bit();
        // WM_CLASS holds two strings, instance then class, each ended by a NUL: "Kate" becomes
        // "kate\0Kate\0", 10 bytes.
        const QByteArray value = cls.toLower() + '\0' + cls + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(value.size()), value.constData());
    }
    // With a pid of 0 or less the property is left off, as for an application that does not tell
    // its process.
    if (pid > 0) {
        const uint32_t p = uint32_t(pid);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &p);
    }
    // Class, pid and title are set before the window is mapped, so whoever reacts to the mapping
    // finds them complete.
    setTitle(w, title);
    xcb_map_window(m_c, w);
    sync();
    return w;
}

// Sets both the EWMH and the older title property. With `flush` false the last change can stay in
// the output buffer until a later call sends it.
void TestX11Client::setTitle(uint32_t window, const QString &title, bool flush)
{
    const QByteArray utf8 = title.toUtf8();
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, uint32_t(utf8.size()), utf8.constData());
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, atom("UTF8_STRING"),
                        8, uint32_t(utf8.size()), utf8.constData());
    if (flush)
        xcb_flush(m_c);
}

void TestX11Client::setLegacyTitle(uint32_t window, const QByteArray &latin1)
{
    // Readers prefer _NET_WM_NAME, so it has to go for the old property to count. The STRING type
    // stands for Latin-1 text.
    xcb_delete_property(m_c, window, atom("_NET_WM_NAME"));
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(latin1.size()), latin1.constData());
    xcb_flush(m_c);
}

// Writes the root property itself, as a window manager would, and moves no input focus.
// requestActive() instead asks a running window manager to do the work.
void TestX11Client::setActive(uint32_t window)
{
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_flush(m_c);
}

void TestX11Client::requestActive(uint32_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // source: a pager, so the request is honoured
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with the substructure masks, which is how the message reaches the
    // window manager, the client that selected redirection there.
    xcb_send_event(m_c, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_c);
}

void TestX11Client::destroy(uint32_t window)
{
    xcb_destroy_window(m_c, window);
    xcb_flush(m_c);
}

// The server handles a connection's requests in order, so once this reply arrives all earlier ones
// have been processed. The reply's content is not used.
void TestX11Client::sync()
{
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

} // namespace corkle::test

// --- Selections -------------------------------------------------------------------------

namespace corkle::test {


void TestX11Client::serve()
{
    if (m_served)
        return;
    // Set before the thread starts, since its loop and handle() go through m_served.
    m_served = std::make_unique<Served>();
    if (::pipe(m_served->wake) != 0)
        return;
    m_served->thread = std::thread([this] {
        Served &s = *m_served;
        while (!s.stop.load()) {
            // The queue is emptied before polling because xcb may have read events from the socket
            // while fetching a reply, and poll() would not report those. The 100 ms limit below
            // covers events queued that way by the other thread during the wait.
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
                handle(e);
                std::free(e);
            }
            if (xcb_connection_has_error(m_c))
                return;
            pollfd fds[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
            ::poll(fds, 2, 100);
        }
    });
}

// Runs on the serving thread, and the caller frees the event. Requests are answered from the
// stored offers, property deletions drive chunked transfers, a lost selection is forgotten, and
// Control+C takes the clipboard.
void TestX11Client::handle(void *raw)
{
    auto *event = static_cast<xcb_generic_event_t *>(raw);
    // The top bit marks events made with SendEvent; without it 158 becomes 30, a selection
    // request.
    const uint8_t type = event->response_type & 0x7f;
    Served &s = *m_served;
    if (type == XCB_SELECTION_REQUEST) {
        auto *req = reinterpret_cast<xcb_selection_request_event_t *>(event);
        QMutexLocker lock(&s.mutex);
        const auto it = s.selections.constFind(req->selection);
        if (it != s.selections.cend() && it->hung)
            return;
        xcb_selection_notify_event_t reply{};
        reply.response_type = XCB_SELECTION_NOTIFY;
        reply.time = req->time;
        reply.requestor = req->requestor;
        reply.selection = req->selection;
        reply.target = req->target;
        // None means refused and stands unless data is stored below, so an unknown selection or
        // target gets an answer instead of silence.
        reply.property = XCB_NONE;
        // Old clients may pass no property; the convention is then to use the target atom as its
        // name.
        const uint32_t property = req->property ? req->property : req->target;
        if (it != s.selections.cend()) {
            if (req->target == atom("TARGETS")) {
                QList<uint32_t> atoms{atom("TARGETS")};
                for (const Offer &o : it->offers)
                    atoms.append(atom(o.target.constData()));
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, req->requestor, property,
                                    XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.constData());
                reply.property = property;
            } else {
                for (const Offer &o : it->offers) {
                    if (atom(o.target.constData()) != req->target)
                        continue;
                    // This value is both the threshold and the chunk size, and 0 turns chunking
                    // off. With 1000, an offer of 2500 bytes is announced and then sent as 1000,
                    // 1000, 500 and 0 bytes, one for each deletion.
                    const int chunk = m_incrementalAbove.load();
                    if (chunk > 0 && o.bytes.size() > chunk) {
                        // Announced with INCR; the chunks follow each deletion of the property.
                        const uint32_t size = uint32_t(o.bytes.size());
                        // Selected before the announcement is stored, or the deletion that asks
                        // for the first chunk could be missed.
                        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(m_c, req->requestor, XCB_CW_EVENT_MASK, &events);
                        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, req->requestor, property,
                                            atom("INCR"), 32, 1, &size);
                        s.transfers.insert((quint64(req->requestor) << 32) | property,
                                           {o.bytes, 0, req->target});
                    } else {
                        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, req->requestor, property,
                                            req->target, 8, uint32_t(o.bytes.size()),
                                            o.bytes.constData());
                    }
                    reply.property = property;
                    break;
                }
            }
        }
        // Sent after the property is written, because the requestor reads it as soon as it is
        // notified.
        xcb_send_event(m_c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&reply));
        xcb_flush(m_c);
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        // The chunks written here raise events too; only a deletion says that the requestor has
        // taken the last one.
        if (notify->state != XCB_PROPERTY_DELETE)
            return;
        QMutexLocker lock(&s.mutex);
        const quint64 id = (quint64(notify->window) << 32) | notify->atom;
        const auto it = s.transfers.find(id);
        if (it == s.transfers.end())
            return;
        // At least 1, so that switching chunking off during a transfer does not yield an empty
        // part, which would end it early.
        const int chunk = std::max(1, m_incrementalAbove.load());
        const QByteArray part = it->data.mid(it->offset, chunk);
        it->offset += part.size();
        // The last, empty chunk ends the transfer.
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, it->type, 8,
                            uint32_t(part.size()), part.constData());
        if (part.isEmpty()) {
            s.transfers.erase(it);
            ++m_incrementalDone;
        }
        xcb_flush(m_c);
    } else if (type == XCB_SELECTION_CLEAR) {
        auto *clear = reinterpret_cast<xcb_selection_clear_event_t *>(event);
        QMutexLocker lock(&s.mutex);
        // Another client took the selection. Running transfers go on, as they keep their own copy
        // of the bytes.
        s.selections.remove(clear->selection);
    } else if (type == XCB_KEY_PRESS) {
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        if (press->detail != keycode('c') || !(press->state & XCB_MOD_MASK_CONTROL))
            return;
        // Counted before the window and the offers are looked at, so each Control+C delivered here
        // counts even if nothing gets copied.
        ++m_copyKeys;
        QMutexLocker lock(&s.mutex);
        if (press->event != s.copyWindow || s.copyOffers.isEmpty())
            return;
        const uint32_t clipboard = atom("CLIPBOARD");
        // Stored before ownership is claimed, so the offers are there for the first request. The
        // claim carries the key event's time, which lets the server order it against rival claims.
        s.selections.insert(clipboard, {s.copyWindow, s.copyOffers, false});
        xcb_set_selection_owner(m_c, s.copyWindow, clipboard, press->time);
        xcb_flush(m_c);
    }
}

void TestX11Client::ownSelection(uint32_t window, const QByteArray &selection,
                                 const QList<Offer> &offers, bool hung)
{
    serve();
    const uint32_t a = atom(selection.constData());
    for (const Offer &o : offers)
        atom(o.target.constData()); // interned before the serving thread needs them
    atom("TARGETS");
    {
        QMutexLocker lock(&m_served->mutex);
        // Recorded before the server names the window as owner, since a request may arrive right
        // after that. sync() then makes the ownership hold on return.
        m_served->selections.insert(a, {window, offers, hung});
    }
    xcb_set_selection_owner(m_c, window, a, XCB_CURRENT_TIME);
    sync();
}

void TestX11Client::copyOnControlC(uint32_t window, const QList<Offer> &offers)
{
    serve();
    for (const Offer &o : offers)
        atom(o.target.constData());
    atom("CLIPBOARD");
    atom("TARGETS");
    // Fills the cache, so the serving thread need not query the keyboard mapping while it handles
    // a key press.
    keycode('c');
    const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(m_c, window, XCB_CW_EVENT_MASK, &events);
    {
        QMutexLocker lock(&m_served->mutex);
        m_served->copyWindow = window;
        m_served->copyOffers = offers;
    }
    // Comes last: faked keys go to the focused window, and by now it listens for them and has its
    // offers.
    focus(window);
}

void TestX11Client::focus(uint32_t window)
{
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

// Grabs Control+Mod1 (usually Alt) with the key on the root window. The checked request waits for
// the server's verdict, so a combination already grabbed by another client gives false.
bool TestX11Client::grabHotKey(uint32_t keysym)
{
    const xcb_void_cookie_t cookie =
        xcb_grab_key_checked(m_c, 1, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode(keysym),
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t *error = xcb_request_check(m_c, cookie);
    std::free(error);
    return !error;
}

// Gives the first keycode that produces the keysym, or 0 if none does. Results, 0 included, are
// cached for the whole process, so mapKey() has to come before the first lookup of its keysym. The
// mutex is needed because the serving thread calls this too.
uint8_t TestX11Client::keycode(uint32_t keysym)
{
    static QMutex mutex;
    static QHash<uint32_t, uint8_t> cache;
    QMutexLocker lock(&mutex);
    if (cache.contains(keysym))
        return cache.value(keysym);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
    uint8_t code = 0;
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
        code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    cache.insert(keysym, code);
    return code;
}

// A key pressed with `down` true stays held on the server until a matching call releases it.
void TestX11Client::key(uint32_t keysym, bool down)
{
    xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(keysym),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void TestX11Client::movePointer(int x, int y)
{
    // With detail 0 the position is absolute, counted from the root window's corner.
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
    sync();
}

void TestX11Client::pointerButton(bool down)
{
    xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void TestX11Client::click(int x, int y)
{
    movePointer(x, y);
    pointerButton(true);
    pointerButton(false);
}

void TestX11Client::drag(int fromX, int fromY, int toX, int toY, int steps)
{
    movePointer(fromX, fromY);
    pointerButton(true);
    // Multiplying before dividing keeps rounding from adding up: 0 to 10 in 4 steps visits 2, 5, 7
    // and 10, so the last step lands exactly on the target. With 0 steps the button is pressed and
    // released at the start.
    for (int i = 1; i <= steps; ++i)
        movePointer(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    pointerButton(false);
}

void TestX11Client::pressCodes(const QList<uint8_t> &keycodes)
{
    for (const uint8_t k : keycodes)
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Released in reverse, so modifiers listed first are held until the other keys are up.
    for (auto it = keycodes.crbegin(); it != keycodes.crend(); ++it)
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void TestX11Client::mapKey(uint8_t keycode, uint32_t keysym)
{
    // The same keysym without and with Shift. The mapping belongs to the server, so other clients
    // see the change too.
    const xcb_keysym_t syms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(m_c, 1, keycode, 2, syms);
    sync();
}

uint8_t TestX11Client::spareKeycode()
{
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    xcb_get_keyboard_mapping_reply_t *r = xcb_get_keyboard_mapping_reply(
        m_c, xcb_get_keyboard_mapping(m_c, first, uint8_t(last - first + 1)), nullptr);
    uint8_t spare = 0;
    if (r) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r);
        const int per = r->keysyms_per_keycode;
        // Searches from the top for a keycode with no keysym at all, and returns 0 if there is
        // none. The table is flat: with first 8 and 7 keysyms per code, code 10 starts at index
        // 14.
        for (int code = last; code >= first && !spare; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty &= syms[(code - first) * per + i] == XCB_NO_SYMBOL;
            if (empty)
                spare = uint8_t(code);
        }
        std::free(r);
    }
    return spare;
}

void TestX11Client::pressChord(const QList<uint32_t> &keysyms)
{
    for (const uint32_t k : keysyms)
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode(k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it)
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

namespace {

uint32_t internOn(xcb_connection_t *c, const QByteArray &name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const uint32_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

} // namespace

namespace {

// Asks the owner to convert the selection and waits for its answer. No connection, a refusal or a
// timeout gives nullopt, while an empty selection gives an empty array.
std::optional<QByteArray> readSelectionNow(const QByteArray &selection, const QByteArray &target,
                                           int timeoutMs)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t w = xcb_generate_id(c);
    // The owner needs a window to put the property on; this one is never mapped, so nothing shows
    // on screen.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const uint32_t sel = internOn(c, selection);
    const uint32_t tgt = internOn(c, target);
    const uint32_t prop = internOn(c, "TEST_READ");
    xcb_convert_selection(c, w, sel, tgt, prop, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::optional<QByteArray> result;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < until) {
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (!e) {
            // Sleeps at most 20 ms at a time, so the deadline is checked even when no event comes.
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e);
            done = true;
            if (n->property != XCB_NONE) {
                // Deletes the property as it is read. The length counts 4-byte units, so 1 << 24
                // allows 64 MiB.
                xcb_get_property_reply_t *r = xcb_get_property_reply(
                    c, xcb_get_property(c, 1, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
                if (r)
                    result = QByteArray(static_cast<const char *>(xcb_get_property_value(r)),
                                        xcb_get_property_value_length(r));
                std::free(r);
            }
        }
        std::free(e);
    }
    xcb_disconnect(c);
    return result;
}

} // namespace

std::optional<QByteArray> readSelection(const QByteArray &selection, const QByteArray &target,
                                        int timeoutMs)
{
    // The owner may be this very process (the program under test): its event loop keeps
    // running while the read waits.
    std::optional<QByteArray> result;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        result = readSelectionNow(selection, target, timeoutMs);
        done = true;
    });
    while (!done.load()) {
        // Without an application object there are no events to process, so it merely sleeps
        // between checks.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // `result` is written by the reader thread and used only after this join.
    reader.join();
    return result;
}

// Gives 0 both when nobody owns the selection and when the display cannot be reached.
uint32_t selectionOwner(const QByteArray &selection)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    uint32_t owner = 0;
    if (!xcb_connection_has_error(c)) {
        xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, internOn(c, selection)), nullptr);
        owner = r ? r->owner : 0;
        std::free(r);
    }
    xcb_disconnect(c);
    return owner;
}

} // namespace corkle::test
