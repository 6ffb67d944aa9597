#include "model/TextMeasure.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

struct FontCache
{
    QFont appFont;
    QHash<int, QFont> fonts; // key: choice * 1024 + pixel size
};

FontCache &fontCache()
{
    static FontCache cache;
    return cache;
}

QFont makeFont(FontChoice choice, int pixelSize, const QFont &appFont)
{
    QFont f = appFont;
    const auto named = [&](const QString &family, QFont::Weight weight) {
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
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace

QFont TextMeasure::font(FontChoice choice, double size)
{
    const double clamped = std::isnan(size) ? 16.0 : std::clamp(size, kMinSize, kMaxSize);
    const int pixels = int(std::lround(clamped));
    FontCache &cache = fontCache();
    const QFont app = QGuiApplication::font();
    if (app != cache.appFont) {
        cache.appFont = app;
        cache.fonts.clear();
    }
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

double TextMeasure::usedHeight(const QString &text, const QFont &font, double width)
{
    const double w = std::isnan(width) ? 1.0 : std::clamp(width, 1.0, kMaxWidth);
    const QTextOption option = textOption();
    double total = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const QString paragraph = text.mid(start, end < 0 ? -1 : end - start);
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        int lines = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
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
