# One step of the install tests (tests/install/CMakeLists.txt says what each checks), run as
#   cmake -DSTEP=suite|headers|consumer -DBUILD_DIR=<this build> -DSOURCE_DIR=<repository>
#         -DWORK_DIR=<scratch folder> -DCXX_COMPILER=<compiler> -DNINJA=<ninja> -DVERSION=<project's>
#         -DLAUNCHER=<compiler launcher, or empty> -P install_test.cmake
# A failure ends the script with FATAL_ERROR, which fails the test.
set(prefix ${WORK_DIR}/prefix)
set(include_dir ${prefix}/include/velmodb)

# Runs a command; a failure ends the test with its output.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command}\nfailed (${result}):\n${output}")
    endif()
endfunction()

# A fresh project in <binary>, built with a plain compiler configuration: no flags from the caller's
# environment and none of this build's (only its compiler launcher, when it has one).
function(configure_and_build source binary)
    file(REMOVE_RECURSE ${binary})
    foreach(variable IN ITEMS CXXFLAGS CPPFLAGS LDFLAGS)
        unset(ENV{${variable}})
    endforeach()
    run(${CMAKE_COMMAND} -S ${source} -B ${binary} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA}
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}"
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN})
    run(${CMAKE_COMMAND} --build ${binary})
endfunction()

if(STEP STREQUAL "suite")
    file(REMOVE_RECURSE ${prefix})
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
    foreach(file IN ITEMS lib/cmake/VelmoDBSuit/VelmoDBSuitConfig.cmake
                          lib/cmake/VelmoDBSuit/VelmoDBSuitConfigVersion.cmake
                          lib/libvelmo_suite.a include/velmodb/platform/core/version.h)
        if(NOT EXISTS ${prefix}/${file})
            message(FATAL_ERROR "not installed: ${file}")
        endif()
    endforeach()
    execute_process(COMMAND ${prefix}/bin/xdbtool --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT version STREQUAL "xdbtool ${VERSION}\n")
        message(FATAL_ERROR "the installed xdbtool --version (${result}) printed '${version}', not ${VERSION}")
    endif()

elseif(STEP STREQUAL "headers")
    # No private header installed: those the build names, and every Qt peer.
    file(STRINGS ${BUILD_DIR}/velmo-private-headers.txt private_headers)
    file(GLOB_RECURSE qt_peers RELATIVE ${include_dir} ${include_dir}/*_qt.h)
    foreach(header IN LISTS private_headers qt_peers)
        if(EXISTS ${include_dir}/${header})
            message(FATAL_ERROR "a private header is installed: ${header}")
        endif()
    endforeach()
    # Each header on its own, then what each one read: nothing of the libraries the suite hides.
    configure_and_build(${SOURCE_DIR}/tests/install/headers ${WORK_DIR}/headers -DVELMO_INCLUDE_DIR=${include_dir})
    execute_process(COMMAND ${NINJA} -C ${WORK_DIR}/headers -t deps OUTPUT_VARIABLE deps RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT deps MATCHES "installed_headers")
        message(FATAL_ERROR "ninja -t deps gave no record of the headers read (${result})")
    endif()
    string(REPLACE "\n" ";" lines "${deps}")
    set(reached)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ ].*\\.cpp\\.o):")
            string(REGEX REPLACE ".*/(.*)\\.cpp\\.o$" "\\1" source "${CMAKE_MATCH_1}")
        elseif(line MATCHES "(sqlite3|libpq|/qt6/|/Qt[A-Za-z]*/|nlohmann/|/unicode/|httplib)")
            string(STRIP "${line}" line)
            list(APPEND reached "${source} reads ${line}")
        endif()
    endforeach()
    if(reached)
        list(JOIN reached "\n" reached)
        message(FATAL_ERROR "installed headers reach a library the suite keeps to itself:\n${reached}")
    endif()

elseif(STEP STREQUAL "consumer")
    set(binary ${WORK_DIR}/consumer)
    configure_and_build(${SOURCE_DIR}/examples/consumer ${binary} -DCMAKE_PREFIX_PATH=${prefix})
    file(READ ${binary}/compile_commands.json commands)
    string(JSON count LENGTH "${commands}")
    if(count EQUAL 0)
        message(FATAL_ERROR "the consumer's compile_commands.json lists no compile")
    endif()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON command GET "${commands}" ${i} command)
        if(command MATCHES "(-fsanitize|-fno-sanitize|-Werror|-Wall|-Wextra)")
            message(FATAL_ERROR "the suite's flag ${CMAKE_MATCH_1} reached the consumer's compile:\n${command}")
        endif()
    endforeach()
    run(${CMAKE_CTEST_COMMAND} --test-dir ${binary} --output-on-failure)

else()
    message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
