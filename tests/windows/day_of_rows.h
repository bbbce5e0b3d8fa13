#pragma once
// A journal in a temporary folder holding a day as staff see it, for the tests of its table and its
// window: yesterday one stamp saving; today (2026-03-05, local), oldest first, a stamp saving, a point
// saving that went in twice, a point use with no answer, a coupon whose text looks like markup and a
// tablet request still open. Its clock is `now`, left an hour after the last row.
#include "journal/journal.h"
#include "support/local_clock.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace journal_test {

using namespace std::chrono_literals;

inline const std::chrono::system_clock::time_point morning =
    testsupport::whole_second_local(); // 2026-03-05 07:08:09 local

struct DayOfRows {
    QTemporaryDir dir;
    std::chrono::system_clock::time_point now = morning;
    std::unique_ptr<journal::Journal> journal;
    std::int64_t saving = 0, use = 0, tablet = 0;

    journal::Journal::Clock clock() {
        return [this] { return now; };
    }

    // Writes the rows into a new journal; false when it cannot be kept.
    bool write() {
        using namespace journal;
        journal.reset();
        const QString file = dir.filePath(QString::fromLatin1(kJournalFile));
        QFile::remove(file);
        now = morning - 24h;
        journal = std::make_unique<Journal>(file.toStdString(), clock());
        if (!dir.isValid() || !journal->available())
            return false;
        const auto yesterday = journal->begin(Kind::StampSaving, "01011112222", 9);
        journal->finish(yesterday, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
        now = morning;
        saving = journal->begin(Kind::StampSaving, "01012345678", 2);
        journal->finish(saving, {Server::Primary, 200, "", "", "", Outcome::Done, std::nullopt});
        now = morning + 30min;
        const auto point = journal->begin(Kind::PointSaving, "01087654321", 10000);
        journal->finish(point, {Server::Both, 200, "id=1201", "deal_point=500 deal_af_point=1700",
                                "주 서버 응답 없음, 백업 서버에서 적립", Outcome::Double, std::nullopt});
        now = morning + 1h;
        use = journal->begin(Kind::PointUse, "01012345678", 700);
        journal->finish(
            use, {Server::Backup, std::nullopt, "", "", "서버 응답 없음", Outcome::Unknown, std::nullopt});
        now = morning + 2h;
        const auto coupon = journal->begin(Kind::CouponUse, "01012345678", 31);
        journal->finish(coupon, {Server::Primary, 200, "id=31", "", "<b>아메리카노</b> 1잔", Outcome::Done,
                                 std::nullopt});
        now = morning + 3h;
        tablet = journal->begin(Kind::TabletStamp, "", 1);
        now = morning + 4h;
        return true;
    }
};

} // namespace journal_test
