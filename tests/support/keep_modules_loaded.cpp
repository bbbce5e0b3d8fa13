// Linked into every test executable of the sanitized build (cmake/QuorvelTest.cmake), nowhere else.
// LeakSanitizer looks for pointers in a shared library's globals, and names a library's frames, only
// while that library is mapped. The toolkits unload some of what they load (the GL vendor library
// and its driver, GIO modules) before the leak check at exit, when the shared display and bus left by
// earlier tests lead them there: what such a library kept for the process's life then shows as a leak
// from "<unknown module>" that no suppression can name. The executable's own dlclose comes before
// the C library's in every library's look-up, so nothing is unmapped before the check.
extern "C" int dlclose(void*) noexcept {
    return 0;
}
