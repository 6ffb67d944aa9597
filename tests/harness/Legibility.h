#pragma once
// Legibility of rendered text, measured on pixels: the contrast of the ink against the ground it
// stands on (WCAG 2 relative luminance), and whether a text widget shows all of its text.
//
//     const QImage shot = window.grab().toImage();
//     const QStringList problems = test::textProblems(&window, shot);
//     QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QStringList>

class QWidget;

namespace corkle::test {

// WCAG's AA level for normal text.
inline constexpr double kMinimumContrast = 4.5;

// The WCAG contrast ratio of two opaque colours, 1 … 21.
double contrastRatio(QRgb a, QRgb b);

struct TextContrast
{
    QRgb ground = 0; // the most frequent colour in the rectangle
    QRgb ink = 0;    // the pixel that stands out most against it
    double ratio = 1;
};
// The contrast of text drawn inside `rect` of `image` (opaque pixels; the rectangle is cut to
// the image). The ground is the colour most pixels have; the ink is the pixel of the highest
// contrast against it, which a glyph's stem reaches even when its edges are smoothed.
TextContrast textContrast(const QImage &image, const QRect &rect);

// The problems of the visible text widgets under `root` (labels, buttons with text, line
// edits, and widgets with a "text" or "label" property; a text without a letter or a digit
// is a mark and left out) in `shot`, a picture of `root` as grabbed at its
// device pixel ratio: contrast below `minimum`, a widget smaller than its text asks for (its size
// hint, or its height for its width), or a widget cut by a parent. One line per problem, naming
// the text. Empty when all is legible.
enum class Check { ContrastAndCuts, ContrastOnly };
QStringList textProblems(const QWidget *root, const QImage &shot, double minimum = kMinimumContrast,
                         Check check = Check::ContrastAndCuts);

// The same contrast check for one text painted at `rect` (in `shot`'s logical coordinates).
QString paintedTextProblem(const QImage &shot, const QRect &rect, const QString &what,
                           double minimum = kMinimumContrast);

} // namespace corkle::test
