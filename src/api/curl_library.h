#pragma once
// libcurl, loaded at the first request instead of at start-up: linked in, it and the libraries it
// needs (TLS, LDAP, RTMP, Kerberos) are mapped and initialised before the login window shows, which
// costs the program about 5 MiB and several milliseconds that only the first request needs.
#include <curl/curl.h>

namespace api::curl {

struct Library {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* handle);
    void (*easy_reset)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    time_t (*getdate)(const char* text, const time_t* unused);
    // The multi interface runs a transfer in slices, so that the thread can do other work (a GUI
    // keeps reading its messages) between them.
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM* multi);
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_perform)(CURLM* multi, int* running);
    CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned extra_count, int timeout_ms,
                            int* ready);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
    const char* (*multi_strerror)(CURLMcode code);
};

// Loads libcurl on first use; throws RequestFailure when it cannot be loaded.
const Library& library();
// The same, or nullptr when libcurl cannot be loaded, for callers that have a way without it.
const Library* library_if_loadable();

} // namespace api::curl
