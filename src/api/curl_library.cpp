/*
 * Binds libcurl at run time and hands callers one table of function pointers. Loading opens the
 * shared library, then looks up each function by its exported name; any miss becomes a
 * RequestFailure, so callers see a half-filled table in no case. The finished table is kept for
 * the rest of the program and shared by reference. The global initialisation function is only
 * looked up here, not called, so that step stays with the callers.
 */
#include "api/curl_library.h"

#include "api/answer.h"
#include "base/platform.h"

#include <stdexcept>
#include <string>

namespace api::curl {
namespace {

// The name the dynamic linker would have looked up for a linked libcurl: its ABI name since 2006, or
// the DLL of a Windows build.
#if defined(_WIN32)
constexpr char kLibrary[] = "libcurl.dll";
#else
constexpr char kLibrary[] = "libcurl.so.4";
#endif

// Function is deduced from the table's field, so the cast takes whatever signature the field
// declares. Nothing checks it against the library: a wrong declaration still compiles and breaks
// at the call.
template <typename Function> void resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(base::find_symbol(handle, name));
    if (!function)
        throw RequestFailure(std::string(kLibrary) + " lacks " + name);
}

Library load() {
    void* handle = nullptr;
    try {
        handle = base::load_library(kLibrary);
    } catch (const std::runtime_error& error) {
        // Rethrown with both "took" flags left false, so not_sent() is true: nothing reached a
        // server.
        throw RequestFailure(std::string("cannot load ") + kLibrary + ": " + error.what());
    }
    Library library{};
    resolve(handle, "curl_global_init", library.global_init);
    resolve(handle, "curl_easy_init", library.easy_init);
    resolve(handle, "curl_easy_cleanup", library.easy_cleanup);
    resolve(handle, "curl_easy_reset", library.easy_reset);
    resolve(handle, "curl_easy_setopt", library.easy_setopt);
    resolve(handle, "curl_easy_perform", library.easy_perform);
    resolve(handle, "curl_easy_getinfo", library.easy_getinfo);
    resolve(handle, "curl_easy_strerror", library.easy_strerror);
    resolve(handle, "curl_slist_append", library.slist_append);
    resolve(handle, "curl_slist_free_all", library.slist_free_all);
    resolve(handle, "curl_getdate", library.getdate);
    resolve(handle, "curl_multi_init", library.multi_init);
    resolve(handle, "curl_multi_cleanup", library.multi_cleanup);
    resolve(handle, "curl_multi_add_handle", library.multi_add_handle);
    resolve(handle, "curl_multi_remove_handle", library.multi_remove_handle);
    resolve(handle, "curl_multi_perform", library.multi_perform);
    resolve(handle, "curl_multi_poll", library.multi_poll);
    resolve(handle, "curl_multi_info_read", library.multi_info_read);
    resolve(handle, "curl_multi_strerror", library.multi_strerror);
    return library;
}

} // namespace

const Library& library() {
    // A failed load throws out of the initialiser, so the next request tries again.
    static const Library loaded = load();
    return loaded;
}

const Library* library_if_loadable() {
    try {
        // The pointer refers to the static table and stays valid. After a nullptr, a later call
        // tries the load again.
        return &library();
    } catch (const RequestFailure&) {
        return nullptr;
    }
}

} // namespace api::curl
