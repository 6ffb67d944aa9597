#pragma once
// The note text format: one plain string per note, lines separated by "\n", with light inline
// markers that are ordinary characters of the string:
//   "**bold**", "==highlight==",
//   line prefixes after leading spaces: "☐ " / "☑ " (to-do), "• " ("- " and "* " read too),
//   "1. " ("1) " read too).
// Styling is display only and never stored. These are pure functions on that format, shared by
// the note editor, the style bar, the assistant and the export. Ranges are UTF-16 units.

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corkle::NoteText {

inline constexpr QChar kOpenBox = QChar(u'\u2610');  // ☐
inline constexpr QChar kDoneBox = QChar(u'\u2611');  // ☑
inline constexpr QChar kBullet = QChar(u'\u2022');   // •
inline const QString kBold = QStringLiteral("**");
inline const QString kHighlight = QStringLiteral("==");
// From this many UTF-16 units on a note shows its text plain, markers and all.
inline constexpr qsizetype kPlainFrom = 30000;
// List kinds by name.
inline const QString kBulletKind = QStringLiteral("bul");
inline const QString kNumberKind = QStringLiteral("num");
inline const QString kCheckKind = QStringLiteral("chk");

// One bold or highlight span: the whole match (both markers included) and its content.
struct Span
{
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype contentStart() const { return start + 2; }
    qsizetype contentLength() const { return length - 4; }
    bool operator==(const Span &) const = default;
};

// The spans of "**" or "==" in the text, left to right, shortest content first, never
// overlapping and never across a line break. The content is at least one character, holds
// neither a line break nor the marker's character, and does not start with white space.
QList<Span> spans(QStringView text, QStringView marker);
// Whether the text holds anything that styling shows: "**", "==" or "☑".
bool hasMarkers(QStringView text);
// The text as the note shows it, for places that show it as plain text (notifications,
// previews, banners): the "**" and "==" markers of bold and highlight spans left out,
// everything else (list prefixes, to-do boxes, unpaired markers) as it stands.
QString visibleText(QStringView text);
// A done line: its first character after spaces and tabs is "☑".
bool isDoneLine(QStringView line);

// Spaces and tabs trimmed at both ends (line breaks stay).
QStringView trimBlanks(QStringView text);
// The leading U+0020 spaces of a line.
QStringView leadingSpaces(QStringView line);

// "chk", "bul", "num", or the empty string for a line that is no list item.
QString listKind(QStringView line);
// The line without its list prefix (leading spaces kept).
QString stripList(QStringView line);

// Every non-blank line given the kind's prefix (numbers counting the non-blank lines), or the
// prefix removed from every line when every non-blank line already has that kind.
QString toggledList(const QString &text, const QString &kind);
// The marker put around every non-blank line (indent and a to-do box kept outside), or removed
// from every line when every non-blank line is already wrapped.
QString toggledWrap(const QString &text, const QString &marker);
// To-do boxes on the lines: taken off when every line is boxed, else put on the lines that
// have none (blank lines included). The lines are the text split at "\n".
QString toggledChecklist(const QString &lines);

// One replacement in a text and the selection afterwards.
struct Edit
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString replacement;
    qsizetype selStart = 0;
    qsizetype selLength = 0;
    bool operator==(const Edit &) const = default;
};

// The whole lines that a selection touches, the last line's break included.
std::pair<qsizetype, qsizetype> paragraphRange(QStringView text, qsizetype start, qsizetype length);
// Wrapping the selection in the marker, or unwrapping it when the marker pair surrounds it.
Edit wrapEdit(QStringView text, qsizetype start, qsizetype length, QStringView marker);
// Bullets ("bul"), numbers ("num") or to-do boxes ("chk") on the selected lines.
Edit listEdit(QStringView text, qsizetype start, qsizetype length, const QString &kind);
// Return with an empty selection at the caret: the list continues, ends, or nothing happens
// (no value: an ordinary line break).
std::optional<Edit> continuation(QStringView text, qsizetype caret);

// The number a numbered line starts with, read as a decimal integer: 0 when the number
// characters do not read as one (other scripts' digits, too large for 64 bits).
qint64 leadingNumber(QStringView line);

} // namespace corkle::NoteText
