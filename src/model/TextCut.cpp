#include "model/TextCut.h"

#include <QTextBoundaryFinder>

namespace corkle {

QString leftGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return QString();
    // Every cluster is at least one code unit, so a text this short cannot be too long.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace corkle
