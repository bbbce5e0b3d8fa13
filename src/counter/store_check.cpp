/*
 * Fetches the store's record, parses it and judges whether this build may serve the store.
 * load_store() makes the request and hands the parsed record to check_store(), which throws
 * nothing of its own but notes its finding in a StoreCheck. Only an unreadable finding becomes an
 * AssistantUnavailable; another division, an unchecked member or a status notice goes back to the
 * caller with the loaded record.
 */
#include "counter/store_check.h"

#include "api/endpoints.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "counter/saving_texts.h"

#include <nlohmann/json.hpp>

namespace counter {

StoreCheck check_store(const api::StoreRecord& record, std::string_view division,
                       const QString& consultingPhone) {
    StoreCheck check;
    if (!record.home_button_use) {
        check.unreadable = "answer has no member \"home_button_use\"";
        return check;
    }
    if (!record.saving_method) {
        check.unreadable = "answer has no member \"saving_method\"";
        return check;
    }
    // Filled before the division and status tests, so the caller has the button setting and rules
    // even when one of those ends the check early.
    check.homeButton = *record.home_button_use;
    check.rules = {record.pos_use, *record.saving_method, record.points_typed, record.min_use_point,
                   record.max_use_point};
    // Unlike the two members above, a missing division or status leaves the record usable: it is
    // reported as unchecked, not unreadable.
    if (!record.tablet_division) {
        check.unchecked = "answer has no member \"tablet_division\"";
        return check;
    }
    if (!(*record.tablet_division == division)) {
        check.otherDivision = true;
        return check;
    }
    if (!record.status) {
        check.unchecked = "answer has no member \"status\"";
        return check;
    }
    // Every status but "n" sets the notice, and the check still returns normally.
    if (!(*record.status == "n"))
        check.notice =
            QStringLiteral("대상 가맹점이 아닙니다. \n가맹점상태 확인필요 문의 ") + consultingPhone;
    return check;
}

LoadedStore load_store(const std::string& token, long long count, std::string_view division,
                       const QString& consultingPhone) {
    api::Answer answer;
    try {
        answer = api::stores_me(token, count, base::tags::kStore);
    } catch (const api::RequestFailure& e) {
        throw AssistantUnavailable(e.what(),
                                   QStringLiteral("서버에 연결할 수 없어 가맹점정보수신 실패입니다.") +
                                       counter::support_suffix());
    } catch (const std::invalid_argument& e) {
        // A token the request cannot carry: no server will ever give this session a store record.
        throw AssistantUnavailable(e.what(), QStringLiteral("가맹점정보를 요청할 수 없습니다.") +
                                                 counter::support_suffix());
    }
    // Tested before the body is parsed, so an error page is reported as a server problem and not
    // as an unreadable record.
    if (answer.status != 200)
        throw AssistantUnavailable(
            "stores/me/ answered status " + std::to_string(answer.status),
            QStringLiteral("서버 문제로 가맹점정보수신 실패입니다.") + counter::support_suffix(), true);

    // Returns the exception instead of throwing it, so that each caller's throw stays visible; the
    // diagnostic is written as the exception is built.
    const auto unreadable = [&](const std::string& why) {
        base::diagnostic(base::tags::kStoreUnread, why);
        return AssistantUnavailable("stores/me/ answer unreadable: " + why,
                                    QStringLiteral("가맹점정보를 읽을 수 없어 수신 실패입니다.") +
                                        counter::support_suffix());
    };
    LoadedStore store;
    try {
        store.record = std::make_unique<nlohmann::json>(api::parse_json_object(answer.body));
    } catch (const std::exception& e) {
        throw unreadable(e.what());
    }
    store.check = check_store(api::read_store_record(*store.record), division, consultingPhone);
    // An answer without saving_method, for instance, is valid JSON and passes the parse, but ends
    // here with that member named in the reason.
    if (store.check.unreadable)
        throw unreadable(*store.check.unreadable);
    return store;
}

} // namespace counter
