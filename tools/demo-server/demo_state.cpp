/*
 * Carries out savings, point spending, coupons and tablet requests on stores kept in a map, and
 * turns the whole state into JSON and back. A caller gets a Store from a session token, a login ID
 * or an account number and hands it to the operations, which check their input before they change
 * a balance or append a record. A tablet saving takes two calls: request_saving() queues it
 * without touching a balance, and confirm_request() books it through the same save_stamps() or
 * save_points() as a direct saving. Records take their IDs from one counter shared by all stores.
 * No lock is taken, so calls must not overlap.
 */
#include "demo_state.h"

#include "sha256.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace demo {
namespace {

// Limits one saving or tablet request, not the customer's balance, which may grow past it.
constexpr long long max_stamps = 99;
// The largest amount of one direct point saving; request_saving() stops one short of it, at
// 9,999,998.
constexpr long long max_sales_amt = 9'999'999;

// Forty hex digits of four bits each, so 160 bits, with each digit drawn straight from
// random_device.
std::string new_token() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 40; ++i)
        token.push_back(digits[nibble(device)]);
    return token;
}

// Callers pass their own limits: 10 to 11 digits for stamps, 10 to 12 for points and coupons. It
// runs before a customer is looked up or created, so a refused number leaves no empty customer
// behind.
void check_phone(const std::string& phone, std::size_t min_length, std::size_t max_length) {
    if (!is_phone(phone, min_length, max_length))
        throw Refusal(400, "phone_number must be " + std::to_string(min_length) + " to " +
                               std::to_string(max_length) + " digits");
}

// Both ends are allowed. The name only goes into the message, so it should be the request field
// the client knows.
void check_range(long long value, long long low, long long high, const char* name) {
    if (value < low || value > high)
        throw Refusal(400, std::string(name) + " must be from " + std::to_string(low) + " to " +
                               std::to_string(high));
}

// One row of the seed table, copied field by field into a Store by seeded(). The percentage of
// points is not part of it, so seeded stores keep the Store default of 5.
struct SeedStore {
    // The key in the store map and the ID typed at login, so it must differ from row to row.
    const char* login;
    const char* name;
    const char* kind;
    // Goes in front of the password before hashing. Salt and hash belong together: changing one
    // without recomputing the other locks the store's login.
    const char* salt;
    const char* hash;
    bool pos_use;
    int saving_method;
    // "2" makes save_points() take the typed number as points; with another value it takes a
    // percentage of the typed amount.
    const char* saving_way;
    // This and the next field are the inclusive limits that use_points() puts on one spending.
    long long min_use_point;
    long long max_use_point;
    bool home_button_use;
    const char* tablet_division;
    // Kept as data only: login() does not look at it, so the suspended store signs in like the
    // others.
    const char* status;
    long long account;
};

// The clear passwords are kept out of the program on purpose; docs/demo.md lists them for the demo.
const SeedStore seed_stores[] = {
    {"stamp-tablet", "큐오벨 카페 본점", "stamps, confirmed on the tablet", "dca3acd18a23597f",
     "432d129a61023c514fb630fe2c9a4f48091382550926a341fd40eb957f39bd9d", true, 0, "3", 0, 0, false, "sales",
     "n", 5701},
    {"stamp-hand", "큐오벨 베이커리", "stamps, phone number typed by staff", "0610091235b0d702",
     "4cc4996ec93f73d58ad43ea45a3c8b7ece7751d9e3a91c9a7579a5afda1f7b52", false, 0, "3", 0, 0, false, "sales",
     "n", 5702},
    {"point-tablet", "큐오벨 마트", "points typed as points, confirmed on the tablet", "a30cf87ca6de6d36",
     "3ef73caa7be4f1ce0141c03205345ca4c55d1544ef160098e1a1d19ed8b60460", true, 1, "2", 100, 50000, false,
     "sales", "n", 5703},
    {"point-hand", "큐오벨 식당", "points from the sales amount, typed by staff, use 500-30000",
     "e35b98bf888b3621", "563157e0e4e1d3ee0905608baa345900753265744f790b4a80899ed9627f1e1e", false, 1, "3",
     500, 30000, false, "sales", "n", 5704},
    {"homepage", "큐오벨 꽃집", "stamps by hand, with the management-site button", "eb184ee44fbe5670",
     "a26bb129fc11fad6899f39fbee085f956bdc2919fa9300f150e1f3ccae9dfc33", false, 0, "3", 0, 0, true, "sales",
     "n", 57},
    {"other-division", "큐오벨 배달", "belongs to another service division", "a702d489784d41d4",
     "1d8f089babf908953d9eb5f87eeeac9c314b17ab6ab3789739ffc47a94f08a7f", false, 0, "3", 0, 0, false,
     "delivery", "n", 5706},
    {"suspended", "큐오벨 서점", "status not in order, served all the same", "d3782038e72d108e",
     "24bc66f08e1abc8d9d7ead6b9a506ed0e8b9d59ea7d550fd35271f0bc39fb82c", false, 1, "3", 0, 10000, false,
     "sales", "s", 5707},
};

