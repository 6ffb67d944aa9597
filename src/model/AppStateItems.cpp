// Item edits, the item clipboard, pictures and item reminders of the open board.
#include "model/AppState.h"

#include "model/BoardStore.h"
#include "model/Color.h"
#include "model/FileTypes.h"
#include "model/ItemClipboard.h"
#include "model/PictureReader.h"
#include "model/TextCut.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>

namespace corkle {

namespace {

constexpr double kCascade = 24;     // step between several added or pasted items
constexpr qsizetype kNoteLimit = 2000; // characters kept of a new note's text
constexpr double kDefaultNoteSize = 16;
constexpr double kDefaultTextSize = 18;
// How much longer the end waits for pictures whose files are being written at its deadline.
constexpr qint64 kWritingGraceMs = 400;

BoardItem newItem(BoardItem::Kind kind, Date created)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.color = QString::fromUtf16(kAccentHex);
    item.created = created;
    return item;
}

// The path of a file on this machine: a "file:" address with no host or the host "localhost"
// (toLocalFile() alone turns the latter into the network path "//localhost/…"). Empty for
// anything else.
QString localPath(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    if (url.host().isEmpty())
        return url.toLocalFile();
    if (url.host() != QLatin1String("localhost"))
        return QString();
    QUrl local = url;
    local.setHost(QString());
    return local.toLocalFile();
}

QClipboard *systemClipboard()
{
    // The clipboard needs the GUI application; without one there is nothing to copy to.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                          : nullptr;
}

} // namespace

Date AppState::clockNow() const
{
    return dateFromDateTime(m_clock());
}

QUuid AppState::appendItem(BoardItem item)
{
    const QUuid id = item.id;
    updateBoard([&](Board &b) { b.items.append(std::move(item)); });
    return id;
}

// --- Item edits -------------------------------------------------------------------------

namespace {

BoardItem noteItem(const QString &text, QPointF at, Date created)
{
    BoardItem item = newItem(BoardItem::Kind::Note, created);
    item.x = std::max(0.0, at.x() - 75);
    item.y = std::max(0.0, at.y() - 50);
    item.w = 160;
    item.h = 130;
    item.text = leftGraphemes(text, kNoteLimit);
    return item;
}

} // namespace

QUuid AppState::addNote(const QString &text, QPointF at)
{
    return appendItem(noteItem(text, at, clockNow()));
}

namespace {

BoardItem fileItem(const QUrl &url, QPointF at, Date created)
{
    QString path = localPath(url);
    if (path.isEmpty())
        path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QString clean = path.isEmpty() ? path : QDir::cleanPath(path);
    QString name = QFileInfo(clean).fileName();
    if (name.isEmpty())
        name = clean; // the root folder

    BoardItem item = newItem(BoardItem::Kind::File, created);
    item.x = std::max(0.0, at.x() - 110);
    item.y = std::max(0.0, at.y() - 32);
    item.w = 220;
    item.h = 64;
    item.text = name;
    item.file = path;
    return item;
}

// An image item centred on `at`, 80...220 points wide, for a picture of the given size.
BoardItem imageItem(const QString &name, QSizeF size, QPointF at, Date created)
{
    const double aspect = size.width() > 0 ? size.height() / size.width() : 0.75;
    const double w = std::min(std::max(size.width(), 80.0), 220.0);
    const double h = aspect * w;
    BoardItem item = newItem(BoardItem::Kind::Image, created);
    item.x = std::max(0.0, at.x() - w * 0.5);
    item.y = std::max(0.0, at.y() - h * 0.5);
    item.w = w;
    item.h = h;
    item.image = name;
    return item;
}

} // namespace

std::optional<QUuid> AppState::placeImage(const QString &name, QPointF at)
{
    const QImage picture = image(name);
    if (picture.isNull())
        return std::nullopt;
    return appendItem(imageItem(name, picture.deviceIndependentSize(), at, clockNow()));
}

std::optional<QUuid> AppState::add(const QList<QUrl> &urls, QPointF at)
{
    return addFiles(urls, at, 0);
}

