#include "ui/WindowPalette.h"

#include "model/Color.h"

namespace corkle {

QPalette windowPalette(bool light)
{
    QPalette palette;
    const QColor window = colorFromHex(light ? kLightInkHex : kDarkInkHex);
    const QColor text = colorFromHex(light ? kDarkInkHex : kLightInkHex);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    // Secondary text: the ink dimmed as far as it stays legible, with room to spare for the
    // smoothed edges of its small sizes.
    QColor dim = text;
    dim.setAlphaF(0.55f);
    palette.setColor(QPalette::PlaceholderText, legibleOn(dim, window, 6));
    // Links in the accent, deepened where the window is light.
    const QColor link = legibleOn(colorFromHex(kAccentHex), window);
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::LinkVisited, link);
    return palette;
}

} // namespace corkle
