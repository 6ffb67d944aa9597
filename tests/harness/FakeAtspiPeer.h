#pragma once
// A fake accessibility desktop on the test's private session bus, served from its own thread:
// the org.a11y.Bus launcher (address and IsEnabled), the AT-SPI registry, and one application
// with a tree of accessible objects. The a11y bus is the session bus itself.

#include "platform/linux/AtspiTypes.h"

#include <QDBusConnection>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <memory>
#include <optional>

namespace corkle::test {

class FakeAtspiPeer
{
public:
    struct Node
    {
        uint role = 0;
        QList<uint> states; // state numbers
        QString name;
        QStringList children; // object paths
        atspi::Attributes documentAttributes;
        // The Text interface: its text, U+FFFC standing for each embedded object. Without a
        // value the object has no Text interface.
        std::optional<QString> text;
        // The Hypertext interface: the object paths that the U+FFFC of the text stand for, in
        // order (each reached through a hyperlink object of its own).
        QStringList links;
        int selectionStart = -1;    // the first selection, in characters; none when < 0
        int selectionEnd = -1;
    };

    struct Call
    {
        QString path;
        QString member;
    };

    FakeAtspiPeer();
    ~FakeAtspiPeer();

    // Registers everything on the session bus. False when the bus is unreachable.
    bool start();

    void setEnabled(bool enabled);
    // Each question about the switch (IsEnabled) is answered this long after it came (0: at
    // once), as by a launcher on a busy machine.
    void setStatusDelay(int ms);
    // The address the launcher gives for the accessibility bus (the session bus's, from
    // start()); none: the launcher takes the question and never answers it.
    void setBusAddress(std::optional<QString> address);
    // When set, the launcher takes every question (the switch, the bus's address) and answers
    // none, as a stopped launcher process.
    void setLauncherStopped(bool stopped);
    // When set, the application receives every call and never answers.
    void setHung(bool hung);
    // Whether the application offers Collection.GetMatches (on by default).
    void setCollection(bool supported);
    // Paths are full object paths under /org/a11y/atspi/accessible/.
    void setNode(const QString &path, const Node &node);

    // For `ms` milliseconds from the next call it receives, the application acts as a browser
    // that is still starting; then it answers from its nodes again. Silent: it takes every call
    // and answers none (its questions run out of time). Bare: its root answers that it has no
    // windows yet (no page).
    enum class Starting { Silent, Bare };
    void startFor(int ms, Starting how);
    // Milliseconds since that start ended; -1 while it lasts or has not begun.
    qint64 msSinceStarted() const;

    // Each call to the application waits this long before it is answered.
    void setDelayMicroseconds(int us);
    // After this many further calls the application stops answering (as if hung); -1: never.
    void setAnswerLimit(int calls);
    // Milliseconds since the answer limit made the application stop answering; -1: it has not.
    qint64 msSinceLimitReached() const;

    QString appService() const; // the application's unique bus name
    int callsToApp() const;
    // The calls the application received, in order.
    QList<Call> calls() const;
    void clearCalls();

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace corkle::test
