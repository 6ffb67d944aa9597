#include "model/BoardStore.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace corkle {

using namespace Qt::StringLiterals;

namespace {

QString defaultFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + "/Corkle"_L1;
}

} // namespace

BoardStore::BoardStore()
    : BoardStore(defaultFolder())
{
}

BoardStore::BoardStore(const QString &folder)
    : m_folder(folder)
{
    if (m_folder.isEmpty()) {
        // No data folder to be had: keep boards in memory only, never write anywhere else.
        m_writesBlocked = true;
        return;
    }
    m_imagesFolder = m_folder + "/images"_L1;
    m_file = m_folder + "/boards.json"_L1;
    QDir().mkpath(m_imagesFolder);
    load();
}

void BoardStore::load()
{
    QFile file(m_file);
    if (!file.exists())
        return;
    // From here on the file is ours to keep safe: whatever cannot be read is set aside, untouched,
    // before anything is written over it.
    m_mustSetAside = true;
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    auto boards = decodeBoards(bytes);
    if (!boards)
        return;
    m_boards = std::move(*boards);
    m_mustSetAside = false;
}

Board BoardStore::board(const QString &key) const
{
    return m_boards.value(key);
}

void BoardStore::set(const Board &board, const QString &key)
{
    if (apply(board, key))
        write();
}

void BoardStore::setMany(const QList<std::pair<QString, Board>> &boards)
{
    bool changed = false;
    for (const auto &[key, board] : boards)
        changed |= apply(board, key);
    if (changed)
        write();
}

bool BoardStore::apply(const Board &board, const QString &key)
{
    if (board.isEmptyForStorage()) {
        if (m_boards.remove(key) == 0)
            return false;
        m_encoded.erase(key);
        return true;
    }

    Board finite = board;
    makeFinite(finite);
    auto it = m_boards.find(key);
    if (it != m_boards.end()) {
        if (*it == finite)
            return false;
        *it = std::move(finite);
    } else {
        it = m_boards.insert(key, std::move(finite));
    }
    if (m_encodedComplete)
        encodeBoardMember(key, *it, m_encoded[key]);
    return true;
}

bool BoardStore::setAsideUnreadableFile()
{
    // "boards.json.unreadable-20260102T030405Z", then "-2", "-3", … when that name is taken.
    // The rename never replaces an existing file, and never falls back to copying.
    const QByteArray from = QFile::encodeName(m_file);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'");
    const QString base = m_file + ".unreadable-"_L1 + stamp;
    for (int n = 1; n <= 1000; ++n) {
        const QString target = n == 1 ? base : base + u'-' + QString::number(n);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno == ENOENT && !QFileInfo(m_file).exists() && !QFileInfo(m_file).isSymLink();
        // A file system without no-replace renames: look first, then rename.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}

void BoardStore::write()
{
    if (m_writesBlocked)
        return;
    if (m_mustSetAside) {
        if (!setAsideUnreadableFile()) {
            m_writesBlocked = true;
            return;
        }
        m_mustSetAside = false;
    }
    if (!m_encodedComplete) {
        m_encoded.clear();
        for (auto it = m_boards.cbegin(); it != m_boards.cend(); ++it)
            m_encoded.emplace(it.key(), encodeBoardMember(it.key(), it.value()));
        m_encodedComplete = true;
    }
    // One buffer for the whole file, kept from write to write: one write call, and no fresh
    // memory to fault in on every change.
    joinBoardMembers(m_encoded, m_fileBytes);
    // A failed write leaves the previous file; the next change writes everything again.
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    if (out.write(m_fileBytes) != m_fileBytes.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

bool BoardStore::isPlainFileName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
           && !name.contains(QChar(0));
}

QString BoardStore::imagePath(QStringView name) const
{
    if (m_imagesFolder.isEmpty() || !isPlainFileName(name))
        return QString();
    return m_imagesFolder + u'/' + name.toString();
}

QString BoardStore::saveImage(const QImage &image)
{
    if (image.isNull() || m_imagesFolder.isEmpty())
        return QString();

    // Never enlarged; the longer side is brought down to 1600 pixels, fractions dropped.
    const int w = image.width();
    const int h = image.height();
    const double longer = std::max(w, h);
    const double s = longer <= 1 ? 1.0 : std::min(1.0, 1600.0 / longer);
    const int tw = std::max(1, int(w * s));
    const int th = std::max(1, int(h * s));

    // Scaled straight from the source (no full-size copy first), then made 8-bit premultiplied
    // RGBA in sRGB.
    QImage redrawn = (tw == w && th == h)
                         ? image
                         : image.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (redrawn.isNull())
        return QString();
    redrawn.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QColorSpace srgb(QColorSpace::SRgb);
    if (redrawn.colorSpace().isValid() && redrawn.colorSpace() != srgb)
        redrawn.convertToColorSpace(srgb);
    if (redrawn.isNull())
        return QString();

    // The format follows the source's own pixel format, not the redrawn copy's.
    const bool png = image.hasAlphaChannel();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, png ? "png" : "jpeg");
        if (!png)
            writer.setQuality(88);
        if (!writer.write(png ? redrawn : redrawn.convertToFormat(QImage::Format_RGB32)))
            return QString();
    }

    const QString name = uuidText(QUuid::createUuid()) + (png ? ".png"_L1 : ".jpg"_L1);
    QFile file(imagePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        return QString();
    }
    file.close();
    return name;
}

} // namespace corkle
