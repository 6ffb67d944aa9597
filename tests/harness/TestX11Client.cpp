#include "harness/TestX11Client.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace corkle::test {

TestX11Client::TestX11Client()
{
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

TestX11Client::~TestX11Client()
{
    if (m_c)
        xcb_disconnect(m_c);
}

bool TestX11Client::isValid() const
{
    return m_c && !xcb_connection_has_error(m_c);
}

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
        const QByteArray value = cls.toLower() + '\0' + cls + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(value.size()), value.constData());
    }
    if (pid > 0) {
        const uint32_t p = uint32_t(pid);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &p);
    }
    setTitle(w, title);
    xcb_map_window(m_c, w);
    sync();
    return w;
}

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
    xcb_delete_property(m_c, window, atom("_NET_WM_NAME"));
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(latin1.size()), latin1.constData());
    xcb_flush(m_c);
}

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

void TestX11Client::sync()
{
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

} // namespace corkle::test
