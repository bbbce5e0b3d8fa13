#pragma once
// A file the program keeps for its user alone in a folder others may write to: opened without
// following a symbolic link, refused when it is anything but a regular file, its rights changed on
// the open file rather than through its name, and lockable by one holder at a time.
#include <filesystem>
#include <string>

namespace base {

class OwnFile {
public:
    enum class State {
        Open,
        Missing,  // nothing at the name, and not asked to create it
        NotAFile, // a symbolic link, a folder, a device, a pipe...: never opened through
        Failed,   // error() says why
    };

    // Opens the file for reading and writing; `create` makes it (owner-only) when nothing is there.
    static OwnFile open(const std::filesystem::path& path, bool create);

    OwnFile() = default;
    OwnFile(OwnFile&& other) noexcept;
    OwnFile& operator=(OwnFile&& other) noexcept;
    ~OwnFile();
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    State state() const { return m_state; }
    bool is_open() const { return m_state == State::Open; }
    // The system's reason after a failure; empty otherwise.
    const std::string& error() const { return m_error; }

    // An exclusive lock on the file, without waiting: false when another holder has it (error()
    // stays empty) or when it cannot be taken (error() says why). Held until close() or the end of
    // the process, a crash included; a second open of the same file in this process is another
    // holder.
    bool try_lock();
    // Read and write for the owner alone (POSIX: 0600). On Windows the folder's access list rules
    // and nothing is changed.
    bool restrict_to_owner();
    // Whether the name still leads to this very file: nothing was put in its place since it was
    // opened. A check for a name opened by another library after this one.
    bool still_at(const std::filesystem::path& path) const;

    void close();

private:
#if defined(_WIN32)
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    State m_state = State::Failed;
    std::string m_error;
};

// Whether something other than a regular file is at the name, a symbolic link to a regular file
// included (the link itself is looked at, never followed). Nothing at the name is no obstacle.
bool is_other_than_a_file(const std::filesystem::path& path);

} // namespace base
