/*
 * Records each request in a log the test holds together with the model, then answers, fails or
 * keeps the callback, by the mode fixed at construction. Answers and failures are posted to the
 * application's event loop, so a reply does not arrive inside respond() and the test must run the
 * loop to get it.
 */
#pragma once
// An on-device model for tests: available or not, and answering, failing or staying silent.

#include "assistant/LocalModel.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QTimer>

#include <memory>

namespace corkle::test {

class FakeLocalModel final : public LocalModel
{
public:
    enum class Mode { Answer, Fail, Silent };

    struct Log
    {
        QList<std::pair<QString, QString>> requests; // instructions, prompt
        // Holds one callback: a second silent request replaces the first.
        Callback pending;                            // the callback of a silent request
    };

    FakeLocalModel(bool available, Mode mode, QString result, std::shared_ptr<Log> log)
        : m_available(available), m_mode(mode), m_result(std::move(result)), m_log(std::move(log))
    {
    }

    bool available() const override { return m_available; }

    void respond(const QString &instructions, const QString &prompt, Callback done) override
    {
        m_log->requests.append({instructions, prompt});
        if (m_mode == Mode::Silent) {
            m_log->pending = std::move(done);
            return;
        }
        // In Fail mode the result text becomes the error beside an empty answer.
        const Reply reply = m_mode == Mode::Answer ? Reply{m_result, {}} : Reply{std::nullopt, m_result};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, reply] { done(reply); }, Qt::QueuedConnection);
    }

private:
    bool m_available;
    Mode m_mode;
    QString m_result;
    std::shared_ptr<Log> m_log;
};

} // namespace corkle::test
