# Compiler settings shared by every target of the project, applied through the velmo_options interface.
# They are the build's own: the libraries link velmo_options only in the build tree ($<BUILD_INTERFACE>),
# so that none of it reaches a program built on the installed suite (cmake/VelmoInstall.cmake).
add_library(velmo_options INTERFACE)
target_include_directories(velmo_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(velmo_options INTERFACE -Wall -Wextra)
if(VELMO_WERROR)
    target_compile_options(velmo_options INTERFACE -Werror)
endif()
# What a sanitizer build links with: the sanitizers' runtimes. An installed library of such a build needs
# them too, in whatever program links it (VelmoInstall.cmake hands this on at link time only).
set(VELMO_SANITIZER_LINK_OPTIONS)
if(VELMO_SANITIZE)
    set(VELMO_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
    # -fno-sanitize-recover turns every undefined-behaviour report into a failure.
    target_compile_options(velmo_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(velmo_options INTERFACE ${VELMO_SANITIZER_LINK_OPTIONS})
endif()
if(VELMO_FUZZ)
    # Every object is instrumented for libFuzzer's coverage; only the fuzz programs link its main.
    target_compile_options(velmo_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(velmo_options INTERFACE -fsanitize=address,undefined)
endif()

# The environment every test runs in, whoever starts CTest (scripts/test.sh, an IDE, a bare `ctest`): Qt's
# offscreen platform and, in a sanitizer build, the sanitizers' options and the leak suppressions (fontconfig's
# caches, nothing of ours). A variable the caller has set stays the caller's.
set(VELMO_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
if(VELMO_SANITIZE)
    list(APPEND VELMO_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/lsan.supp")
endif()

# velmo_add_test_suite(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>]
#                      [ONE_PROCESS] [FILTER <gtest filter>])
# Builds one GoogleTest executable and registers each of its tests with CTest under the label, in the test
# environment above. The tests are listed when CTest runs (not at build time), in that environment too. A
# parameterised test is named by its suite's name generator alone, never by its printed parameter. TIMEOUT
# fails a test that runs longer than that (for tests that wait on other processes, such as a server).
# ONE_PROCESS registers the whole executable as one CTest test instead, for suites whose tests share
# something costly that one process starts once (a server); TIMEOUT then applies to the whole run. FILTER
# registers only the tests it selects; velmo_add_test_run registers the others.
function(velmo_add_test_suite name)
    cmake_parse_arguments(ARG "ONE_PROCESS" "LABEL;TIMEOUT;FILTER" "SOURCES;LIBS" ${ARGN})
    set(timeout)
    if(ARG_TIMEOUT)
        set(timeout TIMEOUT ${ARG_TIMEOUT})
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmo_options GTest::gtest GTest::gmock GTest::gtest_main)
    if(ARG_ONE_PROCESS)
        set(filter)
        if(ARG_FILTER)
            set(filter FILTER ${ARG_FILTER})
        endif()
        velmo_add_test_run(${name} EXECUTABLE ${name} LABEL ${ARG_LABEL} ${timeout} ${filter})
        return()
    endif()
    set(filter)
    if(ARG_FILTER)
        set(filter TEST_FILTER ${ARG_FILTER})
    endif()

    # CTest reads these scripts around the one that lists the tests; the list is only known then, and a
    # list-valued ENVIRONMENT cannot pass through gtest_discover_tests' PROPERTIES.
    set(script "${PROJECT_SOURCE_DIR}/cmake/VelmoTestEnvironment.cmake")
    set(before "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment_before.cmake")
    set(after "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment_after.cmake")
    file(WRITE "${before}"
        "set(velmo_test_environment [==[${VELMO_TEST_ENVIRONMENT}]==])\n"
        "set(velmo_test_step listing)\n"
        "include([==[${script}]==])\n")
    file(WRITE "${after}"
        "set(velmo_tests \${${name}_TESTS})\n"
        "set(velmo_test_step listed)\n"
        "include([==[${script}]==])\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${before}")
    gtest_discover_tests(${name}
        TEST_LIST ${name}_TESTS
        ${filter}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        PROPERTIES LABELS ${ARG_LABEL} ${timeout}
        DISCOVERY_TIMEOUT 60)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${after}")
endfunction()

# velmo_add_test_run(<name> EXECUTABLE <target> LABEL <label> [FILTER <gtest filter>] [TIMEOUT <seconds>])
# Registers one run of a test executable (the tests FILTER selects, or all) as one CTest test under the
# label, in the test environment: for tests that share something costly one process starts once (a server).
function(velmo_add_test_run name)
    cmake_parse_arguments(ARG "" "EXECUTABLE;LABEL;TIMEOUT;FILTER" "" ${ARGN})
    set(arguments)
    if(ARG_FILTER)
        set(arguments "--gtest_filter=${ARG_FILTER}")
    endif()
    add_test(NAME ${name} COMMAND ${ARG_EXECUTABLE} ${arguments})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${VELMO_TEST_ENVIRONMENT}")
    if(ARG_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()
