/*
 * Opens a file by its name without following a link there, then judges from the open handle or
 * descriptor, not from the name, whether it is a regular file. open() reports its outcome as a
 * state, and only State::Open comes with a handle that locking, restricting and the still_at check
 * can use; in the other states those return false. A move hands the handle over, so that one
 * object closes it. Closing also gives up a lock taken through it.
 */
#include "base/own_file.h"

#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace base {

namespace {

#if defined(_WIN32)
std::string system_text(DWORD error) {
    return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// A link or a junction is a reparse point of its own tag; files that a sync client keeps as
// placeholders are reparse points too, and are ordinary files for this program.
bool is_link(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    // The tag is looked at only when the reparse attribute is set; a junction carries the mount
    // point tag.
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

HANDLE open_handle(const std::filesystem::path& path, DWORD disposition) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not its target, which is what lets
    // is_link see it. Read and write sharing is needed within this class too: still_at opens the
    // same file again while the first handle is held.
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}
#endif

} // namespace

OwnFile OwnFile::open(const std::filesystem::path& path, bool create) {
    OwnFile file;
#if defined(_WIN32)
    HANDLE handle = open_handle(path, create ? OPEN_ALWAYS : OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing folder on the way gives ERROR_PATH_NOT_FOUND instead, and so ends as Failed
        // with its text. A folder at the name is refused with access denied, since the open does
        // not ask for backup semantics.
        if (error == ERROR_FILE_NOT_FOUND && !create)
            file.m_state = State::Missing;
        else if (error == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path))
            file.m_state = State::NotAFile;
        else
            file.m_error = system_text(error);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The handle is not yet owned by `file`, so a refusal has to close it here.
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        is_link(handle) || GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        file.m_state = State::NotAFile;
        return file;
    }
    file.m_handle = handle;
#else
    // O_NONBLOCK: a pipe put at the name must not hold the program at its open.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (create)
        flags |= O_CREAT;
    // The mode counts only when the file is created; an existing file keeps its rights until
    // restrict_to_owner().
    const int fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        // ENOENT despite O_CREAT means that a folder on the way is missing, which is a failure.
        // O_NOFOLLOW answers a link with ELOOP, and opening a folder for writing gives EISDIR.
        if (error == ENOENT && !create)
            file.m_state = State::Missing;
        else if (error == ELOOP || error == EISDIR || error == ENXIO)
            file.m_state = State::NotAFile;
        else
            file.m_error = std::strerror(error);
        return file;
    }
    struct stat info {};
    // Some pipes and devices open without an error, so the type is asked of the descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        file.m_state = State::NotAFile;
        return file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.m_fd = fd;
#endif
    file.m_state = State::Open;
    return file;
}

OwnFile::OwnFile(OwnFile&& other) noexcept {
    *this = std::move(other);
}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
    if (this != &other) {
        close();
#if defined(_WIN32)
        m_handle = std::exchange(other.m_handle, nullptr);
#else
        m_fd = std::exchange(other.m_fd, -1);
#endif
        // The source is left without a handle and not open, so its destructor closes nothing.
        m_state = std::exchange(other.m_state, State::Failed);
        m_error = std::move(other.m_error);
    }
    return *this;
}

OwnFile::~OwnFile() {
    close();
}

void OwnFile::close() {
#if defined(_WIN32)
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
#else
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
#endif
    // Missing and NotAFile outlive a close; only Open changes, so that is_open() never vouches for
    // a closed handle.
    if (m_state == State::Open)
        m_state = State::Failed;
}

bool OwnFile::try_lock() {
    if (!is_open())
        return false;
#if defined(_WIN32)
    OVERLAPPED at{};
    // One byte at offset 0 stands for the whole file, as each holder asks for the same byte. It
    // need not exist: an empty file can be locked.
    if (LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
        m_error = system_text(error);
    return false;
#else
    // flock, not fcntl: its lock belongs to this open of the file, so that a second holder in the
    // same process is refused too, and closing another descriptor of the file does not drop it.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            m_error = std::strerror(errno);
        return false;
    }
    return true;
#endif
}

bool OwnFile::restrict_to_owner() {
    if (!is_open())
        return false;
#if defined(_WIN32)
    return true;
#else
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    if ((info.st_mode & 07777) == (S_IRUSR | S_IWUSR))
        return true;
    if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
#endif
}

bool OwnFile::still_at(const std::filesystem::path& path) const {
    if (!is_open())
        return false;
#if defined(_WIN32)
    HANDLE other = open_handle(path, OPEN_EXISTING);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION mine{}, theirs{};
    const bool same =
        GetFileInformationByHandle(m_handle, &mine) && GetFileInformationByHandle(other, &theirs) &&
        !is_link(other) && mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
        mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(other);
    return same;
#else
    struct stat mine {
    }, theirs{};
    // lstat sees a link itself, so even a link to this very file fails S_ISREG. The inode number
    // cannot be given to a new file while the descriptor is open, so equal numbers mean the same
    // file.
    return ::fstat(m_fd, &mine) == 0 && ::lstat(path.c_str(), &theirs) == 0 && S_ISREG(theirs.st_mode) &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
#endif
}

bool is_other_than_a_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // What cannot be looked at (a missing folder, no right to it) is left to the open to report.
    if (error || status.type() == std::filesystem::file_type::not_found)
        return false;
    return status.type() != std::filesystem::file_type::regular;
}

} // namespace base
