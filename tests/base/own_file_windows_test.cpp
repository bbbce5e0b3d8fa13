// The program's own files on Windows (built by cmake/mingw, run under Wine or on Windows): a folder at
// the name is refused, a file put in another's place is told apart, and one holder at a time has
// the lock, whether the other is in this process or not.
#include "base/own_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using base::OwnFile;

class Folder {
public:
    Folder() {
        m_path = fs::temp_directory_path() / ("own-file-test-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path operator/(const char* name) const { return m_path / name; }

private:
    fs::path m_path;
};

TEST(OwnFileWindows, CreatesOpensAndRefusesAFolder) {
    Folder folder;
    EXPECT_EQ(OwnFile::open(folder / "missing", false).state(), OwnFile::State::Missing);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    OwnFile created = OwnFile::open(folder / "new", true);
    EXPECT_TRUE(created.is_open()) << created.error();
    EXPECT_TRUE(created.restrict_to_owner());
    EXPECT_FALSE(base::is_other_than_a_file(folder / "new"));

    fs::create_directory(folder / "folder");
    EXPECT_TRUE(base::is_other_than_a_file(folder / "folder"));
    EXPECT_EQ(OwnFile::open(folder / "folder", true).state(), OwnFile::State::NotAFile);
}

TEST(OwnFileWindows, AFilePutInItsPlaceIsAnotherFile) {
    Folder folder;
    std::ofstream(folder / "file") << "x";
    OwnFile file = OwnFile::open(folder / "file", false);
    ASSERT_TRUE(file.is_open()) << file.error();
    EXPECT_TRUE(file.still_at(folder / "file"));
    fs::rename(folder / "file", folder / "moved");
    std::ofstream(folder / "file") << "y";
    EXPECT_FALSE(file.still_at(folder / "file"));
}

TEST(OwnFileWindows, OneHolderOfTheLockAtATime) {
    Folder folder;
    OwnFile first = OwnFile::open(folder / "lock", true);
    OwnFile second = OwnFile::open(folder / "lock", true);
    ASSERT_TRUE(first.is_open()) << first.error();
    ASSERT_TRUE(second.is_open()) << second.error();
    EXPECT_TRUE(first.try_lock()) << first.error();
    EXPECT_FALSE(second.try_lock());
    EXPECT_TRUE(second.error().empty()) << second.error();
    first.close();
    EXPECT_TRUE(second.try_lock()) << second.error();
}

} // namespace
