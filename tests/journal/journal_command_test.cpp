// "--journal": its arguments, the CSV writer, the readable table, and the real program run with no
// display.
#include "journal/journal_command.h"

#include "support/local_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace journal;
using namespace std::chrono_literals;
using std::chrono::system_clock;

namespace {

const system_clock::time_point morning = testsupport::whole_second_local(); // 2026-03-05 07:08:09 local

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "journal-command-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    fs::path file() const { return m_path / kJournalFile; }

private:
    fs::path m_path;
};

// A day of the shift: a saving done, a point use whose answer was lost, a double found and left,
// and a row of the day before.
void fill(const fs::path& file) {
    system_clock::time_point now = morning - 24h;
    Journal journal(file, [&] { return now; });
    const auto yesterday = journal.begin(Kind::StampSaving, "01011112222", 9);
    journal.finish(yesterday, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    now = morning;
    const auto saving = journal.begin(Kind::StampSaving, "01012345678", 2);
    journal.finish(saving, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    now = morning + 1h;
    const auto use = journal.begin(Kind::PointUse, "01012345678", 500);
    journal.finish(use, {Server::Backup, std::nullopt, "", "", "=HYPERLINK(\"x\"), 응답 없음\x1b[2J",
                         Outcome::Unknown, std::nullopt});
    now = morning + 2h;
    const auto point = journal.begin(Kind::PointSaving, "0111234567", 10000);
    journal.finish(
        point, {Server::Both, 200, "id=77", "deal_point=500", "두 번 적립", Outcome::Double, std::nullopt});
}

struct Result {
    int code;
    std::string out, err;
};

Result run(const std::vector<std::string>& args, const fs::path& file) {
    std::ostringstream out, err;
    const int code = run_journal_command(args, out, err, file, [] { return morning + 5h; });
    return {code, out.str(), err.str()};
}

struct FieldCase {
    const char* name;
    std::string text;
    std::string field;
};

class CsvField : public testing::TestWithParam<FieldCase> {};

} // namespace

TEST_P(CsvField, QuotesAndDisarmsWhatASpreadsheetWouldMisread) {
    EXPECT_EQ(csv_field(GetParam().text), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvField,
    testing::Values(FieldCase{"empty", "", ""}, FieldCase{"plain", "stamp_saving", "stamp_saving"},
                    FieldCase{"korean", "두 번 적립", "두 번 적립"}, FieldCase{"comma", "a,b", "\"a,b\""},
                    FieldCase{"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                    FieldCase{"lf", "line\nbreak", "\"line\nbreak\""},
                    FieldCase{"cr_inside", "a\rb", "\"a\rb\""}, FieldCase{"equals", "=1+2", "'=1+2"},
                    FieldCase{"plus", "+82", "'+82"}, FieldCase{"minus", "-5", "'-5"},
                    FieldCase{"at", "@SUM(A1)", "'@SUM(A1)"}, FieldCase{"tab", "\tx", "'\tx"},
                    FieldCase{"cr_first", "\rx", "\"'\rx\""},
                    FieldCase{"formula_with_comma", "=HYPERLINK(\"x\"),y", "\"'=HYPERLINK(\"\"x\"\"),y\""},
                    FieldCase{"equals_later", "a=b", "a=b"},
                    FieldCase{"masked_phone", "010-****-5678", "010-****-5678"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvLine, IsTheRowInTheHeadersOrderWithCrlf) {
    Row row;
    row.time = morning;
    row.kind = Kind::PointSaving;
    row.phone_masked = "010-****-5678";
    row.figure = 10000;
    row.server = Server::Both;
    row.server_figures = "deal_point=500";
    row.outcome = Outcome::DoubleCancelled;
    row.detail = "id=12, 취소";
    const Reading reading = read_rows({row}).front();
    // The first seven columns as earlier versions wrote them; the figures and the count after them.
    EXPECT_EQ(
        csv_header,
        "time,kind,phone,figure,server,outcome,detail,stamps,sales_amt,points_saved,points_used,counted\r\n");
    EXPECT_EQ(csv_line(row, reading),
              "2026-03-05T07:08:09,point_saving,010-****-5678,10000,both,double_cancelled,"
              "\"id=12, 취소\",,10000,500,,1\r\n");
    row.outcome = Outcome::NotSent;
    row.detail = "no server reached";
    row.server = Server::None;
    EXPECT_EQ(excel_line(row, read_rows({row}).front()),
              "07:08:09,포인트 적립,010-****-5678,,10000,500,,보내지 못함,제외,서버 연결 안 됨\r\n");
}

namespace {

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    int code;
};

class JournalArguments : public testing::TestWithParam<ArgsCase> {};

} // namespace

TEST_P(JournalArguments, AreReadOrRefusedWithAUsageLine) {
    TempDir dir;
    fill(dir.file());
    const Result result = run(GetParam().args, dir.file());
    EXPECT_EQ(result.code, GetParam().code) << result.err;
    if (result.code == 2) {
        EXPECT_NE(result.err.find("usage: QuorvelAssist --journal [--date YYYY-MM-DD] [--csv [--excel]]"),
                  std::string::npos);
        EXPECT_TRUE(result.out.empty());
    } else {
        EXPECT_TRUE(result.err.empty()) << result.err;
        EXPECT_FALSE(result.out.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JournalArguments,
    testing::Values(ArgsCase{"today", {"--journal"}, 0}, ArgsCase{"csv", {"--journal", "--csv"}, 0},
                    ArgsCase{"date", {"--journal", "--date", "2026-03-05"}, 0},
                    ArgsCase{"date_joined_csv_first", {"--csv", "--date=2026-03-04", "--journal"}, 0},
                    ArgsCase{"leap_day", {"--journal", "--date", "2024-02-29"}, 0},
                    ArgsCase{"no_journal", {"--csv"}, 2}, ArgsCase{"nothing", {}, 2},
                    ArgsCase{"date_without_value", {"--journal", "--date"}, 2},
                    ArgsCase{"date_not_a_day", {"--journal", "--date", "2026-02-29"}, 2},
                    ArgsCase{"date_short_form", {"--journal", "--date", "2026-3-5"}, 2},
                    ArgsCase{"date_month_13", {"--journal", "--date", "2026-13-01"}, 2},
                    ArgsCase{"date_twice", {"--journal", "--date", "2026-03-05", "--date", "2026-03-06"}, 2},
                    ArgsCase{"csv_twice", {"--journal", "--csv", "--csv"}, 2},
                    ArgsCase{"excel", {"--journal", "--csv", "--excel"}, 0},
                    ArgsCase{"excel_first", {"--excel", "--journal", "--csv"}, 0},
                    ArgsCase{"excel_without_csv", {"--journal", "--excel"}, 2},
                    ArgsCase{"excel_twice", {"--journal", "--csv", "--excel", "--excel"}, 2},
                    ArgsCase{"unknown_option", {"--journal", "--all"}, 2},
                    ArgsCase{"bare_date", {"--journal", "2026-03-05"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalCommand, CsvHoldsTheDaysRowsNewestFirstAndDisarmed) {
    TempDir dir;
    fill(dir.file());
    const Result result = run({"--journal", "--date", "2026-03-05", "--csv"}, dir.file());
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        std::string(csv_header) +
            "2026-03-05T09:08:09,point_saving,011-***-567,10000,both,double,두 번 적립,,10000,500,,1\r\n"
            "2026-03-05T08:08:09,point_use,010-****-5678,500,backup,unknown,"
            "\"'=HYPERLINK(\"\"x\"\"), 응답 없음\x1b[2J\",,,,500,0\r\n"
            "2026-03-05T07:08:09,stamp_saving,010-****-5678,2,primary,done,,2,,,,1\r\n");
}

TEST(JournalCommand, TheSpreadsheetFormIsKoreanWithAByteOrderMarkAndTheTotals) {
    TempDir dir;
    fill(dir.file());
    const Result result = run({"--journal", "--date", "2026-03-05", "--csv", "--excel"}, dir.file());
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out,
              "\xEF\xBB\xBF"
              "시간,종류,전화번호,스탬프,매출금액,적립포인트,사용포인트,결과,합계,내용\r\n"
              "09:08:09,포인트 적립,011-***-567,,10000,500,,중복,반영,두 번 적립\r\n"
              "08:08:09,포인트 사용,010-****-5678,,,,500,확인 필요,제외,"
              "\"'=HYPERLINK(\"\"x\"\"), 응답 없음\x1b[2J\"\r\n"
              "07:08:09,스탬프 적립,010-****-5678,2,,,,완료,반영,\r\n"
              "합계,2026-03-05,,2,10000,500,0,,,쿠폰 0건 · 취소 0건 · 확인 필요 2건 · 중복 1건\r\n");
}

TEST(JournalCommand, TheTableShowsTodaysRowsAndTotalsWithControlCharactersEscaped) {
    TempDir dir;
    fill(dir.file());
    const Result result = run({"--journal"}, dir.file());
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("2026-03-05"), std::string::npos);
    EXPECT_NE(result.out.find("07:08:09"), std::string::npos);
    const std::string first_row = result.out.substr(result.out.find("07:08:09"));
    EXPECT_EQ(first_row.substr(0, first_row.find('\n')), "07:08:09 스탬프 적립     010-****-5678       2     "
                                                         "                       주 서버 200  완료          ")
        << result.out;
    // Every word for people, none of the codes.
    for (const char* code : {"stamp_saving", "point_use", "double", "unknown", "primary", "backup"})
        EXPECT_EQ(result.out.find(code), std::string::npos) << code;
    EXPECT_NE(result.out.find("▲ 확인 필요"), std::string::npos);
    EXPECT_EQ(result.out.find("01011112222"), std::string::npos);
    EXPECT_EQ(result.out.find("011-****-2222"), std::string::npos); // the day before
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_NE(result.out.find("\\x1B[2J"), std::string::npos);
    EXPECT_NE(
        result.out.find("합계: 스탬프 적립 2, 매출금액 10000, 포인트 적립 500, 포인트 사용 0, 쿠폰 사용 0, "
                        "취소 0건, 확인 필요 2건, 중복 1건"),
        std::string::npos)
        << result.out;
}

TEST(JournalCommand, ADayWithoutRowsSaysSo) {
    TempDir dir;
    fill(dir.file());
    const Result table = run({"--journal", "--date", "2026-01-01"}, dir.file());
    EXPECT_EQ(table.code, 0);
    EXPECT_NE(table.out.find("기록이 없습니다."), std::string::npos);
    const Result csv = run({"--journal", "--date", "2026-01-01", "--csv"}, dir.file());
    EXPECT_EQ(csv.out, csv_header);
}

// A stream whose every write fails, as on a full disk.
class FullDisk : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(JournalCommand, APrintoutThatCouldNotBeWrittenIsSaidWithAFailureStatus) {
    TempDir dir;
    fill(dir.file());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--journal"}, std::vector<std::string>{"--journal", "--csv"}}) {
        FullDisk full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(run_journal_command(args, out, err, dir.file(), [] { return morning + 5h; }), 1);
        EXPECT_NE(err.str().find("출력하지 못했습니다"), std::string::npos) << err.str();
    }
}

TEST(JournalCommand, AMissingOrDamagedJournalCannotBeReadAndIsLeftAsItIs) {
    TempDir dir;
    const Result missing = run({"--journal"}, dir.file());
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find(dir.file().string()), std::string::npos);
    EXPECT_NE(missing.err.find("기록"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty());
    EXPECT_TRUE(fs::is_empty(dir.path())); // no file of the journal, no log beside it

    {
        std::ofstream garbage(dir.file(), std::ios::binary);
        garbage << std::string(8192, 'Z');
    }
    const Result damaged = run({"--journal", "--csv"}, dir.file());
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.out.empty());
    EXPECT_EQ(fs::file_size(dir.file()), 8192u);
}

namespace {

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program, run in `folder` with no display of any kind.
Result run_program(const fs::path& folder, const std::string& args, const std::string& out = "out.txt") {
    const std::string command = "cd '" + folder.string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY QT_QPA_PLATFORM=xcb '" +
                                QUORVEL_EXE + "' " + args + " >" + out + " 2>err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(folder / "out.txt"),
            read_file(folder / "err.txt")};
}

} // namespace

TEST(JournalProgram, PrintsTheJournalWithNoDisplay) {
    TempDir dir;
    fill(dir.file());
    const Result csv = run_program(dir.path(), "--journal --date 2026-03-05 --csv");
    EXPECT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind(csv_header, 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find("point_saving,011-***-567,10000,both,double"), std::string::npos);
    EXPECT_TRUE(csv.err.empty()) << csv.err;

    const Result table = run_program(dir.path(), "--journal --date 2026-03-05");
    EXPECT_EQ(table.code, 0) << table.err;
    EXPECT_NE(table.out.find("중복 1건"), std::string::npos) << table.out;
    // Read only: the reader leaves no log or index beside a journal it found closed.
    EXPECT_FALSE(fs::exists(dir.file().string() + "-wal"));
    EXPECT_FALSE(fs::exists(dir.file().string() + "-shm"));

    const Result full = run_program(dir.path(), "--journal --date 2026-03-05 --csv --excel", "/dev/full");
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.find("출력하지 못했습니다"), std::string::npos) << full.err;

    const Result bad = run_program(dir.path(), "--journal --date yesterday");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("usage:"), std::string::npos);

    fs::remove(dir.file());
    const Result missing = run_program(dir.path(), "--journal");
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(fs::exists(dir.file()));
    EXPECT_FALSE(fs::exists(dir.file().string() + "-wal"));
    EXPECT_FALSE(fs::exists(dir.file().string() + "-shm"));
}
