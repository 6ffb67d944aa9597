/*
 * Folds text along two paths: pure ASCII is only case folded, anything else is decomposed,
 * stripped of non-spacing marks and then case folded.
 */
#include "assistant/TextFold.h"

namespace corkle {

QString foldText(QStringView text)
{
    // Pure ASCII needs no decomposition: fold it directly (the common case by far).
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toString().toCaseFolded();

    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    const qsizetype n = decomposed.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = decomposed.at(i);
        // A character beyond the BMP takes two code units, so the pair is classified as one code
        // point and kept or dropped whole. An unpaired surrogate falls through and is kept.
        if (c.isHighSurrogate() && i + 1 < n && decomposed.at(i + 1).isLowSurrogate()) {
            const char32_t ucs = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (QChar::category(ucs) != QChar::Mark_NonSpacing) {
                kept.append(c);
                kept.append(decomposed.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

} // namespace corkle
