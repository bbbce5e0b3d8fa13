// The journal's files in a folder that others may share: one writer at a time, no name followed
// anywhere else, and no full number of a closed row left in any of them, the log included.
#include "journal/journal.h"

#include "base/own_file.h"
#include "base/process.h"
#include "support/in_child.h"
#include "support/stream_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace journal;
using testsupport::in_child;

namespace {

// A folder of the test's own; file() is the journal's name in it, with a suffix for its side files.
class Folder : public testsupport::TempFolder {
public:
    Folder()
        : TempFolder("journal-file-test") {}
    fs::path file(const char* suffix = "") const { return path() / (std::string(kJournalFile) + suffix); }
};

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte of every file in the folder, whatever its name.
std::string folder_bytes(const fs::path& folder) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            all += bytes_of(entry.path());
    return all;
}

long lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

// The rows a file holds when opened by SQLite alone, without the program's code.
int rows_in(const fs::path& file) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rows", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// Set member by member: the test does not depend on what else an ending holds.
Ending ending(Outcome outcome, std::optional<std::string> phone = std::nullopt) {
    Ending e;
    e.server = Server::Primary;
    e.status = 200;
    e.outcome = outcome;
    e.phone = std::move(phone);
    return e;
}

// A day at the till in short: rows closed each way a row closes, and one left open by a kill.
struct Day {
    static constexpr int hand_rows = 12;
    static constexpr int rows = hand_rows + 2;
    std::vector<std::string> closed_numbers;
    std::string tablet_number = "01033334444";
    std::string open_number = "01077776666";

    Day() {
        for (int i = 0; i < hand_rows; ++i)
            closed_numbers.push_back("0101234" + std::to_string(5000 + i));
        closed_numbers.push_back(tablet_number);
    }

    void write(Journal& journal) const {
        const Outcome closings[] = {Outcome::Done, Outcome::Refused, Outcome::NotDone, Outcome::Declined};
        for (int i = 0; i < hand_rows; ++i) {
            const auto id = journal.begin(Kind::StampSaving, closed_numbers[i], 1 + i);
            if (i % 2 == 0)
                journal.finish(id, ending(closings[i % 4]));
            else
                journal.set_outcome(id, closings[(i + 1) % 4]);
        }
        // A tablet saving closes with the number the customer gave.
        const auto tablet = journal.begin(Kind::TabletStamp, "", 1);
        journal.finish(tablet, ending(Outcome::Waiting, tablet_number));
        journal.finish(tablet, ending(Outcome::Done, tablet_number));
        journal.begin(Kind::PointUse, open_number, 700);
    }
};

} // namespace

// Each close empties the log at once: nothing waits for the program's end, which a power cut takes.
TEST(JournalLog, NoClosedRowsNumberIsInAnyFileWhileTheProgramRuns) {
    Folder folder;
    Journal journal(folder.file());
    ASSERT_TRUE(journal.available()) << journal.reason();
    const Day day;
    day.write(journal);
    const std::string bytes = folder_bytes(folder.path());
    for (const std::string& number : day.closed_numbers)
        EXPECT_EQ(bytes.find(number), std::string::npos) << number;
    // The open row keeps its number for the check that settles it.
    EXPECT_NE(bytes.find(day.open_number), std::string::npos);
}

// The program ends through base::end_process (a closed window, an answered box, a signal): no
// destructor runs, so the journal's end step writes the log into the file and empties it.
TEST(JournalLog, TheEndOfTheProcessLeavesEveryRowInTheFileAlone) {
    Folder folder;
    const Day day;
    const int status = in_child([&] {
        Journal journal(folder.file());
        if (!journal.available())
            return 1;
        day.write(journal);
        base::end_process(0);
        return 2;
    });
    ASSERT_EQ(status, 0);
    const std::string wal = bytes_of(folder.file("-wal"));
    EXPECT_TRUE(wal.empty()) << wal.size() << " bytes left in the log";
    const std::string bytes = folder_bytes(folder.path());
    for (const std::string& number : day.closed_numbers)
        EXPECT_EQ(bytes.find(number), std::string::npos) << number;

    // The file copied alone, as an owner takes it home, holds every row.
    Folder copy;
    fs::copy_file(folder.file(), copy.file());
    EXPECT_EQ(rows_in(copy.file()), day.rows);
}

TEST(JournalLog, AnEndStepOfAJournalAlreadyGoneDoesNothing) {
    Folder folder;
    { Journal journal(folder.file()); }
    base::run_end_steps();
    Journal again(folder.file());
    EXPECT_TRUE(again.available()) << again.reason();
}

