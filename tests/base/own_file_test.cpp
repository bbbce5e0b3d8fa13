// The program's own files in a folder others may write to: nothing at the name but a regular file
// is opened, rights change on the open file, and one holder at a time has the lock.
#include "base/own_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using base::OwnFile;

namespace {

using Folder = testsupport::TempFolder;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits; a failed lookup gives 0, which matches none of the rights expected below.
unsigned mode_of(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

struct AtTheName {
    const char* name;
    // Puts the thing under test at `name`. `elsewhere` is only a path for a link to point to and
    // must still not exist after the open. A plain function pointer is enough because the lambdas
    // in the table capture nothing.
    void (*make)(const fs::path& name, const fs::path& elsewhere);
    bool create;
    OwnFile::State state;
    bool other_than_a_file;
};

class OwnFileAt : public testing::TestWithParam<AtTheName> {};

TEST_P(OwnFileAt, OpensOnlyARegularFile) {
    const AtTheName& c = GetParam();
    Folder folder;
    const fs::path name = folder / "file";
    const fs::path elsewhere = folder / "elsewhere";
    c.make(name, elsewhere);
    // Asked before the open, since an open with create set may itself put a file at the name. An
    // empty name counts as false here, so false does not mean that a file exists.
    EXPECT_EQ(base::is_other_than_a_file(name), c.other_than_a_file);
    const OwnFile file = OwnFile::open(name, c.create);
    EXPECT_EQ(file.state(), c.state) << file.error();
    // Nothing is made where a link points.
    EXPECT_FALSE(fs::exists(elsewhere));
}

// With nothing at the name, the create flag alone decides between Open and Missing. The link,
// folder and pipe rows set create, so they show that permission to create does not get past the
// type check. The pipe has no other end: an open for reading or writing alone that waited for one
// would hang the test.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnFileAt,
    testing::Values(AtTheName{"nothing_created", [](const fs::path&, const fs::path&) {}, true,
                              OwnFile::State::Open, false},
                    AtTheName{"nothing_not_created", [](const fs::path&, const fs::path&) {}, false,
                              OwnFile::State::Missing, false},
                    AtTheName{"a_file", [](const fs::path& n, const fs::path&) { std::ofstream{n}; }, false,
                              OwnFile::State::Open, false},
                    AtTheName{"a_dangling_link",
                              [](const fs::path& n, const fs::path& e) { fs::create_symlink(e, n); }, true,
                              OwnFile::State::NotAFile, true},
                    AtTheName{"a_folder", [](const fs::path& n, const fs::path&) { fs::create_directory(n); },
                              true, OwnFile::State::NotAFile, true},
                    AtTheName{"a_pipe", [](const fs::path& n, const fs::path&) { ::mkfifo(n.c_str(), 0600); },
                              true, OwnFile::State::NotAFile, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OwnFile, ALinkToAFileIsNotOpenedThroughAndTheFileKeepsItsRights) {
    Folder folder;
    const fs::path target = folder / "target";
    std::ofstream{target} << "x";
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, folder / "link");
    EXPECT_TRUE(base::is_other_than_a_file(folder / "link"));
    OwnFile file = OwnFile::open(folder / "link", true);
    EXPECT_EQ(file.state(), OwnFile::State::NotAFile);
    // Nothing was opened, so there is no file whose rights could change; the call must report
    // failure and not fall back on the name.
    EXPECT_FALSE(file.restrict_to_owner());
    EXPECT_EQ(mode_of(target), 0644u);
}

// A rename moves the name but not the open file, so the handle now belongs to "moved". The
// owner-only rights must land there (0666 becomes 0600), while the newcomer at the old name keeps
// its 0644.
TEST(OwnFile, RightsChangeOnTheOpenFileNotOnWhatTheNameLeadsToLater) {
    Folder folder;
    const fs::path name = folder / "file";
    std::ofstream{name};
    ::chmod(name.c_str(), 0666);
    OwnFile file = OwnFile::open(name, false);
    ASSERT_TRUE(file.is_open());
    EXPECT_TRUE(file.still_at(name));
    // Another file put at the name after the open is not touched.
    fs::rename(name, folder / "moved");
    std::ofstream{name};
    ::chmod(name.c_str(), 0644);
    EXPECT_FALSE(file.still_at(name));
    ASSERT_TRUE(file.restrict_to_owner());
    EXPECT_EQ(mode_of(folder / "moved"), 0600u);
    EXPECT_EQ(mode_of(name), 0644u);
}

TEST(OwnFile, ACreatedFileIsOwnerOnlyWhateverTheUmask) {
    Folder folder;
    // A umask of 0 takes no rights away, so the 0600 below can only come from the open itself. The
    // umask belongs to the whole process and is put back before the ASSERT, which would leave the
    // test early.
    const mode_t previous = ::umask(0);
    const OwnFile file = OwnFile::open(folder / "new", true);
    ::umask(previous);
    ASSERT_TRUE(file.is_open()) << file.error();
    EXPECT_EQ(mode_of(folder / "new"), 0600u);
}

// Two separate opens in one process must compete for the lock. POSIX record locks taken with fcntl
// would fail here twice over: they do not conflict within a process, and closing any descriptor of
// the file drops them.
TEST(OwnFile, OneHolderOfTheLockAtATimeInThisProcessToo) {
    Folder folder;
    OwnFile first = OwnFile::open(folder / "lock", true);
    OwnFile second = OwnFile::open(folder / "lock", true);
    ASSERT_TRUE(first.is_open());
    ASSERT_TRUE(second.is_open());
    EXPECT_TRUE(first.try_lock());
    EXPECT_FALSE(second.try_lock());
    // A lock held by someone else is a normal answer, not an error, so the text stays empty.
    EXPECT_TRUE(second.error().empty()) << second.error();
    // Another descriptor of the file closed does not drop the lock.
    OwnFile::open(folder / "lock", false).close();
    EXPECT_FALSE(second.try_lock());
    first.close();
    EXPECT_TRUE(second.try_lock());
}

TEST(OwnFile, AFileThatCannotBeCreatedSaysWhy) {
    Folder folder;
    // A regular file used as a folder makes the open fail for a reason other than a missing name,
    // hence Failed and not Missing.
    std::ofstream{folder / "plain"};
    const OwnFile file = OwnFile::open(folder / "plain" / "inside", true);
    EXPECT_EQ(file.state(), OwnFile::State::Failed);
    EXPECT_FALSE(file.error().empty());
}

} // namespace
