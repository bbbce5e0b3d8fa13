// The request layer on a Windows machine without libcurl.dll (as under Wine here): the first
// request fails as a request failure that names the DLL, and a later one tries again.
#include "api/curl_library.h"
#include "api/server_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CurlLibraryOnWindows, AMissingDllIsARequestFailureEachTime) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            api::curl::library();
            GTEST_SKIP() << "libcurl.dll is installed here";
        } catch (const api::RequestFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find("libcurl.dll"), std::string::npos) << failure.what();
        }
    }
}

// A server's date is read by libcurl; without it no date is read, and nothing fails.
TEST(CurlLibraryOnWindows, NoDateIsReadWithoutTheDll) {
    if (api::curl::library_if_loadable())
        GTEST_SKIP() << "libcurl.dll is installed here";
    EXPECT_FALSE(api::parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT").has_value());
}

} // namespace
