// The customer-tablet page's HTML and its poll, as the demo server answers them (no network): laid
// out for a tablet, sized for fingers and for reading at arm's length, kept current without a
// reload, and free of the service's internal numbers in every state a customer sees.
#include "demo_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The last path segment is the store's login, the same one request_saving looks up, so requests
// made there show up on this page.
const std::string kHome = "/tablet/stamp-tablet";

// Calls the app's handler directly, so redirects are not followed: a test that wants the page
// after a 303 has to GET it itself.
demo::HttpResponse exchange(demo::DemoApp& app, std::string method, std::string target,
                            std::string body = "") {
    demo::HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.body = std::move(body);
    return app.handle(request);
}

// Creates the request in the app's state, as no tablet form does that. The login must exist,
// because the pointer is used without a check. The returned id serves to answer the request and to
// look for leaks in the page.
long long request_saving(demo::DemoApp& app, demo::RequestKind kind, long long amount) {
    demo::Store* store = app.state().store_by_login("stamp-tablet");
    return app.state().request_saving(*store, kind, amount, demo::Clock::now()).id;
}

// Takes the first open and the next close after it. Without open the result is empty; without
// close it runs to the end. For "<b>x</b>" with <b> and </b>, start is 0 and end is 4, so the
// length is 4 - 0 - 3 = 1, giving "x".
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(),
                       end == std::string::npos ? std::string::npos : end - start - open.size());
}

// What a reader of the page sees: the body's text, without scripts, tags or attribute values.
std::string visible_text(const std::string& html) {
    std::string body = between(html, "<body>", "</body>");
    // Scripts go first, contents included, since stripping tags alone would leave their code
    // behind as text. [\s\S] also matches line breaks, which a dot does not. The blank put in
    // place of each match keeps neighbouring words apart.
    body = std::regex_replace(body, std::regex("<script>[\\s\\S]*?</script>"), " ");
    return std::regex_replace(body, std::regex("<[^>]*>"), " ");
}

// The <meta http-equiv="refresh"> a browser running scripts obeys: none inside <noscript>.
bool refreshes_with_scripts(const std::string& html) {
    // The lazy *? ends each match at the nearest closing tag; a greedy one would also remove
    // whatever stands between two noscript blocks, and could hide a refresh there.
    const std::string outside = std::regex_replace(html, std::regex("<noscript>[\\s\\S]*?</noscript>"), "");
    return outside.find("http-equiv=\"refresh\"") != std::string::npos;
}

struct Shown {
    demo::HttpResponse answer;
    std::vector<std::string> hidden; // numbers the customer must not read
};

// One state of the page: reach brings a fresh app into it and returns the answer to examine, and
// the other members say what that answer must hold.
struct StateCase {
    const char* name;
    std::function<Shown(demo::DemoApp&)> reach;
    int status;
    const char* text; // what the customer reads
    bool form_shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const StateCase& state, std::ostream* out) {
    *out << state.name;
}

class TabletStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(TabletStates, TabletLayoutNoReloadAndNoInternalNumbers) {
    demo::DemoApp app;
    const Shown shown = GetParam().reach(app);
    const std::string& html = shown.answer.body;

    EXPECT_EQ(shown.answer.status, GetParam().status);
    EXPECT_EQ(shown.answer.content_type, "text/html; charset=utf-8");
    EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
              std::string::npos);
    EXPECT_FALSE(refreshes_with_scripts(html)) << "a whole-page reload every few seconds";
    EXPECT_NE(html.find("<script>"), std::string::npos) << "the poll that replaces the reload";

    const std::string text = visible_text(html);
    EXPECT_NE(text.find(GetParam().text), std::string::npos) << text;
    // Searches the visible text and not the HTML, because the id may stand in a hidden field's
    // value. It is a plain substring search, so in a new case the amount must not contain the id's
    // digits: id 4 would be found in "스탬프 4개".
    for (const std::string& number : shown.hidden)
        EXPECT_EQ(text.find(number), std::string::npos) << number << " in: " << text;
    // The tag must match to its closing bracket, so a confirm form carrying a further attribute,
    // such as hidden, counts as not shown.
    EXPECT_EQ(html.find("<form id=\"confirm\" method=\"post\" action=\"" + kHome + "/confirm\">") !=
                  std::string::npos,
              GetParam().form_shown);
}

