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

} // namespace
