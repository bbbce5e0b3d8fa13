#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <filesystem>

namespace login {

namespace {

constexpr QByteArrayView come_forward = "come-forward\n";
// Nothing longer is a request of ours: a peer that sends more is cut off.
constexpr qint64 longest_request = 64;

std::filesystem::path native(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

QString instance_socket_name(const QString& canonicalFolder, const QString& user) {
    const QByteArray key = user.toUtf8() + '\0' + canonicalFolder.toUtf8();
    return QStringLiteral("QuorvelAssist-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

FolderInstance::FolderInstance(const QString& folder, const QString& socketFolder, const QString& user,
                               QObject* parent)
    : QObject(parent) {
    const QDir dir(folder);
    const QString canonical = dir.canonicalPath();
    const QString name = instance_socket_name(canonical.isEmpty() ? dir.absolutePath() : canonical, user);
    m_socketPath = socketFolder.isEmpty() ? name : QDir(socketFolder).filePath(name);
    const QString lockPath = dir.filePath(QString::fromLatin1(kInstanceLockFile));
    m_lock = platform::OwnFile::open(native(lockPath), true);
    if (m_lock.state() == platform::OwnFile::State::NotAFile) {
        m_reason = lockPath + QStringLiteral(" is a link or not a regular file; not followed");
        return;
    }
    if (!m_lock.is_open()) {
        m_reason = lockPath + QStringLiteral(": ") + QString::fromStdString(m_lock.error());
        return;
    }
    if (!m_lock.try_lock()) {
        if (m_lock.error().empty())
            m_role = Role::Second;
        else
            m_reason = lockPath + QStringLiteral(": ") + QString::fromStdString(m_lock.error());
        m_lock.close();
        return;
    }
    m_lock.restrict_to_owner();
    m_role = Role::First;
    listen();
}

FolderInstance::~FolderInstance() = default;

void FolderInstance::listen() {
    m_server = new QLocalServer(this);
    // The socket file is the user's alone: no other user can ask for the window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // With the lock held no other program of this folder listens: a socket file there is a crashed
    // run's, and would keep this one from listening.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        m_reason = m_socketPath + QStringLiteral(": ") + m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] { takeConnection(); });
}

void FolderInstance::takeConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(longest_request) != come_forward) {
                    socket->abort();
                    return;
                }
                emit comeForwardAsked();
            }
            if (socket->bytesAvailable() > longest_request)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, socket, read);
        read();
    }
}

bool FolderInstance::askToComeForward(std::chrono::milliseconds deadline) const {
    const QDeadlineTimer until(deadline);
    // The running program may hold the lock and not listen yet (both started together): it is
    // asked again until the deadline.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        const int wait = static_cast<int>(std::clamp<qint64>(until.remainingTime(), 1, 1000));
        if (socket.waitForConnected(wait)) {
            socket.write(come_forward.data(), come_forward.size());
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(wait)) {
            }
            // Written is enough: the running program reads it when its current request ends.
            if (socket.bytesToWrite() == 0) {
                socket.disconnectFromServer();
                return true;
            }
        }
        if (until.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace login
