// The rows a start finds to check, and the one line the bar shows for them until they are settled or
// staff have looked.
#include "counter/open_rows.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

using journal::Outcome;
using namespace std::chrono_literals;

namespace {

struct StartCase {
    const char* name;
    std::vector<Outcome> outcomes; // today's rows
    std::optional<std::string> line;
};

class OpenRows : public testing::Test {
protected:
    testsupport::TempFolder folder{"open-rows"};
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    journal::Journal journal{folder / "journal", [this] { return now; }};

    std::int64_t row(Outcome outcome) {
        const auto id = journal.begin(journal::Kind::StampSaving, "01012345678", 1);
        journal.finish(id, {journal::Server::Primary, 200, "", "", "", outcome, std::nullopt});
        return id;
    }
};

class OpenRowsAtStartTest : public OpenRows, public testing::WithParamInterface<StartCase> {};

} // namespace

TEST_P(OpenRowsAtStartTest, CountsTheRowsThatNeedChecking) {
    for (const Outcome outcome : GetParam().outcomes)
        row(outcome);
    counter::OpenRowsAtStart open;
    open.found(journal, now);
    const auto line = open.line();
    EXPECT_EQ(line ? std::optional(line->toStdString()) : std::nullopt, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenRowsAtStartTest,
                         testing::Values(StartCase{"none", {}, std::nullopt},
                                         StartCase{"all_settled",
                                                   {Outcome::Done, Outcome::Refused, Outcome::NotSent,
                                                    Outcome::NotDone, Outcome::DoubleCancelled,
                                                    Outcome::TimedOut, Outcome::Declined, Outcome::Withdrawn},
                                                   std::nullopt},
                                         StartCase{"unknown", {Outcome::Unknown}, "▲ 확인 필요 1건 보기"},
                                         StartCase{"unknown_waiting_double",
                                                   {Outcome::Done, Outcome::Unknown, Outcome::Waiting,
                                                    Outcome::Double},
                                                   "▲ 확인 필요 3건 보기"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows of earlier kept days count too, and the journal window opens on the oldest one's day.
TEST_F(OpenRows, AnEarlierDaysRowOpensTheWindowOnItsDay) {
    now -= 72h;
    row(Outcome::Unknown);
    const QDate earlier = QDate::currentDate().addDays(-3);
    now += 72h;
    row(Outcome::Double);
    counter::OpenRowsAtStart open;
    open.found(journal, now);
    EXPECT_EQ(open.line()->toStdString(), "▲ 확인 필요 2건 보기");
    EXPECT_EQ(open.firstDay(), earlier);
}

// The line goes as the rows are settled, and at once when staff look; rows written after the start
// never bring it back.
TEST_F(OpenRows, StaysUntilSettledOrLookedAt) {
    const auto unknown = row(Outcome::Unknown);
    const auto waiting = row(Outcome::Waiting);
    counter::OpenRowsAtStart open;
    open.found(journal, now);
    journal.set_outcome(unknown, Outcome::Done);
    row(Outcome::Unknown); // this run's own, after the start
    open.recheck(journal);
    EXPECT_EQ(open.line()->toStdString(), "▲ 확인 필요 1건 보기");
    journal.set_outcome(waiting, Outcome::TimedOut);
    open.recheck(journal);
    EXPECT_EQ(open.line(), std::nullopt);

    counter::OpenRowsAtStart looked;
    looked.found(journal, now);
    ASSERT_TRUE(looked.line());
    looked.lookedAt();
    EXPECT_EQ(looked.line(), std::nullopt);
}
