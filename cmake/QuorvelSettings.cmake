# quorvel_settings_library(<name> <api> <api_bk> <site> <division> <phone>)
# A library defining app::build_settings() with these five values (src/app/settings.cpp.in): the
# production values and the loopback ports of the end-to-end tests are two of them, and only the
# application, the tests and the benchmarks link one.
function(quorvel_settings_library name api api_bk site division phone)
    # Code run before main in that build only (the end-to-end build's short waits); none in production.
    if(ARGC GREATER 6)
        set(SETTINGS_EXTRA "${ARGV6}")
    else()
        set(SETTINGS_EXTRA "")
    endif()
    set(API_URL "${api}")
    set(API_URL_BK "${api_bk}")
    set(SITE_URL "${site}")
    set(TABLET_DIVISION "${division}")
    set(CONSULTING_PHONE "${phone}")
    configure_file(${PROJECT_SOURCE_DIR}/src/app/settings.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp @ONLY)
    add_library(${name} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp ${PROJECT_SOURCE_DIR}/src/app/build_settings.h)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC quorvel_base)
endfunction()

# The loopback ports the end-to-end tests' servers listen on.
set(QUORVEL_FIXTURE_PRIMARY_PORT 47811 CACHE STRING "Loopback port of the primary server in end-to-end tests")
set(QUORVEL_FIXTURE_BACKUP_PORT 47812 CACHE STRING "Loopback port of the backup server in end-to-end tests")
macro(quorvel_fixture_settings_library name)
    quorvel_settings_library(${name}
        "http://127.0.0.1:${QUORVEL_FIXTURE_PRIMARY_PORT}/api/v1/"
        "http://127.0.0.1:${QUORVEL_FIXTURE_BACKUP_PORT}/api/v1/"
        "http://127.0.0.1:${QUORVEL_FIXTURE_PRIMARY_PORT}/"
        "sales" "1588-0000"
        # A change not settled is looked up again every 3 s, so that a test sees it settle.
        "#include \"base/timing.h\"
namespace {
[[maybe_unused]] const bool kShortSettle = [] {
    base::Timing timing = base::timing();
    timing.settleInterval = std::chrono::milliseconds(3000);
    base::set_timing(timing);
    return true;
}();
}")
endmacro()
