// The export commands: dialogs, clipboard, alerts and the work handed to the thread pool.

#include "notes/MarkdownExport.h"

#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/SettingsWriter.h"
#include "platform/Workspace.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent>

namespace corkle {

namespace {

// The open board as save() stores it: titled with its context's title, under its store key.
QString openBoardMarkdown(AppState &state)
{
    Board board = state.board();
    board.title = state.context().title;
    return MarkdownExport::markdown(state.openStoreKey(), board);
}

void raiseAlert(const QString &message, const QString &details)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corkle"), message, QMessageBox::Ok,
                                dialogParent());
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details);
    // File names and system messages are shown as they are, never as mark-up.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    box->raise();
    box->activateWindow();
}

QString startFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

QString exportOpenWith()
{
    return readSetting(QStringLiteral("exportOpenWith"), QStringLiteral("finder")).toString();
}

} // namespace

void presentFilePanel(QFileDialog *dialog, std::function<void(std::optional<QString>)> done)
{
    // Above the board window while it shows, else free-standing.
    adoptDialog(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        std::optional<QString> path;
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            path = chosen.first();
        QMetaObject::invokeMethod(qApp, [done, path] { done(path); }, Qt::QueuedConnection);
        dialog->deleteLater();
    });
    // Not modal: the board and the rest of the application keep working while it is open, and
    // the command can be started again meanwhile. The modality is set before the dialog shows:
    // a change made to a shown window is not seen by the toolkit, which would then keep the
    // board blocked after the dialog has gone.
    dialog->setWindowModality(Qt::NonModal);
    QTimer::singleShot(300, dialog, [dialog] {
        dialog->show();
        raiseDialog(dialog);
    });
}

namespace MarkdownExport {

void copyBoard(AppState &state)
{
    state.save();
    QGuiApplication::clipboard()->setText(openBoardMarkdown(state));
}

void saveBoard(AppState &state)
{
    state.save();
    const QString text = openBoardMarkdown(state); // later edits do not reach the file
    const Board &board = state.board();
    const QString proposed = fileName(board.customTitle ? *board.customTitle : state.context().title)
                             + QLatin1String(".md");

    auto *dialog = new QFileDialog(nullptr, QStringLiteral("Save this board"), startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Markdown (*.md)"));
    dialog->setDefaultSuffix(QStringLiteral("md"));
    dialog->selectFile(proposed);
    presentFilePanel(dialog, [text](std::optional<QString> path) {
        if (!path)
            return;
        const QString file = *path;
        QtConcurrent::run([file, text] { return writeText(file, text); })
            .then(qApp, [file](const QString &error) {
                if (!error.isEmpty())
                    raiseAlert(QStringLiteral("Couldn't save the board"), error);
                else
                    openAfterExport(file);
            });
    });
}

void saveAll(AppState &state)
{
    state.save();
    auto *dialog = new QFileDialog(nullptr, QStringLiteral("Choose a folder. Corkle saves one Markdown file per board."),
                                   startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export Here"));
    QPointer<AppState> guard(&state);
    presentFilePanel(dialog, [guard](std::optional<QString> folder) {
        if (folder && guard)
            exportInto(*guard, *folder);
    });
}

void exportInto(AppState &state, const QString &folder, std::function<void(const ExportResult &)> done)
{
    state.save();
    // The store as it is now; the copy is shared until the store changes.
    const BoardMap boards = state.store().boards();
    const QString images = state.store().imagesFolder();
    const QHash<QString, int> tabCounts = state.tabCounts();
    QtConcurrent::run([folder, boards, images, tabCounts] { return writeAll(folder, boards, images, tabCounts); })
        .then(qApp, [done](const ExportResult &result) {
            if (exportOpenWith() != QLatin1String("none"))
                Workspace::shared().reveal(result.root, result.root);
            if (result.failed > 0) {
                raiseAlert(QStringLiteral("Couldn't save all boards"),
                           QStringLiteral("%1 of %2 files couldn't be written.").arg(result.failed).arg(result.files));
            }
            if (done)
                done(result);
        });
}

void openAfterExport(const QString &file)
{
    const QString v = exportOpenWith();
    if (v == QLatin1String("none"))
        return;
    Workspace &workspace = Workspace::shared();
    if (v == QLatin1String("finder") || !QFileInfo::exists(v) || !workspace.openWith(v, file))
        workspace.reveal(file);
}

} // namespace MarkdownExport

} // namespace corkle
