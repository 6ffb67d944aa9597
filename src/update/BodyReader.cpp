#include "update/BodyReader.h"

#include <QNetworkReply>
#include <QMetaObject>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace corkle {

BodyReader *BodyReader::read(QNetworkReply *reply, qint64 limit, Sink sink, DeclaredLength declared)
{
    return new BodyReader(reply, limit, std::move(sink), declared);
}

BodyReader::BodyReader(QNetworkReply *reply, qint64 limit, Sink sink, DeclaredLength declared)
    : QObject(reply), m_reply(reply), m_limit(limit), m_sink(std::move(sink))
{
    // The bound reaches Qt's network thread only once the request is under way there: at once
    // for a request without a body, a turn of the event loop later for one with a body. It is
    // set once at that moment: a later change reaches a transfer in progress, and Qt can then
    // take a connection closed half way for the end of the body.
    const QNetworkAccessManager::Operation operation = reply->operation();
    if (operation == QNetworkAccessManager::PostOperation
        || operation == QNetworkAccessManager::PutOperation) {
        QMetaObject::invokeMethod(this, [reply] { reply->setReadBufferSize(kBufferBytes); },
                                  Qt::QueuedConnection);
    } else {
        reply->setReadBufferSize(kBufferBytes);
    }
    if (declared == DeclaredLength::Counts) {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            bool known = false;
            const qint64 length =
                m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > m_limit && !m_stopped)
                stop(true);
        });
    }
    connect(reply, &QNetworkReply::readyRead, this, &BodyReader::pull);
    // What came with the end (or was not announced) is read before the owner's own handlers.
    connect(reply, &QNetworkReply::finished, this, &BodyReader::pull);
}

void BodyReader::setLimit(qint64 limit)
{
    m_limit = limit;
    if (!m_stopped && m_received > m_limit)
        stop(true);
}

QByteArray BodyReader::takeBody()
{
    return std::exchange(m_body, QByteArray());
}

void BodyReader::pull()
{
    while (!m_stopped && m_reply->bytesAvailable() > 0) {
        // One byte past the limit is enough to know it was passed.
        const qint64 room = std::max<qint64>(m_limit - m_received, 0);
        QByteArray piece = m_reply->read(std::min(kBufferBytes, room + 1));
        if (piece.isEmpty())
            return;
        m_received += piece.size();
        const bool over = m_received > m_limit;
        if (over)
            piece.truncate(room);
        bool more = true;
        if (m_sink)
            more = piece.isEmpty() || m_sink(piece);
        else
            m_body += piece;
        if (over || !more) {
            stop(over);
            return;
        }
    }
}

void BodyReader::stop(bool overLimit)
{
    m_stopped = true;
    m_overLimit = overLimit;
    // The rest is never downloaded. Aborting finishes the reply at once.
    if (!m_reply->isFinished())
        m_reply->abort();
}

} // namespace corkle
