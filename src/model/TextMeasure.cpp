/*
 * Measures how high wrapped text stands, and builds the fonts and text options this takes. The
 * remembering usedHeight asks font() first, then looks the text up, and on a miss hands over to
 * the overload that lays out each paragraph. Fonts and heights sit in one static cache that an
 * application font change empties. layout() positions lines in a caller's QTextLayout by the same
 * height rules, but caches nothing.
 */
#include "model/TextMeasure.h"

#include "model/NoteHighlighter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

// Widths compare exactly, so they must pass widthFor first: NaN equals nothing, itself included,
// and an entry under it would never be found again.
struct MeasureKey
{
    int font = 0; // choice * 1024 + pixel size
    double width = 0;
    QString text;
    bool operator==(const MeasureKey &) const = default;
};

size_t qHash(const MeasureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.width, key.text);
}

// Remembered measures are dropped all at once when their texts pass this many characters.
constexpr qsizetype kMeasureBudget = 2'000'000;

struct FontCache
{
    QFont appFont;
    QHash<int, QFont> fonts; // key: choice * 1024 + pixel size
    QHash<MeasureKey, double> measures;
    qsizetype measuredChars = 0;
};

int pixelsFor(double size)
{
    // std::clamp lets NaN through and lround has no defined result for it, hence the 16. A size of
    // 13.5 gives 14, and 5000 gives 1000.
    const double clamped = std::isnan(size) ? 16.0 : std::clamp(size, TextMeasure::kMinSize, TextMeasure::kMaxSize);
    return int(std::lround(clamped));
}

double widthFor(double width)
{
    return std::isnan(width) ? 1.0 : std::clamp(width, 1.0, TextMeasure::kMaxWidth);
}

FontCache &fontCache()
{
    // Built on first use, not at program start, so no QFont is made before the application exists.
    static FontCache cache;
    return cache;
}

QFont makeFont(FontChoice choice, int pixelSize, const QFont &appFont)
{
    QFont f = appFont;
    const auto named = [&](const QString &family, QFont::Weight weight) {
        // QFont quietly substitutes another font for a missing family. With this check f stays the
        // application font, its own weight included.
        if (QFontDatabase::families().contains(family)) {
            f = QFont(family);
            f.setWeight(weight);
        }
    };
    switch (choice) {
    case FontChoice::Script:
        named(QStringLiteral("Comic Neue"), QFont::Light);
        break;
    case FontChoice::Classic:
        named(QStringLiteral("P052"), QFont::Normal);
        break;
    case FontChoice::Clean:
        f.setWeight(QFont::Medium);
        break;
    }
    // Set last, because named() may have replaced f as a whole.
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace

QFont TextMeasure::font(FontChoice choice, double size)
{
    const int pixels = pixelsFor(size);
    FontCache &cache = fontCache();
    const QFont app = QGuiApplication::font();
    // Fonts derive from the application font, and heights from those fonts, so both are dropped
    // together.
    if (app != cache.appFont) {
        cache.appFont = app;
        cache.fonts.clear();
        cache.measures.clear();
        cache.measuredChars = 0;
    }
    // Pixel sizes end at 1000, below 1024, so two choices never share a key; a kMaxSize of 1024 or
    // more would break that. usedHeight builds its key the same way.
    const int key = int(choice) * 1024 + pixels;
    auto it = cache.fonts.constFind(key);
    if (it != cache.fonts.constEnd())
        return *it;
    QFont f = makeFont(choice, pixels, app);
    cache.fonts.insert(key, f);
    return f;
}

QTextOption TextMeasure::textOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

void TextMeasure::clearCache()
{
    FontCache &cache = fontCache();
    cache.fonts.clear();
    cache.measures.clear();
    cache.measuredChars = 0;
}

double TextMeasure::usedHeight(const QString &text, FontChoice choice, double size, double width)
{
    const QFont f = font(choice, size); // also drops everything when the application font changed
    FontCache &cache = fontCache();
    MeasureKey key{int(choice) * 1024 + pixelsFor(size), widthFor(width), text};
    const auto found = cache.measures.constFind(key);
    if (found != cache.measures.constEnd())
        return *found;
    // The raw width is fine here: the overload clamps it with widthFor too, so the height belongs
    // to the key's width.
    const double height = usedHeight(text, f, width);
    // Each entry counts its text, so one text at two widths counts twice. With 1,999,000
    // characters held, 1,500 more empty the cache and the count restarts at 1,500. A text above
    // the whole budget is still stored, until the next insert clears it.
    if (cache.measuredChars + text.size() > kMeasureBudget) {
        cache.measures.clear();
        cache.measuredChars = 0;
    }
    cache.measuredChars += text.size();
    cache.measures.insert(std::move(key), height);
    return height;
}

QTextOption TextMeasure::textOption(Qt::Alignment alignment)
{
    QTextOption option = textOption();
    // AlignAbsolute keeps left and right from swapping in right-to-left text.
    option.setAlignment(alignment | Qt::AlignAbsolute);
    return option;
}

Qt::Alignment TextMeasure::alignment(const std::optional<QString> &align)
{
    if (align == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (align == QLatin1String("right"))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

double TextMeasure::layout(QTextLayout &layout, double areaWidth)
{
    const double w = std::isnan(areaWidth) ? 1.0 : std::clamp(areaWidth - 2 * kLinePadding, 1.0, kMaxWidth);
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(w);
        line.setPosition(QPointF(kLinePadding, y));
        y += line.height();
    }
    layout.endLayout();
    // Without any line the height of one still counts, so the result is not 0.
    if (layout.lineCount() == 0) {
        const QFontMetricsF metrics(layout.font());
        y = metrics.height() + std::max(0.0, metrics.leading());
    }
    return y;
}

double TextMeasure::usedHeight(const QString &text, const QFont &font, double width)
{
    // This is the line width itself, with no padding taken off, unlike the area width given to
    // layout().
    const double w = widthFor(width);
    const QTextOption option = textOption();
    // Styled markers take no room and bold is wider: measured with the formats the note shows.
    const bool styled = text.size() < NoteHighlighter::kPlainFrom;
    double total = 0;
    qsizetype start = 0;
    for (;;) {
        // "a\n" makes two paragraphs, "a" and an empty one, so a final line feed adds a line.
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const QString paragraph = text.mid(start, end < 0 ? -1 : end - start);
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        if (styled) {
            if (auto formats = NoteHighlighter::lineFormats(paragraph, Qt::black); !formats.isEmpty())
                layout.setFormats(formats);
        }
        layout.beginLayout();
        int lines = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Must come before height() is read, or the leading would be missing from the sum.
            line.setLeadingIncluded(true);
            line.setLineWidth(w);
            total += line.height();
            ++lines;
        }
        layout.endLayout();
        if (lines == 0) {
            const QFontMetricsF metrics(font);
            total += metrics.height() + std::max(0.0, metrics.leading());
        }
        if (end < 0)
            break;
        start = end + 1;
    }
    return total;
}

} // namespace corkle
