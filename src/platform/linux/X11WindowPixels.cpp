/*
 * Puts images straight into a window's X11 pixels, and gives a parent frame the outline of the
 * window inside it. Drawing goes through connectionFor() and then prepare(), which keeps one
 * graphics context and the matching image format for the last window used; switching windows costs
 * a new query. The frame functions work as a pair: the id from frameAround() is what
 * shapeFrameLikeWindow() takes, and 0 means there is nothing to shape. The kept state has no lock,
 * so calls must come from one thread.
 */
#include "platform/WindowPixels.h"

#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>

namespace corkle {

namespace {

// The one window last drawn into: its graphics context and the image format that matches it.
struct Target
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_gcontext_t gc = XCB_NONE;
    uint8_t depth = 0;
    QImage::Format format = QImage::Format_Invalid; // Invalid: the window cannot be drawn into
};

Target &target()
{
    static Target t;
    return t;
}

// The QImage format that is the window's pixel layout, or Invalid.
QImage::Format formatFor(xcb_connection_t *c, xcb_visualid_t visual, uint8_t depth)
{
    // The 32-bit QImage formats are words in host byte order. On a little-endian machine the pixel
    // 0xff336699 lies in memory as 99 66 33 ff, so the server must expect that order too.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || (depth != 24 && depth != 32))
        return QImage::Format_Invalid;
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return QImage::Format_Invalid;
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        // Depth counts significant bits, not storage: depth 24 is usable only when each pixel
        // takes 32 bits. With a 32-bit pad, a row of 3 pixels is then 12 bytes without filler.
        if (f.data->depth == depth)
            packed = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    }
    if (!packed)
        return QImage::Format_Invalid;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != visual)
                    continue;
                const bool rgb = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                                 && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00
                                 && v.data->blue_mask == 0xff;
                if (!rgb)
                    return QImage::Format_Invalid;
                return depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
            }
        }
    }
    return QImage::Format_Invalid;
}

bool prepare(xcb_connection_t *c, xcb_window_t window)
{
    Target &t = target();
    // A window that cannot be drawn into is remembered too, so asking again costs no round trip.
    if (t.connection == c && t.window == window)
        return t.format != QImage::Format_Invalid;
    if (t.gc != XCB_NONE && t.connection == c)
        xcb_free_gc(c, t.gc);
    // This also resets the context id and sets the format to Invalid, so a failed reply below
    // leaves the window marked as not drawable.
    t = Target{c, window};
    // Once per window: one round trip for its depth and visual.
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    if (geometry && attributes) {
        t.depth = geometry->depth;
        t.format = formatFor(c, attributes->visual, geometry->depth);
    }
    std::free(geometry);
    std::free(attributes);
    if (t.format == QImage::Format_Invalid)
        return false;
    t.gc = xcb_generate_id(c);
    xcb_create_gc(c, t.gc, window, 0, nullptr);
    return true;
}

} // namespace

namespace {

xcb_connection_t *connectionFor(QWindow *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    // Without a platform window, winId() in the callers would create one; stopping here spares
    // them that side effect.
    if (!c || xcb_connection_has_error(c) || !window->handle())
        return nullptr;
    return c;
}

} // namespace

bool canPutWindowPixels(QWindow *window)
{
    // This fills the kept target as well, so a put that follows for the same window waits for no
    // reply.
    xcb_connection_t *c = connectionFor(window);
    return c && prepare(c, xcb_window_t(window->winId()));
}

bool putWindowPixels(QWindow *window, const QImage &image, const QPoint &devicePos)
{
    xcb_connection_t *c = image.isNull() ? nullptr : connectionFor(window);
    if (!c || !prepare(c, xcb_window_t(window->winId())))
        return false;
    const Target &t = target();
    const QImage pixels = image.convertToFormat(t.format);
    // The request header takes 24 bytes. With a limit of 65535 units, or 262140 bytes, a 256 by
    // 256 image needs 262144 + 24 and is refused, while 256 by 255 needs 261144 and is sent.
    const size_t bytes = size_t(pixels.sizeInBytes());
    // A request holds at most the server's maximum length (in 4-byte units), header included.
    if (bytes + 24 > size_t(xcb_get_maximum_request_length(c)) * 4)
        return false;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, t.window, t.gc, uint16_t(pixels.width()),
                  uint16_t(pixels.height()), int16_t(devicePos.x()), int16_t(devicePos.y()), 0,
                  t.depth, uint32_t(bytes), pixels.constBits());
    xcb_flush(c);
    // True means that the request was sent, not that it was drawn; the server reports an error
    // only later.
    return true;
}

unsigned frameAround(QWindow *window)
{
    xcb_connection_t *c = connectionFor(window);
    if (!c)
        return 0;
    const auto id = xcb_window_t(window->winId());
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
    const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : XCB_NONE;
    std::free(tree);
    if (parent == XCB_NONE)
        return 0;
    const auto ownCookie = xcb_get_geometry(c, id);
    const auto parentCookie = xcb_get_geometry(c, parent);
    xcb_get_geometry_reply_t *own = xcb_get_geometry_reply(c, ownCookie, nullptr);
    xcb_get_geometry_reply_t *outer = xcb_get_geometry_reply(c, parentCookie, nullptr);
    // Only a parent that adds nothing counts: a 400 by 300 window at 0,0 in a 400 by 300 parent
    // qualifies, but not in a 400 by 330 one.
    const bool fills = own && outer && own->x == 0 && own->y == 0 && own->border_width == 0
                       && own->width == outer->width && own->height == outer->height;
    std::free(own);
    std::free(outer);
    return fills ? parent : 0;
}

void shapeFrameLikeWindow(QWindow *window, unsigned frame)
{
    xcb_connection_t *c = connectionFor(window);
    if (!c || frame == 0)
        return;
    // The SHAPE extension's number, asked once per connection.
    static xcb_connection_t *askedOn = nullptr;
    static uint8_t major = 0;
    // major stays 0 when the extension is absent, and that answer is kept as well.
    if (askedOn != c) {
        askedOn = c;
        major = 0;
        xcb_query_extension_reply_t *ext = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "SHAPE"), nullptr);
        if (ext && ext->present)
            major = ext->major_opcode;
        std::free(ext);
    }
    if (major == 0)
        return;
    // ShapeCombine: the frame's bounding outline set to the window's, at no offset.
    struct
    {
        uint8_t major, minor;
        uint16_t length;
        uint8_t operation, destinationKind, sourceKind, pad;
        uint32_t destination;
        int16_t x, y;
        uint32_t source;
    } request{major, 3, 5, 0, 0, 0, 0, frame, 0, 0, uint32_t(window->winId())};
    static_assert(sizeof(request) == 20);
    // xcb uses the two entries before the pointer it is given, so the request itself starts at
    // index 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    // With no extension record, the major opcode is passed directly. The request stays in xcb's
    // buffer until something flushes, as putWindowPixels() does.
    xcb_protocol_request_t info{1, nullptr, major, 1};
    xcb_send_request(c, 0, parts + 2, &info);
}

} // namespace corkle
