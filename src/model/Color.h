#pragma once
// Colours travel through the system as six hexadecimal digits ("F5C84C"), no leading mark.

#include <QColor>
#include <QString>
#include <QStringView>

namespace corkle {

inline constexpr char16_t kAccentHex[] = u"F5C84C";   // accent, default paper of new items
inline constexpr char16_t kDarkInkHex[] = u"1E2A27";  // ink on light surfaces
inline constexpr char16_t kLightInkHex[] = u"F3F0E6"; // ink on dark surfaces

// Parses the text as one unsigned 64-bit base-16 number (optional leading '+');
// anything else, or an overflow, reads as 0. Only the low 24 bits are used.
quint64 parseHexNumber(QStringView hex);

// sRGB colour, opacity 1. Unreadable text gives black.
QColor colorFromHex(QStringView hex);

// Six upper-case digits of the colour's sRGB components (rounded, clamped to 0...255).
QString hexOf(const QColor &color);

// 0.2126 R + 0.7152 G + 0.0722 B of the components as they are (no gamma removal), 0...1.
double luminance(QStringView hex);

// A colour whose luminance is strictly above 0.6 counts as light.
bool isLight(QStringView hex);

// The ink to put on a surface of this colour: dark ink on light colours, light ink otherwise.
QString inkHexFor(QStringView surfaceHex);
QColor inkFor(QStringView surfaceHex);

// The WCAG 2 contrast ratio of two colours as drawn opaque (relative luminance on the sRGB
// curve): 1 for equal colours … 21 for black on white.
double contrastRatio(const QColor &a, const QColor &b);
// What to draw text in when `wanted` should show on `ground` at a contrast of at least `ratio`:
// `wanted` laid over the ground (its alpha used up), then moved toward black or white, whichever
// the ground is further from, just as far as it takes. Opaque.
QColor legibleOn(const QColor &wanted, const QColor &ground, double ratio = 4.5);

} // namespace corkle
