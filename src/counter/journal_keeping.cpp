#include "counter/journal_keeping.h"

#include "api/endpoints.h"
#include "api/json_reading.h"
#include "api/server_request.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "change/change_row.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace assistant {

namespace {

bool is_saving(journal::Kind kind) {
    return kind == journal::Kind::StampSaving || kind == journal::Kind::PointSaving;
}

QString figure_text(journal::Kind kind, long long figure) {
    return kind == journal::Kind::StampSaving ? QString::number(figure) + QStringLiteral("개")
                                              : QString::number(figure) + QStringLiteral("원");
}

QString time_text(std::chrono::system_clock::time_point when) {
    return QString::fromStdString(api::format_local_datetime(std::chrono::floor<std::chrono::seconds>(when)));
}

DoubleFound question_of(std::int64_t row, journal::Kind kind, const std::string& phone,
                        std::vector<change::HistoryEntry> extras) {
    DoubleFound found;
    found.row = row;
    found.kind = kind;
    std::sort(extras.begin(), extras.end(), [](const change::HistoryEntry& a, const change::HistoryEntry& b) {
        return a.created != b.created ? a.created > b.created : a.id > b.id;
    });
    found.extras = std::move(extras);
    QString lines;
    for (const change::HistoryEntry& saving : found.extras)
        lines += time_text(saving.created) + QStringLiteral("  ") + figure_text(kind, saving.figure) + "\n";
    found.question = QStringLiteral("같은 적립이 두 번 된 것으로 보입니다.\n") +
                     QString::fromStdString(journal::mask_phone(phone)) + "\n" + lines +
                     QStringLiteral("가장 최근 적립을 취소할까요?");
    return found;
}

} // namespace

std::filesystem::path& journal_path() {
    static std::filesystem::path path = journal::kJournalFile;
    return path;
}

void RecentSavings::add(Saving saving) {
    m_savings.push_back(std::move(saving));
}

int RecentSavings::since(journal::Kind kind, const std::string& phone, long long figure,
                         std::chrono::system_clock::time_point from) const {
    return static_cast<int>(std::count_if(m_savings.begin(), m_savings.end(), [&](const Saving& s) {
        return s.kind == kind && s.phone == phone && s.figure == figure && s.sent >= from;
    }));
}

std::optional<DoubleFound> double_of(const change::Outcome& outcome, journal::Kind kind,
                                     const std::string& phone) {
    if (outcome.result != change::Result::Double || outcome.found.size() < 2)
        return std::nullopt;
    // The older copy is this change; the newer ones are offered.
    std::vector<change::HistoryEntry> extras(outcome.found.begin() + 1, outcome.found.end());
    return question_of(outcome.row, kind, phone, std::move(extras));
}

std::optional<DoubleFound> late_copy(journal::Journal* journal, const LateCheck& check,
                                     const std::string& token, const RecentSavings& recent) {
    if (!is_saving(check.kind))
        return std::nullopt;
    std::string why;
    const auto history = change::look_up_history(token, check.kind, check.phone, &why);
    if (!history) {
        core::diagnostic(tags::kJournalCheck, why);
        return std::nullopt;
    }
    const auto window = change::server_window(check.first_sent, history->answered_at, history->server_date);
    if (!window) {
        core::diagnostic(tags::kJournalCheck, "the server sent no date");
        return std::nullopt;
    }
    std::set<long long> known =
        journal ? change::known_history_ids(*journal, check.kind) : std::set<long long>{};
    if (journal)
        if (const auto row = journal->row(check.row))
            for (const auto& entry : history->entries)
                if (row->server_ids.find("id=" + std::to_string(entry.id)) != std::string::npos)
                    known.erase(entry.id); // this row's own copy counts among its savings below
    std::vector<change::HistoryEntry> copies;
    for (const auto& entry : history->entries)
        if (entry.phone == check.phone && entry.figure == check.figure && entry.created >= window->from &&
            entry.created <= window->to && !known.contains(entry.id))
            copies.push_back(entry);
    const int ours = recent.since(check.kind, check.phone, check.figure, check.first_sent);
    if (static_cast<int>(copies.size()) <= ours)
        return std::nullopt;
    std::sort(copies.begin(), copies.end(), [](const change::HistoryEntry& a, const change::HistoryEntry& b) {
        return a.created != b.created ? a.created > b.created : a.id > b.id;
    });
    copies.resize(copies.size() - static_cast<std::size_t>(ours));
    return question_of(check.row, check.kind, check.phone, std::move(copies));
}