// Null and the empty string must stay apart in the file: a null phone is a request still waiting,
// an empty one is a declined request.
nlohmann::json optional_json(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Text that is not UTF-8 could be kept and shown, but not written out as JSON again.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        // Stays 0 for a byte that cannot start a character: a stray continuation byte, C0 and C1,
        // or F5 and above.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would encode a character that fits in two bytes.
            low = c == 0xE0 ? 0xA0 : 0x80;
            // After ED a second byte above 9F would give a surrogate, D800 to DFFF. ED 95 9C, a
            // Hangul syllable, passes because 95 is within 80 to 9F.
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // The same two limits for four bytes: F0 with less than 90 would fit in three bytes,
            // and F4 with more than 8F would go past U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        // Tested before the inner loop reads ahead. Text ending in E2 82 is refused here, as E2
        // announces three bytes and only two are left.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = text[i + k];
            // The narrowed range holds for the second byte only; the third and fourth take the
            // full 80 to BF.
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// This pair of overloads lets take_back() serve both record types: a stamp record is always a
// saving, while a point record may be a spending.
bool is_use(const StampSaving&) {
    return false;
}
bool is_use(const PointDeal& deal) {
    return deal.use;
}

// Reverses a saving; a customer who has spent what it gave keeps the saving.
template <typename Saving>
void take_back(Store& store, std::vector<Saving>& savings, long long id, long long Saving::*amount,
               long long Customer::*balance, const std::string& what) {
    for (Saving& saving : savings) {
        // A spending is passed over like a foreign ID, so trying to cancel one ends in the 404
        // below.
        if (saving.id != id || is_use(saving))
            continue;
        if (saving.cancelled)
            throw Refusal(409, "the " + what + " saving is already cancelled");
        Customer& owner = store.customers[saving.phone];
        // Keeps the balance from going negative. If a saving gave 450 points and the customer has
        // since spent 300 of them, the 150 left do not cover it and the answer is 409.
        if (owner.*balance < saving.*amount)
            throw Refusal(409, "the customer has less left than this " + what + " saving gave");
        owner.*balance -= saving.*amount;
        // The record stays in the list with its flag set, so a second cancel gets 409 and cannot
        // subtract the amount twice.
        saving.cancelled = true;
        return;
    }
    throw Refusal(404, "no such " + what + " saving");
}

} // namespace

std::string iso_time(Clock::time_point when) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // The part below one second, padded to six digits when printed: 42 microseconds become
    // ".000042".
    const long long micros = since_epoch.count() % 1'000'000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char head[32];
    std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff counts seconds east of UTC, so 32400 gives 540 minutes, printed as +09:00.
    const long offset_minutes = local.tm_gmtoff / 60;
    char tail[32];
    // The sign is printed on its own and the numbers from the absolute value; -210 minutes become
    // -03:30, where a signed division would put a minus on the minutes too.
    std::snprintf(tail, sizeof tail, ".%06lld%c%02ld:%02ld", micros < 0 ? 0 : micros,
                  offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60,
                  std::labs(offset_minutes) % 60);
    return std::string(head) + tail;
}

