#pragma once
// One program per working folder. The folder holds the program's files (the journal among them):
// a second start there (a double-click, a second till pointed at the same folder) steps aside and
// asks the running program to bring its window forward, before it opens any of them.
//
// The running program holds the lock file "QuorvelAssist.lock" in the folder for its life (the
// system drops it when the process ends, a crash included, so nothing stale stays behind) and
// listens on a local socket in the user's own runtime folder, named after the folder and the user.
#include "base/own_file.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace app {

inline constexpr const char* kInstanceLockFile = "QuorvelAssist.lock";

// The socket's file name for a working folder (its canonical path) and a user: the same for every
// start there, another for another folder or user; a hash, as a folder's path may be longer than a
// socket's name may be.
QString instance_socket_name(const QString& canonicalFolder, const QString& user);

class FolderInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,     // this program holds the folder and listens for later starts
        Second,    // another program holds it
        Unchecked, // the lock could not be had at all (a folder without the right to write, say)
    };

    // Takes the folder's lock; as First, listens on `socketFolder`/instance_socket_name(...), or on
    // the name alone with no folder (Windows, where a local socket is a named pipe).
    FolderInstance(const QString& folder, const QString& socketFolder, const QString& user,
                   QObject* parent = nullptr);
    ~FolderInstance() override;

    Role role() const { return m_role; }
    // Why the folder could not be checked (Unchecked), or why the first cannot be asked (First).
    const QString& reason() const { return m_reason; }

    // As Second: asks the running program to bring its window forward; false when it could not be
    // reached before the deadline (it may be starting, or belong to another user sharing the folder).
    bool askToComeForward(std::chrono::milliseconds deadline) const;

signals:
    // As First: a later start in the folder asked for the window.
    void comeForwardAsked();

private:
    // QLocalServer on Windows; on POSIX a socket of the platform's own (local_socket.h), so that the
    // network library is not loaded before the login window for it.
    class Listener;

    void listen();
    // What a later start sent on one connection: true while it is only requests to come forward.
    bool takeRequests(std::string& received);

    base::OwnFile m_lock;
    Role m_role = Role::Unchecked;
    QString m_reason;
    QString m_socketPath;
    std::unique_ptr<Listener> m_listener;
};

} // namespace app
