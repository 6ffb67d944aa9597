#pragma once
// The one text measure of note and text items: the font of a choice at a letter size, the text
// layout set up the same way everywhere (wrapping, tabs, leading), and the height that text
// takes at a width. The canvas, the note editor and the assistant's sizing all go through it,
// so a note is sized alike wherever it is sized.
//
// Needs a QGuiApplication (fonts). Main thread only: fonts are cached per choice and size.

#include "model/Board.h"

#include <QFont>
#include <QString>
#include <QTextOption>

#include <optional>

class QTextLayout;

namespace corkle {

class TextMeasure
{
public:
    static constexpr double kMinSize = 1;
    static constexpr double kMaxSize = 1000;
    static constexpr double kMaxWidth = 100000;

    // The font of the choice at the size in points (one point is one logical pixel), the size
    // rounded and clamped to 1...1000. Script is Comic Neue Light, classic P052 Roman, clean
    // the application font at medium weight; a family that is not installed falls back to the
    // application font.
    static QFont font(FontChoice choice, double size);

    // Wrapping at word boundaries (anywhere inside a word too long for the line), default tabs.
    static QTextOption textOption();
    static QTextOption textOption(Qt::Alignment alignment);

    // The text area of a note's text: 4 points above and below the text, 5 points of padding
    // at each side of every line.
    static constexpr double kInsetY = 4;
    static constexpr double kLinePadding = 5;
    // "center" centres, "right" aligns right, anything else (unset included) aligns left.
    static Qt::Alignment alignment(const std::optional<QString> &align);
    // Lays the layout's text out (line feeds given as QChar::LineSeparator) for a text area of
    // this width: lines as wide as the area less the padding, from y = 0, leading included.
    // Returns the used height, the same as usedHeight() at the line width.
    static double layout(QTextLayout &layout, double areaWidth);

    // The height the text takes when laid out at the width with the font: every line's ascent,
    // descent and leading added up; line feeds start new lines, an empty line counts as one.
    // The width is clamped to 1...100,000. Not rounded.
    static double usedHeight(const QString &text, const QFont &font, double width);
    // The same for the font of a choice and size. Results are remembered (up to a bounded
    // amount of text), so measuring the same text again at the same width is a look-up.
    static double usedHeight(const QString &text, FontChoice choice, double size, double width);

    // Forgets remembered fonts and measures (benchmarks use it to measure afresh).
    static void clearCache();
};

} // namespace corkle
