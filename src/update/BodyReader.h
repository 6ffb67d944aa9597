#pragma once
// Reading a network reply's body as it arrives, never past a byte limit.
//
// Unless a reply's read buffer is bounded, Qt's network thread reads as fast as the server
// sends and queues all of it for the reply: a large answer sits in memory before anyone can
// count it. A BodyReader bounds that buffer, takes each piece off the reply as it comes, and
// aborts the reply as soon as more than the limit has arrived (or a larger Content-Length is
// declared). Memory stays at the limit plus a buffer or two, whatever the server sends.

#include <QByteArray>
#include <QObject>

#include <functional>

class QNetworkReply;

namespace corkle {

class BodyReader : public QObject
{
public:
    // What the network layer may hold ahead of the reader.
    static constexpr qint64 kBufferBytes = 64 * 1024;

    // Takes each piece as it arrives; false stops the reply (it is aborted).
    using Sink = std::function<bool(const QByteArray &piece)>;
    // Whether a declared Content-Length above the limit ends the reply before its body.
    enum class DeclaredLength { Counts, Ignored };

    // Reads `reply`'s body from now on. Call it right after sending, before connecting to the
    // reply's finished(): the last piece is then read before those handlers run. Without a sink
    // the body is kept here, at most `limit` bytes. The reader is a child of the reply.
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

private:
    BodyReader(QNetworkReply *reply, qint64 limit, Sink sink, DeclaredLength declared);
    void pull();
    void stop(bool overLimit);

    QNetworkReply *m_reply;
    qint64 m_limit;
    Sink m_sink;
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_overLimit = false;
    bool m_stopped = false;
};

} // namespace corkle
