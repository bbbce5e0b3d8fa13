/*
 * Sends a single blocking request through a fresh libcurl handle and gathers the answer in an
 * HttpResult. During the transfer one callback appends body bytes while another picks out two
 * headers; the curl code, duration and status are filled in afterwards. A failed transfer still
 * comes back as a result, with its error in code.
 */
#pragma once
// One plain HTTP request with libcurl, for the fixtures' own tests: what came back as the client
// saw it, independent of the program's request code.
#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0; // 0 when no status line came
    std::string body;
    std::string content_type;
    std::optional<std::time_t> date; // the "Date" header, read
    std::chrono::milliseconds took{0};
};

// headers: extra request headers, each "Name: value".
inline HttpResult http_call(const std::string& url, const std::string& postBody = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(10),
                            const std::vector<std::string>& headers = {}) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    curl_slist* headerList = nullptr;
    for (const std::string& header : headers)
        headerList = curl_slist_append(headerList, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // Setting the fields turns the request into a POST; an empty body leaves it a GET. libcurl
    // keeps only the pointer, so postBody must outlive the transfer.
    if (!postBody.empty())
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody.c_str());
    // curl_easy_setopt is variadic and reads a long here, hence the explicit conversion.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::chrono::milliseconds(timeout).count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // The plus sign turns the lambda into a plain function pointer, which a variadic call needs.
    // Returning any count other than size * n would make libcurl abort the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, size * n);
            return size * n;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
            const std::string line(data, size * n);
            auto& r = *static_cast<HttpResult*>(out);
            // Matches the name in any case and returns the rest without the line end. For
            // "Content-Type: text/html\r\n" the prefix is 14 characters and the last kept index
            // 22, so 22 + 1 - 14 = 9 characters remain.
            const auto value = [&](const char* name) -> std::optional<std::string> {
                const std::string prefix = std::string(name) + ": ";
                if (line.size() < prefix.size() ||
                    strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) != 0)
                    return std::nullopt;
                return line.substr(prefix.size(), line.find_last_not_of("\r\n") + 1 - prefix.size());
            };
            if (const auto type = value("Content-Type"))
                r.content_type = *type;
            if (const auto date = value("Date"))
                r.date = curl_getdate(date->c_str(), nullptr);
            return size * n;
        });
    const auto begun = std::chrono::steady_clock::now();
    result.code = curl_easy_perform(curl);
    result.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // libcurl does not copy the list, so it may be freed only after the transfer.
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    return result;
}

} // namespace testsupport
