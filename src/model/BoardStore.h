#pragma once
// Every board of every context, in memory and in one JSON file, with a pictures folder beside it.

#include "model/BoardJson.h"

#include <QImage>
#include <QList>
#include <QString>

#include <utility>

namespace corkle {

class BoardStore
{
public:
    // The application's folder under the XDG data folder: ~/.local/share/Corkle.
    BoardStore();
    // A store rooted at the given application folder (tests, benchmarks).
    explicit BoardStore(const QString &folder);

    // The stored board, or an empty board. Never changes anything.
    Board board(const QString &key) const;
    // Stores the board under the key (an empty board removes the key) and rewrites the
    // file when that changed anything.
    void set(const Board &board, const QString &key);
    // Stores several boards as set() does, rewriting the file at most once.
    void setMany(const QList<std::pair<QString, Board>> &boards);

    // Re-encodes the picture into the pictures folder; returns its file name, or "" on failure.
    QString saveImage(const QImage &image);

    // Full path of a picture file, or "" when the name is not one plain file name.
    QString imagePath(QStringView name) const;
    static bool isPlainFileName(QStringView name);

    const BoardMap &boards() const { return m_boards; }
    const QString &folder() const { return m_folder; }
    const QString &imagesFolder() const { return m_imagesFolder; }
    const QString &file() const { return m_file; }

private:
    void load();
    void write();
    // Stores the board in memory; true when that changed anything.
    bool apply(const Board &board, const QString &key);
    bool setAsideUnreadableFile();

    QString m_folder;
    QString m_imagesFolder;
    QString m_file;
    BoardMap m_boards;
    // Set when the file on disk could not be read: it must be moved aside before the first write.
    bool m_mustSetAside = false;
    bool m_writesBlocked = false;
    // Each stored board's encoded member of the file, kept so that a change re-encodes only
    // the board that changed. Filled at the first write.
    EncodedMembers m_encoded;
    bool m_encodedComplete = false;
    QByteArray m_fileBytes; // the last file written, its memory reused by the next write
};

} // namespace corkle
