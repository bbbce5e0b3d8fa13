// Cost of one server request against plain libcurl, and the delay that a refused primary adds before
// the backup answers. Runs against the in-process fake server on loopback; prints table rows only.
#include "api/endpoints.h"
#include "api/server_request.h"
#include "support/fake_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 50;
constexpr int kRounds = 20;
constexpr int kPerRound = 500;
constexpr int kFailoverRuns = 1000;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double micros_of(const std::function<void()>& request) {
    const auto start = Clock::now();
    request();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same request as serverRequest's "stores/me/" with count 0, on one handle kept throughout.
class RawCurl {
public:
    explicit RawCurl(const std::string& base)
        : m_url(base + "stores/me/") {
        m_curl = curl_easy_init();
        m_headers =
            curl_slist_append(nullptr, "Content-type: application/x-www-form-urlencoded; charset=UTF-8");
        m_headers = curl_slist_append(m_headers, "Authorization: Token bench");
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, "count=0");
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "GET");
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
    }
    ~RawCurl() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    RawCurl(const RawCurl&) = delete;
    RawCurl& operator=(const RawCurl&) = delete;

    void request() {
        m_body.clear();
        long status = 0;
        if (curl_easy_perform(m_curl) != CURLE_OK ||
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            throw std::runtime_error("raw curl request failed");
    }

private:
    std::string m_url;
    std::string m_body;
    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
};

void ours_stores_me() {
    if (api::stores_me("bench", 0, std::nullopt).status != 200)
        throw std::runtime_error("unexpected status");
}

// A saving goes out on a fresh connection every time, so that it can never be sent twice.
void ours_saving() {
    if (api::saving("bench", 1, "01012345678", std::nullopt).status != 200)
        throw std::runtime_error("unexpected status");
}

void row(const char* measure, const std::string& ours, const std::string& reference, double ratio,
         const char* target) {
    std::printf("| %s | %s | %s | %.2fx | %s |\n", measure, ours.c_str(), reference.c_str(), ratio, target);
}

std::string ms(double micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", micros / 1000.0);
    return text;
}

} // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testsupport::FakeServer primary;
    testsupport::FakeServer backup;
    const std::string store = R"({"pos_use":true,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                              R"("max_use_point":5000,"home_button_use":true,"tablet_division":"sales",)"
                              R"("status":"n","account":"store1"})";
    primary.on("GET", "stores/me/", {200, store});
    backup.on("GET", "stores/me/", {200, store});
    primary.on("POST", "saving/", {200, R"({"stamp_cnt":1})"});

    // Round trip: ours and the raw handle alternate in rounds so that drift of the machine's load
    // falls on both alike.
    api::set_server_urls({primary.base_url(), backup.base_url()});
    RawCurl raw(primary.base_url());
    for (int i = 0; i < kWarmUp; ++i) {
        ours_stores_me();
        raw.request();
    }
    std::vector<double> ours, reference;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i)
            ours.push_back(micros_of(ours_stores_me));
        for (int i = 0; i < kPerRound; ++i)
            reference.push_back(micros_of([&] { raw.request(); }));
        primary.clear_requests();
    }
    const double ours_median = median(ours);
    const double raw_median = median(reference);
    row("request round trip, median (serverRequest vs raw libcurl, kept handle)", ms(ours_median),
        ms(raw_median), ours_median / raw_median, "<= 1.1x");

    // The price of at-most-once delivery: a fresh connection per saving, against a kept one.
    std::vector<double> fresh, kept;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i)
            fresh.push_back(micros_of(ours_saving));
        for (int i = 0; i < kPerRound; ++i)
            kept.push_back(micros_of(ours_stores_me));
        primary.clear_requests();
    }
    row("saving on a fresh connection vs lookup on the kept one, median", ms(median(fresh)), ms(median(kept)),
        median(fresh) / median(kept), "-");

    // Failover: a refused primary, then the backup; against the same request sent to the backup directly.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/api/v1/";
    std::vector<double> failover, direct;
    for (int i = 0; i < kFailoverRuns; ++i) {
        api::set_server_urls({refused, backup.base_url()});
        failover.push_back(micros_of(ours_stores_me));
        api::set_server_urls({backup.base_url(), backup.base_url()});
        direct.push_back(micros_of(ours_stores_me));
        backup.clear_requests();
    }
    const double failover_median = median(failover);
    const double direct_median = median(direct);
    row("extra time before the backup answers, refused primary (median)", ms(failover_median - direct_median),
        ms(direct_median) + " direct to backup", failover_median / direct_median, "<= 5 ms extra");
    return 0;
}
