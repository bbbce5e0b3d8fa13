// One program per working folder, without a window: who holds the folder, the running program
// asked to come forward by a later start, a crashed run's socket and lock left behind, peers that
// send anything else, and no network library loaded for it before the login window.
#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Role = app::FolderInstance::Role;

const QString user = QStringLiteral("staff\n/home/staff");

sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() < qsizetype(sizeof address.sun_path))
        std::copy(bytes.begin(), bytes.end(), address.sun_path);
    return address;
}

// A socket file as a run killed while listening leaves it: bound, then its owner gone.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

// A peer of the listening socket that is not a start of the program.
class Peer {
public:
    explicit Peer(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_un address = addressOf(path);
        m_connected =
            m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes) const {
        return ::send(m_fd, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // The other side closed the connection (an end or a reset), without waiting.
    bool cutOff() const {
        char byte = 0;
        const auto got = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_sockets;

    QString socketPath(const QString& folder) const {
        return QDir(m_sockets.path()).filePath(app::instance_socket_name(QDir(folder).canonicalPath(), user));
    }

private slots:
    void the_socket_name_is_the_folders_and_the_users_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("same");
        QTest::newRow("same folder, same user") << "/srv/till1" << user << true;
        QTest::newRow("another folder") << "/srv/till2" << user << false;
        QTest::newRow("another user") << "/srv/till1"
                                      << "owner\n/home/owner" << false;
        QTest::newRow("a folder inside it") << "/srv/till1/sub" << user << false;
        QTest::newRow("korean folder") << QStringLiteral("/srv/매장1") << user << false;
    }

    void the_socket_name_is_the_folders_and_the_users() {
        QFETCH(QString, folder);
        QFETCH(QString, who);
        QFETCH(bool, same);
        const QString reference = app::instance_socket_name(QStringLiteral("/srv/till1"), user);
        const QString name = app::instance_socket_name(folder, who);
        QCOMPARE(name == reference, same);
        // Short enough for any socket folder a user has, whatever the folder's path.
        QCOMPARE(name.size(), 38);
        QVERIFY(name.startsWith(QStringLiteral("QuorvelAssist-")));
    }

    void a_second_start_asks_the_first_to_come_forward() {
        QTemporaryDir folder;
        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        QCOMPARE(first.role(), Role::First);
        QVERIFY2(first.reason().isEmpty(), qPrintable(first.reason()));
        QVERIFY(QFile::exists(folder.filePath(QString::fromLatin1(app::kInstanceLockFile))));
        QSignalSpy asked(&first, &app::FolderInstance::comeForwardAsked);

        app::FolderInstance second(folder.path(), m_sockets.path(), user);
        QCOMPARE(second.role(), Role::Second);
        QVERIFY(second.askToComeForward(5s));
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.count(), 1);

        // Another folder is another program's.
        QTemporaryDir other;
        app::FolderInstance elsewhere(other.path(), m_sockets.path(), user);
        QCOMPARE(elsewhere.role(), Role::First);
    }

    // The same folder reached through a link is the same folder.
    void a_folder_reached_through_a_link_is_the_same_folder() {
        QTemporaryDir folder;
        QTemporaryDir links;
        const QString link = links.filePath(QStringLiteral("till"));
        QVERIFY(QFile::link(folder.path(), link));
        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        QSignalSpy asked(&first, &app::FolderInstance::comeForwardAsked);
        app::FolderInstance second(link, m_sockets.path(), user);
        QCOMPARE(second.role(), Role::Second);
        QVERIFY(second.askToComeForward(5s));
        QVERIFY(asked.wait(5000));
    }

    // A crash leaves the socket file and the lock file; neither keeps the next start from being first.
    void a_crashed_runs_files_do_not_block_the_next_start() {
        QTemporaryDir folder;
        QVERIFY(leaveStaleSocket(socketPath(folder.path())));
        QFile lock(folder.filePath(QString::fromLatin1(app::kInstanceLockFile)));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();

        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        QCOMPARE(first.role(), Role::First);
        QVERIFY2(first.reason().isEmpty(), qPrintable(first.reason()));
        QSignalSpy asked(&first, &app::FolderInstance::comeForwardAsked);
        app::FolderInstance second(folder.path(), m_sockets.path(), user);
        QVERIFY(second.askToComeForward(5s));
        QVERIFY(asked.wait(5000));
    }

    // The first holds the folder but cannot be reached: the second says so after the deadline.
    void a_first_that_does_not_listen_is_not_reached() {
        QTemporaryDir folder;
        base::OwnFile held = base::OwnFile::open(
            folder.filePath(QString::fromLatin1(app::kInstanceLockFile)).toStdString(), true);
        QVERIFY(held.try_lock());
        app::FolderInstance second(folder.path(), m_sockets.path(), user);
        QCOMPARE(second.role(), Role::Second);
        QVERIFY(!second.askToComeForward(300ms));
    }

    void a_link_at_the_lock_is_not_followed() {
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        QVERIFY(QFile::link(target, folder.filePath(QString::fromLatin1(app::kInstanceLockFile))));
        app::FolderInstance instance(folder.path(), m_sockets.path(), user);
        QCOMPARE(instance.role(), Role::Unchecked);
        QVERIFY(instance.reason().contains(QStringLiteral("not followed")));
        QVERIFY(!QFile::exists(target));
    }

    // Only the one request brings the window: other bytes are dropped with their connection.
    void a_peer_that_sends_anything_else_is_cut_off_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("another word") << QByteArray("quit\n");
        QTest::newRow("the request without its line end, then more") << QByteArray("come-forward and more\n");
        QTest::newRow("a long line") << QByteArray(4096, 'x');
        QTest::newRow("nul bytes") << QByteArray("come\0forward\n", 13);
    }

    void a_peer_that_sends_anything_else_is_cut_off() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        QSignalSpy asked(&first, &app::FolderInstance::comeForwardAsked);
        const Peer peer(socketPath(folder.path()));
        QVERIFY(peer.connected());
        QVERIFY(peer.send(bytes));
        QTRY_VERIFY_WITH_TIMEOUT(peer.cutOff(), 5000);
        QCOMPARE(asked.count(), 0);

        app::FolderInstance second(folder.path(), m_sockets.path(), user);
        QVERIFY(second.askToComeForward(5s));
        QVERIFY(asked.wait(5000));
    }

    // Requests that come together in one write, or split across writes, are each answered.
    void requests_are_read_as_they_arrive() {
        QTemporaryDir folder;
        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        QSignalSpy asked(&first, &app::FolderInstance::comeForwardAsked);
        const Peer peer(socketPath(folder.path()));
        QVERIFY(peer.connected());
        QVERIFY(peer.send("come-forward\ncome-"));
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, 5000);
        QVERIFY(peer.send("forward\n"));
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 2, 5000);
        QVERIFY(!peer.cutOff());
    }

    // The listening socket is there from the start, before the login window: the toolkit's network
    // library, with the Kerberos and proxy libraries it brings, stays unloaded for it.
    void listening_loads_no_network_library() {
        QTemporaryDir folder;
        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        QCOMPARE(first.role(), Role::First);
        QVERIFY2(first.reason().isEmpty(), qPrintable(first.reason()));
        app::FolderInstance second(folder.path(), m_sockets.path(), user);
        QVERIFY(second.askToComeForward(5s));
        QCOMPARE(::dlopen("libQt6Network.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    }

    // The socket file is the user's alone.
    void the_socket_is_the_users_alone() {
        QTemporaryDir folder;
        app::FolderInstance first(folder.path(), m_sockets.path(), user);
        const QFileInfo socket(socketPath(folder.path()));
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
