#include "model/PictureCache.h"

#include "model/Board.h"
#include "model/BoardStore.h"
#include "model/PictureReader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace corkle {

namespace {

// Reads and decodes the picture. Runs on a pool thread and touches no shared state.
QImage readPicture(const QString &path)
{
    QImage image = PictureReader::read(path);
    if (image.isNull())
        return image;
    // Hand over a picture in the form the painter draws fastest, so no conversion waits for
    // the main thread.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

PictureCache::PictureCache(const BoardStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
}

QImage PictureCache::cachedImage(const QString &name)
{
    const auto it = m_cache.constFind(name);
    if (it != m_cache.constEnd())
        return *it;
    if (m_loading.contains(name) || m_failed.contains(name))
        return QImage();
    m_loading.insert(name);
    PictureReader::raiseLimit();
    // The pool thread reads and decodes; the result always comes back through the main event
    // loop (never within this call, which may be made while painting). The weak pointer is
    // only tested there, so a cache destroyed meanwhile is never touched.
    QPointer<PictureCache> self(this);
    QThreadPool::globalInstance()->start([self = std::move(self), name, path = m_store.imagePath(name)]() mutable {
        QImage image = readPicture(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), name = std::move(name), image = std::move(image)] {
                if (self)
                    self->finishLoad(name, image);
            },
            Qt::QueuedConnection);
    });
    return QImage();
}

void PictureCache::finishLoad(const QString &name, const QImage &image)
{
    m_loading.remove(name);
    if (image.isNull()) {
        m_failed.insert(name);
        return;
    }
    m_cache.insert(name, image);
    ++m_imagesLoaded;
    emit imagesLoadedChanged(m_imagesLoaded);
}

QImage PictureCache::image(const QString &name)
{
    const auto it = m_cache.constFind(name);
    if (it != m_cache.constEnd())
        return *it;
    const QImage image = readPicture(m_store.imagePath(name));
    if (image.isNull()) {
        m_failed.insert(name);
        return image;
    }
    m_failed.remove(name);
    m_cache.insert(name, image);
    return image;
}

void PictureCache::insert(const QString &name, const QImage &image)
{
    if (image.isNull())
        return;
    m_failed.remove(name);
    m_cache.insert(name, image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32));
}

void PictureCache::prefetch(const Board &board)
{
    for (const BoardItem &item : board.items) {
        if (item.kind == BoardItem::Kind::Image && item.image)
            cachedImage(*item.image);
    }
}

void PictureCache::forgetFailures()
{
    m_failed.clear();
}

} // namespace corkle
