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
    };

    FakeAtspiPeer();
    ~FakeAtspiPeer();

    // Registers everything on the session bus. False when the bus is unreachable.
    bool start();

    void setEnabled(bool enabled);
    // When set, the application receives every call and never answers.
    void setHung(bool hung);
    // Whether the application offers Collection.GetMatches (on by default).
    void setCollection(bool supported);
    // Paths are full object paths under /org/a11y/atspi/accessible/.
    void setNode(const QString &path, const Node &node);

    QString appService() const; // the application's unique bus name
    int callsToApp() const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace corkle::test
