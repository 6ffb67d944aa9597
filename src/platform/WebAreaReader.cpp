/*
 * Collects page text in one growing string and cleans it only at the end. addText() and
 * startBlock() add the separators and count each one, so that full() can tell a walk when to stop;
 * result() then drops short lines and makes the exact cut. For example " Hi ", "you", a new block
 * and "|" gather "Hi you", a line feed and "|" with a count of 8, and under a limit of 100
 * result() returns "Hi you".
 */
#include "platform/WebAreaReader.h"

#include "model/TextCut.h"

#include <QTextBoundaryFinder>

namespace corkle {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85)
        || c == QChar(0x2028) || c == QChar(0x2029);
}

// White space and line breaks: the Unicode space separators, the tab and the line breaks.
bool isSpaceOrBreak(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space || isLineBreak(c);
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

qsizetype graphemes(QStringView text)
{
    if (text.size() <= 1)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

} // namespace

void GatheredText::addText(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isSpaceOrBreak(text.at(b)))
        ++b;
    while (e > b && isSpaceOrBreak(text.at(e - 1)))
        --e;
    if (b == e)
        return;
    if (!m_text.isEmpty() && !m_text.endsWith(u'\n')) {
        m_text.append(u' ');
        ++m_count;
    }
    const QStringView piece = text.mid(b, e - b);
    m_text.append(piece);
    m_count += graphemes(piece);
}

void GatheredText::startBlock()
{
    if (!m_text.isEmpty() && !m_text.endsWith(u'\n')) {
        m_text.append(u'\n');
        ++m_count;
    }
}

std::optional<QString> GatheredText::result() const
{
    QString out;
    for (QStringView line : QStringView(m_text).split(u'\n')) {
        qsizetype b = 0, e = line.size();
        while (b < e && isSpaceOrTab(line.at(b)))
            ++b;
        while (e > b && isSpaceOrTab(line.at(e - 1)))
            --e;
        line = line.mid(b, e - b);
        // Only the first 64 code units are counted, which keeps long lines cheap. A lone emoji
        // made of two units passes the size test but is one grapheme, so it is dropped.
        if (line.size() < 2 || graphemes(line.left(64)) < 2)
            continue;
        if (!out.isEmpty())
            out.append(u'\n');
        out.append(line);
    }
    if (out.isEmpty())
        return std::nullopt;
    return leftGraphemes(out, m_limit);
}

} // namespace corkle
