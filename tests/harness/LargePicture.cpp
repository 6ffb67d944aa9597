/*
 * Builds the pictures and encoded files that tests feed to image code, all in memory. Some are
 * painted with QPainter and encoded by Qt, one PNG is put together chunk by chunk with zlib, and
 * the camera-like JPEGs go through libjpeg one row at a time. Positions and colours come from
 * fixed arithmetic on indices, not from a random source, so a picture comes out alike on each
 * call. The phone photo's JPEG, the huge PNG and the camera JPEGs are kept in function statics
 * after the first call; the others are built anew.
 */
#include "harness/LargePicture.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio> // before jpeglib.h, which needs FILE
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <zlib.h>

extern "C" {
#include <jpeglib.h>
}

namespace corkle::test {

QImage largePicture()
{
    QImage large(5600, 5600, QImage::Format_ARGB32);
    QPainter p(&large);
    QLinearGradient shade(0, 0, 5600, 5600);
    shade.setColorAt(0, QColor(20, 120, 200, 255));
    shade.setColorAt(1, QColor(250, 200, 40, 200));
    p.fillRect(large.rect(), shade);
    // The multipliers scatter the squares without a random source: i = 7 gives x = 300 + 5131 %
    // 4600 = 831. The largest start is 300 + 4599, so a square ends before 5300 and the 300 pixel
    // border stays free.
    for (int i = 0; i < 60; ++i)
        p.fillRect(QRect(300 + (i * 733) % 4600, 300 + (i * 1291) % 4600, 400, 400), QColor::fromHsv((i * 37) % 360, 200, 220));
    return large;
}

QByteArray largePicturePng()
{
    return pngBytes(largePicture());
}

QByteArray pngBytes(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    return bytes;
}

} // namespace corkle::test

namespace corkle::test {

QImage phonePhoto()
{
    constexpr int w = 8064, h = 6048;
    constexpr int horizon = h * 55 / 100;
    QImage photo(w, h, QImage::Format_RGB32);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Evening sky, deep blue above to warm haze at the horizon.
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(24, 62, 138));
    sky.setColorAt(0.6, QColor(120, 150, 200));
    sky.setColorAt(1, QColor(250, 196, 140));
    p.fillRect(QRect(0, 0, w, horizon), sky);
    // The sun, low, with its glow.
    QRadialGradient sun(QPointF(w * 0.68, horizon * 0.78), w * 0.12);
    sun.setColorAt(0, QColor(255, 250, 225));
    sun.setColorAt(0.08, QColor(255, 236, 170));
    // The last stop is fully transparent and holds beyond the radius, so filling the whole sky
    // rectangle changes only the area of the glow.
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.fillRect(QRect(0, 0, w, horizon), sun);
    // Far mountains, then nearer hills, each a ridge of points.
    const auto ridge = [&](int base, int height, int seed, const QColor &top, const QColor &bottom) {
        QPainterPath path(QPointF(0, base));
        for (int x = 0; x <= w; x += 96) {
            // The bracket stays between 0.1 and 1, so a ridge of height 1500 rises 150 to 1500
            // pixels above its base and never dips below it.
            const double y = base - height * (0.55 + 0.3 * std::sin((x + seed) / 900.0)
                                              + 0.15 * std::sin((x * 3 + seed) / 470.0));
            path.lineTo(x, y);
        }
        // 8064 is a multiple of 96, so the last ridge point already lies on the right edge; this
        // line drops from there to the base before the outline is closed.
        path.lineTo(w, base);
        path.closeSubpath();
        QLinearGradient shade(0, base - height, 0, base);
        shade.setColorAt(0, top);
        shade.setColorAt(1, bottom);
        p.fillPath(path, shade);
    };
    // Painted from back to front: the lower ridge must come second to cover the foot of the higher
    // one.
    ridge(horizon, 1500, 0, QColor(96, 104, 140), QColor(150, 140, 160));
    ridge(horizon, 800, 2600, QColor(52, 92, 62), QColor(32, 64, 44));
    // The lake: the sky's colours mirrored and darkened, with bands of light.
    QLinearGradient water(0, horizon, 0, h);
    water.setColorAt(0, QColor(200, 160, 130));
    water.setColorAt(0.3, QColor(80, 104, 150));
    water.setColorAt(1, QColor(18, 40, 84));
    p.fillRect(QRect(0, horizon, w, h - horizon), water);
    for (int i = 0; i < 140; ++i) {
        // With the horizon at 3326 the remainder is below 2682, so a band starts between rows 3346
        // and 6027 and, at most 14 pixels high, stays inside the picture.
        const int y = horizon + 20 + (i * i * 7) % (h - horizon - 40);
        const int x = int(w * 0.68) - 600 + (i * 397) % 1200 - (y - horizon) / 3;
        p.fillRect(QRect(x, y, 300 + (i * 53) % 900, 6 + i % 9), QColor(255, 230, 180, 60 + i % 80));
    }
    // Trees along the shore.
    for (int i = 0; i < 70; ++i) {
        const double x = (i * 919) % w;
        const double height = 300 + (i * 131) % 500;
        const double base = horizon + 30 + (i * 17) % 60;
        // The trunk reaches up to 0.25 of the height while the crown starts at 0.2, so the two
        // overlap and no gap shows.
        p.fillRect(QRectF(x - 12, base - height * 0.25, 24, height * 0.25), QColor(60, 40, 28));
        QPolygonF crown{{x - height * 0.22, base - height * 0.2}, {x, base - height}, {x + height * 0.22, base - height * 0.2}};
        p.setBrush(QColor::fromHsv(110 + i % 30, 150, 60 + i % 50));
        p.drawPolygon(crown);
    }
    p.end();
    return photo;
}

