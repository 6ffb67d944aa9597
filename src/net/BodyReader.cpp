#include "net/BodyReader.h"

#include "net/HttpManager.h"

#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace corkle {

namespace {

QVariant statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
}

// A redirect the reply goes on to follow (or refuses): its headers and length are not the
// answer's.
bool isRedirect(const QNetworkReply *reply)
{
    const QVariant status = statusOf(reply);
    const int code = status.toInt();
    return status.isValid() && code >= 300 && code <= 399 && reply->hasRawHeader("Location");
}

} // namespace

BodyReader *BodyReader::read(QNetworkReply *reply, qint64 limit, Sink sink, DeclaredLength declared)
{
    return new BodyReader(reply, limit, std::move(sink), declared);
}

BodyReader::BodyReader(QNetworkReply *reply, qint64 limit, Sink sink, DeclaredLength declared)
    : QObject(reply), m_reply(reply), m_limit(limit), m_sink(std::move(sink)), m_declaredRule(declared)
{
    reply->setReadBufferSize(kBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BodyReader::headers);
    connect(reply, &QNetworkReply::errorOccurred, this, &BodyReader::failed);
    connect(reply, &QNetworkReply::readyRead, this, &BodyReader::pull);
    connect(reply, &QNetworkReply::finished, this, [this] {
        // What came with the end (or was not announced) is read first.
        pull();
        finish();
    });
}

void BodyReader::headers()
{
    if (m_stopped || m_ended || isRedirect(m_reply) || m_declaredRule != DeclaredLength::Counts)
        return;
    // The length of a compressed body is not that of what it inflates to (the reply drops the
    // header when it inflates; a body it passes on as sent keeps it).
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (known && length > m_limit && (encoding.isEmpty() || encoding == "identity"))
        stop(true);
}

void BodyReader::setLimit(qint64 limit)
{
    m_limit = limit;
    if (!m_stopped && !m_ended && m_received > m_limit)
        stop(true);
}

QByteArray BodyReader::takeBody()
{
    return std::exchange(m_body, QByteArray());
}

void BodyReader::pull()
{
    while (!m_stopped && !m_ended && m_reply->bytesAvailable() > 0) {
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

void BodyReader::failed(QNetworkReply::NetworkError error)
{
    // The reader's own abort, or one after the end, says nothing new.
    if (m_stopped || m_ended)
        return;
    if (m_error == QNetworkReply::NoError) {
        m_error = error;
        m_errorString = m_reply->errorString();
    }
    // What arrived before the error is taken before anything can discard it.
    pull();
    // A server's error status (400 and above) comes with its whole body; any other error ends
    // the transfer. The reply finishes right after either.
    const QVariant status = statusOf(m_reply);
    if (!status.isValid() || HttpManager::statusError(status.toInt()) != error)
        m_failed = true;
}

void BodyReader::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_stopped && m_error == QNetworkReply::NoError && m_reply->error() != QNetworkReply::NoError) {
        m_error = m_reply->error();
        m_errorString = m_reply->errorString();
        m_failed = true;
    }
    emit ended();
}

void BodyReader::stop(bool overLimit)
{
    m_stopped = true;
    m_overLimit = overLimit;
    // The rest is never downloaded. Aborting finishes the reply at once, which ends the reading.
    if (!m_reply->isFinished())
        m_reply->abort();
    finish();
}

} // namespace corkle
