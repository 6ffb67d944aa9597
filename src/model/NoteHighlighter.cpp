#include "model/NoteHighlighter.h"

#include "model/NoteText.h"

#include <QTextBlock>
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

namespace {
// Marks a line that has markers but was styled while the text was too long for styling: it
// is styled again once the text is short enough. (User data, not the block state: a changed
// state would make the base class style the next line too, and so on to the end.)
struct LeftPlain : QTextBlockUserData
{
    bool set = false;
};

bool leftPlain(const QTextBlock &b)
{
    const auto *d = dynamic_cast<const LeftPlain *>(b.userData());
    return d && d->set;
}
} // namespace

NoteHighlighter::NoteHighlighter(QTextDocument *document, const QColor &ink)
    : QSyntaxHighlighter(document), m_ink(ink)
{
    m_plain = tooLong();
    m_watch = connect(document, &QTextDocument::contentsChanged, this,
                      &NoteHighlighter::documentChanged);
}

NoteHighlighter::~NoteHighlighter()
{
    // The base class clears the document's formats as it goes, which changes the document:
    // by then this part is gone and must not hear of it.
    disconnect(m_watch);
}

bool NoteHighlighter::tooLong() const
{
    return document() && document()->characterCount() - 1 >= kPlainFrom;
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
    // Growing past the limit keeps the styling the lines have; only lines changed while the
    // text is that long show plain. Coming back under it styles those lines again, on the
    // next turn (not inside the document's own change). Either way the untouched lines keep
    // their formats and their layout: a key typed at the limit costs one line, not the note.
    const bool plain = tooLong();
    if (plain == m_plain)
        return;
    m_plain = plain;
    if (!plain && !m_restylePosted) {
        m_restylePosted = true;
        QTimer::singleShot(0, this, [this] {
            m_restylePosted = false;
            if (m_plain)
                return;
            for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
                if (leftPlain(b))
                    rehighlightBlock(b);
            }
        });
    }
}

void NoteHighlighter::markLeftPlain(bool plain)
{
    auto *d = dynamic_cast<LeftPlain *>(currentBlockUserData());
    if (!d) {
        if (!plain)
            return;
        d = new LeftPlain;
        setCurrentBlockUserData(d);
    }
    d->set = plain;
}

void NoteHighlighter::highlightBlock(const QString &text)
{
    const bool markers = NoteText::hasMarkers(text);
    const bool plain = markers && tooLong();
    markLeftPlain(plain);
    if (!markers || plain)
        return;
    ++m_styled;
    for (const QTextLayout::FormatRange &r : lineFormats(text, m_ink))
        setFormat(r.start, r.length, r.format);
}

} // namespace corkle