std::optional<QUuid> AppState::addFiles(const QList<QUrl> &urls, QPointF at, quint64 step)
{
    if (urls.isEmpty()) {
        if (step)
            landStep(step, {});
        return std::nullopt;
    }
    QList<PendingItem> items;
    bool pictures = false;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        PendingItem item;
        item.url = urls.at(i);
        item.at = at + QPointF(kCascade * double(i), kCascade * double(i));
        item.id = QUuid::createUuid();
        item.path = localPath(item.url);
        // The item shows a re-encoded copy in the pictures folder, never the file itself.
        item.picture = !item.path.isEmpty() && isPictureFileName(item.url.fileName());
        pictures = pictures || item.picture;
        items.append(std::move(item));
    }
    const QUuid last = items.last().id;
    if (pictures)
        storeThenPlace(std::move(items), step);
    else
        placeItems(items, step);
    return last;
}

// One call's pictures on their way to the pictures folder. The worker prepares them in memory,
// then, unless the end came first, writes their files; the main thread places them.
struct AppState::PictureJob
{
    enum class Stage { Preparing, Writing, Done };

    std::mutex lock;
    std::condition_variable changed;
    Stage stage = Stage::Preparing;
    // Where the result goes; none once given up: nothing is written from then on, and what was
    // being written is removed again.
    AppState *owner = nullptr;
    quint64 step = 0; // through which the items land
    QList<PendingItem> items; // the worker's until Done
    bool placed = false;      // main thread only
};

namespace {

// The pictures' own workers. Never waited for as a whole: the end waits for each picture only
// as long as it can afford and gives up the rest.
QThreadPool &picturePool()
{
    static QThreadPool *const pool = new QThreadPool;
    return *pool;
}

} // namespace

AppState::PictureJobs::~PictureJobs()
{
    for (const std::shared_ptr<PictureJob> &job : std::as_const(list)) {
        const std::lock_guard<std::mutex> hold(job->lock);
        job->owner = nullptr;
    }
}

QUuid AppState::addPicture(const QByteArray &encoded, const QImage &image, QPointF at)
{
    PendingItem item;
    item.encoded = encoded;
    item.image = image;
    item.at = at;
    return addPicture(std::move(item), 0);
}

QUuid AppState::addPicture(PendingItem item, quint64 step)
{
    item.picture = true;
    item.id = QUuid::createUuid();
    const QUuid id = item.id;
    storeThenPlace({std::move(item)}, step);
    return id;
}

void AppState::storeThenPlace(QList<PendingItem> items, quint64 step)
{
    // Reading, scaling and encoding a photo takes far longer than a frame; the worker also
    // syncs the file, so a board that names it is only ever saved after it is on disk. Its
    // undo step is there from now on: an undo meant for it never takes back an earlier change.
    PictureReader::raiseLimit();
    ++m_picturesPending;
    auto job = std::make_shared<PictureJob>();
    job->owner = this;
    job->step = step ? step : beginPendingStep();
    m_pictureJobs.list.append(job);
    picturePool().start([job, folder = m_store.imagesFolder(), items = std::move(items)]() mutable {
        QList<BoardStore::PreparedPicture> prepared(items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            PendingItem &item = items[i];
            if (!item.picture)
                continue;
            QImage picture = std::move(item.image);
            if (picture.isNull() && (!item.path.isEmpty() || !item.encoded.isEmpty()))
                picture = PictureReader::read(item.path, item.encoded);
            item.encoded.clear();
            if (!picture.isNull())
                prepared[i] = BoardStore::preparePicture(picture);
        }
        {
            const std::lock_guard<std::mutex> hold(job->lock);
            if (!job->owner) {
                job->stage = PictureJob::Stage::Done;
                job->changed.notify_all();
                return;
            }
            job->stage = PictureJob::Stage::Writing;
        }
        QStringList written;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (prepared.at(i).name.isEmpty() || !BoardStore::writePicture(folder, prepared.at(i)))
                continue;
            written.append(folder + u'/' + prepared.at(i).name);
            items[i].stored = prepared.at(i).name;
            items[i].redrawn = prepared.at(i).picture;
        }
        const std::lock_guard<std::mutex> hold(job->lock);
        job->stage = PictureJob::Stage::Done;
        job->changed.notify_all();
        if (!job->owner) {
            // Given up while writing: no board will name these files.
            for (const QString &file : std::as_const(written))
                QFile::remove(file);
            return;
        }
        job->items = std::move(items);
        // The owner is alive while it is set; an event for it goes with it.
        AppState *owner = job->owner;
        QMetaObject::invokeMethod(owner, [owner, job] { owner->handBack(job); }, Qt::QueuedConnection);
    });
}

