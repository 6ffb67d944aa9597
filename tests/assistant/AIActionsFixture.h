#pragma once
// An assistant that talks to a scripted relay on the loopback, over a central state on a
// temporary store: each request takes the next scripted answer and is recorded.

#include "BoardOpsFixture.h"
#include "assistant/CorkleAI.h"
#include "harness/LoopbackServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQueue>
#include <QtTest>

#include <memory>

namespace corkle::test {

class AIFixture : public OpsFixture
{
public:
    AIFixture()
    {
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        if (!server.listen())
            qFatal("loopback server");
        server.setHandler("/api/ai", [this](const RecordedRequest &request) {
            bodies.append(QJsonDocument::fromJson(request.body).object());
            HttpReply reply = answers.isEmpty() ? HttpReply::json(500, "{}") : answers.dequeue();
            reply.delayMs = delayMs;
            return reply;
        });
        ai.setPauses(CorkleAI::Pauses{20, 5, 60, 60});
        ai.setCloudOn(true);
        ai.relay().setBase(server.url());
    }

    // The next request is answered with this text.
    void say(const QString &text)
    {
        QJsonObject o;
        o.insert(QStringLiteral("text"), text);
        answers.enqueue(HttpReply::json(200, QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }

    // Waits until the running action is over.
    bool settle(int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (ai.busy() && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return !ai.busy();
    }

    QStringList sentNotes(qsizetype i = -1) const
    {
        QStringList out;
        const QJsonObject body = i < 0 ? bodies.constLast() : bodies.at(i);
        for (const QJsonValue &v : body.value(QStringLiteral("notes")).toArray())
            out << v.toString();
        return out;
    }

    QString lastChat() const { return ai.chat().isEmpty() ? QString() : ai.chat().constLast().text; }

    LoopbackServer server;
    QQueue<HttpReply> answers;
    QList<QJsonObject> bodies;
    int delayMs = 0;
    CorkleAI ai;
};

} // namespace corkle::test
