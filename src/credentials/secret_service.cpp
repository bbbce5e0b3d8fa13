/*
 * Works out, without blocking, whether the desktop's keyring can be used now: first from the
 * environment, then from the bus connection, then by two D-Bus calls, the second sent from the
 * first one's answer. Whichever step settles the question ends the chain with its own StoreCheck;
 * a default-constructed one means usable. Answers known at once go through post() and the rest
 * through call(), so done runs from the event loop either way, and not at all once context is
 * destroyed.
 */
#include "credentials/secret_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace credentials {
namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
// Long enough for a busy desktop; nothing waits on it but the fill of the remembered password.
constexpr int kAnswerMs = 3000;

// The zero timer puts off done until control is back in the event loop, so a caller never sees its
// callback run inside its own call.
void post(QObject* context, std::function<void(StoreCheck)> done, StoreCheck check) {
    QTimer::singleShot(0, context, [done = std::move(done), check = std::move(check)] { done(check); });
}

// The watcher is a child of context and the connection is bound to it, so destroying context drops
// the answer. An error or a timeout also arrives through answered, as a message that is not a
// ReplyMessage.
void call(const QDBusConnection& bus, const QDBusMessage& message, QObject* context,
          std::function<void(const QDBusMessage&)> answered) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kAnswerMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         // Deleted later because the watcher is still emitting this signal.
                         finished->deleteLater();
                         answered(finished->reply());
                     });
}

StoreCheck missing(const QString& reason) {
    return {StoreState::Missing, reason};
}

} // namespace

bool session_bus_set_up(const QString& address, const QString& runtimeDir) {
    // A set address decides alone: "unix:path=/run/user/1000/bus" gives true, while "autolaunch:"
    // gives false even if the runtime directory has a socket.
    if (!address.isEmpty())
        return !address.startsWith(QLatin1String("autolaunch:"));
    if (runtimeDir.isEmpty())
        return false;
    const QFileInfo socket(QDir(runtimeDir).filePath(QStringLiteral("bus")));
    return socket.exists() && !socket.isDir();
}

bool desktop_prefers_kwallet(const QString& currentDesktop) {
    // Whole entries are compared, so "ubuntu:GNOME" does not match and "kde" does.
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

void check_secret_service(QObject* context, std::function<void(StoreCheck)> done) {
    if (!session_bus_set_up(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                            qEnvironmentVariable("XDG_RUNTIME_DIR")))
        return post(context, std::move(done), missing(QStringLiteral("no D-Bus session bus")));
    if (desktop_prefers_kwallet(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        return post(context, std::move(done), {});
    // sessionBus() connects on first use, so the environment has to be checked before this line.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return post(
            context, std::move(done),
            missing(QStringLiteral("the D-Bus session bus cannot be reached: ") + bus.lastError().message()));

    QDBusMessage owned = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    owned << kSecretService;
    call(bus, owned, context, [bus, context, done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            return done(
                missing(QStringLiteral("the D-Bus session bus does not answer: ") + reply.errorMessage()));
        // Started on demand, a keyring would ask for a new keyring's password, or the login one's.
        if (!reply.arguments().value(0).toBool())
            return done(missing(QStringLiteral("no Secret Service runs on the session bus")));
        QDBusMessage locked = QDBusMessage::createMethodCall(
            kSecretService, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        // The service may have quit since the first answer; this message must not start it again.
        locked.setAutoStartService(false);
        call(bus, locked, context, [done](const QDBusMessage& answer) {
            // No default keyring: the first write would ask for a new one's password.
            if (answer.type() != QDBusMessage::ReplyMessage)
                return done(missing(QStringLiteral("the Secret Service has no default keyring: ") +
                                    answer.errorMessage()));
            // Properties.Get wraps the value in a variant, hence the second unwrapping before
            // toBool().
            if (answer.arguments().value(0).value<QDBusVariant>().variant().toBool())
                return done({StoreState::Locked, QStringLiteral("the default keyring is locked")});
            done({});
        });
    });
}

} // namespace credentials