// ASCII digits only, so hyphens, spaces and a leading plus are refused, not stripped.
bool is_phone(const std::string& text, std::size_t min_length, std::size_t max_length) {
    return text.size() >= min_length && text.size() <= max_length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Builds the seed through the same operations the server uses, so balances, records and IDs agree.
// Each of the seven stores takes five IDs, three savings and two coupons, so the first ID after
// seeding is 1036.
DemoState DemoState::seeded(Clock::time_point now) {
    DemoState state;
    for (const SeedStore& seed : seed_stores) {
        Store store;
        store.login = seed.login;
        store.name = seed.name;
        store.kind = seed.kind;
        store.salt = seed.salt;
        store.password_hash = seed.hash;
        store.pos_use = seed.pos_use;
        store.saving_method = seed.saving_method;
        store.saving_way = seed.saving_way;
        store.min_use_point = seed.min_use_point;
        store.max_use_point = seed.max_use_point;
        store.home_button_use = seed.home_button_use;
        store.tablet_division = seed.tablet_division;
        store.status = seed.status;
        store.account = seed.account;
        // The key is copied from the login before the store is moved, because a pair builds its
        // first member first.
        state.m_stores.emplace(store.login, std::move(store));
    }

    const auto earlier = [&](int hours) { return now - std::chrono::hours(hours); };
    const long long in_thirty_days = std::chrono::duration_cast<std::chrono::seconds>(
                                         (now + std::chrono::hours(24 * 30)).time_since_epoch())
                                         .count();
    for (const char* login : {"stamp-tablet", "stamp-hand", "homepage", "other-division"}) {
        Store& store = state.m_stores.at(login);
        state.save_stamps(store, "01012345678", 4, earlier(26));
        state.save_stamps(store, "01012345678", 3, earlier(3));
        state.save_stamps(store, "0212345678", 2, earlier(2));
        state.issue_coupon(store, "01012345678", "아메리카노 1잔 무료", in_thirty_days);
        state.issue_coupon(store, "01012345678", "케이크 10% 할인", std::nullopt);
    }
    for (const char* login : {"point-tablet", "point-hand", "suspended"}) {
        Store& store = state.m_stores.at(login);
        // Amounts that give a few thousand points whether they are typed as points or as sales.
        const long long scale = store.saving_way == "2" ? 1 : 100 / store.point_percent;
        state.save_points(store, "01012345678", 9000 * scale, earlier(26));
        state.save_points(store, "01012345678", 3000 * scale, earlier(3));
        state.save_points(store, "01098765432", 400 * scale, earlier(2));
        state.issue_coupon(store, "01012345678", "5,000원 할인권", in_thirty_days);
        state.issue_coupon(store, "01012345678", "음료 1잔 무료", std::nullopt);
    }
    return state;
}

std::optional<std::string> DemoState::login(const std::string& login_id, const std::string& password) {
    const Store* store = store_by_login(login_id);
    // An unknown ID costs a hash as well, so the answer time does not tell which IDs exist.
    const std::string hash = sha256_hex((store ? store->salt : std::string("unknown")) + password);
    // The null test must come first, as the comparison reads the store's hash.
    if (!store || !equal_constant_time(hash, store->password_hash))
        return std::nullopt;
    std::string token = new_token();
    // The map keeps only the token's hash, so the token itself exists just in the returned value
    // and never reaches the state file. A new login adds an entry and leaves the store's earlier
    // tokens valid.
    m_token_hashes[sha256_hex(token)] = store->login;
    return token;
}

// Hashes the token as login() did and looks the result up. The pointer leads into the store map,
// whose elements stay in place when others are added.
Store* DemoState::store_for_token(const std::string& token) {
    if (token.empty())
        return nullptr;
    const auto found = m_token_hashes.find(sha256_hex(token));
    return found == m_token_hashes.end() ? nullptr : store_by_login(found->second);
}

Store* DemoState::store_by_login(const std::string& login_id) {
    const auto found = m_stores.find(login_id);
    return found == m_stores.end() ? nullptr : &found->second;
}

// Accounts are not a key, so this goes through the stores in login order and returns the first
// match.
Store* DemoState::store_by_account(long long account) {
    for (auto& [login, store] : m_stores)
        if (store.account == account)
            return &store;
    return nullptr;
}

// Finds or creates the customer; the phone is set each time because a new map entry starts with an
// empty one. Callers check the number first.
Customer& DemoState::customer(Store& store, const std::string& phone) {
    Customer& customer = store.customers[phone];
    customer.phone = phone;
    return customer;
}

// Both checks come before the first change, so a refusal leaves the store as it was. The returned
// reference points into a vector and holds only until the next stamp saving in this store.
StampSaving& DemoState::save_stamps(Store& store, const std::string& phone, long long count,
                                    Clock::time_point now) {
    check_range(count, 1, max_stamps, "count");
    check_phone(phone, 10, 11);
    customer(store, phone).stamps += count;
    store.stamp_savings.push_back({next_id(), phone, count, iso_time(now), false});
    return store.stamp_savings.back();
}

PointDeal& DemoState::save_points(Store& store, const std::string& phone, long long sales_amt,
                                  Clock::time_point now) {
    check_range(sales_amt, 1, max_sales_amt, "sales_amt");
    check_phone(phone, 10, 12);
    // Whole-number division drops the fraction: at 5 percent a sale of 190 gives 9 points, and one
    // of 19 gives none but is still recorded.
    const long long points = store.saving_way == "2" ? sales_amt : sales_amt * store.point_percent / 100;
    customer(store, phone).points += points;
    store.deals.push_back({next_id(), phone, sales_amt, points, false, iso_time(now), false});
    return store.deals.back();
}

// Spends points and records them as a deal with no sales amount and the use flag set. For a store
// with limits 500 to 30,000 and a customer holding 12,000, 400 fails the range, 13,000 fails the
// balance, and 500 leaves 11,500.
PointDeal& DemoState::use_points(Store& store, const std::string& phone, long long points,
                                 Clock::time_point now) {
    check_phone(phone, 10, 12);
    // Uses find() and not customer(), so asking for an unknown number does not create a customer.
    const auto found = store.customers.find(phone);
    if (found == store.customers.end())
        throw Refusal(404, "no customer with this phone_number");
    check_range(points, store.min_use_point, store.max_use_point, "use_point");
    if (points > found->second.points)
        throw Refusal(400, "use_point is more than the remaining points");
    found->second.points -= points;
    store.deals.push_back({next_id(), phone, 0, points, true, iso_time(now), false});
    return store.deals.back();
}

// Only queues the request; no customer is known yet and no balance changes. The reference holds
// until the next request is added to this store.
TabletRequest& DemoState::request_saving(Store& store, RequestKind kind, long long amount,
                                         Clock::time_point now) {
    if (kind == RequestKind::Stamp)
        check_range(amount, 1, max_stamps, "count");
    else
        check_range(amount, 1, max_sales_amt - 1, "sales_amt");
    TabletRequest request;
    request.id = next_id();
    request.kind = kind;
    request.amount = amount;
    request.created = request.modified = iso_time(now);
    store.requests.push_back(request);
    return store.requests.back();
}

// The kind must match as well as the ID, so a stamp request asked for as a point request is a 404.
// Confirmed and declined requests are still returned, which is how a poll learns the answer.
TabletRequest& DemoState::find_request(Store& store, RequestKind kind, long long id) {
    for (TabletRequest& request : store.requests)
        if (request.id == id && request.kind == kind) {
            // Gone rather than waiting, so a program still polling it stops at its next poll.
            if (request.cancelled)
                throw Refusal(410, "the saving request was cancelled");
            return request;
        }
    throw Refusal(404, "no such saving request");
}

// Books the waiting amount for the phone number given and marks the request as answered. The
// saving gets an ID of its own, different from the request's.
void DemoState::confirm_request(Store& store, long long id, const std::string& phone, Clock::time_point now) {
    for (TabletRequest& request : store.requests) {
        if (request.id != id)
            continue;
        // Without this test a second confirmation would book the amount again.
        if (!request.pending())
            throw Refusal(409, "the saving request is no longer waiting");
        if (request.kind == RequestKind::Stamp) {
            // The saving comes before any change to the request: if the phone number is refused,
            // the exception leaves the request waiting and the customer can try again.
            save_stamps(store, phone, request.amount, now);
        } else {
            const PointDeal& deal = save_points(store, phone, request.amount, now);
            request.save_point = deal.deal_point;
            // The balance after this saving. The customer is sure to exist, since save_points()
            // has just found or created it; for stamp requests both point fields stay 0.
            request.deal_af_point = store.customers.at(phone).points;
        }
        // Setting the phone is what ends pending().
        request.phone = phone;
        request.use_yn = "y";
        request.modified = iso_time(now);
        store.tablet_notice = "적립되었습니다. 감사합니다.";
        return;
    }
    throw Refusal(404, "no such saving request");
}

// No balance changes and use_yn stays "n", which together with the empty phone tells a declined
// request from a confirmed one.
void DemoState::decline_request(Store& store, long long id, Clock::time_point now) {
    for (TabletRequest& request : store.requests) {
        if (request.id != id)
            continue;
        if (!request.pending())
            throw Refusal(409, "the saving request is no longer waiting");
        // An empty number is an answer: the program stops waiting without showing a result.
        request.phone = "";
        request.modified = iso_time(now);
        store.tablet_notice = "적립하지 않았습니다.";
        return;
    }
    throw Refusal(404, "no such saving request");
}

// Takes back a request nobody has answered yet. Once it is confirmed this gives 409, and the
// saving has to be undone by cancel_stamp_saving() or cancel_point_deal() with the saving's own
// ID.
void DemoState::cancel_request(Store& store, TabletRequest& request, Clock::time_point now) {
    if (!request.pending())
        throw Refusal(409, "the saving request is no longer waiting");
    request.cancelled = true;
    request.modified = iso_time(now);
    store.tablet_notice = "적립 요청이 취소되었습니다.";
}

// Requests are appended in order, so searching from the back finds the newest; no kind means
// either kind. The pointer holds until the next request is added to this store.
TabletRequest* DemoState::latest_pending(Store& store, std::optional<RequestKind> kind) {
    for (auto it = store.requests.rbegin(); it != store.requests.rend(); ++it)
        if (it->pending() && (!kind || it->kind == *kind))
            return &*it;
    return nullptr;
}

void DemoState::cancel_stamp_saving(Store& store, long long id) {
    take_back(store, store.stamp_savings, id, &StampSaving::count, &Customer::stamps, "stamp");
}

void DemoState::cancel_point_deal(Store& store, long long id) {
    take_back(store, store.deals, id, &PointDeal::deal_point, &Customer::points, "point");
}

Coupon& DemoState::issue_coupon(Store& store, const std::string& phone, const std::string& name,
                                std::optional<long long> until) {
    check_phone(phone, 10, 12);
    // The length is in bytes: a Hangul syllable takes three, so 66 of them (198 bytes) fit and 67
    // do not.
    if (name.empty() || name.size() > 200 || !is_utf8(name))
        throw Refusal(400, "name must be 1 to 200 bytes of UTF-8 text");
    // Called for its effect: a coupon may be the first thing a phone number gets, and its owner
    // should then be listed among the customers.
    customer(store, phone);
    store.coupons.push_back({next_id(), phone, name, until, false});
    return store.coupons.back();
}

void DemoState::use_coupon(Store& store, long long id, Clock::time_point now) {
    for (Coupon& coupon : store.coupons) {
        if (coupon.id != id)
            continue;
        if (coupon.used)
            throw Refusal(409, "the coupon is already used");
        // The last second still counts. The time is cut to whole seconds, so a coupon with until
        // 1000 works at 1000.9 and is refused from 1001 on.
        if (coupon.until &&
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() > *coupon.until)
            throw Refusal(400, "the coupon has expired");
        coupon.used = true;
        return;
    }
    throw Refusal(404, "no such coupon");
}

// Writes each field under the key from_json() reads, so a field added to a struct must be added in
// both. Lists start as arrays, so an empty one is written as [] and not null.
nlohmann::json DemoState::to_json() const {
    nlohmann::json stores = nlohmann::json::array();
    for (const auto& [login, s] : m_stores) {
        nlohmann::json customers = nlohmann::json::array();
        for (const auto& [phone, c] : s.customers)
            customers.push_back({{"phone", c.phone}, {"stamps", c.stamps}, {"points", c.points}});
        nlohmann::json coupons = nlohmann::json::array();
        for (const Coupon& c : s.coupons)
            coupons.push_back({{"id", c.id},
                               {"phone", c.phone},
                               {"name", c.name},
                               {"until", c.until ? nlohmann::json(*c.until) : nlohmann::json(nullptr)},
                               {"used", c.used}});
        nlohmann::json stamps = nlohmann::json::array();
        for (const StampSaving& v : s.stamp_savings)
            stamps.push_back({{"id", v.id},
                              {"phone", v.phone},
                              {"count", v.count},
                              {"created", v.created},
                              {"cancelled", v.cancelled}});
        nlohmann::json deals = nlohmann::json::array();
        for (const PointDeal& d : s.deals)
            deals.push_back({{"id", d.id},
                             {"phone", d.phone},
                             {"sales_amt", d.sales_amt},
                             {"deal_point", d.deal_point},
                             {"use", d.use},
                             {"created", d.created},
                             {"cancelled", d.cancelled}});
        nlohmann::json requests = nlohmann::json::array();
        for (const TabletRequest& r : s.requests)
            requests.push_back({{"id", r.id},
                                {"kind", r.kind == RequestKind::Stamp ? "stamp" : "point"},
                                {"amount", r.amount},
                                {"created", r.created},
                                {"modified", r.modified},
                                {"phone", optional_json(r.phone)},
                                {"use_yn", r.use_yn},
                                {"save_point", r.save_point},
                                {"deal_af_point", r.deal_af_point},
                                {"cancelled", r.cancelled}});
        stores.push_back({{"login", s.login},
                          {"name", s.name},
                          {"kind", s.kind},
                          {"salt", s.salt},
                          {"password_hash", s.password_hash},
                          {"pos_use", s.pos_use},
                          {"saving_method", s.saving_method},
                          {"saving_way", s.saving_way},
                          {"min_use_point", s.min_use_point},
                          {"max_use_point", s.max_use_point},
                          {"home_button_use", s.home_button_use},
                          {"tablet_division", s.tablet_division},
                          {"status", s.status},
                          {"account", s.account},
                          {"point_percent", s.point_percent},
                          {"tablet_notice", s.tablet_notice},
                          {"customers", customers},
                          {"coupons", coupons},
                          {"stamp_savings", stamps},
                          {"deals", deals},
                          {"requests", requests}});
    }
    return {{"next_id", m_next_id}, {"token_hashes", m_token_hashes}, {"stores", stores}};
}

// Reads with at(), so a missing key throws, as does a value of the wrong type. The state is built
// in a local and returned only when complete.
DemoState DemoState::from_json(const nlohmann::json& json) {
    DemoState state;
    // Carrying the counter on keeps new records from reusing the IDs in the file.
    state.m_next_id = json.at("next_id").get<long long>();
    state.m_token_hashes = json.at("token_hashes").get<std::map<std::string, std::string>>();
    for (const auto& js : json.at("stores")) {
        Store s;
        js.at("login").get_to(s.login);
        js.at("name").get_to(s.name);
        js.at("kind").get_to(s.kind);
        js.at("salt").get_to(s.salt);
        js.at("password_hash").get_to(s.password_hash);
        js.at("pos_use").get_to(s.pos_use);
        js.at("saving_method").get_to(s.saving_method);
        js.at("saving_way").get_to(s.saving_way);
        js.at("min_use_point").get_to(s.min_use_point);
        js.at("max_use_point").get_to(s.max_use_point);
        js.at("home_button_use").get_to(s.home_button_use);
        js.at("tablet_division").get_to(s.tablet_division);
        js.at("status").get_to(s.status);
        js.at("account").get_to(s.account);
        js.at("point_percent").get_to(s.point_percent);
        js.at("tablet_notice").get_to(s.tablet_notice);
        for (const auto& c : js.at("customers"))
            s.customers[c.at("phone")] = {c.at("phone"), c.at("stamps"), c.at("points")};
        for (const auto& c : js.at("coupons"))
            s.coupons.push_back({c.at("id"), c.at("phone"), c.at("name"),
                                 c.at("until").is_null()
                                     ? std::nullopt
                                     : std::optional<long long>(c.at("until").get<long long>()),
                                 c.at("used")});
        for (const auto& v : js.at("stamp_savings"))
            s.stamp_savings.push_back(
                {v.at("id"), v.at("phone"), v.at("count"), v.at("created"), v.at("cancelled")});
        for (const auto& d : js.at("deals"))
            s.deals.push_back({d.at("id"), d.at("phone"), d.at("sales_amt"), d.at("deal_point"), d.at("use"),
                               d.at("created"), d.at("cancelled")});
        for (const auto& r : js.at("requests")) {
            TabletRequest request;
            r.at("id").get_to(request.id);
            // Any text other than "point" is read as a stamp request.
            request.kind = r.at("kind") == "point" ? RequestKind::Point : RequestKind::Stamp;
            r.at("amount").get_to(request.amount);
            r.at("created").get_to(request.created);
            r.at("modified").get_to(request.modified);
            // A null leaves the optional unset, so a request that was waiting when saved waits
            // again after loading.
            if (!r.at("phone").is_null())
                request.phone = r.at("phone").get<std::string>();
            r.at("use_yn").get_to(request.use_yn);
            r.at("save_point").get_to(request.save_point);
            r.at("deal_af_point").get_to(request.deal_af_point);
            r.at("cancelled").get_to(request.cancelled);
            s.requests.push_back(request);
        }
        // emplace() keeps the first entry, so a second store with the same login is dropped.
        state.m_stores.emplace(s.login, std::move(s));
    }
    return state;
}

} // namespace demo
