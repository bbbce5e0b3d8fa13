/*
 * Settles savings whose outcome the journal holds as unknown by comparing them with the customer's
 * history on the server. open_savings gives the row ids; settle_saving judges one row and closes
 * it, leaves it unknown or returns a double; answer_double then closes that double by the staff's
 * choice. The steps share no state but the journal, so a double's row stays unknown until it is
 * answered.
 */
#include "assistant/journal_keeping.h"

#include "api/endpoints.h"
#include "api/list_readers.h"
#include "api/readers.h"
#include "api/server_request.h"
#include "core/diagnostics.h"

#include <nlohmann/json.hpp>

namespace assistant {

namespace {

bool is_saving(journal::Kind kind) {
    return kind == journal::Kind::StampSaving || kind == journal::Kind::PointSaving;
}

// A figure of 3 stamps reads "3개" and 5000 points "5000원"; any kind but StampSaving takes the
// second form, so only saving kinds belong here.
QString figure_text(journal::Kind kind, long long figure) {
    return kind == journal::Kind::StampSaving ? QString::number(figure) + QStringLiteral("개")
                                              : QString::number(figure) + QStringLiteral("원");
}

} // namespace

// The reference is to a static set on the first call, so assigning through it changes the path for
// every later caller.
std::filesystem::path& journal_path() {
    static std::filesystem::path path = journal::kJournalFile;
    return path;
}

bool needs_settling(const journal::Ending& ending) {
    return ending.outcome == journal::Outcome::Unknown;
}

std::optional<DoubleFound> settle_saving(journal::Journal& journal, std::int64_t id,
                                         const std::string& token) {
    const std::optional<journal::Row> row = journal.row(id);
    // Only an unknown saving with its full number can be looked up; a row already closed is passed
    // over, so a repeated check does no harm to its ending.
    if (!row || !is_saving(row->kind) || row->outcome != journal::Outcome::Unknown || !row->phone_full)
        return std::nullopt;
    const std::string& phone = *row->phone_full;
    std::vector<journal::HistorySaving> history;
    try {
        const api::Answer answer = row->kind == journal::Kind::StampSaving
                                       ? api::pos_stamp(token, phone, std::nullopt)
                                       : api::pos_point(token, phone, std::nullopt);
        if (answer.status != 200)
            return std::nullopt;
        const nlohmann::json value = api::parse_json_object(answer.body);
        // A count of 0 leaves the history empty but is still judged, unlike a failed look-up,
        // which returns before any verdict.
        if (api::lookup_count(value) > 0)
            history = journal::read_history(api::lookup_results(value), row->kind, phone);
    } catch (const std::exception& e) {
        // No history to go by: the row stays unknown for the next check.
        core::diagnostic("journal check:", e.what());
        return std::nullopt;
    }
    const auto slack = std::chrono::minutes(5);
    // Counting starts five minutes before the row, so a row of 14:03 takes in equal savings from
    // 13:58 on; the same slack goes to the verdict.
    const int held = journal.count_since(row->kind, phone, row->figure, row->time - slack);
    const journal::DoubleVerdict verdict =
        journal::judge_double(history, row->figure, row->time, held, slack);
    if (verdict.outcome != journal::Outcome::Double) {
        journal.set_outcome(id, verdict.outcome,
                            verdict.outcome == journal::Outcome::Done ? "found in the history"
                                                                      : "not in the history");
        return std::nullopt;
    }
    DoubleFound found;
    found.row = id;
    found.kind = row->kind;
    // The outer loop runs over the verdict's ids to keep their order, as answer_double cancels the
    // first extra.
    for (const long long extra : verdict.extra_ids)
        for (const journal::HistorySaving& saving : history)
            if (saving.id == extra)
                found.extras.push_back(saving);
    if (found.extras.empty())
        return std::nullopt;
    QString lines;
    for (const journal::HistorySaving& saving : found.extras)
        lines += QString::fromStdString(api::format_local_datetime(saving.when)) + QStringLiteral("  ") +
                 figure_text(row->kind, saving.figure) + "\n";
    found.question = QStringLiteral("같은 적립이 두 번 된 것으로 보입니다.\n") +
                     QString::fromStdString(row->phone_masked) + "\n" + lines +
                     QStringLiteral("가장 최근 적립을 취소할까요?");
    return found;
}

void answer_double(journal::Journal& journal, const DoubleFound& found, bool cancel,
                   const std::string& token) {
    // A No closes the row as Double without a request, and settle_saving will not raise it again.
    if (!cancel || found.extras.empty()) {
        journal.set_outcome(found.row, journal::Outcome::Double, "left for staff");
        return;
    }
    const long long extra = found.extras.front().id;
    try {
        const api::Answer answer =
            found.kind == journal::Kind::StampSaving
                ? api::pos_stamp_cancel(token, extra, std::string("Unexpected error10:"))
                : api::pos_point_cancel(token, extra, std::string("Unexpected error10:"));
        if (answer.status == 200) {
            journal.set_outcome(found.row, journal::Outcome::DoubleCancelled,
                                "extra id=" + std::to_string(extra) + " cancelled");
            return;
        }
    } catch (const api::RequestFailure& e) {
        core::diagnostic("journal check:", e.what());
    }
    // Reached by a status other than 200 and by a request failure alike; the row is closed as
    // Double, not put back to unknown.
    journal.set_outcome(found.row, journal::Outcome::Double,
                        "cancel of id=" + std::to_string(extra) + " failed");
}

std::vector<std::int64_t> open_savings(const journal::Journal& journal) {
    std::vector<std::int64_t> ids;
    // Rows without a full number are left out because settle_saving could not look them up.
    for (const journal::Row& row : journal.open_rows())
        if (is_saving(row.kind) && row.phone_full)
            ids.push_back(row.id);
    return ids;
}

} // namespace assistant
