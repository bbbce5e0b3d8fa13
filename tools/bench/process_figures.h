#pragma once
// What a long run leaves behind in this process: resident memory and open descriptors, read from
// /proc the way a person watching the process would.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace bench {

inline double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

enum class Port { Local, Remote };

// The inodes of the IPv4 TCP sockets whose local (or remote) port is one of ports.
inline std::set<std::string> socket_inodes(const std::set<std::uint16_t>& ports, Port which) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        const std::string& address = which == Port::Local ? local : remote;
        const auto colon = address.find(':');
        if (colon != std::string::npos &&
            ports.contains(std::uint16_t(std::stoul(address.substr(colon + 1), {}, 16))))
            inodes.insert(inode);
    }
    return inodes;
}

// Open descriptors of this process but the sockets of the given inodes (e.g. the sockets of servers
// that run inside the process for a bench, which are not the program's).
inline int open_descriptors(const std::set<std::string>& leftOut = {}) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[") && leftOut.contains(target.substr(8, target.size() - 9)))
            continue;
        ++count;
    }
    return count;
}

} // namespace bench