bool answer_double(journal::Journal* journal, const DoubleFound& found, bool cancel,
                   const std::string& token) {
    const change::Row row = change::Row::existing(journal, found.row);
    if (!cancel || found.extras.empty()) {
        row.settle(journal::Outcome::Double, "직원이 취소하지 않음");
        return false;
    }
    const change::HistoryEntry& extra = found.extras.front();
    // Made as every change is: its own row before the request, the look-up after a lost answer.
    // The row names the extra copy by its id only: the double's row counts the saving once, and a
    // cancel that named it would take that one out of the totals as well.
    journal::CancelledSaving saving;
    saving.phone = extra.phone;
    saving.when = extra.created;
    const bool stamps = found.kind == journal::Kind::StampSaving;
    const journal::Kind cancel_kind = stamps ? journal::Kind::StampCancel : journal::Kind::PointCancel;
    if (stamps) {
        saving.stamps = extra.figure;
    } else {
        saving.sales_amount = extra.figure;
        saving.points = api::lenient_number(nlohmann::json(extra.points.value_or("0"))).value_or(0);
    }
    change::Intent intent;
    intent.kind = cancel_kind;
    intent.token = token;
    intent.phone = extra.phone;
    intent.entry_id = extra.id;
    intent.figure = journal::cancel_figure(cancel_kind, saving);
    intent.send = [&] {
        return stamps ? api::pos_stamp_cancel(token, extra.id, std::string(tags::kCancel))
                      : api::pos_point_cancel(token, extra.id, std::string(tags::kCancel));
    };
    change::Outcome outcome = change::make(intent, journal);
    outcome.ending.server_ids = "id=" + std::to_string(extra.id);
    outcome.ending.server_figures = journal::cancel_figures(cancel_kind, saving);
    outcome.record();
    if (outcome.result == change::Result::Done) {
        row.settle(journal::Outcome::DoubleCancelled, "중복 적립 취소함 id=" + std::to_string(extra.id));
        return true;
    }
    core::diagnostic(tags::kJournalCheck,
                     outcome.reason.empty() ? "the double's cancel was refused" : outcome.reason);
    row.settle(journal::Outcome::Double, "중복 적립 취소 실패 id=" + std::to_string(extra.id));
    return false;
}

void describe_open_rows(journal::Journal& journal, const std::string& token) {
    constexpr std::string_view mark = "주변 적립내역";
    for (const journal::Row& row : journal.open_rows()) {
        if (!is_saving(row.kind) || !row.phone_full || row.detail.starts_with(mark))
            continue;
        const auto history = change::look_up_history(token, row.kind, *row.phone_full);
        if (!history)
            continue; // asked again at the next start
        std::string around;
        for (const auto& entry : history->entries) {
            if (entry.phone != *row.phone_full)
                continue;
            const auto apart = entry.created > row.time ? entry.created - row.time : row.time - entry.created;
            if (apart > std::chrono::minutes(10))
                continue;
            around +=
                " " + api::format_local_datetime(std::chrono::floor<std::chrono::seconds>(entry.created)) +
                " " + std::to_string(entry.figure) + (row.kind == journal::Kind::StampSaving ? "개" : "원") +
                " (id " + std::to_string(entry.id) + ");";
        }
        change::Row::existing(&journal, row.id)
            .settle(row.outcome,
                    std::string(mark) + (around.empty() ? " 없음 (앞뒤 10분)" : " (앞뒤 10분):" + around));
    }
}

} // namespace assistant
