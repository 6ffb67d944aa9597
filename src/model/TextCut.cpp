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

qsizetype graphemeCount(const QString &text)
{
    // Plain ASCII has one character per code unit, except that CR LF is one cluster.
    bool simple = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c == QLatin1Char('\r')) {
            simple = false;
            break;
        }
    }
    if (simple)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace corkle
