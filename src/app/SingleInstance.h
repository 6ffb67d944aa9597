#pragma once
// One Corkle per user. Two copies would read the same boards file and overwrite each other's
// boards, so a second start hands over to the running copy (which shows its board) and ends.
//
// The first copy holds a lock file and listens on a local socket, both in the user's runtime
// folder (XDG_RUNTIME_DIR, private to the user). A later copy finds the lock held, connects and
// sends "show".

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace corkle {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `folder` is where the lock and the socket live; empty means the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim { First, Other };
    // First: this is the only copy; it now listens for later starts. Other: another copy
    // runs and has been asked to show its board (or could not be reached); this one must end.
    Claim claim();

    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked this copy to show its board.
    void showRequested();

private:
    void listen();
    bool askRunningCopy();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace corkle