QByteArray phonePhotoJpeg()
{
    // A function static is initialised once even when several threads call; later calls return the
    // same shared bytes.
    static const QByteArray bytes = [] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        phonePhoto().save(&buffer, "jpeg", 85);
        return out;
    }();
    return bytes;
}

QByteArray hugePng()
{
    static const QByteArray bytes = [] {
        QImage huge(8000, 8000, QImage::Format_ARGB32);
        QPainter p(&huge);
        QLinearGradient shade(0, 0, 8000, 8000);
        shade.setColorAt(0, QColor(20, 120, 200, 255));
        shade.setColorAt(1, QColor(250, 200, 40, 200));
        p.fillRect(huge.rect(), shade);
        for (int i = 0; i < 60; ++i)
            p.fillRect(QRect(400 + (i * 733) % 6800, 400 + (i * 1291) % 6800, 500, 500), QColor::fromHsv((i * 37) % 360, 200, 220));
        p.end();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(80); // the fastest compression that still compresses
        writer.write(huge);
        return out;
    }();
    return bytes;
}

namespace {

// Appends one PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// but the CRC covers type and data, which is why the two are joined before crc32() runs. Empty
// data still gives a complete chunk of 12 bytes.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    // PNG stores numbers with the highest byte first: 30000 becomes 00 00 75 30.
    const auto be32 = [&png](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((v >> shift) & 0xff));
    };
    be32(quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

} // namespace

QByteArray pngBomb()
{
    constexpr quint32 side = 30000;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    for (const quint32 v : {side, side})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((v >> shift) & 0xff));
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0)); // 8-bit RGBA
    appendChunk(png, "IHDR", header);
    // The first rows, all zero.
    const QByteArray rows(16 * (1 + side * 4), '\0');
    // compressBound() gives the largest size the result can have; compress() then sets packedSize
    // to the bytes really used, and the rest is cut off.
    QByteArray packed(int(compressBound(uLong(rows.size()))), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(rows.constData()),
             uLong(rows.size()));
    packed.truncate(int(packedSize));
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray bulkyPng(qsizetype bytes)
{
    // Three bytes a pixel and one a row when stored.
    const int side = int(std::sqrt(double(bytes) / 3));
    // Without an alpha channel the PNG takes three bytes a pixel, as the formula for the side
    // assumes: 3,000,000 bytes give a side of 1000.
    QImage picture(side, side, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient shade(0, 0, side, side);
    shade.setColorAt(0, QColor(200, 60, 90));
    shade.setColorAt(1, QColor(40, 160, 120));
    p.fillRect(picture.rect(), shade);
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(100); // stored, not compressed
    writer.write(picture);
    return out;
}

} // namespace corkle::test

namespace corkle::test {

namespace {

// One JPEG encoded into memory, rows supplied by `row` (RGB, 3 bytes a pixel).
template<typename Row>
QByteArray encodeJpeg(QSize size, bool progressive, bool fullColour, Row &&row)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress(), which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    // libjpeg allocates this buffer and replaces it as it grows; pointer and size are final only
    // after jpeg_finish_compress().
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(size.width());
    info.image_height = JDIMENSION(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and they overwrite quality,
    // sampling and scan settings, so those follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    // By default brightness is sampled 2×2 against 1×1 for colour, which is 4:2:0. Lowering
    // brightness to 1×1 makes all components equal, which is 4:4:4.
    if (fullColour)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> line(size_t(size.width()) * 3);
    // jpeg_write_scanlines() advances next_scanline, so `row` is asked for rows 0, 1, 2 and on,
    // each once and in order.
    while (info.next_scanline < info.image_height) {
        row(int(info.next_scanline), line.data());
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(outSize));
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not release the output buffer; it came from malloc() and
    // belongs to the caller, who has copied it by now.
    free(out);
    return bytes;
}

// The lake under a sky between hills, one row at a time: per-column ridges and per-row colours
// are worked out once, each pixel is a look-up and a little grain.
class Landscape
{
public:
    explicit Landscape(QSize size)
        : m_w(size.width()), m_h(size.height()), m_horizon(size.height() * 55 / 100)
    {
        m_far.resize(size_t(m_w));
        m_near.resize(size_t(m_w));
        for (int x = 0; x < m_w; ++x) {
            const double t = double(x) / m_w;
            // The ridge row of each column, counted from the top: the far ridge stays 0.09 to 0.27
            // of the height above the horizon, the near one 0.02 to 0.14.
            m_far[size_t(x)] = int(m_horizon - m_h * (0.18 + 0.06 * std::sin(t * 9.0) + 0.03 * std::sin(t * 31.0)));
            m_near[size_t(x)] = int(m_horizon - m_h * (0.08 + 0.04 * std::sin(t * 13.0 + 2.0) + 0.02 * std::sin(t * 57.0)));
        }
    }