void AppState::handBack(const std::shared_ptr<PictureJob> &job)
{
    QList<PendingItem> items;
    {
        const std::lock_guard<std::mutex> hold(job->lock);
        if (job->placed || !job->owner || job->stage != PictureJob::Stage::Done)
            return;
        job->placed = true;
        items = std::move(job->items);
    }
    m_pictureJobs.list.removeOne(job);
    --m_picturesPending;
    placeItems(items, job->step);
}

void AppState::finishPictures(const QDeadlineTimer &deadline)
{
    const QList<std::shared_ptr<PictureJob>> jobs = m_pictureJobs.list;
    for (const std::shared_ptr<PictureJob> &job : jobs) {
        bool done = false;
        bool writing = false;
        {
            std::unique_lock<std::mutex> hold(job->lock);
            const auto finished = [&] { return job->stage == PictureJob::Stage::Done; };
            job->changed.wait_until(hold, deadline.deadline<std::chrono::steady_clock>(), finished);
            // Files being written are moments from done: placed, they are on a board. Given up,
            // the worker removes them once written, which an ending process may never see.
            if (job->stage == PictureJob::Stage::Writing)
                job->changed.wait_until(hold, (deadline + kWritingGraceMs).deadline<std::chrono::steady_clock>(),
                                        finished);
            done = job->stage == PictureJob::Stage::Done;
            writing = job->stage == PictureJob::Stage::Writing;
            if (!done)
                job->owner = nullptr;
        }
        if (done) {
            handBack(job);
            continue;
        }
        qWarning("a picture was still being %s at the end: it was left out",
                 writing ? "written" : "prepared");
        m_pictureJobs.list.removeOne(job);
        --m_picturesPending;
        landStep(job->step, {});
    }
}

void AppState::placeItems(const QList<PendingItem> &pending, quint64 step)
{
    const Date created = clockNow();
    QList<BoardItem> items;
    for (const PendingItem &p : pending) {
        BoardItem item;
        if (!p.stored.isEmpty()) {
            m_pictures.insert(p.stored, p.redrawn);
            item = imageItem(p.stored, QSizeF(p.redrawn.size()), p.at, created);
        } else if (!p.url.isEmpty()) {
            item = fileItem(p.url, p.at, created); // also a picture that could not be stored
        } else if (!p.text.trimmed().isEmpty()) {
            item = noteItem(p.text, p.at, created); // a pasted picture that could not be read
        } else {
            continue; // a dropped picture that could not be stored
        }
        item.id = p.id;
        items.append(std::move(item));
    }
    if (step)
        landStep(step, items);
    else if (!items.isEmpty())
        updateBoard([&](Board &b) { b.items.append(items); });
}

void AppState::removeItem(const QUuid &id)
{
    updateBoard([&](Board &b) { b.items.removeIf([&](const BoardItem &item) { return item.id == id; }); });
}

void AppState::removeItems(const QSet<QUuid> &ids)
{
    updateBoard([&](Board &b) { b.items.removeIf([&](const BoardItem &item) { return ids.contains(item.id); }); });
}

void AppState::clearAll()
{
    commit();
    Board cleared = m_board;
    cleared.items.clear();
    cleared.strokes.clear();
    setBoard(std::move(cleared));
}

void AppState::scaleAll(double factor)
{
    if (!(factor > 0) || std::abs(factor - 1) <= 0.001)
        return;
    Board scaled = m_board;
    for (BoardItem &item : scaled.items) {
        item.x *= factor;
        item.y *= factor;
        item.w *= factor;
        item.h *= factor;
        if (item.carriesText()) {
            const double base = item.fs.value_or(item.kind == BoardItem::Kind::Note ? kDefaultNoteSize
                                                                                     : kDefaultTextSize);
            item.fs = std::round(base * factor); // halves away from zero
        }
    }
    for (Stroke &stroke : scaled.strokes) {
        for (QPointF &p : stroke.points)
            p *= factor;
    }
    setBoard(std::move(scaled));
}

// --- Clipboard --------------------------------------------------------------------------

