// The journal on disk: its rows, its words and totals, and its own faults (a folder it cannot
// write, a full disk, a damaged file, a program killed mid-request), none of which may throw.
#include "journal/journal.h"

#include "base/own_file.h"

#include "support/in_child.h"
#include "support/local_clock.h"
#include "support/stream_capture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace journal;
using std::chrono::system_clock;
using testsupport::in_child;
using namespace std::chrono_literals;

namespace {

// Each test declares its folder before its journal. Destruction runs in reverse order, so the
// journal has closed its files before the folder is removed beneath it.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes over the six X characters in place, so the pattern must be a writable
        // string with the X's at its end. The resulting folder belongs to its owner alone (0700),
        // which matters to tests whose child runs as another user.
        std::string pattern = (fs::temp_directory_path() / "journal-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // Set only once the folder exists. If the constructor throws before this, the destructor
        // does not run, so nothing is removed.
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overloads keep the destructor from throwing. Rights are given back on the
        // top folder only. An empty read-only folder inside it can still be removed, because
        // removing an entry needs write permission on its parent.
        fs::permissions(m_path, fs::perms::owner_all, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    fs::path file() const { return m_path / kJournalFile; }

private:
    fs::path m_path;
};

// A clock that stands still until a test moves it. It starts at a whole second, which the tests
// below take as 2026-03-05 07:08:09 local time, so expected dates and texts can be written out.
struct ManualClock {
    system_clock::time_point now = testsupport::whole_second_local();
    Journal::Clock fn() {
        // The function holds a pointer to this object and not a copy of the time, so a later
        // change of `now` is seen at the journal's next call. The clock must therefore outlive the
        // journal and stay where it is.
        return [this] { return now; };
    }
};

// A file that cannot be opened gives an empty string and no error. A search that expects no match
// also passes on a missing file, so tests that depend on the content look for something present
// too.
std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the journal's files hold on disk, log included.
std::string all_bytes(const fs::path& file) {
    // The log is added because SQLite in write-ahead mode may keep recent changes there and not
    // yet in the main file. After a clean close the log may be gone, and it then adds nothing.
    return bytes_of(file) + bytes_of(file.string() + "-wal");
}

// Gives the permission bits, or 0 when the file cannot be examined. A comparison with 0600
// therefore also fails when the file does not exist.
unsigned mode_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    // The mask drops the file type, which st_mode also carries, and keeps the set-id and sticky
    // bits, so an unexpected one of those would show up in a comparison.
    return info.st_mode & 07777;
}

// Works on the file through SQLite directly, past the journal's own code. sqlite3_open creates a
// file that does not exist, and sqlite3_exec runs several statements separated by semicolons, so
// one call can build a whole database. A failed ASSERT leaves only this helper, not the calling
// test.
void sql(const fs::path& file, const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Counts line ends, so text without a final newline is not counted as a line. The tests use it to
// check that a fault is reported exactly once.
long lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

} // namespace

TEST(JournalWords, EveryValueHasItsWordAndReadsBack) {
    const std::pair<Kind, const char*> kinds[] = {
        {Kind::StampSaving, "stamp_saving"}, {Kind::PointSaving, "point_saving"},
        {Kind::PointUse, "point_use"},       {Kind::CouponUse, "coupon_use"},
        {Kind::TabletStamp, "tablet_stamp"}, {Kind::TabletPoint, "tablet_point"},
        {Kind::StampCancel, "stamp_cancel"}, {Kind::PointCancel, "point_cancel"}};
    for (const auto& [kind, word] : kinds) {
        EXPECT_EQ(kind_word(kind), word);
        EXPECT_EQ(kind_from_word(word), kind);
    }
    const std::pair<Outcome, const char*> outcomes[] = {{Outcome::Done, "done"},
                                                        {Outcome::Refused, "refused"},
                                                        {Outcome::NotSent, "not_sent"},
                                                        {Outcome::Unknown, "unknown"},
                                                        {Outcome::NotDone, "not_done"},
                                                        {Outcome::Double, "double"},
                                                        {Outcome::DoubleCancelled, "double_cancelled"},
                                                        {Outcome::Waiting, "waiting"},
                                                        {Outcome::TimedOut, "timed_out"},
                                                        {Outcome::Declined, "declined"},
                                                        {Outcome::Withdrawn, "withdrawn"}};
    for (const auto& [outcome, word] : outcomes) {
        EXPECT_EQ(outcome_word(outcome), word);
        EXPECT_EQ(outcome_from_word(word), outcome);
        // Only Unknown and Waiting are open. The split matters beyond the words: an open row may
        // keep its full number, while a closed one must lose it. A new outcome has to be placed on
        // one side deliberately.
        EXPECT_EQ(is_open(outcome), outcome == Outcome::Unknown || outcome == Outcome::Waiting) << word;
    }
    const std::pair<Server, const char*> servers[] = {{Server::None, "none"},
                                                      {Server::Primary, "primary"},
                                                      {Server::Backup, "backup"},
                                                      {Server::Both, "both"}};
    for (const auto& [server, word] : servers) {
        EXPECT_EQ(server_word(server), word);
        EXPECT_EQ(server_from_word(word), server);
    }
    // A word outside the table, here one in capitals and an empty one, must give no value. Falling
    // back to some default would turn unreadable text into a real kind or outcome.
    EXPECT_FALSE(kind_from_word("DONE"));
    EXPECT_FALSE(outcome_from_word(""));
}

struct MaskCase {
    const char* input;
    const char* masked;
};

class MaskPhone : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskPhone, ShowsAtMostTheNumbersStartAndTail) {
    EXPECT_EQ(mask_phone(GetParam().input), GetParam().masked);
}

// Eleven digits show the first three and last four, ten digits the first three and last three.
// Other input becomes one star per character up to a cap. The content is checked as well as the
// length: "010-1234-5" has ten characters but is fully starred because of its dashes.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskPhone,
    testing::Values(MaskCase{"01012345678", "010-****-5678"}, MaskCase{"0111234567", "011-***-567"},
                    // No other length has a masked form: no digit of it shows.
                    MaskCase{"050512345678", "************"}, MaskCase{"12345678", "********"},
                    MaskCase{"5", "*"}, MaskCase{"", ""},
                    MaskCase{"12345678901234567890123", "********************"},
                    // Not a number: nothing of it shows, and a long text stays short.
                    MaskCase{"010-1234-5", "**********"}, MaskCase{"0101234567\n", "***********"},
                    MaskCase{"=cmd|'/C calc'!A0 and then some more", "********************"}));

// Builds a row in memory, so totals and texts are tested without a file. The store stays empty,
// and the id of 0 suits rows that no cancel refers to. Tests that link a cancel to its saving must
// pass ids.
Row made(Kind kind, long long figure, std::string figures, Outcome outcome = Outcome::Done,
         std::int64_t id = 0, std::string ids = "") {
    Row r;
    r.id = id;
    r.kind = kind;
    r.figure = figure;
    r.server_figures = std::move(figures);
    r.server_ids = std::move(ids);
    r.outcome = outcome;
    return r;
}

struct TotalsCase {
    const char* name;
    Kind kind;
    long long figure;
    // Key=value text as the server's answer left it. For stamps a readable stamp_cnt outranks the
    // typed figure. For saved points it is the only source: without deal_point or save_point the
    // points count as 0, while the sale is still counted.
    std::string figures; // server_figures
    Outcome outcome;
    // Filled by position, in the column order given above the table. Empty braces mean that the
    // row adds nothing to any column.
    Totals expected;
};

class TotalsByRow : public testing::TestWithParam<TotalsCase> {};

// Compares column by column, so a failure names the column that is off, and EXPECT lets the
// remaining ones be checked as well. A column added to Totals is not compared until it is added
// here.
void expect_totals(const Totals& sum, const Totals& expected) {
    EXPECT_EQ(sum.stamps_saved, expected.stamps_saved);
    EXPECT_EQ(sum.sales_amount, expected.sales_amount);
    EXPECT_EQ(sum.points_saved, expected.points_saved);
    EXPECT_EQ(sum.points_used, expected.points_used);
    EXPECT_EQ(sum.coupons_used, expected.coupons_used);
    EXPECT_EQ(sum.cancels, expected.cancels);
    EXPECT_EQ(sum.withdrawn, expected.withdrawn);
    EXPECT_EQ(sum.to_check, expected.to_check);
    EXPECT_EQ(sum.doubles, expected.doubles);
}

// Done, Double and DoubleCancelled savings count their figure, because the change was applied.
// Unknown and Waiting rows add only one to the rows to check. A Double does both: 3 stamps give 3
// saved, 1 to check and 1 double.
TEST_P(TotalsByRow, EachFigureGoesToItsOwnColumnAndOnlyChangesThatAppliedCount) {
    const TotalsCase& c = GetParam();
    // The list holds a single row, so no other row can cancel it or hide a wrong column. For
    // example, a point saving of 10000 with "deal_point=500 deal_af_point=1200" gives 10000 in
    // sales and 500 in points. The 1200 appears nowhere.
    expect_totals(totals({made(c.kind, c.figure, c.figures, c.outcome)}), c.expected);
}