// Two copies started together on a new file, many times over: one writes, the other is turned away
// with one line, and neither creates the table twice nor takes the other's file for damaged.
TEST(JournalWriters, TwoOpenersAtOnceOnANewFileLeaveOneWriter) {
    for (int round = 0; round < 40; ++round) {
        Folder folder;
        testsupport::CoutCapture out;
        std::atomic<int> ready{0};
        std::unique_ptr<Journal> journals[2];
        std::int64_t rows[2] = {0, 0};
        const auto opener = [&](int at) {
            ++ready;
            while (ready < 2) {
            }
            journals[at] = std::make_unique<Journal>(folder.file());
            rows[at] = journals[at]->begin(Kind::StampSaving, "01012345678", at + 1);
        };
        std::thread first(opener, 0), second(opener, 1);
        first.join();
        second.join();
        ASSERT_NE(journals[0]->available(), journals[1]->available()) << "round " << round;
        const int writer = journals[0]->available() ? 0 : 1;
        const Journal& turned_away = *journals[1 - writer];
        EXPECT_GT(rows[writer], 0);
        EXPECT_EQ(rows[1 - writer], 0);
        EXPECT_NE(turned_away.reason().find("in use by another program"), std::string::npos)
            << turned_away.reason();
        EXPECT_FALSE(journals[writer]->moved_aside());
        EXPECT_EQ(lines(out.text()), 1) << out.text();
        journals[0].reset();
        journals[1].reset();
        EXPECT_EQ(rows_in(folder.file()), 1);
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
    }
}

TEST(JournalWriters, ASecondWriterChangesNothingAndTheReaderStillReads) {
    Folder folder;
    Journal first(folder.file());
    ASSERT_TRUE(first.available());
    const auto id = first.begin(Kind::StampSaving, "01012345678", 2);
    const std::string before = bytes_of(folder.file()) + bytes_of(folder.file("-wal"));

    testsupport::CoutCapture out;
    const int status = in_child([&] {
        Journal second(folder.file());
        return (second.available() || second.begin(Kind::StampSaving, "01099998888", 9) != 0) ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes_of(folder.file()) + bytes_of(folder.file("-wal")), before);

    // The command line reads while the program writes.
    Journal reader(folder.file(), {}, Journal::Access::Read);
    ASSERT_TRUE(reader.available()) << reader.reason();
    ASSERT_TRUE(reader.row(id));
    EXPECT_EQ(reader.row(id)->figure, 2);
    EXPECT_GT(first.begin(Kind::StampSaving, "01012345678", 3), 0);
}

// The writer gone, the next one takes the lock: a crash leaves no lock behind.
TEST(JournalWriters, TheLockGoesWithItsHolder) {
    Folder folder;
    const int status = in_child([&] {
        Journal journal(folder.file());
        if (!journal.available())
            return 1;
        journal.begin(Kind::StampSaving, "01012345678", 1);
        std::_Exit(0);
        return 2;
    });
    ASSERT_EQ(status, 0);
    Journal journal(folder.file());
    ASSERT_TRUE(journal.available()) << journal.reason();
    EXPECT_EQ(journal.open_rows().size(), 1u);
}

// Only the holder moves a damaged file aside: another program's fresh file may look damaged while it
// is being made.
TEST(JournalWriters, ADamagedFileIsLeftAloneWhileAnotherHoldsTheLock) {
    Folder folder;
    const std::string garbage(8192, 'Z');
    {
        std::ofstream out(folder.file(), std::ios::binary);
        out << garbage;
    }
    base::OwnFile other = base::OwnFile::open(folder.file("-lock"), true);
    ASSERT_TRUE(other.try_lock());
    {
        testsupport::CoutCapture out;
        Journal journal(folder.file());
        EXPECT_FALSE(journal.available());
        EXPECT_FALSE(journal.moved_aside());
        EXPECT_EQ(lines(out.text()), 1);
    }
    EXPECT_EQ(bytes_of(folder.file()), garbage);
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);

    other.close();
    testsupport::CoutCapture out;
    Journal journal(folder.file());
    EXPECT_TRUE(journal.available()) << journal.reason();
    ASSERT_TRUE(journal.moved_aside());
    EXPECT_EQ(bytes_of(*journal.moved_aside()), garbage);
}

struct PlantedCase {
    const char* name;
    const char* suffix; // which of the journal's names
    enum { Link, DanglingLink, Directory, Pipe } what;
    Journal::Access access = Journal::Access::Write;
};

class Planted : public testing::TestWithParam<PlantedCase> {};

