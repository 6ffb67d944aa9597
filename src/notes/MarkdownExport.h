#pragma once
// Boards as Markdown: the text of one board, a safe file name for a title, and the three
// export commands (copy the open board, save it as a file, save every board into a folder).
//
// markdown() and fileName() are pure. The commands run on the main thread; file writes go to
// the thread pool and their outcome comes back to the main thread. Pictures and folders are
// revealed and files opened through the platform's Workspace.

#include "model/Board.h"
#include "model/BoardJson.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QFileDialog;

namespace corkle {

class AppState;

namespace MarkdownExport {

// The Markdown of one board under its store key. With `imagesFolder`, picture lines link to
// imagesFolder/name; without, they read "(image)". `now` and `locale` only shape reminder labels.
QString markdown(const QString &key, const Board &board,
                 const std::optional<QString> &imagesFolder = std::nullopt,
                 const QDateTime &now = QDateTime::currentDateTime(),
                 const QLocale &locale = QLocale());

// A file-name base for a title (no extension): path separators, reserved marks and control
// characters become spaces, blanks at both ends go, at most 80 characters and 200 UTF-8 bytes,
// "Board" when nothing is left.
QString fileName(const QString &title);

// The board's items in reading order: rows top to bottom (tops within 20 points are one row),
// left to right within a row. Stable; the order test is not transitive, so no std::sort.
QList<const BoardItem *> readingOrder(const QList<BoardItem> &items);

// The context keys whose boards show as tabs: those with more than one board by `tabCounts`
// (context key to its number of boards, as the tab strip counts them) and those with a later
// board stored in `boards`.
QSet<QString> tabbedContexts(const BoardMap &boards, const QHash<QString, int> &tabCounts);

// The name a board gets in a folder export, before numbering. A board of a context in `tabbed`
// is named as its tab shows it, after its context: its title (else the context key), " — " and
// its tab's title ("Desktop — Board 3"). Any other board: custom title, else title, else key.
QString exportTitle(const QString &key, const Board &board, const QSet<QString> &tabbed = {});

// --- Commands ----------------------------------------------------------------------------

// Puts the open board's Markdown on the clipboard (after storing the open board).
void copyBoard(AppState &state);
// Asks where to save the open board's Markdown, writes it and then opens or reveals it as
// the "exportOpenWith" setting says; a failed write raises "Couldn't save the board".
void saveBoard(AppState &state);
// Asks for a folder and writes every stored board, with its pictures, into
// "Corkle export" there; reveals that folder and reports files that could not be written.
void saveAll(AppState &state);
// What happens to a saved file: "none" nothing, "finder" (or no setting) reveal it, a desktop
// entry's path open it with that application; anything else reveals it.
void openAfterExport(const QString &file);

// The outcome of writing every board into a folder.
struct ExportResult
{
    QString root;      // the "Corkle export" folder
    int files = 0;     // board files and pictures that were to be written
    int failed = 0;    // of those, how many could not be written
    QStringList names; // the Markdown files written, in writing order
};
// Writes every board into folder/"Corkle export" with pictures copied from `imagesFolder`
// into its "images" subfolder. Each file and its heading carry the board's exportTitle, the
// boards of a context with tabs (by `tabCounts` and the keys) named after their tabs. Neither
// folder is followed where it is a symbolic link (what would go there counts as failed), and a
// file in the way is replaced, never written through. Any thread: touches only the files.
ExportResult writeAll(const QString &folder, const BoardMap &boards, const QString &imagesFolder,
                      const QHash<QString, int> &tabCounts = {},
                      const QDateTime &now = QDateTime::currentDateTime());

// The part of saveAll after the folder was chosen: stores the open board, writes every board
// on the thread pool, then on the main thread reveals the export folder (unless
// "exportOpenWith" is "none"), reports files that could not be written, and calls `done`.
void exportInto(AppState &state, const QString &folder,
                std::function<void(const ExportResult &)> done = {});

// Writes UTF-8 text through a temporary file that replaces the target: a symbolic link there
// is replaced, its target left as it was. "" on success, else the reason.
QString writeText(const QString &path, const QString &text);

} // namespace MarkdownExport

// Shows a file dialog free-standing, on top and active, 300 ms from now, without blocking.
// When it closes, the chosen path (none when cancelled) is handed to `done` by a queued call.
// Takes the dialog over and deletes it afterwards.
void presentFilePanel(QFileDialog *dialog, std::function<void(std::optional<QString>)> done);

} // namespace corkle
