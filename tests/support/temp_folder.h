#pragma once
// A fresh folder of the test's own under the system's temporary folder, removed with everything in it
// when the test is done (rights given back first, so that a folder a test made read-only goes too).
#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace testsupport {

class TempFolder {
public:
    explicit TempFolder(const char* prefix = "quorvel-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
