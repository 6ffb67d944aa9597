/*
 * Turns six-digit hex text into colours and back, and finds text colours that can be read on a
 * given surface. The functions that take hex text go through parseHexNumber(), so unreadable text
 * ends as black, which counts as dark and gets the light ink. Two brightness measures live side by
 * side: luminance() weighs the stored components directly and decides light or dark, while
 * relativeLuminance() removes the gamma first and feeds contrastRatio() and legibleOn(). A
 * threshold for one does not fit the other.
 */
#include "model/Color.h"

#include <algorithm>
#include <cmath>

namespace corkle {

quint64 parseHexNumber(QStringView hex)
{
    qsizetype i = 0;
    if (i < hex.size() && hex[i] == u'+')
        ++i;
    if (i >= hex.size())
        return 0;
    quint64 value = 0;
    for (; i < hex.size(); ++i) {
        const char16_t c = hex[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return 0;
        // The shift below would push the top four bits out. Sixteen significant digits still pass
        // and a seventeenth fails; leading zeros cost nothing.
        if (value > (~quint64(0) >> 4))
            return 0; // does not fit in 64 bits
        value = (value << 4) | quint64(digit);
    }
    return value;
}

QColor colorFromHex(QStringView hex)
{
    // Short text is not expanded: "FFF" reads as 0x000FFF, so red 0, green 15, blue 255.
    const quint64 v = parseHexNumber(hex);
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0), 1.0f);
}

QString hexOf(const QColor &color)
{
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    auto component = [](float f) {
        const long r = std::lround(double(f) * 255.0);
        return int(std::clamp(r, 0L, 255L));
    };
    return QString::asprintf("%02X%02X%02X", component(c.redF()), component(c.greenF()),
                             component(c.blueF()));
}

double luminance(QStringView hex)
{
    const quint64 v = parseHexNumber(hex);
    const double r = ((v >> 16) & 0xFF) / 255.0;
    const double g = ((v >> 8) & 0xFF) / 255.0;
    const double b = (v & 0xFF) / 255.0;
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

bool isLight(QStringView hex)
{
    return luminance(hex) > 0.6;
}

QString inkHexFor(QStringView surfaceHex)
{
    return QString::fromUtf16(isLight(surfaceHex) ? kDarkInkHex : kLightInkHex);
}

QColor inkFor(QStringView surfaceHex)
{
    return colorFromHex(inkHexFor(surfaceHex));
}

namespace {

double relativeLuminance(const QColor &color)
{
    const QColor c = color.toRgb();
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleOn(const QColor &wanted, const QColor &ground, double ratio)
{
    QColor base = ground.toRgb();
    base.setAlphaF(1.0f);
    const QColor drawn = mixed(base, wanted, std::clamp(double(wanted.toRgb().alphaF()), 0.0, 1.0));
    if (contrastRatio(drawn, base) >= ratio)
        return drawn;
    // Toward the end of the scale the ground is further from.
    const double lg = relativeLuminance(base);
    // The two sides are the contrasts white and black would reach on this ground. They meet at a
    // luminance of about 0.18, so the middle grey 808080 (about 0.22) already goes toward black.
    const QColor end = (1.05 / (lg + 0.05)) >= ((lg + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
    // A little beyond the ratio, so that eight bits a channel still reach it.
    const double aim = std::min(21.0, ratio * 1.02);
    // Bisects for the smallest step that reaches the aim. `hi` has either met it or is still 1, so
    // a ratio out of reach ends at pure white or black.
    double lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        if (contrastRatio(mixed(drawn, end, mid), base) >= aim)
            hi = mid;
        else
            lo = mid;
    }
    return mixed(drawn, end, hi);
}

} // namespace corkle
