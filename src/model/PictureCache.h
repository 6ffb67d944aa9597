#pragma once
// Pictures of image items, read from the pictures folder and kept in memory for the run.
// Views ask with cachedImage(), which never blocks: a missing picture is read and decoded on
// the thread pool and handed back on the main thread, and imagesLoadedChanged() tells the
// views to draw again. Main thread only.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

namespace corkle {

struct Board;
class BoardStore;

class PictureCache : public QObject
{
    Q_OBJECT
public:
    // The store gives the pictures folder; it must outlive the cache.
    explicit PictureCache(const BoardStore &store, QObject *parent = nullptr);

    // The picture when it is in memory; otherwise a null image, and one background read is
    // under way for it (at most one per name). A picture that could not be read is not tried
    // again until forgetFailures().
    QImage cachedImage(const QString &name);
    // The picture, read on this thread when it is not in memory (and then kept); a null image
    // when it cannot be read.
    QImage image(const QString &name);
    // Keeps a picture that was just stored (its redrawn form), so that it is not read back.
    void insert(const QString &name, const QImage &image);
    // Starts the background reads of every picture of the board's image items.
    void prefetch(const Board &board);
    // Lets pictures that failed to read be tried again (called when a board is loaded).
    void forgetFailures();

    // Rises by one each time a background read brings a picture.
    int imagesLoaded() const { return m_imagesLoaded; }
    bool isLoading(const QString &name) const { return m_loading.contains(name); }

signals:
    void imagesLoadedChanged(int imagesLoaded);

private:
    void finishLoad(const QString &name, const QImage &image);

    const BoardStore &m_store;
    QHash<QString, QImage> m_cache;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    int m_imagesLoaded = 0;
};

} // namespace corkle
