# quorvel_add_test(<name> SOURCES <files...> LIBS <targets...> [QT] [LABELS <labels...>]
#                  [WRAPPER <command...>] [ENV <VAR=value...>])
# One executable per unit. GoogleTest units are registered as a whole (one CTest entry each);
# QT units are Qt Test executables. WRAPPER runs the executable through another command.
find_package(GTest REQUIRED)

# Leak checking is on in sanitizer builds; the suppressions cover only what the toolkits allocate
# once and keep for the process's life.
set(QUORVEL_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")

# In the sanitized build no test process unloads a shared library before the leak check at exit
# (tests/support/keep_modules_loaded.cpp says why).
if(QUORVEL_SANITIZE)
    add_library(quorvel_keep_modules_loaded OBJECT ${PROJECT_SOURCE_DIR}/tests/support/keep_modules_loaded.cpp)
    target_link_options(quorvel_keep_modules_loaded INTERFACE LINKER:--export-dynamic-symbol=dlclose)
endif()

# Every test process starts with the settings the end-to-end program is built with, handed in as the
# application hands in its own (tests/support/fixture_settings.cpp).
add_library(quorvel_fixture_settings OBJECT ${PROJECT_SOURCE_DIR}/tests/support/fixture_settings.cpp)
target_link_libraries(quorvel_fixture_settings PUBLIC quorvel_config_fixture)

# Qt Test compiles the build directory into whatever links it, for a QFINDTESTDATA no test uses; one
# value for every build keeps the presets' test objects the same (quorvel_harness_flags).
function(quorvel_same_in_every_build target)
    set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR .)
endfunction()

# The moc output ("<unit>.moc") of each source that declares a test class. AUTOMOC would hand moc the
# target's include directories, and moc then reads Qt's and the standard library's headers for every
# unit (a second of CPU each, twice per test run); the test classes need none of them, and the
# output is the same.
function(quorvel_moc_test_classes target)
    set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
    # Ninja makes an output's folder itself; the Makefile generator does not.
    file(MAKE_DIRECTORY ${moc_dir})
    foreach(source IN LISTS ARGN)
        get_filename_component(source ${source} ABSOLUTE)
        file(STRINGS ${source} declares REGEX "Q_OBJECT" LIMIT_COUNT 1)
        if(declares)
            get_filename_component(base ${source} NAME_WE)
            add_custom_command(OUTPUT ${moc_dir}/${base}.moc
                COMMAND Qt6::moc ${source} -o ${moc_dir}/${base}.moc
                DEPENDS ${source} Qt6::moc VERBATIM)
            target_sources(${target} PRIVATE ${moc_dir}/${base}.moc)
        endif()
    endforeach()
    target_include_directories(${target} PRIVATE ${moc_dir})
endfunction()

function(quorvel_add_test name)
    cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    quorvel_same_in_every_build(${name})
    if(T_QT)
        quorvel_moc_test_classes(${name} ${T_SOURCES})
        target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
    endif()
    target_link_libraries(${name} PRIVATE quorvel_fixture_settings)
    if(QUORVEL_SANITIZE)
        target_link_libraries(${name} PRIVATE quorvel_keep_modules_loaded)
    endif()
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;${QUORVEL_SANITIZER_ENV};${T_ENV}")
endfunction()

# quorvel_add_e2e_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>] [WRAPPER <command...>])
# A Qt Test executable on the end-to-end harness (tests/support/e2e/e2e.h) that runs the real
# QuorvelAssist_fixture. Where this machine can make a network namespace (unshare -rn) every such
# test gets its own, so they run in parallel, each with the fixture's fixed ports to itself;
# elsewhere they take turns on those ports.
execute_process(COMMAND unshare --map-root-user --net sh -c "ip link set lo up"
    RESULT_VARIABLE QUORVEL_NETNS_RESULT OUTPUT_QUIET ERROR_QUIET)
if(QUORVEL_NETNS_RESULT EQUAL 0)
    set(QUORVEL_E2E_WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/e2e/isolated.sh)
else()
    set(QUORVEL_E2E_WRAPPER "")
    message(STATUS "no network namespaces here: end-to-end tests take turns on the fixture's ports")
endif()

function(quorvel_add_e2e_test name)
    cmake_parse_arguments(E "" "TIMEOUT" "SOURCES;LIBS;WRAPPER" ${ARGN})
    if(NOT E_TIMEOUT)
        set(E_TIMEOUT 180)
    endif()
    quorvel_add_test(${name} QT SOURCES ${E_SOURCES} LIBS quorvel_e2e quorvel_test_support ${E_LIBS}
        LABELS e2e TIMEOUT ${E_TIMEOUT} WRAPPER ${QUORVEL_E2E_WRAPPER} ${E_WRAPPER})
    add_dependencies(${name} QuorvelAssist_fixture)
    if(NOT QUORVEL_E2E_WRAPPER)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK quorvel_fixture_ports)
    endif()
endfunction()
