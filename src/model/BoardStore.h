#pragma once
// Every board of every context, in memory and in one JSON file, with a pictures folder beside it.
//
// The boards in memory change at once and are what board() and boards() give. The file is
// written by one writer thread: set() hands the changed board over (an implicitly shared copy)
// and returns; the writer encodes the boards that changed and replaces the whole file
// atomically. Writes coalesce: at most one is in flight and one waits, holding the newest
// state. A failed write is logged and published through saveError(), and tried again with the
// next change and on a backing-off timer while the error lasts.
//
// One store per data folder: it holds a lock on "boards.json.lock" beside the file for its
// whole life; a store that cannot take it (another copy of the program uses the folder) reads
// the boards but never writes.
//
// Construction and every operation: main thread (the thread that made the store).

#include "model/BoardJson.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

namespace corkle {

class BoardStore : public QObject
{
    Q_OBJECT

public:
    // How long the end of the run waits, in all, for the last write.
    static constexpr int kFinishWaitMs = 5000;

    // Starts reading the boards file of the application's folder on a worker thread. The store
    // later made for that folder takes the boards from it (waiting for the end of the read)
    // instead of reading the file itself, so the program's start reads while it connects to
    // the desktop. Call at most once, on the main thread, after Qt knows that thread (any Qt
    // object made there, or QThread::currentThread()).
    static void readAhead();

    // The application's folder under the XDG data folder: ~/.local/share/Corkle.
    explicit BoardStore(QObject *parent = nullptr);
    // A store rooted at the given application folder (tests, benchmarks).
    explicit BoardStore(const QString &folder, QObject *parent = nullptr);
    // Waits for the changes handed over to be written: for what is left of finish()'s time, or
    // at most kFinishWaitMs when it never ran. What is not in the file when the wait ends goes
    // to a recovery file.
    ~BoardStore() override;

    // The stored board, or an empty board. Never changes anything.
    Board board(const QString &key) const;
    // Stores the board under the key (an empty board removes the key) and has the file
    // rewritten when that changed anything. Returns at once; readers see the change at once.
    void set(const Board &board, const QString &key);

    // Changes of many boards written as one file: while a batch lives, set() keeps its changes
    // back; they go to the writer together when the outermost batch ends.
    class Batch
    {
    public:
        explicit Batch(BoardStore &store);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        BoardStore &m_store;
    };
    // The same as set() for each pair, in order, in one batch.
    void setMany(const QList<std::pair<QString, Board>> &boards);

    // Waits at most `timeoutMs` until every change handed over so far is on disk (or its write
    // failed). True when the file holds them all.
    bool flush(int timeoutMs = kFinishWaitMs);
    // The end of the run (quit, logout, termination signal): writes what is pending, or tries
    // a failed write once more, and waits for it. `timeoutMs` is the whole end's time: this
    // wait and the store's closing share it. When that write fails, or is not done in time,
    // the newest boards go to a recovery file "boards.json.recovery-<time>" beside the boards
    // file, or, when that cannot be written, in ~/.local/state/Corkle or the home folder;
    // recoveryFile() names it. The next start brings them back (restored()).
    void finish(int timeoutMs = kFinishWaitMs);

    // Why the boards file does not hold the newest boards, for the user; empty while it does.
    const QString &saveError() const { return m_saveError; }
    // Writes of the boards file completed in this run.
    int writeCount() const { return m_writeCount; }
    // The recovery file written at the end of the run, or "".
    const QString &recoveryFile() const { return m_recoveryFile; }
    // Boards brought back at the start: a run that ended before its last changes were in the
    // boards file left them in a recovery file (see finish()). The newest one that is newer than
    // the boards file and can be read is taken; the boards file as it was is kept aside, and
    // the recovery file is removed once the boards file holds its boards.
    struct Restored
    {
        QString from;   // the recovery file
        QString keptAs; // where the boards file before it is kept, or "" when there was none
    };
    // What this store brought back; `from` is "" when it brought back nothing.
    const Restored &restored() const { return m_restored; }
    // False when another store (another copy of the program) holds the data folder's lock:
    // this one never writes.
    bool ownsFolder() const { return m_ownsFolder; }

    // Re-encodes the picture into the pictures folder and syncs it to disk; returns its file
    // name, or "" on failure. Scaling and encoding a photo takes longer than a frame: the
    // central state runs storePicture() on a worker instead.
    QString saveImage(const QImage &image);
    // The same into the given pictures folder, on any thread: the file name (or "") and the
    // picture as stored.
    struct StoredPicture
    {
        QString name;
        QImage picture;
    };
    static StoredPicture storePicture(const QString &imagesFolder, const QImage &image);
    // The two steps of storePicture(): the picture redrawn and encoded in memory under a new
    // name (nothing on disk yet; an empty name on failure), then its file written and synced.
    struct PreparedPicture
    {
        QString name;
        QImage picture;
        QByteArray bytes;
    };
    static PreparedPicture preparePicture(const QImage &image);
    static bool writePicture(const QString &imagesFolder, const PreparedPicture &prepared);

    // Full path of a picture file, or "" when the name is not one plain file name.
    QString imagePath(QStringView name) const;
    static bool isPlainFileName(QStringView name);

    const BoardMap &boards() const { return m_boards; }
    const QString &folder() const { return m_folder; }
    const QString &imagesFolder() const { return m_imagesFolder; }
    const QString &file() const { return m_file; }

signals:
    // Every change of saveError().
    void saveErrorChanged(const QString &error);

private:
    struct Writer;

    void lockFolder();
    void removeStaleCopies();
    void load();
    // Takes the boards of a recovery file found at the start.
    void restore(const QString &recoveryFile, BoardMap boards);
    void handOver();
    void requestWrite(bool final);
    void takeResult();
    void retry();
    // Waits for the writer until the deadline; what the file does not hold then goes to a
    // recovery file.
    void awaitWriter(QDeadlineTimer deadline);

    QString m_folder;
    QString m_imagesFolder;
    QString m_file;
    BoardMap m_boards;
    // Changes not yet handed to the writer (kept back by a batch).
    std::map<QString, std::optional<Board>> m_staged;
    int m_batchDepth = 0;
    bool m_writesBlocked = false;
    bool m_ownsFolder = true;
    int m_lockFd = -1;

    std::shared_ptr<Writer> m_writer;
    quint64 m_seenResult = 0;
    QString m_saveError;
    int m_writeCount = 0;
    int m_failures = 0;
    QTimer m_retryTimer;
    QString m_recoveryFile;
    Restored m_restored;
    quint64 m_recoveredRequest = 0; // the newest request whose boards a recovery file holds
    // The end of the run: finish() ran, and by when the store's closing must be done.
    bool m_ending = false;
    QDeadlineTimer m_endDeadline;
};

} // namespace corkle