    // Writes row y as RGB. The grain continues from the previous call, so the same picture needs a
    // fresh object and rows in the same order.
    void row(int y, JSAMPLE *out)
    {
        const double t = double(y) / m_h;
        const Rgb sky = mix({24, 62, 138}, {250, 196, 140}, t / 0.55);
        const Rgb far = mix({96, 104, 140}, {150, 140, 160}, t / 0.55);
        const Rgb near = mix({52, 92, 62}, {32, 64, 44}, t / 0.55);
        const Rgb water = mix({200, 160, 130}, {18, 40, 84}, (t - 0.55) / 0.45);
        const Rgb light{255, 230, 180};
        // Bands of light on the water, every few rows.
        const bool band = y > m_horizon && (y * 7919 / 13) % 97 < 5;
        for (int x = 0; x < m_w; ++x) {
            // Rows grow downwards, so "at or below the ridge" is y >= ridge. The tests run from
            // front to back, and the first that holds hides what lies behind.
            const Rgb &c = y >= m_horizon ? (band && (x * 31 + y) % 1500 < 700 ? light : water)
                           : y >= m_near[size_t(x)] ? near
                           : y >= m_far[size_t(x)]  ? far
                                                    : sky;
            // The unsigned product wraps by design; the top byte of the result gives a grain of -3
            // to 3, the same for all three channels.
            m_seed = m_seed * 1664525u + 1013904223u;
            const int grain = int((m_seed >> 24) % 7) - 3;
            *out++ = JSAMPLE(std::clamp(c.r + grain, 0, 255));
            *out++ = JSAMPLE(std::clamp(c.g + grain, 0, 255));
            *out++ = JSAMPLE(std::clamp(c.b + grain, 0, 255));
        }
    }

private:
    struct Rgb
    {
        int r, g, b;
    };
    static Rgb mix(Rgb a, Rgb b, double t)
    {
        // row() mixes all four colours for each row, also where a fraction lies outside 0 to 1, as
        // for water above the horizon; the clamp keeps those at an end colour.
        t = std::clamp(t, 0.0, 1.0);
        return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
    }

    int m_w, m_h, m_horizon;
    std::vector<int> m_far, m_near;
    quint32 m_seed = 12345;
};

} // namespace

QByteArray cameraJpeg(QSize size, bool progressive)
{
    static std::mutex lock;
    static std::map<std::tuple<int, int, bool>, QByteArray> made;
    // Held during the encoding too, so a second caller for the same picture waits for it instead
    // of making it again.
    const std::lock_guard<std::mutex> hold(lock);
    // A new key starts with empty bytes, which is the sign that the picture still has to be made.
    QByteArray &bytes = made[{size.width(), size.height(), progressive}];
    if (bytes.isEmpty()) {
        Landscape landscape(size);
        bytes = encodeJpeg(size, progressive, false, [&](int y, JSAMPLE *out) { landscape.row(y, out); });
    }
    return bytes;
}

QByteArray jpegHeader(QSize size, bool progressive, bool fullColour)
{
    QByteArray bytes = encodeJpeg(QSize(16, 16), progressive, fullColour, [](int y, JSAMPLE *out) {
        for (int x = 0; x < 16; ++x, out += 3)
            out[0] = out[1] = out[2] = JSAMPLE(x * 16 + y);
    });
    // The frame's height and width, after its marker, length and precision.
    const qsizetype sof = bytes.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
    Q_ASSERT(sof > 0);
    // Both are two-byte numbers, high byte first, so a side can be at most 65,535: a height of
    // 6048 is written as 17 A0. The image data stays that of 16×16.
    bytes[sof + 5] = char(size.height() >> 8);
    bytes[sof + 6] = char(size.height() & 0xFF);
    bytes[sof + 7] = char(size.width() >> 8);
    bytes[sof + 8] = char(size.width() & 0xFF);
    return bytes;
}

} // namespace corkle::test
