#pragma once
// One HTTP/1.1 request, and the redirects it is sent on, over a socket of its own (made by
// HttpManager; see there for what it does and does not do).
//
// Everything runs on the thread that made it, driven by its socket's signals: nothing waits.
// The socket reads at most kSocketBytes at a time, and the reply takes more off it only while
// the decoded body it holds for the reader is below readBufferSize() (0: no bound), so memory
// stays bounded whatever the server sends. Signals come as from Qt's own replies:
// metaDataChanged for each answer's headers (a redirect's too), redirected() before the next
// request goes out, readyRead and downloadProgress as the body comes, and at the end either
// errorOccurred (a failure, or the error of a 4xx/5xx status once its whole body has come)
// followed by finished(), or finished() alone. A body that ends before its declared end is
// RemoteHostClosedError; broken framing, a header block over kMaxHeadBytes or a body that
// cannot be inflated is ProtocolFailure, and so is a compressed body that inflates past a
// megabyte at more than a hundred times its compressed size (a bomb).

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <memory>
#include <utility>

class QTcpSocket;

namespace corkle {

class Inflater;

class WireReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Raw bytes the socket holds, and the reply holds before parsing, at most.
    static constexpr qint64 kSocketBytes = 64 * 1024;
    // An answer's status line and headers, or its chunked trailer, at most.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    // `policy` and `redirects` decide which redirects are followed; `transferTimeoutMs` (0:
    // none) ends a transfer during which nothing moved for that long with TimeoutError.
    WireReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
              QByteArray body, QNetworkRequest::RedirectPolicy policy, int transferTimeoutMs,
              QObject *parent);
    ~WireReply() override;

    void abort() override;
    void close() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;

private:
    enum class Phase { Connecting, Head, Body, Done };
    enum class Framing { None, Length, Chunked, Close };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    void startRequest();
    void moving();
    void sendRequest();
    void written();
    void socketFailed();
    void connectionEnded();
    void closeSocket();

    void pump();
    void pumpSoon();
    bool step();
    bool stepHead();
    // One line of a header block or trailer, without its line break, counted against
    // kMaxHeadBytes.
    enum class HeadLine { Taken, NeedMore, TooLarge };
    HeadLine takeHeadLine(QByteArray &line);
    bool headComplete();
    bool redirect(const QByteArray &location);
    bool chooseFraming();
    bool stepBody();
    bool deframe(qint64 budget);
    bool deframeChunked(qint64 budget);
    void deliver(const char *data, qint64 size);
    bool fill();
    bool atEnd() const;
    qint64 inPending() const { return m_in.size() - m_inPos; }
    qint64 outPending() const { return m_out.size() - m_outPos; }
    qint64 room() const;

    void complete();
    void fail(QNetworkReply::NetworkError error, const QString &message);

    QNetworkRequest m_request; // the one sent now (the redirects' target, method and body)
    QNetworkAccessManager::Operation m_operation;
    QByteArray m_body;
    QNetworkRequest::RedirectPolicy m_policy;
    int m_redirectsLeft;
    QTimer m_idle;

    QTcpSocket *m_socket = nullptr;
    QList<QSslError> m_sslErrors;
    bool m_sent = false;
    bool m_ended = false; // the server closed the connection

    Phase m_phase = Phase::Connecting;
    QByteArray m_in; // raw bytes taken off the socket, parsed up to m_inPos
    qsizetype m_inPos = 0;
    qint64 m_headBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    QList<std::pair<QByteArray, QByteArray>> m_fields;

    Framing m_framing = Framing::None;
    ChunkPart m_chunkPart = ChunkPart::Size;
    qint64 m_remaining = 0; // of the body (Length) or of the chunk
    bool m_framed = false;  // the body's framing has ended
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_coded; // body bytes still to inflate, from m_codedPos
    qsizetype m_codedPos = 0;

    QByteArray m_out; // decoded body for the reader, from m_outPos
    qsizetype m_outPos = 0;
    qint64 m_delivered = 0;
    qint64 m_total = -1;

    bool m_pumping = false;
    bool m_pumpAgain = false;
    bool m_pumpQueued = false;
};

} // namespace corkle