// Confirms or declines through the page's own forms.
demo::HttpResponse answer(demo::DemoApp& app, const char* action, long long id,
                          const std::string& phone = "") {
    // Both actions send the same two fields; a decline leaves phone_number empty. The phone is not
    // percent-encoded, so pass only characters that need no escape, such as digits and hyphens.
    return exchange(app, "POST", kHome + action, "id=" + std::to_string(id) + "&phone_number=" + phone);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TabletStates,
    ::testing::Values(
        StateCase{"idle",
                  [](demo::DemoApp& app) {
                      return Shown{exchange(app, "GET", kHome), {}};
                  },
                  200, "대기 중인 적립 요청이 없습니다.", false},
        StateCase{"stamps_waiting",
                  [](demo::DemoApp& app) {
                      const long long id = request_saving(app, demo::RequestKind::Stamp, 4);
                      return Shown{exchange(app, "GET", kHome), {std::to_string(id)}};
                  },
                  200, "스탬프 4개 적립 요청", true},
        StateCase{"points_waiting",
                  [](demo::DemoApp& app) {
                      // For points the amount is the sale in won, and the page shows it as such.
                      const long long id = request_saving(app, demo::RequestKind::Point, 12000);
                      return Shown{exchange(app, "GET", kHome), {std::to_string(id)}};
                  },
                  200, "매출금액 12000원 적립 요청", true},
        StateCase{
            "after_a_confirmation",
            [](demo::DemoApp& app) {
                const long long id = request_saving(app, demo::RequestKind::Stamp, 4);
                // The number goes in with hyphens, and its tail is then looked for both with and
                // without them, so neither form may appear. The check is an EXPECT because an
                // ASSERT cannot be used in a lambda that returns a value.
                EXPECT_EQ(answer(app, "/confirm", id, "010-7777-8888").status, 303);
                return Shown{exchange(app, "GET", kHome), {std::to_string(id), "77778888", "7777-8888"}};
            },
            200, "적립되었습니다. 감사합니다.", false},
        StateCase{"after_a_refusal",
                  [](demo::DemoApp& app) {
                      const long long id = request_saving(app, demo::RequestKind::Stamp, 4);
                      EXPECT_EQ(answer(app, "/decline", id).status, 303);
                      return Shown{exchange(app, "GET", kHome), {std::to_string(id)}};
                  },
                  200, "적립하지 않았습니다.", false},
        StateCase{"after_staff_cancelled",
                  [](demo::DemoApp& app) {
                      const long long id = request_saving(app, demo::RequestKind::Stamp, 4);
                      demo::Store& store = *app.state().store_by_login("stamp-tablet");
                      // Cancels through the state and not through a tablet form, so the page has
                      // to report a change the customer did not make.
                      app.state().cancel_request(
                          store, app.state().find_request(store, demo::RequestKind::Stamp, id),
                          demo::Clock::now());
                      return Shown{exchange(app, "GET", kHome), {std::to_string(id)}};
                  },
                  200, "적립 요청이 취소되었습니다.", false},
        StateCase{"a_short_number_refused",
                  [](demo::DemoApp& app) {
                      const long long id = request_saving(app, demo::RequestKind::Stamp, 4);
                      // Here the answer to the POST is itself the page under test. The refused
                      // number leaves the form in place for another try.
                      return Shown{answer(app, "/confirm", id, "010"), {std::to_string(id)}};
                  },
                  400, "전화번호를 확인해주세요.", true},
        StateCase{
            "answered_twice",
            [](demo::DemoApp& app) {
                const long long id = request_saving(app, demo::RequestKind::Stamp, 4);
                // The first confirmation settles the request; only the second answer is examined,
                // and it must not offer the form again.
                answer(app, "/confirm", id, "01077778888");
                return Shown{answer(app, "/confirm", id, "01077778888"), {std::to_string(id), "77778888"}};
            },
            409, "이미 처리되었거나 취소된 요청입니다.", false}),
    [](const auto& info) { return info.param.name; });

