#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>

#if defined(Q_OS_WIN)
#include <QLocalServer>
#include <QLocalSocket>
#else
#include "base/local_socket.h"

#include <QFile>
#include <QSocketNotifier>
#endif

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <thread>

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view come_forward = "come-forward\n";
// Nothing longer is a request of ours: a peer that sends more is cut off.
constexpr std::size_t longest_request = 64;

std::filesystem::path native(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

#if defined(Q_OS_WIN)
// Written is enough: the running program reads it when its current request ends.
bool ask_once(const QString& socketPath, std::chrono::milliseconds wait) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const int millis = static_cast<int>(wait.count());
    if (!socket.waitForConnected(millis))
        return false;
    socket.write(come_forward.data(), static_cast<qint64>(come_forward.size()));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(millis)) {
    }
    if (socket.bytesToWrite() != 0)
        return false;
    socket.disconnectFromServer();
    return true;
}
#else
bool ask_once(const QString& socketPath, std::chrono::milliseconds wait) {
    return base::LocalSocket::send(QFile::encodeName(socketPath).toStdString(), come_forward, wait);
}
#endif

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
    m_lock = base::OwnFile::open(native(lockPath), true);
    if (m_lock.state() == base::OwnFile::State::NotAFile) {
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

#if defined(Q_OS_WIN)
class FolderInstance::Listener : public QLocalServer {};

void FolderInstance::listen() {
    m_listener = std::make_unique<Listener>();
    // The socket file is the user's alone: no other user can ask for the window.
    m_listener->setSocketOptions(QLocalServer::UserAccessOption);
    // With the lock held no other program of this folder listens: a socket file there is a crashed
    // run's, and would keep this one from listening.
    QLocalServer::removeServer(m_socketPath);
    if (!m_listener->listen(m_socketPath)) {
        m_reason = m_socketPath + QStringLiteral(": ") + m_listener->errorString();
        return;
    }
    connect(m_listener.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_listener->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket, received = std::make_shared<std::string>()] {
                *received += socket->read(longest_request + 1).toStdString();
                if (!takeRequests(*received))
                    socket->abort();
            };
            connect(socket, &QLocalSocket::readyRead, socket, read);
            read();
        }
    });
}
#else
struct FolderInstance::Listener {
    base::LocalSocket socket;
    std::unique_ptr<QSocketNotifier> waiting; // gone before the socket it watches
};

void FolderInstance::listen() {
    std::string error;
    // The socket is the user's alone: no other user can ask for the window. A socket file left at the
    // name is a crashed run's (the lock is held) and is replaced.
    base::LocalSocket socket =
        base::LocalSocket::listen(QFile::encodeName(m_socketPath).toStdString(), error);
    if (!socket.valid()) {
        m_reason = m_socketPath + QStringLiteral(": ") + QString::fromStdString(error);
        return;
    }
    m_listener = std::make_unique<Listener>(Listener{std::move(socket), nullptr});
    m_listener->waiting =
        std::make_unique<QSocketNotifier>(m_listener->socket.descriptor(), QSocketNotifier::Read);
    connect(m_listener->waiting.get(), &QSocketNotifier::activated, this, [this] {
        for (base::LocalSocket peer = m_listener->socket.accept(); peer.valid();
             peer = m_listener->socket.accept()) {
            auto* readable = new QSocketNotifier(peer.descriptor(), QSocketNotifier::Read, this);
            // The connection lives as long as its notifier's handler: both go together.
            auto connection =
                std::make_shared<std::pair<base::LocalSocket, std::string>>(std::move(peer), std::string());
            connect(readable, &QSocketNotifier::activated, this, [this, readable, connection] {
                auto& [socket, received] = *connection;
                for (;;) {
                    const auto read = socket.read(received, longest_request + 1);
                    if (read == base::LocalSocket::Read::Nothing)
                        return;
                    if (read == base::LocalSocket::Read::Ended || !takeRequests(received)) {
                        readable->setEnabled(false);
                        readable->deleteLater();
                        return;
                    }
                }
            });
        }
    });
}
#endif

FolderInstance::~FolderInstance() = default;

bool FolderInstance::takeRequests(std::string& received) {
    for (auto end = received.find('\n'); end != std::string::npos; end = received.find('\n')) {
        if (std::string_view(received).substr(0, end + 1) != come_forward)
            return false;
        received.erase(0, end + 1);
        emit comeForwardAsked();
    }
    return received.size() <= longest_request;
}

bool FolderInstance::askToComeForward(std::chrono::milliseconds deadline) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The running program may hold the lock and not listen yet (both started together): it is
    // asked again until the deadline.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (ask_once(m_socketPath, std::clamp<std::chrono::milliseconds>(left, 1ms, 1000ms)))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace app
