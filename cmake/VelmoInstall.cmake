# Installing the suite for other projects: the libraries, their public headers, xdbtool and the CMake
# package VelmoDBSuit, whose targets are VelmoDB::<component> (examples/consumer is a program built on it).
#
# Headers install under include/velmodb with the paths they have in the repository, so that a program
# includes "platform/core/component.h" as the suite's own code does. A folder's private headers (the Qt
# peers *_qt.h, and those its CMakeLists.txt names) stay behind; tests/install checks that every installed
# header compiles on its own against the installed tree and reaches none of the libraries the suite keeps
# to itself (SQLite, libpq, Qt, ICU, the JSON and HTTP server libraries).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELMO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/velmodb)
set(VELMO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelmoDBSuit)

# velmo_install_headers([PRIVATE <header>...])
# Installs the headers of the calling folder but its private ones: the *_qt.h and those named (which must
# exist, so that the list cannot go stale). The private ones are listed in velmo-private-headers.txt in the
# build folder, for the install test.
function(velmo_install_headers)
    cmake_parse_arguments(ARG "" "" "PRIVATE" ${ARGN})
    file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(private ${headers})
    list(FILTER private INCLUDE REGEX "_qt\\.h$")
    foreach(header IN LISTS ARG_PRIVATE)
        if(NOT header IN_LIST headers)
            message(FATAL_ERROR "velmo_install_headers: no private header ${header} in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        list(APPEND private ${header})
    endforeach()
    list(REMOVE_ITEM headers ${private})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    install(FILES ${headers} DESTINATION ${VELMO_INSTALL_INCLUDEDIR}/${folder})
    list(TRANSFORM private PREPEND "${folder}/")
    set_property(GLOBAL APPEND PROPERTY VELMO_PRIVATE_HEADERS ${private})
endfunction()

# velmo_export_library(<target> <component>)
# Installs the static library <target> and exports it as VelmoDB::<component> (the same alias exists in
# the build tree), with the installed include folder and the language standard its headers need. Its
# private link dependencies are exported with it as link-only: a program linking a static library links
# what the library needs.
function(velmo_export_library target component)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${component})
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<INSTALL_INTERFACE:${VELMO_INSTALL_INCLUDEDIR}>)
    add_library(VelmoDB::${component} ALIAS ${target})
    install(TARGETS ${target} EXPORT VelmoDBSuitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    set_property(GLOBAL APPEND PROPERTY VELMO_EXPORTED_COMPONENTS ${component})
endfunction()

# velmo_install_package(): the package files, once every library is exported.
# A sanitizer build's libraries are instrumented, and a program linking them needs the sanitizers'
# runtimes: their link option (only that: no compile flag) goes with the exported core library, on which
# every other one stands. A build without sanitizers hands on nothing.
function(velmo_install_package)
    if(VELMO_SANITIZER_LINK_OPTIONS)
        target_link_options(velmo_core INTERFACE $<INSTALL_INTERFACE:${VELMO_SANITIZER_LINK_OPTIONS}>)
    endif()
    get_property(components GLOBAL PROPERTY VELMO_EXPORTED_COMPONENTS)
    list(JOIN components " " VELMO_COMPONENT_NAMES)
    install(EXPORT VelmoDBSuitTargets NAMESPACE VelmoDB:: DESTINATION ${VELMO_INSTALL_CMAKEDIR})
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelmoDBSuitConfig.cmake.in
        ${PROJECT_BINARY_DIR}/VelmoDBSuitConfig.cmake INSTALL_DESTINATION ${VELMO_INSTALL_CMAKEDIR})
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelmoDBSuitConfigVersion.cmake
        COMPATIBILITY SameMinorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/VelmoDBSuitConfig.cmake ${PROJECT_BINARY_DIR}/VelmoDBSuitConfigVersion.cmake
        DESTINATION ${VELMO_INSTALL_CMAKEDIR})
    get_property(private GLOBAL PROPERTY VELMO_PRIVATE_HEADERS)
    list(JOIN private "\n" private)
    file(WRITE ${PROJECT_BINARY_DIR}/velmo-private-headers.txt "${private}\n")
endfunction()
