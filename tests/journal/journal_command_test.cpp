// "--journal": its arguments, the CSV writer, the readable table, and the real program run with no
// display.
#include "journal/journal_command.h"

#include "support/local_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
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
    // The columns of earlier versions first, as they wrote them; the store and the coupon after them.
    EXPECT_EQ(csv_header, "time,kind,phone,figure,server,outcome,detail,stamps,sales_amt,points_saved,"
                          "points_used,counted,store,coupon_id,coupon_name\r\n");
    EXPECT_EQ(csv_line(row, reading),
              "2026-03-05T07:08:09,point_saving,010-****-5678,10000,both,double_cancelled,"
              "\"id=12, 취소\",,10000,500,,1,,,\r\n");
    // A coupon use names its coupon as the server gave it, disarmed like every other field; another
    // kind of row names none, whatever its ids.
    Row coupon = row;
    coupon.kind = Kind::CouponUse;
    coupon.outcome = Outcome::Done;
    coupon.server_ids = "id=31";
    coupon.server_figures.clear();
    coupon.detail.clear();
    coupon.store = "point-hand";
    coupon.coupon = "=아메리카노, 1잔";
    EXPECT_EQ(csv_line(coupon, read_rows({coupon}).front()),
              "2026-03-05T07:08:09,coupon_use,010-****-5678,10000,both,done,,,,,,1,point-hand,31,"
              "\"'=아메리카노, 1잔\"\r\n");
    row.store = "stamp-hand";
    row.server_ids = "id=12";
    EXPECT_TRUE(csv_line(row, reading).ends_with(",1,stamp-hand,,\r\n"));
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
        EXPECT_NE(result.err.find("usage: QuorvelAssist --journal [--date YYYY-MM-DD] [--store ID] "
                                  "[--csv [--excel] | --xlsx FILE]"),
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
                    ArgsCase{"store", {"--journal", "--store", "stamp-hand"}, 0},
                    ArgsCase{"store_joined_csv", {"--journal", "--csv", "--store=stamp-hand"}, 0},
                    ArgsCase{"store_without_value", {"--journal", "--store"}, 2},
                    ArgsCase{"store_twice", {"--journal", "--store", "a", "--store", "b"}, 2},
                    ArgsCase{"xlsx_without_file", {"--journal", "--xlsx"}, 2},
                    ArgsCase{"xlsx_empty_file", {"--journal", "--xlsx="}, 2},
                    ArgsCase{"xlsx_with_csv", {"--journal", "--csv", "--xlsx", "day.xlsx"}, 2},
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
            "2026-03-05T09:08:09,point_saving,011-***-567,10000,both,double,두 번 적립,,10000,500,,1,,,\r\n"
            "2026-03-05T08:08:09,point_use,010-****-5678,500,backup,unknown,"
            "\"'=HYPERLINK(\"\"x\"\"), 응답 없음\x1b[2J\",,,,500,0,,,\r\n"
            "2026-03-05T07:08:09,stamp_saving,010-****-5678,2,primary,done,,2,,,,1,,,\r\n");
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
    EXPECT_EQ(first_row.substr(0, first_row.find('\n')),
              "07:08:09              스탬프 적립     010-****-5678       2     "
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

namespace {

// Two stores' tills in one folder on one day, oldest first: stamp-hand saves 3 stamps and 2
// stamps, and cancels the 3 (the history's id 1028); point-hand saves 500 points on 10,000, uses a
// coupon and 300 points, and one of its rows is still open. A row of an earlier version names no
// store.
void fill_stores(const fs::path& file) {
    system_clock::time_point now = morning;
    Journal journal(file, [&] { return now; });
    const auto done = [&](std::int64_t id, std::string ids = {}, std::string figures = {}) {
        journal.finish(id, {Server::Primary, 200, std::move(ids), std::move(figures), "", Outcome::Done, {}});
    };
    const auto old = journal.begin(Kind::StampSaving, "01099990000", 1);
    done(old);
    journal.set_store("stamp-hand");
    now = morning + 10min;
    const auto three = journal.begin(Kind::StampSaving, "01012345678", 3);
    done(three);
    now = morning + 20min;
    done(journal.begin(Kind::StampSaving, "01055556666", 2));
    journal.set_store("point-hand");
    now = morning + 30min;
    done(journal.begin(Kind::PointSaving, "01087654321", 10000), "", "deal_point=500");
    now = morning + 40min;
    const auto coupon = journal.begin(Kind::CouponUse, "01087654321", 1);
    journal.finish(coupon, {Server::Primary, 200, "id=31", "", "", Outcome::Done, {}, "아메리카노 1잔"});
    now = morning + 50min;
    done(journal.begin(Kind::PointUse, "01087654321", 300), "", "deal_point=300");
    now = morning + 55min;
    journal.begin(Kind::PointUse, "01087654321", 200); // its answer never came
    journal.set_store("stamp-hand");
    now = morning + 60min;
    done(journal.begin(Kind::StampCancel, "01012345678", 3),
         "id=1028 saved_at=2026-03-05T07:18:09 row=" + std::to_string(three), "stamp_cnt=3");
}

} // namespace

TEST(JournalCommand, EachStoreHasItsTotalsAndTheStoreOptionKeepsOne) {
    TempDir dir;
    fill_stores(dir.file());
    const Result all = run({"--journal"}, dir.file());
    ASSERT_EQ(all.code, 0) << all.err;
    for (const char* line :
         {"합계 (매장 없음): 스탬프 적립 1, 매출금액 0, 포인트 적립 0, 포인트 사용 0, 쿠폰 사용 0, 취소 0건",
          "합계 (매장 point-hand): 스탬프 적립 0, 매출금액 10000, 포인트 적립 500, 포인트 사용 300, 쿠폰 "
          "사용 "
          "1, 취소 0건, 확인 필요 1건",
          "합계 (매장 stamp-hand): 스탬프 적립 2, 매출금액 0, 포인트 적립 0, 포인트 사용 0, 쿠폰 사용 0, "
          "취소 1건, "
          "확인 필요 0건",
          "합계: 스탬프 적립 3, 매출금액 10000, 포인트 적립 500, 포인트 사용 300, 쿠폰 사용 1, 취소 1건, "
          "확인 필요 "
          "1건"})
        EXPECT_NE(all.out.find(line), std::string::npos) << line << "\n" << all.out;
    // The coupon by its name and the server's id.
    EXPECT_NE(all.out.find("아메리카노 1잔 (id 31)"), std::string::npos) << all.out;

    const Result one = run({"--journal", "--store", "stamp-hand"}, dir.file());
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_NE(one.out.find("적립·사용 기록 2026-03-05 · 매장 stamp-hand"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find("point-hand"), std::string::npos) << one.out;
    EXPECT_NE(
        one.out.find("합계: 스탬프 적립 2, 매출금액 0, 포인트 적립 0, 포인트 사용 0, 쿠폰 사용 0, 취소 1건"),
        std::string::npos)
        << one.out;

    const Result csv = run({"--journal", "--csv", "--store", "point-hand"}, dir.file());
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 4) << csv.out;
    EXPECT_NE(
        csv.out.find(",coupon_use,010-****-4321,1,primary,done,,,,,,1,point-hand,31,아메리카노 1잔\r\n"),
        std::string::npos)
        << csv.out;
}

namespace {

// The workbook as a spreadsheet shows it, read from its XML (workbook_cells.py).
nlohmann::json workbook_cells(const fs::path& file) {
    const std::string command =
        "python3 '" + std::string(QUORVEL_WORKBOOK_CELLS) + "' '" + file.string() + "'";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return nlohmann::json::parse(text, nullptr, false);
}

class DayWorkbook : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        fill_stores(dir->file());
        const Result made = run({"--journal", "--xlsx", (dir->path() / "day.xlsx").string()}, dir->file());
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_TRUE(made.out.empty()) << made.out;
        cells = workbook_cells(dir->path() / "day.xlsx");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static inline TempDir* dir = nullptr;
    static inline nlohmann::json cells;
};

struct SheetRow {
    const char* name;
    int row;
    std::vector<std::string> cells;
};

class WorkbookRows : public DayWorkbook, public testing::WithParamInterface<SheetRow> {};

} // namespace

