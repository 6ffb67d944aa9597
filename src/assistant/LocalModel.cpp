/*
 * Answers a request with an error, queued on the application object so that the callback runs
 * after respond() has returned.
 */
#include "assistant/LocalModel.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corkle {

void UnavailableLocalModel::respond(const QString &, const QString &, Callback done)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done)] {
            done({std::nullopt, QStringLiteral("no on-device language model is available")});
        },
        Qt::QueuedConnection);
}

} // namespace corkle
