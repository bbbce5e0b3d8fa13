#pragma once
// The loyalty service's data, held in memory: stores, their customers, savings, coupons and the
// saving requests waiting on each store's tablet. Every operation that can be refused throws
// Refusal with the HTTP status the caller answers with.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

class Refusal : public std::runtime_error {
public:
    Refusal(int status, const std::string& message)
        : std::runtime_error(message)
        , m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

using Clock = std::chrono::system_clock;

// "2026-12-15T09:30:00.123456+09:00": local time, microseconds and the zone, as the program reads
// only the first 19 characters of it.
std::string iso_time(Clock::time_point when);

struct Customer {
    std::string phone;
    long long stamps = 0;
    long long points = 0;
};

struct Coupon {
    long long id = 0;
    std::string phone;
    std::string name;
    std::optional<long long> until; // seconds since the epoch; none: no time limit
    bool used = false;
};

struct StampSaving {
    long long id = 0;
    std::string phone;
    long long count = 0;
    std::string created;
    bool cancelled = false;
};

struct PointDeal {
    long long id = 0;
    std::string phone;
    long long sales_amt = 0;
    long long deal_point = 0; // points saved, or spent when `use`
    bool use = false;
    std::string created;
    bool cancelled = false;
};

enum class RequestKind { Stamp, Point };

// A saving waiting for the customer on the store's tablet. `phone` stays empty (null on the wire)
// until the customer answers; a declined request gets the empty phone number.
struct TabletRequest {
    long long id = 0;
    RequestKind kind = RequestKind::Stamp;
    long long amount = 0; // stamps, or the sales amount
    std::string created;
    std::string modified;
    std::optional<std::string> phone;
    std::string use_yn = "n";
    long long save_point = 0;
    long long deal_af_point = 0;
    bool cancelled = false;

    bool pending() const { return !cancelled && !phone; }
};

struct Store {
    std::string login;
    std::string name;
    std::string kind; // what the store shows off in the demo
    std::string salt;
    std::string password_hash; // sha256_hex(salt + password)
    bool pos_use = false;
    int saving_method = 0; // 0 stamps, 1 points
    std::string saving_way = "3";
    long long min_use_point = 0;
    long long max_use_point = 0;
    bool home_button_use = false;
    std::string tablet_division = "sales";
    std::string status = "n";
    long long account = 0;
    int point_percent = 5; // points per 100 of the sales amount where the amount is typed

    std::map<std::string, Customer> customers;
    std::vector<Coupon> coupons;
    std::vector<StampSaving> stamp_savings;
    std::vector<PointDeal> deals;
    std::vector<TabletRequest> requests;
    std::string tablet_notice; // the tablet page's line about the last request it handled
};

// Phone numbers are digit strings of a few accepted lengths.
bool is_phone(const std::string& text, std::size_t min_length, std::size_t max_length);

class DemoState {
public:
    // The seed stores and customers.
    static DemoState seeded(Clock::time_point now);

    // The JSON of a state file; from_json throws std::exception on a malformed file.
    nlohmann::json to_json() const;
    static DemoState from_json(const nlohmann::json& json);

    // A new session token for the store, or nothing when the login ID or password is wrong.
    std::optional<std::string> login(const std::string& login_id, const std::string& password);
    // The store a session token belongs to, or nullptr.
    Store* store_for_token(const std::string& token);
    Store* store_by_login(const std::string& login_id);
    Store* store_by_account(long long account);
    const std::map<std::string, Store>& stores() const { return m_stores; }

    long long next_id() { return m_next_id++; }

    // Operations shared by the API, the tablet page and the management site.
    Customer& customer(Store& store, const std::string& phone); // created when new
    StampSaving& save_stamps(Store& store, const std::string& phone, long long count, Clock::time_point now);
    PointDeal& save_points(Store& store, const std::string& phone, long long sales_amt,
                           Clock::time_point now);
    PointDeal& use_points(Store& store, const std::string& phone, long long points, Clock::time_point now);
    TabletRequest& request_saving(Store& store, RequestKind kind, long long amount, Clock::time_point now);
    TabletRequest& find_request(Store& store, RequestKind kind, long long id);
    void confirm_request(Store& store, long long id, const std::string& phone, Clock::time_point now);
    void decline_request(Store& store, long long id, Clock::time_point now);
    void cancel_request(Store& store, TabletRequest& request, Clock::time_point now);
    TabletRequest* latest_pending(Store& store, std::optional<RequestKind> kind);
    void cancel_stamp_saving(Store& store, long long id);
    void cancel_point_deal(Store& store, long long id);
    Coupon& issue_coupon(Store& store, const std::string& phone, const std::string& name,
                         std::optional<long long> until);
    void use_coupon(Store& store, long long id, Clock::time_point now);

private:
    std::map<std::string, Store> m_stores;
    std::map<std::string, std::string> m_token_hashes; // sha256_hex(token) -> login ID
    long long m_next_id = 1001;
};

} // namespace demo
