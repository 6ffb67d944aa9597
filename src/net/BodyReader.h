#pragma once
// Reading a network reply's body as it arrives, never past a byte limit, and telling whether
// it came whole.
//
// Made for HttpManager's replies. A BodyReader bounds the reply's read buffer (which holds for
// every answer a redirect leads to as well), takes each piece off the reply as it comes, and
// aborts the reply as soon as more than the limit has arrived (or the final answer declares a
// larger Content-Length; a redirect's own length does not count). Memory stays at the limit
// plus a buffer or two, whatever the server sends. A compressed answer is counted by what it
// inflates to: the limit is what stops one that inflates without end.
//
// The reply tells how the transfer ended: it reports an answer cut short (by its length or
// its chunks), one that could not be inflated and every network failure as an error, and
// always finishes after one. The error of a 4xx or 5xx status comes only once its whole body
// has arrived, so such an answer counts as whole. The reader emits ended() once, when the
// outcome is known. Owners listen to ended(), not to the reply's finished(), and delete the
// reply then.

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

namespace corkle {

class BodyReader : public QObject
{
    Q_OBJECT

public:
    // What the network layer may hold ahead of the reader.
    static constexpr qint64 kBufferBytes = 64 * 1024;

    // Takes each piece as it arrives; false stops the reply (it is aborted).
    using Sink = std::function<bool(const QByteArray &piece)>;
    // Whether a declared Content-Length above the limit ends the reply before its body.
    enum class DeclaredLength { Counts, Ignored };

    // Reads `reply`'s body from now on; call it right after sending. Without a sink the body is
    // kept here, at most `limit` bytes. The reader is a child of the reply.
    static BodyReader *read(QNetworkReply *reply, qint64 limit, Sink sink = {},
                            DeclaredLength declared = DeclaredLength::Counts);

    qint64 limit() const { return m_limit; }
    // A new limit; a reply that already got more ends at once.
    void setLimit(qint64 limit);
    // The limit ended the reply, by the bytes that came or by the length it declared.
    bool overLimit() const { return m_overLimit; }
    // Body bytes taken off the reply so far.
    qint64 received() const { return m_received; }
    // The kept body (without a sink): the first `limit` bytes at most.
    QByteArray takeBody();

    // After ended(): the final answer's body arrived to its end and was all taken (an error
    // status with its whole body counts). False when the limit or the sink stopped it, when
    // the connection failed or closed before the answer's end, or when it could not be
    // decoded.
    bool whole() const { return m_ended && !m_stopped && !m_failed; }
    // After ended(): what went wrong, NoError when nothing did: the first error the reply
    // reported.
    QNetworkReply::NetworkError error() const { return m_error; }
    QString errorString() const { return m_errorString; }

signals:
    // Once: the reply finished, or the limit or the sink stopped it (the owner deletes the
    // reply, which ends its transfer).
    void ended();

private:
    BodyReader(QNetworkReply *reply, qint64 limit, Sink sink, DeclaredLength declared);
    void headers();
    void pull();
    void failed(QNetworkReply::NetworkError error);
    void finish();
    void stop(bool overLimit);

    QNetworkReply *m_reply;
    qint64 m_limit;
    Sink m_sink;
    DeclaredLength m_declaredRule;
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_overLimit = false;
    bool m_stopped = false;
    bool m_failed = false;
    bool m_ended = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
};

} // namespace corkle
