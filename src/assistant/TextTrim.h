#pragma once
// The assistant's two kinds of trimming. White space is the space separators and the tab; white
// space and line breaks adds line feed, vertical tab, form feed, carriage return, the next-line
// mark and the line and paragraph separators. QString::trimmed() is the second kind plus a few
// control characters, so the first kind needs its own helper.

#include <QString>
#include <QStringView>

namespace corkle {

inline bool isWhiteSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

inline bool isWhiteSpaceOrLineBreak(QChar c)
{
    return isWhiteSpace(c) || isLineBreak(c);
}

template <typename Pred>
QStringView trimmedBy(QStringView text, Pred strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

inline QStringView trimWhite(QStringView text)
{
    return trimmedBy(text, isWhiteSpace);
}

inline QStringView trimWhiteAndBreaks(QStringView text)
{
    return trimmedBy(text, isWhiteSpaceOrLineBreak);
}

} // namespace corkle
