#pragma once
// How note text looks: bold and highlight spans with their markers shrunk to nothing and made
// invisible, done lines struck through and dimmed. Formats are per line (spans never cross a
// line break) and live only in the layout, never in the stored text.
//
// From kPlainFrom UTF-16 units on a text gains no styling: in the live editor the lines changed
// while it is that long show plain and the others keep their formats until it is shorter again.
//
// The same formats serve the live editor (NoteHighlighter on its document), the painted note
// (layoutFormats on its QTextLayout) and the measure (TextMeasure), so all three lay out alike.

#include "model/NoteText.h"

#include <QColor>
#include <QList>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextLayout>

namespace corkle {

class NoteHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    // From this many UTF-16 units on a note shows plain.
    static constexpr qsizetype kPlainFrom = NoteText::kPlainFrom;
    static QColor highlightColor() { return QColor::fromRgbF(1, 0.86f, 0.2f, 0.55f); }
    static constexpr double kDoneAlpha = 0.28;
    // Markers of a span are one pixel high and transparent: they take under a pixel of width.
    // (A size that rounds to 0 pixels makes Qt search every installed font for a face on
    // each first use, over a second on the main thread.)
    static constexpr int kMarkerPixelSize = 1;

    // Formats of one line (no line break inside); the ink is the text colour dimmed on done lines.
    static QList<QTextLayout::FormatRange> lineFormats(QStringView line, const QColor &ink);
    // Formats of a whole text whose lines are separated by "\n" or QChar::LineSeparator, as
    // laid out in one QTextLayout. None for plain text and for texts of kPlainFrom or more.
    static QList<QTextLayout::FormatRange> layoutFormats(QStringView text, const QColor &ink);

    explicit NoteHighlighter(QTextDocument *document, const QColor &ink = Qt::black);
    ~NoteHighlighter() override;
    QColor ink() const { return m_ink; }
    // Restyles when the ink changes.
    void setInk(const QColor &ink);
    // How many blocks were styled since this highlighter was made (benchmarks, tests).
    int styledBlocks() const { return m_styled; }

protected:
    void highlightBlock(const QString &text) override;

private:
    void documentChanged();
    bool tooLong() const;
    void markLeftPlain(bool plain);

    QColor m_ink;
    bool m_plain = false;
    bool m_restylePosted = false;
    QMetaObject::Connection m_watch;
    int m_styled = 0;
};

} // namespace corkle
