# Read by CTest, not by the build: gives one test suite the test environment (VELMO_TEST_ENVIRONMENT in
# VelmoOptions.cmake) whoever started CTest. velmo_add_test_suite has CTest read it twice per suite:
#   velmo_test_step "listing" (before the tests are listed): sets the entries the caller has not set in
#       CTest's own environment, so the listing runs in the tests' environment;
#   velmo_test_step "listed" (after): takes them out again and gives them to the suite's tests (velmo_tests)
#       as their ENVIRONMENT property, so that each test, and not CTest, carries them.
# In: velmo_test_environment ("NAME=value" entries), velmo_tests, velmo_test_step.
if(velmo_test_step STREQUAL "listing")
    set(velmo_test_environment_set "")
    foreach(entry IN LISTS velmo_test_environment)
        string(REGEX MATCH "^[^=]+" variable "${entry}")
        if(NOT DEFINED ENV{${variable}})
            string(LENGTH "${variable}=" prefix)
            string(SUBSTRING "${entry}" ${prefix} -1 value)
            set(ENV{${variable}} "${value}")
            list(APPEND velmo_test_environment_set "${entry}")
        endif()
    endforeach()
elseif(velmo_test_step STREQUAL "listed")
    foreach(entry IN LISTS velmo_test_environment_set)
        string(REGEX MATCH "^[^=]+" variable "${entry}")
        unset(ENV{${variable}})
    endforeach()
    if(velmo_tests AND velmo_test_environment_set)
        set_tests_properties(${velmo_tests} PROPERTIES ENVIRONMENT "${velmo_test_environment_set}")
    endif()
endif()
