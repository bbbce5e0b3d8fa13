// What the environment says about the session bus, and which desktops keep passwords in KWallet.
#include "credentials/secret_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What stands at "bus" in the runtime directory: Unset passes no directory at all, Empty one
// without that entry, Socket one with a plain file there, and Directory one with a directory
// there.
enum class Runtime { Unset, Empty, Socket, Directory };

struct BusCase {
    const char* name;
    const char* address;
    Runtime runtime;
    bool setUp;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BusCase.
// Without it a failure prints the raw bytes of the struct, pointers included.
void PrintTo(const BusCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(SessionBus, FromTheEnvironmentAlone) {
    const BusCase& c = GetParam();
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString bus = QDir(runtime.path()).filePath("bus");
    if (c.runtime == Runtime::Socket) { // a file where the socket is: the name is what counts
        QFile file(bus);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    } else if (c.runtime == Runtime::Directory) {
        ASSERT_TRUE(QDir().mkpath(bus));
    }
    // The temporary directory exists in each case; Unset hides it behind a null string, so the
    // function sees no runtime directory rather than an empty one.
    const QString dir = c.runtime == Runtime::Unset ? QString() : runtime.path();
    EXPECT_EQ(credentials::session_bus_set_up(QString::fromUtf8(c.address), dir), c.setUp);
}

// The last case fixes the precedence: "autolaunch:" yields false even with a "bus" file present,
// so a given address is not overruled by the runtime directory. The file counts when the address
// is empty.
INSTANTIATE_TEST_SUITE_P(
    Environment, SessionBus,
    ::testing::Values(BusCase{"address", "unix:path=/run/user/1000/bus", Runtime::Unset, true},
                      BusCase{"abstract_address", "unix:abstract=/tmp/dbus-x,guid=1", Runtime::Unset, true},
                      BusCase{"nothing", "", Runtime::Unset, false},
                      BusCase{"runtime_dir_without_bus", "", Runtime::Empty, false},
                      BusCase{"runtime_dir_bus", "", Runtime::Socket, true},
                      BusCase{"runtime_dir_bus_is_a_directory", "", Runtime::Directory, false},
                      BusCase{"autolaunch_address", "autolaunch:", Runtime::Unset, false},
                      BusCase{"autolaunch_address_with_runtime_bus", "autolaunch:", Runtime::Socket, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DesktopCase {
    const char* name;
    const char* current;
    bool kwallet;
};

void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}

class Desktops : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(Desktops, KWalletOnlyOnKde) {
    EXPECT_EQ(credentials::desktop_prefers_kwallet(QString::fromUtf8(GetParam().current)),
              GetParam().kwallet);
}

// The value is matched by whole entries between colons: "X-Foo:KDE" has KDE as its second entry
// and gives true, while "KDEish" merely begins with those letters and gives false.
INSTANTIATE_TEST_SUITE_P(
    Environment, Desktops,
    ::testing::Values(DesktopCase{"kde", "KDE", true}, DesktopCase{"kde_in_a_list", "X-Foo:KDE", true},
                      DesktopCase{"gnome", "GNOME", false},
                      DesktopCase{"ubuntu_gnome", "ubuntu:GNOME", false}, DesktopCase{"xfce", "XFCE", false},
                      DesktopCase{"unset", "", false}, DesktopCase{"kde_as_part_of_a_name", "KDEish", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