// Sizes in the page's own style: every control a finger meets at least 48 CSS px high, and no text
// under 24 px, read from about an arm's length away.
TEST(TabletStyle, TouchTargetsAndTextSizes) {
    demo::DemoApp app;
    request_saving(app, demo::RequestKind::Stamp, 4);
    const std::string style = between(exchange(app, "GET", kHome).body, "<style>", "</style>");
    ASSERT_FALSE(style.empty());
    // Group 1 is the selector and group 2 its declarations. The selector is later compared whole,
    // so "button,input" or one with a blank around it would not count as a control.
    const std::regex rule("([^{}]+)\\{([^{}]*)\\}");
    const std::regex font_size("font-size:(\\d+)px");
    const std::regex min_height("min-height:(\\d+)px");
    int controls = 0;
    bool body_sized = false;
    for (auto it = std::sregex_iterator(style.begin(), style.end(), rule); it != std::sregex_iterator();
         ++it) {
        const std::string selector = (*it)[1];
        const std::string declarations = (*it)[2];
        std::smatch size;
        // Sees the first font-size of a rule, and only in whole px; sizes in other units pass by
        // unchecked.
        if (std::regex_search(declarations, size, font_size)) {
            EXPECT_GE(std::stoi(size[1]), 24) << selector;
            body_sized = body_sized || selector == "body";
        }
        if (selector == "button" || selector == "input") {
            ++controls;
            // Has to be an ASSERT: without a match size[1] is empty and std::stoi would throw.
            ASSERT_TRUE(std::regex_search(declarations, size, min_height)) << selector;
            EXPECT_GE(std::stoi(size[1]), 48) << selector;
        }
    }
    // One rule for button and one for input. Without this count the loop would pass when no
    // selector matched.
    EXPECT_EQ(controls, 2);
    EXPECT_TRUE(body_sized) << "the page's own text size, not the browser's 16 px";
}

// The script's poll: the waiting request (its id only here, for the hidden fields), the text and the
// last answer's notice.
TEST(TabletState, PollAnswersWhatThePageShows) {
    demo::DemoApp app;
    // Polls anew at each call. The parsed JSON is compared as a whole, so key order does not
    // matter but an extra or missing key fails.
    const auto state = [&] {
        const demo::HttpResponse response = exchange(app, "GET", kHome + "/state");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, "application/json");
        return json::parse(response.body);
    };
    EXPECT_EQ(state(), json({{"id", nullptr}, {"text", "대기 중인 적립 요청이 없습니다."}, {"notice", ""}}));

    const long long first = request_saving(app, demo::RequestKind::Stamp, 4);
    const long long second = request_saving(app, demo::RequestKind::Point, 5000);
    EXPECT_EQ(state(), json({{"id", first}, {"text", "스탬프 4개 적립 요청"}, {"notice", ""}}))
        << "oldest first";
    // Answering the first request brings up the second at once, while the notice still speaks of
    // the first.
    answer(app, "/decline", first);
    EXPECT_EQ(
        state(),
        json({{"id", second}, {"text", "매출금액 5000원 적립 요청"}, {"notice", "적립하지 않았습니다."}}));
    answer(app, "/confirm", second, "01077778888");
    EXPECT_EQ(state(), json({{"id", nullptr},
                             {"text", "대기 중인 적립 요청이 없습니다."},
                             {"notice", "적립되었습니다. 감사합니다."}}));

    EXPECT_EQ(exchange(app, "POST", kHome + "/state").status, 405);
    EXPECT_EQ(exchange(app, "GET", "/tablet/nobody/state").status, 404);
}

// Without scripts the idle page still picks up a new request, from the page's own address even
// after an answer's error page; while a request waits nothing reloads under the customer's fingers.
TEST(TabletNoScript, RefreshesOnlyWhileIdleAndToThePage) {
    demo::DemoApp app;
    // The address is spelled out because a refresh without one reloads the current address, which
    // after a posted form is /confirm and not the page.
    const std::string refresh =
        "<noscript><meta http-equiv=\"refresh\" content=\"2;url=" + kHome + "\"></noscript>";
    EXPECT_NE(exchange(app, "GET", kHome).body.find(refresh), std::string::npos);
    // No request has been made in this app yet, so 4242 matches none and the answer is an error
    // page in the idle state.
    EXPECT_NE(answer(app, "/confirm", 4242, "01077778888").body.find(refresh), std::string::npos);

    request_saving(app, demo::RequestKind::Stamp, 4);
    // Looks for the bare word, so a refresh in any form fails, inside noscript or not.
    EXPECT_EQ(exchange(app, "GET", kHome).body.find("refresh"), std::string::npos);
}

} // namespace
