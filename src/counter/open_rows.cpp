/*
 * Keeps the ids of the journal rows that need checking and turns their count into one line of
 * text. found() rebuilds the set from the journal; recheck() can only take ids out, so a row
 * written later enters only when found() runs again.
 */
#include "counter/open_rows.h"

#include "base/platform.h"

namespace counter {

namespace {

QDate local_date(std::chrono::system_clock::time_point when) {
    const std::tm local = base::local_time(std::chrono::system_clock::to_time_t(when));
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace

void OpenRowsAtStart::found(const journal::Journal& journal, std::chrono::system_clock::time_point now) {
    m_rows.clear();
    m_first.reset();
    const QDate today = local_date(now);
    // Oldest day first, so the first open row met gives m_first. Both ends count: kKeptDays + 1
    // dates are read, today last.
    for (int back = journal::kKeptDays; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        for (const journal::Row& row : journal.day(day.year(), day.month(), day.day())) {
            if (!journal::needs_check(row.outcome))
                continue;
            m_rows.insert(row.id);
            if (!m_first)
                m_first = day;
        }
    }
}

void OpenRowsAtStart::recheck(const journal::Journal& journal) {
    for (auto id = m_rows.begin(); id != m_rows.end();) {
        // A row the journal no longer returns leaves the set just as a settled one does.
        const std::optional<journal::Row> row = journal.row(*id);
        if (row && journal::needs_check(row->outcome))
            ++id;
        else
            id = m_rows.erase(id);
    }
}

std::optional<QString> OpenRowsAtStart::line() const {
    // found() leaves m_seen as it is, so once staff have looked, a new search does not bring the
    // line back.
    if (m_seen || m_rows.empty())
        return std::nullopt;
    return QStringLiteral("▲ 확인 필요 ") + QString::number(m_rows.size()) + QStringLiteral("건 보기");
}

std::optional<QDate> OpenRowsAtStart::firstDay() const {
    return m_first;
}

} // namespace counter