// A link or another kind of file at one of the journal's names turns the journal off with one line,
// and nothing is written where the link points.
TEST_P(Planted, TurnsTheJournalOffAndWritesNothingElsewhere) {
    const PlantedCase& c = GetParam();
    Folder folder;
    Folder elsewhere;
    const fs::path target = elsewhere.path() / "target";
    const fs::path name = folder.file(c.suffix);
    if (c.access == Journal::Access::Read) {
        Journal journal(folder.file());
        journal.begin(Kind::StampSaving, "01012345678", 1);
    }
    switch (c.what) {
    case PlantedCase::Link:
        std::ofstream(target).put('x');
        fs::create_symlink(target, name);
        break;
    case PlantedCase::DanglingLink:
        fs::create_symlink(target, name);
        break;
    case PlantedCase::Directory:
        fs::create_directory(name);
        break;
    case PlantedCase::Pipe:
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
        break;
    }
    ::chmod(elsewhere.path().c_str(), 0777);
    const auto target_mode = [&] {
        struct stat info {};
        return ::stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    const unsigned mode_before = target_mode();

    testsupport::CoutCapture out;
    Journal journal(folder.file(), {}, c.access);
    EXPECT_FALSE(journal.available());
    EXPECT_NE(journal.reason().find("not followed"), std::string::npos) << journal.reason();
    EXPECT_EQ(journal.begin(Kind::StampSaving, "01055556666", 1), 0);
    // The command line says it on its error stream; the program writes one diagnostic line.
    EXPECT_EQ(lines(out.text()), c.access == Journal::Access::Write ? 1 : 0) << out.text();

    EXPECT_EQ(target_mode(), mode_before);
    if (c.what == PlantedCase::Link)
        EXPECT_EQ(bytes_of(target), "x");
    else
        EXPECT_FALSE(fs::exists(target));
    for (const char* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(target.string() + side)) << side;
    EXPECT_EQ(folder_bytes(folder.path()).find("01055556666"), std::string::npos);
    EXPECT_FALSE(journal.moved_aside());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Planted,
    testing::Values(PlantedCase{"link_at_the_file", "", PlantedCase::Link},
                    PlantedCase{"dangling_link_at_the_file", "", PlantedCase::DanglingLink},
                    PlantedCase{"link_at_the_log", "-wal", PlantedCase::Link},
                    PlantedCase{"dangling_link_at_the_log", "-wal", PlantedCase::DanglingLink},
                    PlantedCase{"link_at_the_index", "-shm", PlantedCase::Link},
                    PlantedCase{"dangling_link_at_the_index", "-shm", PlantedCase::DanglingLink},
                    PlantedCase{"link_at_the_lock", "-lock", PlantedCase::Link},
                    PlantedCase{"folder_at_the_file", "", PlantedCase::Directory},
                    PlantedCase{"pipe_at_the_file", "", PlantedCase::Pipe},
                    PlantedCase{"pipe_at_the_log", "-wal", PlantedCase::Pipe},
                    PlantedCase{"reader_link_at_the_log", "-wal", PlantedCase::Link, Journal::Access::Read},
                    PlantedCase{"reader_link_at_the_index", "-shm", PlantedCase::Link,
                                Journal::Access::Read}),
    [](const auto& info) { return std::string(info.param.name); });

// A link in the folder's path is the user's own arrangement (a data folder on another disk): only
// the journal's own names are never followed.
TEST(JournalLinks, AFolderReachedThroughALinkIsUsed) {
    Folder folder;
    fs::create_directory(folder.path() / "real");
    fs::create_directory_symlink(folder.path() / "real", folder.path() / "linked");
    const fs::path file = folder.path() / "linked" / kJournalFile;
    {
        Journal journal(file);
        ASSERT_TRUE(journal.available()) << journal.reason();
        EXPECT_GT(journal.begin(Kind::StampSaving, "01012345678", 1), 0);
    }
    Journal reader(file, {}, Journal::Access::Read);
    ASSERT_TRUE(reader.available()) << reader.reason();
    EXPECT_EQ(reader.open_rows().size(), 1u);
    EXPECT_TRUE(fs::exists(folder.path() / "real" / kJournalFile));
}

// Rights are set on the file that was opened, whatever the umask; files an earlier run left with
// wider rights are narrowed before SQLite opens them.
TEST(JournalRights, TheOpenedFilesAreOwnerOnly) {
    Folder folder;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::ofstream(folder.file(suffix));
    for (const char* suffix : {"", "-wal", "-shm"})
        ::chmod(folder.file(suffix).c_str(), 0666);
    {
        Journal journal(folder.file());
        ASSERT_TRUE(journal.available()) << journal.reason();
        journal.begin(Kind::StampSaving, "01012345678", 1);
        for (const char* suffix : {"", "-wal", "-shm", "-lock"}) {
            struct stat info {};
            ASSERT_EQ(::lstat(folder.file(suffix).c_str(), &info), 0) << suffix;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << suffix;
        }
    }
    fs::remove(folder.file());
    fs::remove(folder.file("-wal"));
    fs::remove(folder.file("-shm"));
    ::umask(0);
    Journal fresh(folder.file());
    ::umask(022);
    fresh.begin(Kind::StampSaving, "01012345678", 1);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(folder.file(suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << suffix;
    }
}
