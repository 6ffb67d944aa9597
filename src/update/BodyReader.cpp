#include "update/BodyReader.h"

#include <QMetaObject>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace corkle {

namespace {

QVariant statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
}

// A redirect Qt goes on to follow (or refuses): its headers and length are not the answer's.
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
    // The bound reaches Qt's network thread only once the request is under way there: at once
    // for a request without a body, a turn of the event loop later for one with a body.
    const QNetworkAccessManager::Operation operation = reply->operation();
    if (operation == QNetworkAccessManager::PostOperation
        || operation == QNetworkAccessManager::PutOperation) {
        QMetaObject::invokeMethod(this, [reply] { reply->setReadBufferSize(kBufferBytes); },
                                  Qt::QueuedConnection);
    } else {
        reply->setReadBufferSize(kBufferBytes);
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, &BodyReader::headers);
    // Qt follows a redirect with a new transfer, started a turn or two later without the
    // bound. The bound is set again on the turn after the redirect (which reaches the network
    // thread right behind the start of a GET), once the new request is sent, and with the new
    // answer's headers: whichever comes first after the start holds the flood back.
    connect(reply, &QNetworkReply::redirected, this, [this, reply] {
        m_redirected = true;
        QMetaObject::invokeMethod(this, [this, reply] {
            reply->setReadBufferSize(kBufferBytes);
            // A request whose method changes (a POST sent on as a GET) starts a turn later.
            QMetaObject::invokeMethod(this, [reply] { reply->setReadBufferSize(kBufferBytes); },
                                      Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    });
    connect(reply, &QNetworkReply::requestSent, this, [this, reply] {
        if (m_redirected)
            reply->setReadBufferSize(kBufferBytes);
    });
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
    if (m_stopped || m_ended || isRedirect(m_reply))
        return;
    if (m_redirected)
        m_reply->setReadBufferSize(kBufferBytes);
    m_answerStart = m_received;
    m_declared = -1;
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // The length of a compressed body is not that of what it inflates to (Qt drops the header
    // when it inflates; a body it passes on as sent keeps it).
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (known && length >= 0 && (encoding.isEmpty() || encoding == "identity"))
        m_declared = length;
    if (m_declaredRule == DeclaredLength::Counts && m_declared > m_limit)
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
    if (m_stopped || m_ended)
        return;
    // A server's error status (400 and above) comes with its whole body: Qt reports it just
    // before the reply finishes. Any other error ends the transfer, whatever Qt does next.
    const QVariant status = statusOf(m_reply);
    const bool errorStatus = int(error) >= 100 && status.isValid() && status.toInt() >= 400;
    if (!errorStatus)
        m_failed = true;
    // Qt may never finish a reply whose body could not be inflated: the reading ends on the
    // next turn unless the reply finished by then. The reply is not aborted: Qt would complain
    // of a second error. Deleting it ends the transfer.
    QMetaObject::invokeMethod(this, [this] {
        if (m_ended || m_stopped || m_reply->isFinished())
            return;
        m_failed = true;
        finish();
    }, Qt::QueuedConnection);
}

void BodyReader::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_stopped && !m_failed) {
        if (m_error == QNetworkReply::NoError && m_reply->error() != QNetworkReply::NoError) {
            m_error = m_reply->error();
            m_errorString = m_reply->errorString();
            m_failed = true;
        } else if (m_declared >= 0 && m_received - m_answerStart < m_declared) {
            // Qt sometimes passes a connection closed before the declared end as a finished
            // download.
            m_failed = true;
            if (m_error == QNetworkReply::NoError) {
                m_error = QNetworkReply::RemoteHostClosedError;
                m_errorString = QStringLiteral("The connection closed before the end of the answer");
            }
        }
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
