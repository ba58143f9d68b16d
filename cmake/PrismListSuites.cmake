# Run after a test executable is linked: lists its tests and writes one CTest test per suite, run
# with a filter on that suite. A process per suite rather than per test: starting a sanitized
# executable costs more than most of its tests.
#   cmake -D EXE=... -D OUT=... -D LABELS=... -D TIMEOUT=... -P PrismListSuites.cmake
# Listing runs the executable's main, and with it whatever the test main starts (the application
# and its threads): under a sanitizer it needs the suppressions the tests run with.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        "TSAN_OPTIONS=suppressions=${root}/tests/tsan.supp"
        "LSAN_OPTIONS=suppressions=${root}/tests/lsan.supp print_suppressions=0"
        "${EXE}" --gtest_list_tests
    TIMEOUT ${TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

get_filename_component(exe_name "${EXE}" NAME)
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A suite's line is flush left and ends in a dot, perhaps followed by a type comment;
    # its tests are indented below it.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(name "${exe_name}:${suite}")
        string(APPEND script
            "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen")
        if(LABELS)
            string(APPEND script " LABELS ${LABELS}")
        endif()
        string(APPEND script ")\n")
    endif()
endforeach()
file(WRITE "${OUT}" "${script}")