// Totals{stamps, sales, points saved, points used, coupons, cancels, withdrawn, to check, doubles}
INSTANTIATE_TEST_SUITE_P(
    Table, TotalsByRow,
    testing::Values(
        TotalsCase{"stamp_done", Kind::StampSaving, 3, "", Outcome::Done, {3, 0, 0, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"stamp_double", Kind::StampSaving, 3, "", Outcome::Double, {3, 0, 0, 0, 0, 0, 0, 1, 1}},
        TotalsCase{"stamp_double_cancelled",
                   Kind::StampSaving,
                   3,
                   "",
                   Outcome::DoubleCancelled,
                   {3, 0, 0, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"stamp_unknown", Kind::StampSaving, 3, "", Outcome::Unknown, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        TotalsCase{"stamp_refused", Kind::StampSaving, 3, "", Outcome::Refused, {}},
        TotalsCase{"stamp_not_sent", Kind::StampSaving, 3, "", Outcome::NotSent, {}},
        TotalsCase{"stamp_not_done", Kind::StampSaving, 3, "", Outcome::NotDone, {}},
        // Confirmed through a look-up: the look-up's figure, not the one typed.
        TotalsCase{"stamp_found_by_look_up",
                   Kind::StampSaving,
                   3,
                   "stamp_cnt=2",
                   Outcome::Done,
                   {2, 0, 0, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"tablet_stamp_done",
                   Kind::TabletStamp,
                   1,
                   "stamp_cnt=4",
                   Outcome::Done,
                   {4, 0, 0, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"tablet_stamp_unread_count",
                   Kind::TabletStamp,
                   1,
                   "stamp_cnt=?",
                   Outcome::Done,
                   {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"tablet_waiting", Kind::TabletStamp, 1, "", Outcome::Waiting, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        TotalsCase{"tablet_timed_out", Kind::TabletStamp, 1, "", Outcome::TimedOut, {}},
        TotalsCase{"tablet_declined", Kind::TabletPoint, 9000, "", Outcome::Declined, {}},
        TotalsCase{
            "tablet_withdrawn", Kind::TabletPoint, 9000, "", Outcome::Withdrawn, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        TotalsCase{"point_saving_done",
                   Kind::PointSaving,
                   10000,
                   "deal_point=500 deal_af_point=1200",
                   Outcome::Done,
                   {0, 10000, 500, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"point_saving_no_points_reported",
                   Kind::PointSaving,
                   3000,
                   "deal_af_point=90",
                   Outcome::Done,
                   {0, 3000, 0, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"point_saving_unknown",
                   Kind::PointSaving,
                   3000,
                   "",
                   Outcome::Unknown,
                   {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        TotalsCase{"tablet_point_done",
                   Kind::TabletPoint,
                   8000,
                   "save_point=400 deal_af_point=1600",
                   Outcome::Done,
                   {0, 8000, 400, 0, 0, 0, 0, 0, 0}},
        TotalsCase{"point_use_done",
                   Kind::PointUse,
                   700,
                   "deal_point=700",
                   Outcome::Done,
                   {0, 0, 0, 700, 0, 0, 0, 0, 0}},
        TotalsCase{"point_use_found_by_look_up",
                   Kind::PointUse,
                   700,
                   "",
                   Outcome::Done,
                   {0, 0, 0, 700, 0, 0, 0, 0, 0}},
        TotalsCase{"point_use_refused", Kind::PointUse, 700, "", Outcome::Refused, {}},
        TotalsCase{"coupon_done", Kind::CouponUse, 1, "", Outcome::Done, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        TotalsCase{"coupon_unknown", Kind::CouponUse, 1, "", Outcome::Unknown, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        // A cancel counts as a cancel; its figures are what it took back, not a saving.
        TotalsCase{"stamp_cancel_done",
                   Kind::StampCancel,
                   2,
                   "stamp_cnt=2",
                   Outcome::Done,
                   {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        TotalsCase{"point_cancel_done",
                   Kind::PointCancel,
                   500,
                   "deal_point=500 sales_amt=10000",
                   Outcome::Done,
                   {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        TotalsCase{"point_cancel_refused", Kind::PointCancel, 500, "", Outcome::Refused, {}},
        TotalsCase{
            "stamp_cancel_unknown", Kind::StampCancel, 2, "", Outcome::Unknown, {0, 0, 0, 0, 0, 0, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Totals, ADoneCancelTakesTheSavingItNamesOutOfTheTotals) {
    // Newest first, so the index is not the id: row 3 is rows[4] and row 4 is rows[3]. Cancel 9
    // takes out row 3. Cancel 8 was refused, and cancel 7 is a stamp cancel naming a point saving.
    // What remains is 1 + 2 stamps and the 20000 sale with its 1000 points.
    const std::vector<Row> rows = {
        made(Kind::PointCancel, 500, "deal_point=500 sales_amt=10000", Outcome::Done, 9,
             "id=1028 saved_at=2026-03-05T07:08:09 row=3"),
        made(Kind::StampCancel, 1, "stamp_cnt=1", Outcome::Refused, 8, "id=1027 row=2"),
        made(Kind::StampCancel, 2, "stamp_cnt=2", Outcome::Done, 7, "id=1026 row=4"), // row 4: a point saving
        made(Kind::PointSaving, 20000, "deal_point=1000", Outcome::Done, 4),
        made(Kind::PointSaving, 10000, "deal_point=500", Outcome::Done, 3),
        made(Kind::StampSaving, 1, "", Outcome::Done, 2),
        made(Kind::StampSaving, 2, "", Outcome::Done, 1),
    };
    const Totals sum = totals(rows);
    EXPECT_EQ(sum.stamps_saved, 3); // the refused cancel took nothing back
    EXPECT_EQ(sum.sales_amount, 20000);
    EXPECT_EQ(sum.points_saved, 1000); // a stamp cancel never takes back a point saving
    EXPECT_EQ(sum.cancels, 2);
    // Readings run parallel to the rows, index by index. A row's link to its cancel lies in
    // another row, so it can be worked out only from the whole list.
    const std::vector<Reading> readings = read_rows(rows);
    EXPECT_EQ(readings[4].cancelled_by, 9);
    EXPECT_FALSE(readings[4].counted);
    EXPECT_TRUE(readings[3].counted);
    EXPECT_FALSE(readings[3].cancelled_by);
    EXPECT_TRUE(readings[5].counted);
    // This row's own detail is empty. The words ("cancelled, not in the totals") come from the
    // reading, so passing a default reading here would lose them.
    EXPECT_EQ(detail_text(rows[4], readings[4]), "취소됨 (합계 제외)");
    // The saving's time; its date too when the cancel's row is of another day.
    Row cancel = rows[0];
    cancel.time = testsupport::whole_second_local(); // 2026-03-05 07:08:09 local
    EXPECT_EQ(detail_text(cancel, readings[0]), "07:08:09 적립분");
    // The text has no row= part, so the words depend only on saved_at and the cancel's own time.
    // The 4th differs from the cancel's 5th, so the month and day are put in front.
    cancel.server_ids = "id=1028 saved_at=2026-03-04T23:59:59";
    EXPECT_EQ(detail_text(cancel, readings[0]), "03-04 23:59:59 적립분");
}

struct DetailCase {
    std::string detail;
    std::string shown;
};

class DetailWords : public testing::TestWithParam<DetailCase> {};

// An empty Reading says that no cancel took the row back, so the shown text comes from the detail
// code alone.
TEST_P(DetailWords, AreKoreanForTheCodesTheProgramWrites) {
    Row row = made(Kind::StampSaving, 1, "");
    row.detail = GetParam().detail;
    EXPECT_EQ(detail_text(row, Reading{}), GetParam().shown);
}

// Codes with an id match only as a whole: fixed words, at least one digit, and nothing after the
// ending. "extra id= cancelled" has no digit and "extra id=12 cancelled later" has a tail, so both
// are shown unchanged and not half translated.
INSTANTIATE_TEST_SUITE_P(
    Table, DetailWords,
    testing::Values(DetailCase{"", ""}, DetailCase{"no server reached", "서버 연결 안 됨"},
                    DetailCase{"taken, no answer", "서버 응답 없음"},
                    DetailCase{"primary took it, backup made it", "주·백업 서버 모두 받음"},
                    DetailCase{"found in the history", "적립내역에서 확인"},
                    DetailCase{"not in the history", "적립내역에 없음"},
                    DetailCase{"declined on the tablet", "태블릿에서 고객 거절"},
                    DetailCase{"no answer on the tablet", "태블릿 입력 없음"},
                    DetailCase{"withdrawn by the cancel key", "적립요청취소로 거둠"},
                    DetailCase{"left for staff", "취소하지 않기로 함"},
                    DetailCase{"coupon not marked used", "쿠폰 사용 처리 안 됨"},
                    DetailCase{"extra id=1045 cancelled", "중복분 id=1045 취소"},
                    DetailCase{"cancel of id=1045 failed", "중복분 id=1045 취소 실패"},
                    // Not a code of the program's: shown as it is.
                    DetailCase{"extra id= cancelled", "extra id= cancelled"},
                    DetailCase{"extra id=12 cancelled later", "extra id=12 cancelled later"},
                    DetailCase{"서버 응답 없음", "서버 응답 없음"}));

TEST(Words, EveryKindOutcomeAndServerHasAKoreanWord) {
    // Walks the enum by number, so it relies on the values being consecutive from 0 with
    // PointCancel as the last. A kind added after it is not reached until this bound moves. The
    // same holds for Withdrawn in the next loop.
    for (int k = 0; k <= static_cast<int>(Kind::PointCancel); ++k)
        EXPECT_FALSE(kind_text(static_cast<Kind>(k)).empty());
    for (int o = 0; o <= static_cast<int>(Outcome::Withdrawn); ++o)
        EXPECT_FALSE(outcome_text(static_cast<Outcome>(o)).empty());
    EXPECT_EQ(outcome_text(Outcome::Withdrawn), "요청 취소됨");
    EXPECT_EQ(server_text(Server::Backup), "백업 서버");
}

// A cancel names the row that holds its saving's history id; a row of the same masked number and
// figure without that id may be another customer's saving, and is never named.
TEST(Journal, ACancelNamesTheRowHoldingItsSavingsHistoryIdOnce) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();
    // The savings below are made one minute apart from this moment: the 2 stamps at t0, the single
    // one at t0 + 1min, the refused at 2min, the points at 3min and the double at 4min. The times
    // given to the cancels refer to these.
    const system_clock::time_point t0 = clock.now;
    const auto saving = [&](Kind kind, const char* phone, long long figure, Outcome outcome, std::string ids,
                            std::string figures) {
        const auto id = journal.begin(kind, phone, figure);
        // The ending is filled by position: server, status, ids, figures, detail, outcome, phone.
        // The last one left empty means that the answer brought no number of its own.
        journal.finish(id,
                       {Server::Primary, 200, std::move(ids), std::move(figures), "", outcome, std::nullopt});
        clock.now += 1min;
        return id;
    };
    const auto two = saving(Kind::StampSaving, "01012345678", 2, Outcome::Done, "id=1028", "");
    const auto one = saving(Kind::StampSaving, "01012345678", 1, Outcome::Done, "", "");
    saving(Kind::StampSaving, "01012345678", 2, Outcome::Refused, "id=1030", "");
    const auto points =
        saving(Kind::PointSaving, "01012345678", 10000, Outcome::Done, "id=305", "deal_point=500");
    const auto doubled = saving(Kind::StampSaving, "01099990000", 2, Outcome::Double, "id=1031 id=1032", "");

    // The server's time lies 20 seconds after the row's, 07:08:09 against 07:08:29, as two clocks
    // may differ. The row is found by its history id 1028, and the server's text is repeated
    // unchanged after saved_at=.
    CancelledSaving of_two{"01012345678", t0 + 20s, "2026-03-05T07:08:29", 2, 0, 0, 1028};
    EXPECT_EQ(journal.cancel_names(Kind::StampCancel, of_two),
              " saved_at=2026-03-05T07:08:29 row=" + std::to_string(two));
    CancelledSaving of_points{"01012345678", t0 + 3min, "2026-03-05T07:11:09", 0, 10000, 500, 305};
    EXPECT_EQ(journal.cancel_names(Kind::PointCancel, of_points),
              " saved_at=2026-03-05T07:11:09 row=" + std::to_string(points));
    // A double's row is named by the saving that is its own (the first id), not by its extra copy.
    CancelledSaving of_double{"01099990000", t0 + 4min, "", 2, 0, 0, 1031};
    // Looks for the row part alone, because this saving carries no time text and its saved_at part
    // is not what is being tested.
    EXPECT_NE(journal.cancel_names(Kind::StampCancel, of_double).find(" row=" + std::to_string(doubled)),
              std::string::npos);
    // Same number and figure as a row that holds no id, an id no row holds, a refused saving's id, no
    // id at all, the other kind's history: nothing named.
    for (const CancelledSaving& other : {CancelledSaving{"01012345678", t0 + 70s, "", 1, 0, 0, 1029},
                                         CancelledSaving{"01012345678", t0 + 70s, "", 1, 0, 0, 0},
                                         CancelledSaving{"01012345678", t0 + 2min, "", 2, 0, 0, 1030},
                                         CancelledSaving{"01099990000", t0 + 4min, "", 2, 0, 0, 1032}})
        EXPECT_EQ(journal.cancel_names(Kind::StampCancel, other).find(" row="), std::string::npos)
            << other.id;
    // Id 1028 is held by a stamp saving. Asked for as a point cancel it must name no row, because
    // the two histories number their entries separately and equal ids may mean different savings.
    EXPECT_EQ(journal.cancel_names(Kind::PointCancel, of_two).find(" row="), std::string::npos);
    (void)one;

    // Once a done cancel has taken the saving back, it is not named again, and it leaves the totals.
    const auto cancel = journal.begin(Kind::StampCancel, "01012345678", 2);
    // cancel_names begins with a space so that it can follow "id=1028" directly, giving the same
    // layout that the totals read. It is evaluated before finish writes, when the cancel's row is
    // begun but still open, and an open cancel does not yet block the saving from being named.
    journal.finish(cancel, {Server::Primary, 200, "id=1028" + journal.cancel_names(Kind::StampCancel, of_two),
                            cancel_figures(Kind::StampCancel, of_two), "", Outcome::Done, std::nullopt});
    EXPECT_EQ(journal.cancel_names(Kind::StampCancel, of_two).find(" row="), std::string::npos);
    const std::vector<Row> day = journal.day(2026, 3, 5);
    const Totals sum = totals(day);
    // Of this number's savings, the 2 are taken back and the refused 2 never counted, which leaves
    // 1. The double adds its 2.
    EXPECT_EQ(sum.stamps_saved, 3); // 1 of this number, 2 of the double
    EXPECT_EQ(sum.cancels, 1);
    // Rows come newest first, so the front one is the cancel and not a saving.
    EXPECT_EQ(day.front().phone_masked, "010-****-5678");
    EXPECT_EQ(figures(day.front()).stamps, 2);
}

// The cancel key withdraws the store's latest request: the newest waiting row of its kind, recent
// enough to be pending.
TEST(Journal, TheNewestWaitingRowOfAKindIsThePendingRequest) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();
    const auto row = [&](Kind kind, Outcome outcome) {
        const auto id = journal.begin(kind, "", 1);
        journal.finish(id, {Server::Primary, 200, "", "", "", outcome, std::nullopt});
        clock.now += 1min;
        return id;
    };
    EXPECT_EQ(journal.newest_waiting(Kind::TabletStamp), 0);
    const auto old = row(Kind::TabletStamp, Outcome::Waiting);
    // Together with the minute that the helper adds, the waiting row is now 16 minutes old. The 0
    // expected next means that there is no pending request, which cannot be mistaken for a row
    // because begin gives ids above 0.
    clock.now += 15min;
    EXPECT_EQ(journal.newest_waiting(Kind::TabletStamp), 0); // too old to be pending
    const auto first = row(Kind::TabletStamp, Outcome::Waiting);
    const auto second = row(Kind::TabletStamp, Outcome::Waiting);
    row(Kind::TabletStamp, Outcome::Done);
    row(Kind::TabletPoint, Outcome::Waiting);
    // The row returned is 3 minutes old. Two newer rows are passed over: one of the same kind that
    // is already done, and one that waits but is of the other kind.
    EXPECT_EQ(journal.newest_waiting(Kind::TabletStamp), second);
    journal.set_outcome(second, Outcome::Withdrawn);
    // With the second withdrawn, the search falls back to the earlier request, which is 4 minutes
    // old and still waiting.
    EXPECT_EQ(journal.newest_waiting(Kind::TabletStamp), first);
    (void)old;
}

TEST(Journal, TheCancelKeyWithdrawsTheRecentWaitingRowsOfItsKindOnly) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();
    const auto waiting = [&](Kind kind) {
        const auto id = journal.begin(kind, "", 1);
        journal.finish(id, {Server::Primary, 200, "", "", "", Outcome::Waiting, std::nullopt});
        return id;
    };
    const auto stale = waiting(Kind::TabletStamp); // its program ended while it waited
    clock.now += 1h;
    // Both rows are begun at the same clock reading, and both are expected to be withdrawn. The
    // withdrawal covers all recent waiting rows of the kind, while newest_waiting picks just one.
    const auto stamp = waiting(Kind::TabletStamp), earlier_stamp = waiting(Kind::TabletStamp);
    const auto point = waiting(Kind::TabletPoint);
    const auto done = journal.begin(Kind::TabletStamp, "", 1);
    journal.finish(done, {Server::Primary, 200, "", "stamp_cnt=1", "", Outcome::Done, "01012345678"});

    journal.withdraw_waiting(Kind::TabletStamp);
    EXPECT_EQ(journal.row(stamp)->outcome, Outcome::Withdrawn);
    EXPECT_EQ(journal.row(stamp)->detail, "withdrawn by the cancel key");
    EXPECT_EQ(journal.row(earlier_stamp)->outcome, Outcome::Withdrawn);
    EXPECT_EQ(journal.row(point)->outcome, Outcome::Waiting);
    EXPECT_EQ(journal.row(stale)->outcome, Outcome::Waiting);
    EXPECT_EQ(journal.row(done)->outcome, Outcome::Done);
    // The two are the waiting point request and the stale stamp request. An hour after 07:08:09 is
    // still the same date, so a single day holds all the rows of this test.
    EXPECT_EQ(totals(journal.day(2026, 3, 5)).to_check, 2);
}

// What a listener hears, and what it reads of the journal when told: the write is committed by then.
struct Heard {
    Journal::Notice notice;
    // Empty when the notice names no row that can be read, as with id 0, which a withdrawal uses
    // because it may change several rows at once.
    std::optional<Outcome> outcome;
};
bool operator==(const Heard& a, const Heard& b) {
    return a.notice.id == b.notice.id && a.notice.change == b.notice.change && a.outcome == b.outcome;
}
// GoogleTest finds this by name and argument type and uses it to print values when a comparison
// fails. Without it, a failed list of notices would appear as raw bytes.
void PrintTo(const Heard& heard, std::ostream* out) {
    *out << "{row " << heard.notice.id << ", change " << static_cast<int>(heard.notice.change) << ", "
         << (heard.outcome ? outcome_word(*heard.outcome) : "no row") << "}";
}

TEST(Journal, EachCommittedWriteTellsItsRowAndWhatItDid) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();
    std::vector<Heard> heard;
    const auto subscription = journal.listen([&](const Journal::Notice& notice) {
        // Reads the journal from inside the listener. This works only if the notice goes out after
        // the commit and the journal accepts calls while it is telling. Either one broken would
        // show as an old outcome or a hang.
        const auto row = journal.row(notice.id);
        heard.push_back({notice, row ? std::optional(row->outcome) : std::nullopt});
    });
    using C = Journal::Change;

    const auto saving = journal.begin(Kind::StampSaving, "01012345678", 2);
    journal.finish(saving, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    const auto tablet = journal.begin(Kind::TabletStamp, "", 1);
    journal.finish(tablet, {Server::Primary, 200, "id=7", "", "", Outcome::Waiting, std::nullopt});
    journal.set_outcome(saving, Outcome::Double);
    journal.set_outcome(tablet, Outcome::Unknown);
    journal.set_outcome(tablet, Outcome::Waiting);
    journal.withdraw_waiting(Kind::TabletStamp);
    // Begun is told once per row. Later writes are Closed if the new outcome is closed and Changed
    // if the row remains open, so a row going from Done to Double is told as Closed twice. The
    // withdrawal is told once, with id 0.
    EXPECT_EQ(heard, (std::vector<Heard>{{{saving, C::Begun}, Outcome::Unknown},
                                         {{saving, C::Closed}, Outcome::Done},
                                         {{tablet, C::Begun}, Outcome::Unknown},
                                         {{tablet, C::Changed}, Outcome::Waiting},
                                         {{saving, C::Closed}, Outcome::Double},
                                         {{tablet, C::Changed}, Outcome::Unknown},
                                         {{tablet, C::Changed}, Outcome::Waiting},
                                         {{0, C::Closed}, std::nullopt}}));
    EXPECT_EQ(journal.row(tablet)->outcome, Outcome::Withdrawn);

    // A write that changes no row tells nothing.
    heard.clear();
    // Four calls that change nothing: an id beyond the last row, twice; a withdrawal with nothing
    // left waiting; and id 0, which begin returns when it could not write and which callers may
    // simply pass on.
    journal.finish(tablet + 100, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    journal.set_outcome(tablet + 100, Outcome::Done);
    journal.withdraw_waiting(Kind::TabletStamp);
    journal.finish(0, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    EXPECT_TRUE(heard.empty());
}

TEST(Journal, AListenerHearsUntilItStopsAndMayStopWhileTold) {
    TempDir dir;
    Journal journal(dir.file());
    int first = 0, second = 0, third = 0;
    // Declared before the first listener because that listener's function refers to it. It is
    // empty until the second listen call fills it.
    Journal::Subscription second_listening;
    // The first stops the second while told; the second is then not told of that write.
    Journal::Subscription first_listening = journal.listen([&](const Journal::Notice&) {
        ++first;
        // Runs on every write, so from the second one on it resets a subscription that has already
        // ended. That must be allowed. Listeners are told in the order they joined, so the second
        // is dropped before its turn and stays at 0.
        second_listening.reset();
    });
    second_listening = journal.listen([&](const Journal::Notice&) { ++second; });
    // The third stops itself while told, its function still running.
    Journal::Subscription third_listening;
    // `seen` is held by value inside the function itself. Reading it after the reset shows that
    // the journal keeps the function alive until the call returns, even when its subscription has
    // just ended.
    third_listening = journal.listen([&, seen = std::string("kept")](const Journal::Notice&) {
        ++third;
        third_listening.reset();
        EXPECT_EQ(seen, "kept");
    });
    journal.begin(Kind::StampSaving, "01012345678", 1);
    journal.begin(Kind::StampSaving, "01012345678", 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 1);

    // Moved, it still listens once; reset, not at all.
    Journal::Subscription moved = std::move(first_listening);
    // The listening went over to `moved`, so resetting the emptied source must not end it. The
    // count therefore still rises to 3 at the next write.
    first_listening.reset();
    journal.begin(Kind::StampSaving, "01012345678", 1);
    EXPECT_EQ(first, 3);
    moved.reset();
    journal.begin(Kind::StampSaving, "01012345678", 1);
    EXPECT_EQ(first, 3);
}

TEST(Journal, ASubscriptionMayOutliveItsJournalAndAnUnavailableJournalTellsNothing) {
    TempDir dir;
    int told = 0;
    // Declared outside the inner block so that the journal is destroyed first. The later reset
    // then has no journal to sign off from, and must not reach for the one that is gone.
    Journal::Subscription outliving;
    {
        Journal journal(dir.file());
        outliving = journal.listen([&](const Journal::Notice&) { ++told; });
    }
    outliving.reset();

    { std::ofstream not_a_folder(dir.path() / "file"); }
    testsupport::CoutCapture out;
    // A regular file stands where a folder is needed, so nothing can be created below it. This
    // fails for every user, root included, which a matter of rights would not.
    Journal unavailable(dir.path() / "file" / kJournalFile);
    ASSERT_FALSE(unavailable.available());
    const auto listening = unavailable.listen([&](const Journal::Notice&) { ++told; });
    EXPECT_EQ(unavailable.begin(Kind::StampSaving, "01012345678", 1), 0);
    unavailable.finish(1, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    unavailable.withdraw_waiting(Kind::TabletStamp);
    EXPECT_EQ(told, 0);
}

TEST(Journal, ARowStartsUnknownWithTheFullNumberAndClosesWithoutIt) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();

    const auto id = journal.begin(Kind::StampSaving, "01012345678", 2);
    ASSERT_GT(id, 0);
    auto row = journal.row(id);
    ASSERT_TRUE(row);
    // The manual clock holds whole seconds, so the time read back equals the one written even if
    // the file stores it more coarsely than system_clock counts.
    EXPECT_EQ(row->time, clock.now);
    EXPECT_EQ(row->kind, Kind::StampSaving);
    EXPECT_EQ(row->phone_masked, "010-****-5678");
    EXPECT_EQ(row->phone_full, "01012345678");
    EXPECT_EQ(row->figure, 2);
    EXPECT_EQ(row->server, Server::None);
    // No answer has come yet, so there is no status at all. A 0 here could be taken for something
    // that a server sent.
    EXPECT_FALSE(row->status);
    EXPECT_EQ(row->outcome, Outcome::Unknown);
    ASSERT_EQ(journal.open_rows().size(), 1u);

    // Text goes in as a bound value: SQL in it is only text.
    const std::string detail = "'); DROP TABLE rows; -- \"x\"\n둘째 줄";
    journal.finish(id, {Server::Both, 200, "id=123", "deal_point=500", detail, Outcome::Done, std::nullopt});
    row = journal.row(id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->phone_full);
    EXPECT_EQ(row->phone_masked, "010-****-5678");
    EXPECT_EQ(row->server, Server::Both);
    EXPECT_EQ(row->status, 200);
    EXPECT_EQ(row->server_ids, "id=123");
    EXPECT_EQ(row->server_figures, "deal_point=500");
    EXPECT_EQ(row->detail, detail);
    EXPECT_EQ(row->outcome, Outcome::Done);
    EXPECT_TRUE(journal.open_rows().empty());
    EXPECT_FALSE(journal.row(id + 1));
}

TEST(Journal, ATabletRowTakesTheNumberItsConfirmationBrings) {
    TempDir dir;
    Journal journal(dir.file());
    // The customer types the number on the tablet, so none is known at the start. An empty number
    // gives an empty mask and no full number, and not an empty full number.
    const auto id = journal.begin(Kind::TabletStamp, "", 1);
    ASSERT_GT(id, 0);
    EXPECT_EQ(journal.row(id)->phone_masked, "");
    EXPECT_FALSE(journal.row(id)->phone_full);

    journal.finish(id, {Server::Primary, 200, "id=7", "", "", Outcome::Waiting, std::nullopt});
    EXPECT_EQ(journal.row(id)->outcome, Outcome::Waiting);
    // A row may be finished more than once. This second ending leaves it waiting but brings the
    // number, which is kept in full while the row is open. The Done that follows erases the full
    // number and leaves the mask.
    journal.finish(id, {Server::Primary, 200, "id=7", "", "", Outcome::Waiting, "01099998888"});
    EXPECT_EQ(journal.row(id)->phone_masked, "010-****-8888");
    EXPECT_EQ(journal.row(id)->phone_full, "01099998888");
    journal.finish(id, {Server::Primary, 200, "id=7", "", "", Outcome::Done, "01099998888"});
    EXPECT_EQ(journal.row(id)->phone_masked, "010-****-8888");
    EXPECT_FALSE(journal.row(id)->phone_full);
}

TEST(Journal, SetOutcomeKeepsTheDetailUnlessGivenAndErasesTheNumberWhenClosed) {
    TempDir dir;
    Journal journal(dir.file());
    const auto id = journal.begin(Kind::PointSaving, "01012345678", 10000);
    // An ending with an open outcome does not close the row. The answer never came, so the full
    // number must stay for the check that will settle it.
    journal.finish(id, {Server::Backup, std::nullopt, "", "", "응답 없음", Outcome::Unknown, std::nullopt});
    EXPECT_EQ(journal.row(id)->phone_full, "01012345678");
    // Double counts as closed although staff still have to look at it, so the full number goes
    // here. Called without a detail, set_outcome leaves the old text in place; the next call
    // passes one and replaces it.
    journal.set_outcome(id, Outcome::Double);
    EXPECT_EQ(journal.row(id)->detail, "응답 없음");
    EXPECT_FALSE(journal.row(id)->phone_full);
    journal.set_outcome(id, Outcome::DoubleCancelled, "id=99 취소");
    EXPECT_EQ(journal.row(id)->outcome, Outcome::DoubleCancelled);
    EXPECT_EQ(journal.row(id)->detail, "id=99 취소");
}

TEST(Journal, ADayIsItsLocalDateNewestFirst) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    // The clock starts at 07:08:09, so taking off 7 hours, 8 minutes and 9 seconds gives local
    // midnight. The rows are then placed one second before it, exactly on it, and exactly 24 hours
    // later.
    const auto day_start = clock.now - 7h - 8min - 9s; // 2026-03-05 00:00:00 local
    clock.now = day_start - 1s;
    const auto before = journal.begin(Kind::StampSaving, "01011112222", 1);
    clock.now = day_start;
    const auto first = journal.begin(Kind::StampSaving, "01011112222", 2);
    clock.now = day_start + 10h;
    const auto second = journal.begin(Kind::PointUse, "01011112222", 500);
    // Begun at the same clock reading as the row before it. Time alone cannot order the two, so
    // the later id must come first.
    const auto same_time = journal.begin(Kind::CouponUse, "01011112222", 5);
    clock.now = day_start + 24h;
    const auto after = journal.begin(Kind::StampSaving, "01011112222", 3);

    // The day includes its first instant and excludes the next midnight: the row at 00:00:00
    // belongs to the 5th, and the one 24 hours later to the 6th.
    const auto rows = journal.day(2026, 3, 5);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, same_time);
    EXPECT_EQ(rows[1].id, second);
    EXPECT_EQ(rows[2].id, first);
    ASSERT_EQ(journal.day(2026, 3, 4).size(), 1u);
    EXPECT_EQ(journal.day(2026, 3, 4)[0].id, before);
    ASSERT_EQ(journal.day(2026, 3, 6).size(), 1u);
    EXPECT_EQ(journal.day(2026, 3, 6)[0].id, after);
    EXPECT_TRUE(journal.day(2026, 3, 7).empty());
}

TEST(Journal, CountSinceHoldsTheRowsThatMayHaveApplied) {
    TempDir dir;
    ManualClock clock;
    Journal journal(dir.file(), clock.fn());
    const auto start = clock.now;
    // An empty outcome leaves the row as begin made it. The clock then moves one second, so the
    // row added n-th has the time start + (n - 1) seconds.
    const auto add = [&](Kind kind, const char* phone, long long figure, std::optional<Outcome> outcome) {
        const auto id = journal.begin(kind, phone, figure);
        if (outcome)
            journal.set_outcome(id, *outcome);
        clock.now += 1s;
    };
    add(Kind::StampSaving, "01012345678", 2, std::nullopt); // unknown
    add(Kind::StampSaving, "01012345678", 2, Outcome::Done);
    add(Kind::StampSaving, "01012345678", 2, Outcome::Double);
    add(Kind::StampSaving, "01012345678", 2, Outcome::DoubleCancelled);
    add(Kind::StampSaving, "01012345678", 2, Outcome::Waiting);
    for (Outcome none :
         {Outcome::Refused, Outcome::NotSent, Outcome::NotDone, Outcome::TimedOut, Outcome::Declined})
        add(Kind::StampSaving, "01012345678", 2, none);
    add(Kind::StampSaving, "01012345678", 3, Outcome::Done); // another figure
    add(Kind::PointSaving, "01012345678", 2, Outcome::Done); // another kind
    add(Kind::StampSaving, "01099994321", 2, Outcome::Done); // another customer
    // The five are Unknown, Done, Double, DoubleCancelled and Waiting, all of which reached a
    // server or may have. The closed outcomes that applied nothing are left out, as are the rows
    // with another figure, kind or number.
    EXPECT_EQ(journal.count_since(Kind::StampSaving, "01012345678", 2, start), 5);
    // The row made exactly at start + 1s is still counted, so the lower bound is inclusive. Only
    // the very first row drops out.
    EXPECT_EQ(journal.count_since(Kind::StampSaving, "01012345678", 2, start + 1s), 4);
    EXPECT_EQ(journal.count_since(Kind::StampSaving, "01012345678", 2, clock.now), 0);
}

TEST(Journal, RowsLastAcrossOpensAndGoAfterThirtyOneDays) {
    TempDir dir;
    ManualClock clock;
    const auto now = clock.now;
    std::int64_t kept = 0;
    {
        Journal journal(dir.file(), clock.fn());
        // Moved back after the journal was opened, so the rows get old times. They lie 32 days
        // back, one second beyond 31 days, one second within 31 days, and now.
        clock.now = now - 24h * 32;
        journal.begin(Kind::StampSaving, "01012345678", 1);
        clock.now = now - 24h * 31 - 1s;
        journal.begin(Kind::StampSaving, "01012345678", 2);
        clock.now = now - 24h * 31 + 1s;
        kept = journal.begin(Kind::StampSaving, "01012345678", 3);
        clock.now = now;
        journal.begin(Kind::StampSaving, "01012345678", 4);
    }
    // Opened with the clock at the present again. Opening is the step at which rows past their
    // time are removed.
    Journal reopened(dir.file(), clock.fn());
    ASSERT_TRUE(reopened.available());
    // The ids were given one after another, so kept - 1 and kept - 2 are the two rows that are too
    // old. The pair around the limit, two seconds apart, fixes it at 31 days.
    EXPECT_FALSE(reopened.row(kept - 1));
    EXPECT_FALSE(reopened.row(kept - 2));
    ASSERT_TRUE(reopened.row(kept));
    EXPECT_EQ(reopened.row(kept)->figure, 3);
    EXPECT_TRUE(reopened.row(kept + 1));
}

TEST(Journal, TheFilesAreOwnerOnly) {
    TempDir dir;
    { std::ofstream touch(dir.file()); }
    ::chmod(dir.file().c_str(), 0644);
    Journal journal(dir.file());
    ASSERT_TRUE(journal.available());
    journal.begin(Kind::StampSaving, "01012345678", 1);
    EXPECT_EQ(mode_of(dir.file()), 0600u);
    // The side files are checked while the journal is still open, because the last close may
    // remove them. mode_of would then return 0 and the comparison would fail.
    EXPECT_EQ(mode_of(dir.file().string() + "-wal"), 0600u);
    EXPECT_EQ(mode_of(dir.file().string() + "-shm"), 0600u);
}

TEST(Journal, AClosedRowsNumberIsGoneFromTheFile) {
    TempDir dir;
    std::int64_t open_id = 0;
    {
        Journal journal(dir.file());
        const auto id = journal.begin(Kind::StampSaving, "01098761234", 2);
        journal.finish(id, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
        open_id = journal.begin(Kind::PointSaving, "01055554444", 2);
    }
    // The last close writes the log into the file.
    EXPECT_FALSE(fs::exists(dir.file().string() + "-wal"));
    // Searches the raw bytes, because a query would not show what is left behind. SQLite can leave
    // old content in the unused parts of a page after a change, and a number there would still be
    // readable in the file.
    const std::string bytes = all_bytes(dir.file());
    EXPECT_EQ(bytes.find("01098761234"), std::string::npos);
    // The open row keeps its number: the check that settles it needs it.
    EXPECT_NE(bytes.find("01055554444"), std::string::npos);

    {
        Journal journal(dir.file());
        // Closes the row in a later run and through set_outcome, not through finish. Both ways of
        // closing have to erase the number, whichever run began the row.
        journal.set_outcome(open_id, Outcome::NotDone);
    }
    EXPECT_EQ(all_bytes(dir.file()).find("01055554444"), std::string::npos);
}

TEST(Journal, ARowBegunByAProgramKilledMidRequestIsOpenAtTheNextStart) {
    TempDir dir;
    // The work is done in a child process so that it can end abruptly without taking the tests
    // with it. Its exit status reports back: 1 if the row was not even written, 0 if it was.
    const int status = in_child([&] {
        Journal journal(dir.file());
        if (journal.begin(Kind::PointSaving, "01012345678", 15000) <= 0)
            return 1;
        std::_Exit(0); // no destructor, no checkpoint: as a kill would leave it
        return 0;
    });
    ASSERT_EQ(status, 0);
    // The child left its log unmerged, so this opening has to recover the row from there. Finding
    // it shows that begin had committed before it returned.
    Journal journal(dir.file());
    ASSERT_TRUE(journal.available());
    const auto open = journal.open_rows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].kind, Kind::PointSaving);
    EXPECT_EQ(open[0].figure, 15000);
    EXPECT_EQ(open[0].phone_full, "01012345678");
    EXPECT_EQ(open[0].outcome, Outcome::Unknown);
}

struct DamageCase {
    const char* name;
    // Receives the content of an intact journal and returns what is to be written in its place. It
    // is a plain function pointer, so the lambdas in the table cannot capture anything.
    std::string (*damage)(const std::string& good);
};

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, IsMovedAsideWithTheDateAndANewJournalStarts) {
    TempDir dir;
    ManualClock clock;
    {
        // Enough rows to spread the file over several pages. The case that keeps the first page
        // and spoils the rest needs pages after it.
        Journal journal(dir.file(), clock.fn());
        for (int i = 0; i < 300; ++i)
            journal.begin(Kind::StampSaving, "01012345678", i);
    }
    // Read after the journal has closed, when the log has been written into the file, so the
    // damage is applied to the complete database.
    const std::string damaged = GetParam().damage(bytes_of(dir.file()));
    {
        std::ofstream out(dir.file(), std::ios::binary | std::ios::trunc);
        out << damaged;
    }

    testsupport::CoutCapture out;
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();
    const fs::path aside = dir.path() / "QuorvelAssist.journal.damaged-2026-03-05";
    ASSERT_EQ(journal.moved_aside(), aside);
    // The file is set aside byte for byte. Nothing in it is repaired or erased, so whatever it
    // still holds can be looked at later.
    EXPECT_EQ(bytes_of(aside), damaged);
    EXPECT_TRUE(journal.day(2026, 3, 5).empty());
    EXPECT_GT(journal.begin(Kind::StampSaving, "01012345678", 1), 0);
    EXPECT_NE(out.text().find("damaged"), std::string::npos);
    EXPECT_EQ(lines(out.text()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFile,
    testing::Values(
        DamageCase{"garbage", [](const std::string& good) { return std::string(good.size(), '\x5a'); }},
        DamageCase{"truncated", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
        DamageCase{"header_kept_pages_overwritten",
                   [](const std::string& good) {
                       // The first 4096 bytes stay intact, so the file still begins like a real
                       // database. Looking at the header alone would accept it, and the damage
                       // must be found in the pages that follow.
                       std::string bad = good;
                       for (std::size_t i = 4096; i < bad.size(); ++i)
                           bad[i] = static_cast<char>(i * 7);
                       return bad;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Journal, ASecondDamagedFileOnTheSameDayGetsANumber) {
    TempDir dir;
    ManualClock clock;
    for (const char* garbage : {"first garbage, long enough to be no database at all............",
                                "second garbage, long enough to be no database at all..........."}) {
        {
            // On the second round this overwrites the new journal that the first round left under
            // the same name, so two damaged files arise on one date.
            std::ofstream out(dir.file(), std::ios::binary | std::ios::trunc);
            out << garbage;
        }
        Journal journal(dir.file(), clock.fn());
        ASSERT_TRUE(journal.available());
    }
    // The first file keeps the plain dated name and the second gets "-2". Without the number, the
    // second move would replace the first file, and its content would be lost.
    EXPECT_EQ(bytes_of(dir.path() / "QuorvelAssist.journal.damaged-2026-03-05").substr(0, 5), "first");
    EXPECT_EQ(bytes_of(dir.path() / "QuorvelAssist.journal.damaged-2026-03-05-2").substr(0, 6), "second");
}

TEST(Journal, AJournalOfALaterVersionIsLeftAlone) {
    TempDir dir;
    {
        Journal journal(dir.file());
        journal.begin(Kind::StampSaving, "01012345678", 1);
    }
    // Marks the file with a version above the one this program works with. The file itself is
    // intact, so the journal must stay off and must not treat it as damaged: moving it aside would
    // take it away from the program that can read it.
    sql(dir.file(), "PRAGMA user_version=3");
    testsupport::CoutCapture out;
    Journal journal(dir.file());
    EXPECT_FALSE(journal.available());
    EXPECT_NE(journal.reason().find("version"), std::string::npos);
    EXPECT_FALSE(journal.moved_aside());
    EXPECT_EQ(journal.begin(Kind::StampSaving, "01012345678", 1), 0);
    EXPECT_EQ(lines(out.text()), 1);
}

TEST(Journal, AFileThatCannotBeCreatedTurnsTheJournalOffWithOneLine) {
    TempDir dir;
    { std::ofstream not_a_folder(dir.path() / "file"); }
    testsupport::CoutCapture out;
    Journal journal(dir.path() / "file" / kJournalFile);
    EXPECT_FALSE(journal.available());
    EXPECT_FALSE(journal.reason().empty());
    EXPECT_EQ(journal.begin(Kind::StampSaving, "01012345678", 1), 0);
    // With the journal off, each call must be harmless, whatever id it is given. Writers do
    // nothing, and readers return an empty row, an empty list or 0, so callers need no check of
    // their own.
    journal.finish(1, {});
    journal.set_outcome(1, Outcome::Done);
    EXPECT_FALSE(journal.row(1));
    EXPECT_TRUE(journal.day(2026, 3, 5).empty());
    EXPECT_TRUE(journal.open_rows().empty());
    EXPECT_EQ(journal.count_since(Kind::StampSaving, "01012345678", 1, {}), 0);
    // Counted after all the calls above, so it also shows that they add no messages. The fault is
    // reported once, when it arises.
    EXPECT_EQ(lines(out.text()), 1);
    EXPECT_NE(out.text().find("journal"), std::string::npos);
}

TEST(Journal, ReadingCreatesNothingAndWritesNothing) {
    TempDir dir;
    testsupport::CoutCapture out;
    // An empty clock function is passed, as in the other tests that need only the third argument.
    // A missing file makes a reader unavailable without a message and without creating the file.
    Journal missing(dir.file(), {}, Journal::Access::Read);
    EXPECT_FALSE(missing.available());
    EXPECT_FALSE(fs::exists(dir.file()));
    EXPECT_TRUE(out.text().empty());

    {
        Journal journal(dir.file());
        journal.begin(Kind::StampSaving, "01012345678", 1);
    }
    Journal reader(dir.file(), {}, Journal::Access::Read);
    ASSERT_TRUE(reader.available()) << reader.reason();
    // A reader is available and yet cannot begin a row: the 0 comes from its access and not from a
    // fault. The single row found next shows that nothing was added.
    EXPECT_EQ(reader.begin(Kind::StampSaving, "01012345678", 1), 0);
    EXPECT_EQ(reader.open_rows().size(), 1u);
}

TEST(Journal, AFolderItCannotWriteTurnsTheJournalOff) {
    TempDir dir;
    const fs::path folder = dir.path() / "read-only";
    fs::create_directory(folder);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    // In a child because giving up root cannot be undone. The group is changed first, since after
    // setuid the process no longer has the right to change it. The outer folder was opened to 0755
    // so that the other user can reach the read-only one inside.
    const int status = in_child([&] {
        // Root writes anywhere: the folder is tried as an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        Journal journal(folder / kJournalFile);
        if (journal.available() || journal.reason().empty())
            return 1;
        if (journal.begin(Kind::StampSaving, "01012345678", 1) != 0)
            return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(folder / kJournalFile));
}

TEST(Journal, AFullDiskTurnsTheJournalOffAndKeepsWhatWasWritten) {
    TempDir dir;
    const int written = in_child([&] {
        Journal journal(dir.file());
        if (!journal.available())
            return 200;
        // A file may grow no further than a few pages from here on, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // Both limits are 12288 bytes, so the child cannot raise them again. With SIGXFSZ ignored,
        // a write beyond the limit fails with an error, as on a full disk, where the signal would
        // otherwise end the process.
        const rlimit limit{3 * 4096, 3 * 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 201;
        int rows = 0;
        for (int i = 0; i < 50; ++i) {
            // Once a row fails, the journal must be off and give a reason, and no call may throw.
            // Later rounds go on trying, so the test also covers calls made after the fault.
            const auto id = journal.begin(Kind::StampSaving, "01012345678", i);
            if (id > 0)
                ++rows;
            else if (journal.available() || journal.reason().empty())
                return 202;
        }
        if (journal.available())
            return 203;
        return rows;
    });
    // The status is either the number of rows written or a code from 200 up, and 50 attempts can
    // never reach that range. This one check therefore catches failed steps as well as a limit
    // that never took effect.
    ASSERT_LT(written, 50);
    Journal journal(dir.file());
    ASSERT_TRUE(journal.available()) << journal.reason();
    EXPECT_FALSE(journal.moved_aside());
    // Each row for which begin returned an id must be there, and no other. A half-written row may
    // not appear, and the interrupted write must not make the file look damaged.
    EXPECT_EQ(journal.open_rows().size(), static_cast<std::size_t>(written));
}

namespace {

Row of_store(Row row, std::string store) {
    row.store = std::move(store);
    return row;
}

// One day of two stores' tills in one folder: stamp-hand saves 3 and 2 stamps and cancels the 3
// (the cancel names the saving's row 1); point-hand saves 500 points on 10,000 and uses 300 and a
// coupon, and its unanswered use is still open; a row of an earlier version names no store. The
// cancel of another store's saving (row 8, made under point-hand) still takes it out of stamp-hand.
std::vector<Row> two_stores() {
    // The rows run oldest first here, so the cancels stand after their savings, while the earlier
    // totals test has them before. The link must work in either order. Rows 1 and 2 are both taken
    // back, which leaves stamp-hand without stamps.
    return {
        of_store(made(Kind::StampSaving, 3, "", Outcome::Done, 1), "stamp-hand"),
        of_store(made(Kind::StampSaving, 2, "", Outcome::Done, 2), "stamp-hand"),
        of_store(made(Kind::StampCancel, 3, "stamp_cnt=3", Outcome::Done, 3, "id=1028 row=1"), "stamp-hand"),
        of_store(made(Kind::PointSaving, 10000, "deal_point=500", Outcome::Done, 4), "point-hand"),
        of_store(made(Kind::PointUse, 300, "deal_point=300", Outcome::Done, 5), "point-hand"),
        of_store(made(Kind::CouponUse, 1, "", Outcome::Done, 6, "id=31"), "point-hand"),
        of_store(made(Kind::PointUse, 200, "", Outcome::Unknown, 7), "point-hand"),
        of_store(made(Kind::StampCancel, 2, "stamp_cnt=2", Outcome::Done, 8, "id=1029 row=2"), "point-hand"),
        made(Kind::StampSaving, 1, "", Outcome::Done, 9),
    };
}

struct StoreCase {
    const char* name;
    // An empty string is not the same as no value: it selects the rows that name no store, here
    // the single stamp of row 9.
    std::optional<std::string> store; // nullopt: the whole day
    Totals expected;
};

class TotalsByStore : public testing::TestWithParam<StoreCase> {};

} // namespace

TEST_P(TotalsByStore, EachStoreCountsItsOwnRowsAndTheDayCountsThemAll) {
    const std::vector<Row> rows = two_stores();
    const StoreCase& c = GetParam();
    // The full list is passed along with the store's name. Filtering the rows beforehand would
    // hide the cancel in row 8, which belongs to point-hand, and stamp-hand would wrongly keep the
    // 2 stamps of row 2.
    expect_totals(c.store ? totals(rows, *c.store) : totals(rows), c.expected);
}

// Totals{stamps, sales, points saved, points used, coupons, cancels, withdrawn, to check, doubles}
INSTANTIATE_TEST_SUITE_P(
    Table, TotalsByStore,
    testing::Values(StoreCase{"stamp_hand", "stamp-hand", {0, 0, 0, 0, 0, 1, 0, 0, 0}},
                    StoreCase{"point_hand", "point-hand", {0, 10000, 500, 300, 1, 1, 0, 1, 0}},
                    StoreCase{"no_store", "", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
                    StoreCase{"a_store_with_no_rows", "elsewhere", {}},
                    StoreCase{"the_whole_day", std::nullopt, {1, 10000, 500, 300, 1, 2, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TotalsByStore, TheStoresOfTheDayEachOnceSorted) {
    // Row 9 has no store, so the empty name is in the list, and it sorts before the others.
    EXPECT_EQ(stores(two_stores()), (std::vector<std::string>{"", "point-hand", "stamp-hand"}));
    EXPECT_TRUE(stores({}).empty());
}

TEST(Journal, RowsNameTheStoreAndTheCouponAndAFileOfTheFirstVersionGainsThem) {
    TempDir dir;
    ManualClock clock;
    // A journal as the first version wrote it, with a row left open eight days ago.
    const auto then = std::chrono::duration_cast<std::chrono::microseconds>(
                          (clock.now - std::chrono::days(8)).time_since_epoch())
                          .count();
    // Put together at run time because the row's time depends on the clock. It is written in
    // microseconds since the epoch, the unit the journal reads back. The table has no column for a
    // store or a coupon.
    const std::string first_version =
        "CREATE TABLE rows (id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL,"
        " kind TEXT NOT NULL, phone_masked TEXT NOT NULL, phone_full TEXT, figure INTEGER NOT NULL,"
        " server TEXT NOT NULL, status INTEGER, server_ids TEXT NOT NULL,"
        " server_figures TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL);"
        "CREATE INDEX rows_by_time ON rows(time);"
        "INSERT INTO rows VALUES (1, " +
        std::to_string(then) +
        ", 'stamp_saving', '010-****-5678', '01012345678', 2, 'none', NULL, '', '', 'unknown', '');"
        "PRAGMA user_version=1;";
    sql(dir.file(), first_version.c_str());
    ASSERT_EQ(::chmod(dir.file().c_str(), 0600), 0);
    {
        // The command line reads it as it is, and changes nothing.
        Journal reader(dir.file(), {}, Journal::Access::Read);
        // The reader must cope with the table before any column has been added, since it may not
        // change the file. The store it cannot find is read as an empty string.
        ASSERT_TRUE(reader.available()) << reader.reason();
        const auto open = reader.open_rows();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open.front().store, "");
    }
    // Opening for writing brings the file up to date and also applies the one-week limit. The row
    // is eight days old, so its number goes, but it stays open because nobody has settled it.
    Journal journal(dir.file(), clock.fn());
    ASSERT_TRUE(journal.available()) << journal.reason();
    ASSERT_EQ(journal.open_rows().size(), 1u);
    EXPECT_EQ(journal.open_rows().front().store, "");
    EXPECT_EQ(journal.open_rows().front().phone_full, std::nullopt); // open for more than a week

    // Applies to rows begun from now on. The name is stored with each row, so the later change to
    // stamp-hand leaves this coupon under point-hand.
    journal.set_store("point-hand");
    const auto coupon = journal.begin(Kind::CouponUse, "01012345678", 1);
    EXPECT_EQ(journal.row(coupon)->store, "point-hand");
    journal.finish(coupon, {Server::Primary, 200, "id=31", "", "", Outcome::Done, std::nullopt,
                            "<b>아메리카노</b> 1잔"});
    const auto row = journal.row(coupon);
    EXPECT_EQ(row->coupon, "<b>아메리카노</b> 1잔");
    // The id is taken from the server's "id=31" and put after the name. The markup in the name is
    // passed on unchanged, so whoever shows this text as HTML has to escape it.
    EXPECT_EQ(coupon_text(*row), "<b>아메리카노</b> 1잔 (id 31)");
    // A later close that names no coupon keeps it.
    journal.set_outcome(coupon, Outcome::Refused, "쿠폰이 사용 처리되지 않음");
    // This ending leaves its last member, the coupon, unset. Unset means that there is nothing new
    // to say, so the stored name must not be replaced by an empty one.
    journal.finish(coupon, {Server::Primary, 200, "id=31", "", "", Outcome::Refused, std::nullopt});
    EXPECT_EQ(journal.row(coupon)->coupon, "<b>아메리카노</b> 1잔");

    journal.set_store("stamp-hand");
    const auto saving = journal.begin(Kind::StampSaving, "01012345678", 2);
    EXPECT_EQ(journal.row(saving)->store, "stamp-hand");
    EXPECT_EQ(coupon_text(*journal.row(saving)), "");
    EXPECT_EQ(journal.row(coupon)->store, "point-hand");
}

TEST(Journal, AnOpenRowKeepsItsFullNumberForAWeekAndNoLonger) {
    TempDir dir;
    ManualClock clock;
    const auto start = clock.now;
    std::int64_t open = 0, closed = 0;
    {
        Journal journal(dir.file(), clock.fn());
        open = journal.begin(Kind::PointUse, "01012345678", 500);
        closed = journal.begin(Kind::StampSaving, "01055556666", 1);
        journal.finish(closed, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
    }
    // One hour before the limit. The number must survive this opening, because the look-up that
    // settles the row still needs it.
    clock.now = start + std::chrono::days(kFullNumberDays) - 1h;
    {
        Journal journal(dir.file(), clock.fn());
        ASSERT_TRUE(journal.available()) << journal.reason();
        EXPECT_EQ(journal.row(open)->phone_full, "01012345678"); // still settled by look-ups
    }
    // Two hours later than the opening before, and just past the limit. The number is removed
    // while the journal is being opened, without any write to the row itself.
    clock.now = start + std::chrono::days(kFullNumberDays) + 1h;
    {
        Journal journal(dir.file(), clock.fn());
        ASSERT_TRUE(journal.available()) << journal.reason();
        const auto row = journal.row(open);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->phone_full, std::nullopt);
        EXPECT_EQ(row->phone_masked, "010-****-5678");
        EXPECT_EQ(row->outcome, Outcome::Unknown); // still to be looked at by staff
    }
    // The journal's block has ended, so its files are closed. The number must be gone from the
    // bytes on disk as well, and not only from what row() returns.
    EXPECT_EQ(all_bytes(dir.file()).find("01012345678"), std::string::npos);
}

// As on a full disk, for a moment: the close of a row fails; the journal says so once, and the next
// change opens the file again, writes the missed close first and then its own row. In a child: the
// size limit is the process's.
TEST(JournalTrouble, AFailedCloseIsWrittenAtTheNextChangeAndTheJournalGoesOn) {
    TempDir dir;
    const int status = in_child([&]() -> int {
        testsupport::CoutCapture out;
        Journal journal(dir.file());
        if (!journal.available())
            return 10;
        // Counts the notices of a kept change. One is expected when the close fails and is held
        // back, and a second once it has reached the file. The begin that fails in between adds
        // none.
        int kept = 0;
        const auto listening = journal.listen([&](const Journal::Notice& n) {
            if (n.change == Journal::Change::Kept)
                ++kept;
        });
        const auto first = journal.begin(Kind::StampSaving, "01012345678", 3);
        if (first <= 0)
            return 11;
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is 0. The hard limit stays open, so the process may lift the soft
        // one again further down, which is how the disk recovers in this test.
        rlimit limit{0, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 12;
        // This write cannot grow any file, so it fails. The journal has to remember the ending
        // itself, since the caller gets no result from finish and will not call again.
        journal.finish(first, {Server::Primary, 200, "", "stamp_cnt=3", "", Outcome::Done, std::nullopt});
        if (journal.available() || journal.reason().empty() || kept != 1)
            return 13;
        // While it lasts: no row, nothing said twice.
        if (journal.begin(Kind::StampSaving, "01099998888", 1) != 0 || journal.retry())
            return 14;
        if (lines(out.text()) != 1)
            return 15;
        limit.rlim_cur = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 16;
        // No separate retry is needed: begin finds the journal off and opens it again by itself.
        // Success must also clear the old reason, or the fault would seem to go on.
        const auto next = journal.begin(Kind::PointUse, "01012345678", 500);
        if (next <= 0 || !journal.available() || !journal.reason().empty() || kept != 2)
            return 17;
        const auto closed = journal.row(first);
        // The missed close has to arrive complete: with its outcome, with the full number erased,
        // and with the row's figure untouched.
        if (!closed || closed->outcome != Outcome::Done || closed->phone_full || closed->figure != 3)
            return 18;
        if (journal.open_rows().size() != 1) // the use just begun
            return 19;
        return 0;
    });
    EXPECT_EQ(status, 0);
    // What the journal wrote stays in its file.
    Journal journal(dir.file());
    // Another process reads the file here, so the rows are shown to be on disk and not merely in
    // the child's memory. The only open row is the use of 500 points.
    ASSERT_TRUE(journal.available()) << journal.reason();
    EXPECT_EQ(journal.open_rows().size(), 1u);
}

namespace {

// A way the journal cannot be kept from its start, and the end of it.
struct Trouble {
    const char* name;
    // Each returns false if the step itself did not succeed. The child then ends with 11 or 15, so
    // a failed preparation is not mistaken for a fault of the journal.
    std::function<bool(const fs::path&file)> start, end;
    const char* reason; // a piece of what reason() says
};

class JournalTrouble : public testing::TestWithParam<Trouble> {};

// Start and end are separate functions that cannot share a local variable, so the held lock lives
// in a static. It must last between the two calls, because closing the file lets the lock go.
base::OwnFile& lock_holder() {
    static base::OwnFile holder;
    return holder;
}

} // namespace

// Each runs in a child, as an ordinary user (root writes to a read-only file).
TEST_P(JournalTrouble, NoRowWhileItLastsAndTheNextChangeAfterItIsKept) {
    const Trouble& trouble = GetParam();
    TempDir dir;
    // The child continues as user 65534, who could not create anything in a folder that belongs to
    // root. The folder is handed over before the child starts.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    const int status = in_child([&]() -> int {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 9;
        {
            // An ordinary run beforehand leaves an intact file with one row and the lock's file
            // beside it, on which the start step can act. The block ends first, so this journal no
            // longer holds the lock.
            Journal earlier(dir.file());
            if (earlier.begin(Kind::StampSaving, "01012345678", 3) <= 0)
                return 10;
        }
        if (!trouble.start(dir.file()))
            return 11;
        testsupport::CoutCapture out;
        Journal journal(dir.file());
        if (journal.available() || journal.reason().find(trouble.reason) == std::string::npos)
            return 12;
        // Neither a new row nor an explicit retry may succeed while the trouble lasts. Both try
        // again in vain, and the line count that follows shows that they do so silently.
        if (journal.begin(Kind::StampSaving, "01099998888", 1) != 0 || journal.retry())
            return 13;
        if (lines(out.text()) != 1)
            return 14;
        if (!trouble.end(dir.file()))
            return 15;
        // Nothing tells the journal that the trouble is over. The next change tries again on its
        // own and must bring back both the row and an empty reason.
        const auto next = journal.begin(Kind::PointUse, "01012345678", 500);
        if (next <= 0 || !journal.available() || !journal.reason().empty())
            return 16;
        // The row attempted during the trouble was given id 0 and must not turn up later. Only an
        // ending of a row already in the file is worth writing afterwards.
        if (journal.open_rows().size() != 2) // the earlier row and this one
            return 17;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JournalTrouble,
    testing::Values(
        Trouble{"read_only_file", [](const fs::path& file) { return ::chmod(file.c_str(), 0400) == 0; },
                [](const fs::path& file) { return ::chmod(file.c_str(), 0600) == 0; }, "cannot be created"},
        // Another program in the folder (another user's, say) holds the lock, and lets go later. A
        // second open in this process is another holder.
        Trouble{"lock_held_by_another",
                [](const fs::path& file) {
                    // The file's lock is tied to this open file and not to the process, so the
                    // journal is turned away although it runs in the same process.
                    lock_holder() = base::OwnFile::open(file.string() + "-lock", false);
                    return lock_holder().is_open() && lock_holder().try_lock();
                },
                [](const fs::path&) {
                    lock_holder().close();
                    return true;
                },
                "in use by another program"},
        Trouble{"link_planted_at_the_lock",
                [](const fs::path& file) {
                    // The error is ignored because the lock's file may not be there. If it could
                    // not be removed, the symlink call fails on the existing name and the step
                    // returns false.
                    std::error_code error;
                    fs::remove(file.string() + "-lock", error);
                    return ::symlink("/tmp/elsewhere", (file.string() + "-lock").c_str()) == 0;
                },
                [](const fs::path& file) { return ::unlink((file.string() + "-lock").c_str()) == 0; },
                "not followed"}),
    [](const auto& info) { return std::string(info.param.name); });
