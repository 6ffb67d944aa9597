#include "model/Color.h"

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
        if (value > (~quint64(0) >> 4))
            return 0; // does not fit in 64 bits
        value = (value << 4) | quint64(digit);
    }
    return value;
}

QColor colorFromHex(QStringView hex)
{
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

} // namespace corkle
