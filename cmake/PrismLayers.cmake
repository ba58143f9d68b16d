# Unity builds: the sources of a layer and of a test executable are compiled in batches of a few
# files of one folder, so the headers and templates they share are compiled once per batch. Which
# files may share a batch is decided by cmake/unity_batches.py from the names each declares for
# itself. The batch files include each source by its path below an include folder of the target,
# never by an absolute path, so a batch hashes the same in every clone and ccache shares it. A file
# that must stand alone anyway is listed by name in PRISM_UNITY_ALONE. Batches are made when CMake
# configures (test.sh does before every build): after adding a name to a file, configure again.
option(PRISM_UNITY "Compile the layers and the tests in batches of files" ON)
set(PRISM_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
find_program(PRISM_PYTHON3 python3 REQUIRED)

# Sets out_var to sources with the .cpp files below root replaced by batch files in the target's
# build folder; root must be an include folder of the target.
function(prism_unity_sources out_var target root)
    if(NOT PRISM_UNITY)
        set(${out_var} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(kept "")
    set(batched "")
    foreach(f IN LISTS ARGN)
        cmake_path(IS_PREFIX root "${f}" NORMALIZE below)
        get_filename_component(name "${f}" NAME)
        if(f MATCHES "\\.cpp$" AND below AND NOT name IN_LIST PRISM_UNITY_ALONE)
            list(APPEND batched "${f}")
        else()
            list(APPEND kept "${f}")
        endif()
    endforeach()
    execute_process(
        COMMAND ${PRISM_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/unity_batches.py
            ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity ${target} ${root} ${PRISM_UNITY_BATCH} ${batched}
        OUTPUT_VARIABLE batches OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" batches "${batches}")
    set(${out_var} ${kept} ${batches} PARENT_SCOPE)
endfunction()

# A fixture in an anonymous namespace is private to its batch as it was to its file; GCC warns
# only because the file is now included.
function(prism_unity_options target)
    if(PRISM_UNITY)
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

# One static library per layer. Sources are picked up from the layer's folder tree, so adding a
# class means adding its two files; re-running CMake is automatic (CONFIGURE_DEPENDS).
function(prism_add_layer name)
    cmake_parse_arguments(L "" "" "DEPS;PCH" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    if(NOT sources MATCHES "\\.cpp")
        return()  # a layer whose folder holds no code yet
    endif()
    add_library(${name} STATIC)
    # Every tree (tests, ThreadSanitizer, fuzzing, benchmarks, the program) compiles all layers:
    # in batches, each tree compiles the Qt and standard headers a quarter as often.
    prism_unity_sources(compiled ${name} ${PROJECT_SOURCE_DIR}/src ${sources})
    target_sources(${name} PRIVATE ${compiled})
    prism_unity_options(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    _prism_automoc_follows_sources(${name} "${sources}")
    if(L_PCH)
        target_precompile_headers(${name} PRIVATE ${L_PCH})
    endif()
endfunction()

# Tests of one layer mirror its folder under tests/. Files ending in "ThreadsTest.cpp" exercise
# concurrency: they build into a separate executable labelled "threads", which the
# ThreadSanitizer run picks up. Other .cpp files (fakes, fixtures) go into both executables.
function(prism_add_layer_tests layer)
    cmake_parse_arguments(T "GUI" "EXCLUDE" "DEPS" ${ARGN})
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(T_EXCLUDE)
        list(FILTER all EXCLUDE REGEX "${T_EXCLUDE}")  # files an executable of their own takes
    endif()
    set(plain_tests "")
    set(thread_tests "")
    set(support "")
    foreach(f IN LISTS all)
        if(f MATCHES "ThreadsTest\\.cpp$")
            list(APPEND thread_tests ${f})
        elseif(f MATCHES "Test\\.cpp$")
            list(APPEND plain_tests ${f})
        else()
            list(APPEND support ${f})
        endif()
    endforeach()
    if(NOT TARGET ${layer})
        return()
    endif()
    if(T_GUI)
        set(main_lib PrismTestMainGui)
    else()
        set(main_lib PrismTestMainCore)
    endif()

    if(plain_tests)
        _prism_test_exe(${layer}Tests "" ${layer} "${T_DEPS}" ${main_lib} ${plain_tests} ${support})
    endif()
    if(thread_tests)
        _prism_test_exe(${layer}ThreadsTests threads ${layer} "${T_DEPS}" ${main_lib} ${thread_tests} ${support})
    endif()
endfunction()

# With Ninja, the moc step's depfile lists only the files it saw last time, so a class added to a
# built tree (say by a rebase) went unmocked and failed to link. When a target's file list
# changes, its moc timestamp goes, and the next build runs the moc step again.
function(_prism_automoc_follows_sources target files)
    string(SHA256 digest "${files}")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.files.sha256)
    set(previous "")
    if(EXISTS ${stamp})
        file(READ ${stamp} previous)
    endif()
    if(NOT previous STREQUAL digest)
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
        file(WRITE ${stamp} ${digest})
    endif()
endfunction()

function(_prism_test_exe exe label layer deps main_lib)
    prism_unity_sources(sources ${exe} ${PROJECT_SOURCE_DIR}/tests ${ARGN})
    add_executable(${exe} ${sources})
    prism_unity_options(${exe})
    _prism_automoc_follows_sources(${exe} "${ARGN}")
    target_link_libraries(${exe} PRIVATE ${layer} ${deps} ${main_lib} GTest::gtest GTest::gmock)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # The checkout's paths live in PrismTestPaths alone, so test objects hash the same in any clone.
    target_compile_definitions(${exe} PRIVATE PRISM_PYTHON="/usr/bin/python3")
    # Every suite runs in a process of its own: a position-dependent executable skips most of the
    # dynamic relocations that otherwise dominate the start of each.
    target_link_options(${exe} PRIVATE -no-pie)
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <QString> <QDir> <QCoreApplication>)
    if(label)
        add_dependencies(prism_threads_tests ${exe})
    endif()
    prism_discover_suites(${exe} "${label}")
endfunction()

# One CTest test per gtest suite, listed from the executable each time it is linked.
function(prism_discover_suites exe label)
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
    add_custom_command(TARGET ${exe} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${exe}> -D OUT=${suites} -D LABELS=${label} -D TIMEOUT=120
            -P ${PROJECT_SOURCE_DIR}/cmake/PrismListSuites.cmake
        BYPRODUCTS ${suites}
        VERBATIM)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
    file(WRITE ${include}
        "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\n"
        "else()\n  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
