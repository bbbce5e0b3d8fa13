/*
 * Answers one HTTP request of the store API with one JSON response. handle_api parses the form,
 * sends token-auth/ to token_auth, and for other paths lets route_for pick a Route before it looks
 * up the token's Store, compares the method and runs the handler. Handlers read their fields
 * through the helpers at the top and change data through context.state. Any of them can stop by
 * throwing Refusal, which handle_api turns into an error response. The digits of a path travel in
 * a string owned by handle_api, which the handlers hold by reference.
 */
#include "api.h"

#include "form.h"

#include <map>

namespace demo {
namespace {

using Form = std::map<std::string, std::string>;
using json = nlohmann::json;

// The reference points into the form and is valid only as long as the form is. Only an absent
// field is refused; one sent with an empty value is returned as it is.
const std::string& text_field(const Form& form, const std::string& name) {
    const auto found = form.find(name);
    if (found == form.end())
        throw Refusal(400, name + " is required");
    return found->second;
}

// Refuses a missing field and one that is no whole number with different messages. The range is
// not looked at here, so zero or a negative number goes on to the caller.
long long integer_field(const Form& form, const std::string& name) {
    const auto value = parse_integer(text_field(form, name));
    if (!value)
        throw Refusal(400, name + " must be a whole number");
    return *value;
}

// "created" of a point request to the tablet: the sender's local time "YYYY-MM-DD HH:MM:SS", with
// ".ffffff" unless the microseconds are 0.
void require_local_time(const Form& form, const std::string& name) {
    const std::string& text = text_field(form, name);
    static constexpr std::string_view whole = "dddd-dd-dd dd:dd:dd";
    // The pattern has 19 characters and a fraction adds 7, a point and six digits, so only lengths
    // 19 and 26 can fit.
    const bool fraction = text.size() == whole.size() + 7;
    bool fits = text.size() == whole.size() || fraction;
    for (std::size_t i = 0; fits && i < text.size(); ++i) {
        // Positions 0 to 18 follow the pattern, position 19 must be the point, and the rest must
        // be digits. Only the shape is compared, not the ranges of month or hour.
        const char expected = i < whole.size() ? whole[i] : i == whole.size() ? '.' : 'd';
        fits = expected == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == expected;
    }
    // The six digits start at position 20: "07:08:09.000120" passes, while "07:08:09.000000" is
    // refused because the sender leaves a zero fraction off.
    if (fits && fraction && text.substr(whole.size() + 1) == "000000")
        fits = false;
    if (!fits)
        throw Refusal(400, name + " must be a local time YYYY-MM-DD HH:MM:SS[.ffffff]");
}

bool has_field(const Form& form, const std::string& name) {
    return form.count(name) > 0;
}

// Method 0 stands for stamps and 1 for points. Handlers that save, look up or use call this before
// they read a field, so a points store posting to saving/ is told that it does not save stamps
// even if its form is incomplete.
void require_saving_method(const Store& store, int method) {
    if (store.saving_method != method)
        throw Refusal(400,
                      method == 0 ? "this store does not save stamps" : "this store does not save points");
}

// Both arms are made json explicitly, because a string and nullptr have no common type for the
// conditional.
json phone_or_null(const std::optional<std::string>& phone) {
    return phone ? json(*phone) : json(nullptr);
}

json store_record(const Store& store) {
    return {{"pos_use", store.pos_use},
            {"saving_method", store.saving_method},
            {"saving_way", store.saving_way},
            {"min_use_point", store.min_use_point},
            {"max_use_point", store.max_use_point},
            {"home_button_use", store.home_button_use},
            {"tablet_division", store.tablet_division},
            {"status", store.status},
            {"account", store.account}};
}

json lookup(json results) {
    // Taken before results is moved away. It counts the entries listed, so where a history is cut
    // short it is the length of the cut list and not the number of matches.
    const std::size_t count = results.size();
    return {{"count", count}, {"results", std::move(results)}};
}

// The number must match in full here, unlike in the histories, and an empty one gives an empty
// list instead of every coupon.
json coupon_list(const Store& store, const std::string& phone, Clock::time_point now) {
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    json results = json::array();
    if (phone.empty())
        return lookup(results);
    for (const Coupon& coupon : store.coupons) {
        // Compared in whole seconds, with the last second included: a coupon with until 1000 is
        // still listed at 1000.9 and gone at 1001. One without until does not expire and gets a
        // null available_time.
        if (coupon.phone != phone || coupon.used || (coupon.until && *coupon.until < seconds))
            continue;
        json until = nullptr;
        if (coupon.until)
            until = iso_time(Clock::time_point(std::chrono::seconds(*coupon.until)));
        results.push_back({{"id", coupon.id}, {"name", coupon.name}, {"available_time", until}});
    }
    return lookup(results);
}

// A history look-up matches every saving whose number starts with the one sent: the window sends
// what the keypad holds, often only "010" (and "" after the clear key, which lists them all).
bool phone_matches(const std::string& saved, const std::string& sent) {
    // compare takes at most what saved holds, so a sent number longer than the saved one is simply
    // unequal: "010" matches "01012345678", but "010123456789" does not.
    return saved.compare(0, sent.size(), sent) == 0;
}

json stamp_history(const Store& store, const std::string& phone, std::size_t history_length) {
    json results = json::array();
    // Walks from the back of the list, so the entries at its end come first and the cut falls on
    // those nearer the front. Skipped entries do not count towards history_length.
    for (auto it = store.stamp_savings.rbegin(); it != store.stamp_savings.rend(); ++it) {
        if (it->cancelled || !phone_matches(it->phone, phone))
            continue;
        results.push_back({{"id", it->id},
                           {"created", it->created},
                           {"customer", {{"phone_number", it->phone}}},
                           {"save_stamp", it->count}});
        if (results.size() == history_length)
            break;
    }
    return lookup(results);
}

json point_history(const Store& store, const std::string& phone, std::size_t history_length) {
    json results = json::array();
    for (auto it = store.deals.rbegin(); it != store.deals.rend(); ++it) {
        // deals holds uses of points beside savings; only savings that still stand belong in this
        // list.
        if (it->cancelled || it->use || !phone_matches(it->phone, phone))
            continue;
        results.push_back({{"id", it->id},
                           {"created", it->created},
                           {"customer", {{"phone_number", it->phone}}},
                           {"sales_amt", it->sales_amt},
                           {"deal_point", it->deal_point}});
        if (results.size() == history_length)
            break;
    }
    return lookup(results);
}

// The id is what the sender passes back to ask about the request or to cancel it.
json request_answer(const TabletRequest& request) {
    return {{"created", request.created}, {"id", request.id}};
}

// Path pieces that carry a phone number or an id are digit strings; anything else is no route.
bool all_digits(std::string_view text) {
    // An empty text passes. The look-up routes rely on that to accept a missing number, and the
    // cancel routes therefore test for an empty argument themselves.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The text has passed all_digits already, so this catches digit strings that parse_integer still
// turns down. They name nothing that exists, hence 404 and not 400.
long long path_id(std::string_view digits) {
    const auto id = parse_integer(digits);
    if (!id)
        throw Refusal(404, "Not found.");
    return *id;
}

// The method is carried along instead of being matched in route_for, so that handle_api can tell
// an unknown path (404) from a known path with the wrong method (405).
struct Route {
    std::string method;
    std::function<json(ApiContext&, Store&, const Form&)> run;
};

// Works out which route a path names; the piece after a fixed prefix (a phone number or an id) is
// handed to the route through `argument`.
std::optional<Route> route_for(std::string_view path, std::string& argument) {
    const auto fixed = [&](const char* method, auto run) { return std::optional<Route>(Route{method, run}); };
    // Writes argument only when the prefix matches. The closing slash keeps the prefixes apart:
    // "pos_stamp_cancel/12" does not match "pos_stamp/", because it has an underscore where the
    // slash should be.
    const auto starts = [&](std::string_view prefix) {
        if (path.substr(0, prefix.size()) != prefix)
            return false;
        argument = std::string(path.substr(prefix.size()));
        return true;
    };

    if (path == "stores/me/")
        return fixed("GET", [](ApiContext&, Store& store, const Form&) { return store_record(store); });
    if (path == "saving/")
        return fixed("POST", [](ApiContext& c, Store& store, const Form& form) {
            require_saving_method(store, 0);
            c.state.save_stamps(store, text_field(form, "phone_number"), integer_field(form, "count"), c.now);
            return json::object();
        });
    if (path == "point_saving/")
        return fixed("POST", [](ApiContext& c, Store& store, const Form& form) {
            require_saving_method(store, 1);
            const std::string& phone = text_field(form, "phone_number");
            // save_points must run before the answer is built: deal_af_point is the balance read
            // afterwards, and at() counts on the customer being there by then.
            const PointDeal& deal =
                c.state.save_points(store, phone, integer_field(form, "sales_amt"), c.now);
            return json{{"deal", json::array({{{"deal_point", deal.deal_point},
                                               {"deal_af_point", store.customers.at(phone).points}}})}};
        });
    if (path == "point_info/")
        return fixed("POST", [](ApiContext&, Store& store, const Form& form) {
            require_saving_method(store, 1);
            const std::string& phone = text_field(form, "phone_number");
            if (!is_phone(phone, 10, 11))
                throw Refusal(400, "phone_number must be 10 to 11 digits");
            // A well-formed number without a customer is not an error: the answer is 200 with an
            // empty phone_number and 0 points.
            const auto found = store.customers.find(phone);
            if (found == store.customers.end())
                return json{{"phone_number", ""}, {"rem_point", 0}};
            return json{{"phone_number", phone}, {"rem_point", found->second.points}};
        });
    if (path == "point_using/")
        return fixed("POST", [](ApiContext& c, Store& store, const Form& form) {
            require_saving_method(store, 1);
            const PointDeal& deal = c.state.use_points(store, text_field(form, "phone_number"),
                                                       integer_field(form, "use_point"), c.now);
            return json{{"deal", json::array({{{"deal_point", deal.deal_point}}})}};
        });
    if (path == "pos_req_saving/" || path == "req_point_saving/") {
        // Captured by value below, since the handler runs after route_for has returned and its
        // locals are gone.
        const bool stamps = path == "pos_req_saving/";
        return fixed("POST", [stamps](ApiContext& c, Store& store, const Form& form) {
            require_saving_method(store, stamps ? 0 : 1);
            if (!stamps)
                require_local_time(form, "created");
            const TabletRequest& request =
                c.state.request_saving(store, stamps ? RequestKind::Stamp : RequestKind::Point,
                                       integer_field(form, stamps ? "count" : "sales_amt"), c.now);
            // The answer is copied out before the callback runs, so nothing the callback does to
            // the store's requests can change what the sender gets.
            json answer = request_answer(request);
            if (c.request_created)
                c.request_created(store.login, request.id);
            return answer;
        });
    }
    if (path == "pos_saving/")
        return fixed("POST", [](ApiContext& c, Store& store, const Form& form) {
            // A poll only reads the request. phone_number stays null as long as the request has no
            // phone, and stamp_cnt gives back the amount asked for.
            const TabletRequest& r =
                c.state.find_request(store, RequestKind::Stamp, integer_field(form, "id"));
            return json{{"phone_number", phone_or_null(r.phone)},
                        {"use_yn", r.use_yn},
                        {"stamp_cnt", r.amount},
                        {"modified", r.modified}};
        });
    if (path == "cnf_point_saving/")
        return fixed("POST", [](ApiContext& c, Store& store, const Form& form) {
            const TabletRequest& r =
                c.state.find_request(store, RequestKind::Point, integer_field(form, "id"));
            // req_sales_amt is the amount sent as sales_amt when the request was made; save_point
            // and deal_af_point come from the request itself, not from the customer's current
            // balance.
            return json{{"phone_number", phone_or_null(r.phone)},
                        {"use_yn", r.use_yn},
                        {"save_point", r.save_point},
                        {"deal_af_point", r.deal_af_point},
                        {"req_sales_amt", r.amount},
                        {"modified", r.modified}};
        });
    if (path == "pos_cancel_saving/" || path == "req_point_saving_cancel/") {
        const RequestKind kind = path == "pos_cancel_saving/" ? RequestKind::Stamp : RequestKind::Point;
        return fixed("POST", [kind](ApiContext& c, Store& store, const Form& form) {
            // The cancel key knows no id: it withdraws the store's latest waiting request.
            TabletRequest* request = nullptr;
            if (has_field(form, "id")) {
                request = &c.state.find_request(store, kind, integer_field(form, "id"));
            } else {
                // Called only for its check: count must be present and whole, but its value plays
                // no part in choosing the request.
                integer_field(form, "count");
                request = c.state.latest_pending(store, kind);
                if (!request)
                    throw Refusal(404, "no saving request is waiting");
            }
            c.state.cancel_request(store, *request, c.now);
            // Tells a sender that gave no id which request was withdrawn.
            return json{{"id", request->id}};
        });
    }
    if (starts("coupons/")) {
        // For "12/use/" the marker is found at 2, and 2 + 5 equals the length 7, so "12" is a
        // coupon id. "12/use/3" fails the length test, then the digit test below because of its
        // slashes, and ends as no route.
        const std::size_t use = argument.find("/use/");
        if (use != std::string::npos && use + 5 == argument.size() && use > 0 &&
            all_digits(std::string_view(argument).substr(0, use))) {
            // Cut down to the id before the route is returned, because the handler reads argument
            // only when it runs.
            argument.resize(use);
            return fixed("POST", [&argument](ApiContext& c, Store& store, const Form&) {
                c.state.use_coupon(store, path_id(argument), c.now);
                return json{{"state", "u"}};
            });
        }
        // Without the use ending the digits are a phone number, not a coupon id. An empty one is
        // let through, and coupon_list answers it with an empty list.
        if (!all_digits(argument))
            return std::nullopt;
        return fixed("GET", [&argument](ApiContext& c, Store& store, const Form&) {
            return coupon_list(store, argument, c.now);
        });
    }
    if (starts("pos_stamp/") && all_digits(argument))
        return fixed("GET", [&argument](ApiContext& c, Store& store, const Form&) {
            return stamp_history(store, argument, c.history_length);
        });
    if (starts("pos_point/") && all_digits(argument))
        return fixed("GET", [&argument](ApiContext& c, Store& store, const Form&) {
            return point_history(store, argument, c.history_length);
        });
    // An id is needed here: an empty piece makes the path no route, whereas pos_stamp/ with
    // nothing after it lists every number's savings.
    if (starts("pos_stamp_cancel/") && !argument.empty() && all_digits(argument))
        return fixed("POST", [&argument](ApiContext& c, Store& store, const Form&) {
            c.state.cancel_stamp_saving(store, path_id(argument));
            return json::object();
        });
    if (starts("pos_point_cancel/") && !argument.empty() && all_digits(argument))
        return fixed("POST", [&argument](ApiContext& c, Store& store, const Form&) {
            c.state.cancel_point_deal(store, path_id(argument));
            return json::object();
        });
    return std::nullopt;
}

HttpResponse token_auth(ApiContext& context, const HttpRequest& request, const Form& form) {
    // Checked before the fields, so a wrong method gets 405 even with an empty form. A missing
    // username or password throws Refusal, which handle_api catches.
    if (request.method != "POST")
        return json_error(405, "Method \"" + request.method + "\" not allowed.");
    const auto token = context.state.login(text_field(form, "username"), text_field(form, "password"));
    if (!token)
        return json_response(400, {{"non_field_errors", {"Unable to log in with provided credentials."}}});
    return json_response(200, {{"token", *token}});
}

} // namespace

HttpResponse handle_api(ApiContext& context, const HttpRequest& request, std::string_view path) {
    try {
        // GET requests of this API carry their fields in a body, like POST requests.
        const auto form = parse_form(request.body);
        // Handled ahead of the token check because a client logging in has no token yet.
        if (path == "token-auth/") {
            if (!form)
                return json_error(400, "malformed form body");
            return token_auth(context, request, *form);
        }

        // Must live until the handler has run: several routes keep a reference to it, not a copy.
        std::string argument;
        const auto route = route_for(path, argument);
        if (!route)
            return json_error(404, "Not found.");

        const std::string_view prefix = "Token ";
        const std::string_view authorization = request.authorization;
        // The word and its one space must match exactly, capital letter included; an empty header
        // fails here too.
        if (authorization.substr(0, prefix.size()) != prefix)
            return json_error(401, "Authentication credentials were not provided.");
        Store* store = context.state.store_for_token(std::string(authorization.substr(prefix.size())));
        if (!store)
            return json_error(401, "Invalid token.");

        // Comes after the token check, so a wrong method without a valid token gets 401 and not
        // 405. A malformed form is reported last, although it was parsed first.
        if (request.method != route->method)
            return json_error(405, "Method \"" + request.method + "\" not allowed.");
        if (!form)
            return json_error(400, "malformed form body");
        // The handler's return value becomes the body with status 200; its only other way to
        // answer is to throw Refusal.
        return json_response(200, route->run(context, *store, *form));
    } catch (const Refusal& refusal) {
        return json_error(refusal.status(), refusal.what());
    }
}

} // namespace demo
