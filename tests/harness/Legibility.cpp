/*
 * Measures on a screenshot whether text can be read, and on the widgets whether it is shown whole.
 * textProblems() walks the widgets under a root, takes the text of each, checks its size and
 * clipping, then passes its area to paintedTextProblem(). That turns logical into device pixels
 * and lets textContrast() find ground and ink by counting colours. A screenshot and widget
 * geometry from different moments would not fit together, so the layout must not change between
 * grab and check.
 */
#include "harness/Legibility.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corkle::test {

namespace {

// Turns an sRGB channel of 0 to 255 into linear light of 0 to 1. Values up to 10 (10 / 255 =
// 0.039) take the straight part, 11 and above the curve.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white 1. Alpha is ignored.
double relativeLuminance(QRgb c)
{
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Drops the alpha and pads to six digits, so pure blue reads 0000FF.
QString hex(QRgb c)
{
    return QStringLiteral("%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// The text a widget shows, or nothing for a widget that shows none of its own.
QString shownText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    for (const char *name : {"text", "label"}) {
        const QVariant v = w->property(name);
        if (v.metaType().id() == QMetaType::QString && !v.toString().trimmed().isEmpty())
            return v.toString();
    }
    return {};
}

// The part of the widget that its text takes, in the widget's coordinates.
QRect textArea(const QWidget *w, const QString &text)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        // A label can be much larger than its text. Measuring only the text's own box, laid out
        // with the label's alignment and wrapping, keeps the rest of the label out of the colour
        // count.
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                         -label->margin());
        int flags = int(label->alignment());
        if (label->wordWrap())
            flags |= Qt::TextWordWrap;
        return label->fontMetrics().boundingRect(box, flags, text).intersected(box);
    }
    return w->rect();
}

// The widget's rectangle in root's coordinates, cut by every parent up to root.
QRect visiblePart(const QWidget *w, const QWidget *root)
{
    QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget())
        r &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    return r & root->rect();
}

// A child that is a window of its own is left out with everything inside it, since it is not
// painted as part of root. Root itself is not tested.
bool visibleUnder(const QWidget *w, const QWidget *root)
{
    for (const QWidget *p = w; p && p != root; p = p->parentWidget())
        if (!p->isVisible() || p->isWindow())
            return false;
    return true;
}

} // namespace

// The order of the colours does not matter. The 0.05 keeps the divisor above zero: white on black
// gives 1.05 / 0.05 = 21, while grey 777777 on white gives 4.48 and just misses 4.5.
double contrastRatio(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TextContrast textContrast(const QImage &image, const QRect &rect)
{
    TextContrast out;
    const QImage img = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32);
    const QRect r = rect & img.rect();
    // Nothing to measure leaves the ratio at 1, which paintedTextProblem() reports for any minimum
    // above 1.
    if (r.isEmpty())
        return out;
    QHash<QRgb, int> counts;
    // Alpha is forced to opaque so that pixels differing only there count as one colour. The
    // contrast is later worked out once per colour, not per pixel.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y) | 0xFF000000];
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            out.ground = it.key();
        }
    // Starting from the ground means an area of a single colour ends with equal colours and ratio
    // 1.
    out.ink = out.ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(it.key(), out.ground);
        if (ratio > out.ratio) {
            out.ratio = ratio;
            out.ink = it.key();
        }
    }
    return out;
}

QString paintedTextProblem(const QImage &shot, const QRect &rect, const QString &what, double minimum)
{
    const double dpr = shot.devicePixelRatio();
    // QRect's right and bottom are the last pixels inside, hence the + 1 before scaling and the -
    // 1 after. Rounding goes outwards: at a ratio of 1.5, columns 3 to 7 become 4 to 11.
    const QRect device(QPoint(int(std::floor(rect.left() * dpr)), int(std::floor(rect.top() * dpr))),
                       QPoint(int(std::ceil((rect.right() + 1) * dpr)) - 1, int(std::ceil((rect.bottom() + 1) * dpr)) - 1));
    const TextContrast c = textContrast(shot, device);
    if (c.ratio >= minimum)
        return {};
    return QStringLiteral("\"%1\": contrast %2:1 (ink %3 on %4)")
        .arg(what).arg(c.ratio, 0, 'f', 2).arg(hex(c.ink), hex(c.ground));
}

QStringList textProblems(const QWidget *root, const QImage &shot, double minimum, Check check)
{
    QStringList problems;
    const auto widgets = root->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        if (!visibleUnder(w, root))
            continue;
        const QString text = shownText(w);
        // Text: something with a letter or a digit (a lone "·" between two links is a mark).
        if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        const QString name = QString(text).replace(u'\n', u' ').left(40);
        // Cut: smaller than the text asks for, or partly outside what its parents show.
        const QSize hint = w->sizeHint();
        // Wrapping text has no single fitting size, so it is judged by the height it needs at its
        // present width; other widgets are compared with their size hint.
        const bool wraps = w->hasHeightForWidth() || (qobject_cast<const QLabel *>(w) && qobject_cast<const QLabel *>(w)->wordWrap());
        // Line edits are exempt from the size hint because they scroll text that does not fit.
        const bool tooSmall = wraps ? w->height() < w->heightForWidth(w->width())
                                    : (hint.isValid() && (w->width() < hint.width() || w->height() < hint.height())
                                       && !qobject_cast<const QLineEdit *>(w));
        const QRect whole(w->mapTo(root, QPoint(0, 0)), w->size());
        if (check == Check::ContrastAndCuts && (tooSmall || visiblePart(w, root) != whole)) {
            problems << QStringLiteral("\"%1\": cut (%2×%3 of %4×%5 shown at %6,%7)")
                            .arg(name).arg(visiblePart(w, root).width()).arg(visiblePart(w, root).height())
                            .arg(wraps ? w->width() : hint.width())
                            .arg(wraps ? w->heightForWidth(w->width()) : hint.height())
                            .arg(whole.x()).arg(whole.y());
            // A cut widget yields this one line and its contrast is not measured.
            continue;
        }
        const QRect area = textArea(w, text);
        const QString problem = paintedTextProblem(shot, QRect(w->mapTo(root, area.topLeft()), area.size()), name, minimum);
        if (!problem.isEmpty())
            problems << problem;
    }
    return problems;
}

} // namespace corkle::test