TEST_P(WorkbookRows, HoldTheDayAsStaffReadIt) {
    ASSERT_TRUE(cells.is_object()) << "the workbook did not read back";
    const auto& rows = cells.at("rows");
    ASSERT_GT(rows.size(), static_cast<std::size_t>(GetParam().row));
    std::vector<std::string> shown = rows.at(GetParam().row).get<std::vector<std::string>>();
    shown.resize(GetParam().cells.size());
    EXPECT_EQ(shown, GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookRows,
    testing::Values(
        SheetRow{"header",
                 0,
                 {"시간", "매장", "종류", "전화번호", "쿠폰", "스탬프", "매출금액", "적립포인트",
                  "사용포인트", "결과", "합계", "내용"}},
        SheetRow{"cancel_newest_first",
                 1,
                 {"08:08:09", "stamp-hand", "스탬프 적립취소", "010-****-5678", "", "3", "", "", "", "완료",
                  "반영", "07:18:09 적립분"}},
        SheetRow{"open_use_greyed_out_of_the_totals",
                 2,
                 {"08:03:09", "point-hand", "포인트 사용", "010-****-4321", "", "", "", "", "200",
                  "▲ 확인 필요", "제외", ""}},
        SheetRow{"points_with_separators",
                 3,
                 {"07:58:09", "point-hand", "포인트 사용", "010-****-4321", "", "", "", "", "300", "완료",
                  "반영", ""}},
        SheetRow{"coupon_by_name_and_id",
                 4,
                 {"07:48:09", "point-hand", "쿠폰 사용", "010-****-4321", "아메리카노 1잔 (id 31)", "", "",
                  "", "", "완료", "반영", ""}},
        SheetRow{"point_saving",
                 5,
                 {"07:38:09", "point-hand", "포인트 적립", "010-****-4321", "", "", "10,000", "500", "",
                  "완료", "반영", ""}},
        SheetRow{"saving_a_cancel_took_back",
                 7,
                 {"07:18:09", "stamp-hand", "스탬프 적립", "010-****-5678", "", "3", "", "", "", "완료",
                  "제외", "취소됨 (합계 제외)"}},
        SheetRow{"row_of_an_earlier_version", 8, {"07:08:09", "", "스탬프 적립", "010-****-0000", "", "1"}},
        SheetRow{"totals_of_rows_naming_no_store",
                 9,
                 {"매장 합계", "(매장 없음)", "", "", "", "1", "0", "0", "0", "", "",
                  "쿠폰 0건 · 취소 0건 · 확인 필요 0건 · 중복 0건"}},
        SheetRow{"totals_of_point_hand",
                 10,
                 {"매장 합계", "point-hand", "", "", "", "0", "10,000", "500", "300", "", "",
                  "쿠폰 1건 · 취소 0건 · 확인 필요 1건 · 중복 0건"}},
        SheetRow{"totals_of_stamp_hand",
                 11,
                 {"매장 합계", "stamp-hand", "", "", "", "2", "0", "0", "0", "", "",
                  "쿠폰 0건 · 취소 1건 · 확인 필요 0건 · 중복 0건"}},
        SheetRow{"the_days_totals",
                 12,
                 {"합계", "2026-03-05", "", "", "", "3", "10,000", "500", "300", "", "",
                  "쿠폰 1건 · 취소 1건 · 확인 필요 1건 · 중복 0건"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DayWorkbook, TimesAreClockTimesFiguresNumbersAndItPrintsOnA4LandscapeOnePageWide) {
    ASSERT_TRUE(cells.is_object());
    EXPECT_EQ(cells.at("rows").size(), 13u);
    const auto& formats = cells.at("formats");
    EXPECT_EQ(formats.at(1).at(0), "hh:mm:ss");
    EXPECT_EQ(formats.at(5).at(6), "#,##0");
    EXPECT_EQ(formats.at(12).at(7), "#,##0");
    const auto& page = cells.at("page");
    EXPECT_EQ(page.at("orientation"), "landscape");
    EXPECT_EQ(page.at("paperSize"), "9"); // A4
    EXPECT_EQ(page.value("fitToWidth", "1"), "1");
    EXPECT_EQ(page.at("fitToHeight"), "0");
    EXPECT_EQ(page.at("fitToPage"), "1");
    EXPECT_EQ(page.at("header"), "&C적립·사용 기록 2026-03-05");
}

TEST(JournalCommand, AWorkbookOfOneStoreAndAWorkbookThatCannotBeWritten) {
    TempDir dir;
    fill_stores(dir.file());
    const fs::path file = dir.path() / "stamp.xlsx";
    const Result made = run({"--journal", "--store", "stamp-hand", "--xlsx", file.string()}, dir.file());
    ASSERT_EQ(made.code, 0) << made.err;
    const nlohmann::json one = workbook_cells(file);
    ASSERT_TRUE(one.is_object());
    const auto& rows = one.at("rows");
    ASSERT_EQ(rows.size(), 1u + 3 + 1);
    for (std::size_t r = 1; r < 4; ++r)
        EXPECT_EQ(rows.at(r).at(1), "stamp-hand");
    EXPECT_EQ(rows.at(4).at(0), "합계");
    EXPECT_EQ(rows.at(4).at(5), "2");
    EXPECT_EQ(one.at("page").at("header"), "&C적립·사용 기록 2026-03-05 · 매장 stamp-hand");

    // A folder that is not there: said, with a failure status, and no file or part of one left.
    const fs::path nowhere = dir.path() / "missing" / "day.xlsx";
    const Result failed = run({"--journal", "--xlsx", nowhere.string()}, dir.file());
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("만들지 못했습니다"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    // An earlier workbook is replaced whole.
    const Result again = run({"--journal", "--xlsx", file.string()}, dir.file());
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(workbook_cells(file).at("rows").size(), 13u);
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}
