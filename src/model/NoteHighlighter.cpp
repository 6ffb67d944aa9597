#include "model/NoteHighlighter.h"

#include "model/NoteText.h"

#include <QTextDocument>
#include <QTimer>

#include <vector>

namespace corkle {

namespace {

enum Flag : quint8 { Bold = 1, Highlight = 2, Hidden = 4, Done = 8 };

QTextCharFormat formatFor(quint8 flags, const QColor &ink)
{
    QTextCharFormat f;
    if (flags & Bold)
        f.setFontWeight(QFont::Bold);
    if (flags & Highlight)
        f.setBackground(NoteHighlighter::highlightColor());
    if (flags & Done)
        f.setFontStrikeOut(true);
    if (flags & Hidden) {
        f.setProperty(QTextFormat::FontPixelSize, NoteHighlighter::kMarkerPixelSize);
        f.setForeground(QColor(Qt::transparent));
    } else if (flags & Done) {
        QColor dim = ink;
        dim.setAlphaF(float(NoteHighlighter::kDoneAlpha));
        f.setForeground(dim);
    }
    return f;
}

void appendLine(QList<QTextLayout::FormatRange> &out, QStringView line, qsizetype offset, const QColor &ink)
{
    if (!NoteText::hasMarkers(line))
        return;
    std::vector<quint8> flags(size_t(line.size()), 0);
    bool any = false;
    const auto mark = [&](const QString &marker, quint8 contentFlag) {
        for (const NoteText::Span &s : NoteText::spans(line, marker)) {
            any = true;
            for (qsizetype i = s.contentStart(); i < s.contentStart() + s.contentLength(); ++i)
                flags[size_t(i)] |= contentFlag;
            for (qsizetype i : {s.start, s.start + 1, s.start + s.length - 2, s.start + s.length - 1})
                flags[size_t(i)] |= Hidden;
        }
    };
    mark(NoteText::kBold, Bold);
    mark(NoteText::kHighlight, Highlight);
    if (NoteText::isDoneLine(line)) {
        any = true;
        for (quint8 &f : flags)
            f |= Done;
    }
    if (!any)
        return;
    qsizetype runStart = 0;
    for (qsizetype i = 1; i <= line.size(); ++i) {
        if (i < line.size() && flags[size_t(i)] == flags[size_t(runStart)])
            continue;
        if (flags[size_t(runStart)] != 0)
            out.append({int(offset + runStart), int(i - runStart), formatFor(flags[size_t(runStart)], ink)});
        runStart = i;
    }
}

} // namespace

QList<QTextLayout::FormatRange> NoteHighlighter::lineFormats(QStringView line, const QColor &ink)
{
    QList<QTextLayout::FormatRange> out;
    appendLine(out, line, 0, ink);
    return out;
}

QList<QTextLayout::FormatRange> NoteHighlighter::layoutFormats(QStringView text, const QColor &ink)
{
    QList<QTextLayout::FormatRange> out;
    if (text.size() >= kPlainFrom || !NoteText::hasMarkers(text))
        return out;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != QChar::LineSeparator)
            ++end;
        appendLine(out, text.sliced(start, end - start), start, ink);
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return out;
}

NoteHighlighter::NoteHighlighter(QTextDocument *document, const QColor &ink)
    : QSyntaxHighlighter(document), m_ink(ink)
{
    m_plain = document->characterCount() - 1 >= kPlainFrom;
    m_watch = connect(document, &QTextDocument::contentsChanged, this,
                      &NoteHighlighter::documentChanged);
}

NoteHighlighter::~NoteHighlighter()
{
    // The base class clears the document's formats as it goes, which changes the document:
    // by then this part is gone and must not hear of it.
    disconnect(m_watch);
}

void NoteHighlighter::setInk(const QColor &ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    rehighlight();
}

void NoteHighlighter::documentChanged()
{
    // Passing the plain limit either way restyles every line once, on the next turn (not
    // inside the document's own change).
    const bool plain = document()->characterCount() - 1 >= kPlainFrom;
    if (plain == m_plain)
        return;
    m_plain = plain;
    QTimer::singleShot(0, this, [this] { rehighlight(); });
}

void NoteHighlighter::highlightBlock(const QString &text)
{
    if (m_plain || !NoteText::hasMarkers(text))
        return;
    ++m_styled;
    for (const QTextLayout::FormatRange &r : lineFormats(text, m_ink))
        setFormat(r.start, r.length, r.format);
}

} // namespace corkle
