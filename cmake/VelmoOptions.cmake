# Compiler settings shared by every target of the project, applied through the velmo_options interface.
add_library(velmo_options INTERFACE)
target_include_directories(velmo_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(velmo_options INTERFACE -Wall -Wextra)
if(VELMO_WERROR)
    target_compile_options(velmo_options INTERFACE -Werror)
endif()
if(VELMO_SANITIZE)
    # -fno-sanitize-recover turns every undefined-behaviour report into a failure.
    target_compile_options(velmo_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(velmo_options INTERFACE -fsanitize=address,undefined)
endif()

# velmo_add_test_suite(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers each of its tests with CTest under the label.
function(velmo_add_test_suite name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmo_options GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${ARG_LABEL}
        DISCOVERY_TIMEOUT 60)
endfunction()
