# Run after a test executable is linked: lists its tests and writes one CTest test per group of
# suites, run with a filter on those suites.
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
# Suites are run a few to a process: a sanitized process costs one to three seconds of processor
# time before its first test (the sanitizers' start-up, the application's), more than most suites.
# Suites stay in the order the executable runs them, so a group runs as the whole executable would.
set(per_process 6)
set(script "")
set(group "")
set(count 0)
macro(_prism_flush_group)
    if(count GREATER 0)
        string(JOIN "+" joined ${group})
        set(filter "")
        foreach(suite IN LISTS group)
            string(APPEND filter "${suite}.*:")
        endforeach()
        string(REGEX REPLACE ":$" "" filter "${filter}")
        set(name "${exe_name}:${joined}")
        string(APPEND script
            "add_test([==[${name}]==] [==[${root}/tests/run_suites.sh]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
            "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen")
        if(LABELS)
            string(APPEND script " LABELS ${LABELS}")
        endif()
        string(APPEND script ")\n")
        set(group "")
        set(count 0)
    endif()
endmacro()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A suite's line is flush left and ends in a dot, perhaps followed by a type comment;
    # its tests are indented below it.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        list(APPEND group "${CMAKE_MATCH_1}")
        math(EXPR count "${count} + 1")
        if(count EQUAL per_process)
            _prism_flush_group()
        endif()
    endif()
endforeach()
_prism_flush_group()
file(WRITE "${OUT}" "${script}")