bool AppState::copyItems(const QList<QUuid> &ids)
{
    const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
    QList<BoardItem> items;
    for (const BoardItem &item : m_board.items) {
        if (wanted.contains(item.id))
            items.append(item);
    }
    QClipboard *clipboard = systemClipboard();
    if (items.isEmpty() || !clipboard)
        return false;
    m_pasteCount = 0;

    QImage picture;
    if (items.size() == 1 && items.first().kind == BoardItem::Kind::Image && items.first().image)
        picture = image(*items.first().image);
    clipboard->setMimeData(ItemClipboard::encode(items, picture));
    return true;
}

QList<QUuid> AppState::paste(const QMimeData *mime, QPointF at, quint64 step)
{
    // What the paste adds at once: through its step when it has one.
    const auto land = [this, step](const QList<BoardItem> &items) {
        if (step)
            landStep(step, items);
        else if (!items.isEmpty())
            updateBoard([&](Board &b) { b.items.append(items); });
    };
    if (!mime) {
        land({});
        return {};
    }

    // Copied items: at their own places, one cascade step further with every paste.
    if (const auto items = ItemClipboard::decodeItems(mime)) {
        ++m_pasteCount;
        const double offset = kCascade * m_pasteCount;
        const Date created = clockNow();
        QList<BoardItem> copies;
        QList<QUuid> ids;
        for (const BoardItem &item : *items) {
            copies.append(ItemClipboard::pastedCopy(item, offset, created));
            ids.append(copies.last().id);
        }
        land(copies);
        return ids;
    }

    if (const QList<QUrl> files = ItemClipboard::fileUrls(mime); !files.isEmpty()) {
        const auto id = addFiles(files, at, step);
        return id ? QList<QUuid>{*id} : QList<QUuid>{};
    }

    // A picture is read, stored and placed on a worker, as a dropped one. One that cannot be
    // read is not one: the text beside it becomes the note then.
    const QString text = mime->text();
    if (const ItemClipboard::Picture picture = ItemClipboard::picture(mime); !picture.isNull()) {
        PendingItem item;
        item.encoded = picture.encoded;
        item.image = picture.image;
        item.at = at;
        item.text = text;
        return {addPicture(std::move(item), step)};
    }

    if (!text.trimmed().isEmpty()) {
        const BoardItem note = noteItem(text, at, clockNow());
        land({note});
        return {note.id};
    }
    land({});
    return {};
}

// --- Reminders --------------------------------------------------------------------------

void AppState::setReminder(const QUuid &id, std::optional<Date> date, bool visit)
{
    commit();
    const auto index = std::find_if(m_board.items.cbegin(), m_board.items.cend(),
                                    [&](const BoardItem &item) { return item.id == id; })
                       - m_board.items.cbegin();
    if (index >= m_board.items.size())
        return;
    updateBoard([&](Board &b) { b.items[index].remind = date; });
    updateBoard([&](Board &b) {
        if (visit)
            b.items[index].remindVisit = true;
        else
            b.items[index].remindVisit.reset();
    });
}

QList<AppState::DueReminder> AppState::takeDueReminders(Date now)
{
    // However many boards had due reminders, the file is written once.
    BoardStore::Batch batch(m_store);
    save();
    const QString openKey = openStoreKey();
    const auto isDue = [now](const BoardItem &item) { return item.remind && *item.remind <= now; };

    // Stored boards change below; walk a copy, in key order so notifications come in a steady order.
    const BoardMap boards = m_store.boards();
    QStringList keys = boards.keys();
    std::sort(keys.begin(), keys.end());

    QList<DueReminder> due;
    // The stored boards that change are written together: one rewrite of the file.
    QList<std::pair<QString, Board>> cleared;
    for (const QString &key : keys) {
        Board board = boards.value(key);
        if (std::none_of(board.items.cbegin(), board.items.cend(), isDue))
            continue;
        const QString title = board.customTitle.value_or(board.title);
        for (BoardItem &item : board.items) {
            if (!isDue(item))
                continue;
            due.append(DueReminder{key, title, item.text});
            item.remind.reset();
        }
        if (key == openKey) {
            // The open board is cleared as an edit of its own and stored by the quiet period.
            for (qsizetype i = 0; i < m_board.items.size(); ++i) {
                if (isDue(m_board.items.at(i)))
                    updateBoard([i](Board &b) { b.items[i].remind.reset(); });
            }
        } else {
            cleared.append({key, std::move(board)});
        }
    }
    m_store.setMany(cleared);
    return due;
}

} // namespace corkle
