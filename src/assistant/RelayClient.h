#pragma once
// The client of the service's relay: one JSON POST to "/api/ai" under the service's base
// address, answered with {"text"} or, on status 429, {"error"}.
//
// Locked down: the base must be https (plain http only to a loopback address, for tests);
// redirects only within the same origin, at most 5; TLS errors are never ignored; the answer is
// read as it arrives and refused beyond 1 MB; one deadline covers the whole request.

#include "assistant/AIError.h"

#include <QJsonObject>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corkle {

class RelayClient : public QObject
{
    Q_OBJECT

public:
    // The answer text, or why there is none.
    struct Reply
    {
        std::optional<QString> text;
        AIError error = AIError::Server;
    };
    using Callback = std::function<void(Reply)>;

    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    static constexpr int kDeadlineMs = 90 * 1000;
    static constexpr int kMaxRedirects = 5;

    // Starts on the build's service base address.
    explicit RelayClient(QObject *parent = nullptr);
    ~RelayClient() override;

    QUrl base() const { return m_base; }
    void setBase(const QUrl &base) { m_base = base; }
    // https with a host, or http to 127.0.0.0/8, ::1 or "localhost".
    static bool allowedBase(const QUrl &base);
    // The relay endpoint under `base`: its path + "/api/ai".
    static QUrl endpoint(const QUrl &base);

    // The TLS settings of every request (tests trust their own certificate this way).
    void setSslConfiguration(const QSslConfiguration &config) { m_ssl = config; }

    // The whole request, redirects included, must end within this many milliseconds.
    int deadline() const { return m_deadlineMs; }
    void setDeadline(int ms) { m_deadlineMs = ms; }

    // "Corkle/" and the version, or "Corkle/0" without one.
    static QByteArray userAgent(const QString &version);

    // Sends one request. `done` is called once, later, on this object's thread; never after
    // this object is gone. A request that failed in transport gives Offline: no connection, a
    // connection cut before the answer's end, no answer by the deadline, a TLS failure, or a
    // proxy that cannot be reached or found or that asks for credentials.
    void post(const QJsonObject &body, Callback done);

    // Ends every request in flight without calling back and closes the connections, so that
    // nothing of the network outlives the application object at quit. A later post starts anew.
    void stop();

    // What an HTTP answer means: 200 with a non-empty "text" string gives the text; 429 gives
    // Busy when "error" is exactly "busy", else Limit; everything else is Server.
    static Reply interpret(int status, const QByteArray &body);

private:
    QNetworkAccessManager &network();

    std::unique_ptr<QNetworkAccessManager> m_net;
    QUrl m_base;
    std::optional<QSslConfiguration> m_ssl;
    int m_deadlineMs = kDeadlineMs;
};

} // namespace corkle
