# Shared build rules: warnings, sanitizers and the per-folder conventions
# (include/, src/, tests/*_test.cpp) of every library.

if(PAVREL_SANITIZE)
  add_compile_options(-fsanitize=${PAVREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PAVREL_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND PAVREL_SANITIZE MATCHES "thread")
    # clang links ThreadSanitizer's runtime, its operator new included, into
    # each program, where a test's own operator new (one counts allocations)
    # collides with it; the shared runtime gives way to the program's, as
    # g++'s does.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                    OUTPUT_VARIABLE pavrel_clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan "LINKER:-rpath,${pavrel_clang_resources}/lib/linux")
  endif()
endif()

# g++ 12 with optimisation warns falsely about moved-from std::variant,
# std::expected and std::string members ("used uninitialized", "overlapping
# restrict") and about the zero-filling of vectors whose size it cannot see
# ("array bounds"); in optimised builds those stay warnings rather than errors.
function(pavrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=maybe-uninitialized -Wno-error=uninitialized -Wno-error=restrict -Wno-error=array-bounds>)
endfunction()

# The Windows build compiles the tests' own code with -Og: the libraries
# under test keep the build's -O2, and the test programs, mostly gtest's
# templates and tables, compile in about two thirds of the time. (Not -O0:
# MinGW's libstdc++ then emits type_info's inline operator== beside its own
# definition, and the static link refuses the pair.) Unoptimised, a unit on
# Beast has more sections than a COFF object holds by default.
set(PAVREL_TEST_CODE_OPTIONS "")
if(WIN32 AND PAVREL_TESTS)
  set(PAVREL_TEST_CODE_OPTIONS -Og -Wa,-mbig-obj)
endif()

# The Windows build's programs are linked by LLVM's linker, through clang's
# driver for the same MinGW target, runtime and libraries as g++'s: MinGW's
# g++ is built to call GNU ld only, which took about six times as long for
# each of the test programs' static links of tens of megabytes. LLVM's linker
# also resolves archives in any order, which CMake cannot always give (curl
# needs OpenSSL after it, and a test may take OpenSSL for itself first). The
# -posix runtime's threads come from winpthreads, which g++'s driver adds
# by itself.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(PAVREL_MINGW_LINK_DRIVER NAMES clang++-19 REQUIRED)
  string(REPLACE "<CMAKE_CXX_COMPILER>"
         "${PAVREL_MINGW_LINK_DRIVER} --target=x86_64-w64-mingw32 -fuse-ld=lld -rtlib=libgcc -stdlib=libstdc++"
         CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")
  string(REPLACE "<LINK_LIBRARIES>" "<LINK_LIBRARIES> -lpthread"
         CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")
endif()

# The test builds (PAVREL_PCH, set by their presets) precompile GoogleTest,
# GoogleMock and the common standard headers once for all the test code, and
# under clang the standard headers for each library: reading them was about a
# third of most units' time. g++ loads the whole precompiled header (tens of
# megabytes) into every unit, which cost its libraries' units more than it
# saved (913 against 614 CPU-seconds for the portable libraries at -O2), so
# its libraries compile without it.
option(PAVREL_PCH "Precompile the common headers of the libraries and the tests" OFF)
# PAVREL_UNITY (the test builds' presets) compiles each library's units in
# batches of eight, so that a batch reads the headers and optimises the
# inline code its units share once (with this, the libraries' precompiled
# header gone and Asio compiled once, the Windows build took 2,510
# CPU-seconds instead of 3,221; the ThreadSanitizer build, on one core, 584
# instead of 755; the Linux test build's libraries, on two cores, about 400
# instead of 600). A unit of a batch may then lean on what another unit
# included: a build with it off shows each unit that does not include what
# it uses.
option(PAVREL_UNITY "Compile the libraries' units in batches" OFF)
# PAVREL_TEST_GROUPS (the test builds' presets) builds a folder's tests as
# one program whose units compile in batches, instead of a program for each:
# the compiler loads the tests' precompiled header (g++'s is tens of
# megabytes) and instantiates GoogleTest's templates once for a batch, not
# once for each test, and one link replaces dozens. Measured on four cores,
# the test programs took 315 CPU-seconds instead of about 1,130 in the
# Windows build, 181 instead of 525 in the Linux build and 142 instead of 249
# under ThreadSanitizer. Each test file is still a CTest test of its own: it
# runs the folder's program with a filter of the suites it defines (see
# pavrel_tests). So that the files of a batch stay apart, each test file
# keeps its code in a namespace named after the file
# (core/tests/sha256_test.cpp: pavrel::sha256_test), and names pavrel's own
# testing namespace in full where another one may also be seen
# (pavrel::testing::TempFolder in pavrel::win). PAVREL_TEST_BATCH=0 compiles
# each folder's tests as one unit, which shows every clash at once.
option(PAVREL_TEST_GROUPS "Build each folder's tests as one program" OFF)
set(PAVREL_TEST_BATCH 16 CACHE STRING "Test files in one unit of a folder's program")
set(PAVREL_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque>
  <expected> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <set> <span> <string> <string_view> <thread> <utility> <variant> <vector>)
if(PAVREL_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Without the time stamp a precompiled header is the same file each time it
  # is made, which ccache needs (with CCACHE_SLOPPINESS, below).
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()
# ccache hashes a precompiled header's contents only when told to trust it.
if(PAVREL_PCH)
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache")
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
          CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
          ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
endif()

# Test code on clang keeps only line tables for its debug information: the
# sanitizers' stack traces still name file and line, and the test units and
# programs compile, link and take disk at a fraction of full debug information.
set(PAVREL_TEST_DEBUG_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT WIN32)
  set(PAVREL_TEST_DEBUG_OPTIONS $<$<CONFIG:Debug,RelWithDebInfo>:-gline-tables-only>)
endif()

# What every unit of test code takes (the tests, the testing library, the
# peers): the test build's options and the shared precompiled header, made by
# the first target that asks for it.
#   pavrel_test_code(target [KEEP_OPTIMISATION])
# KEEP_OPTIMISATION leaves out the test build's optimisation options.
function(pavrel_test_code target)
  cmake_parse_arguments(ARG "KEEP_OPTIMISATION" "" "" ${ARGN})
  if(NOT ARG_KEEP_OPTIMISATION)
    target_compile_options(${target} PRIVATE ${PAVREL_TEST_CODE_OPTIONS})
  endif()
  target_compile_options(${target} PRIVATE ${PAVREL_TEST_DEBUG_OPTIONS})
  if(NOT PAVREL_PCH)
    return()
  endif()
  # g++ takes a precompiled header only into a compile that sees what made
  # it (GoogleTest's include paths and definitions among them), and falls
  # back to reading the header itself: code that does not link GoogleTest
  # compiles without it.
  get_target_property(linked ${target} LINK_LIBRARIES)
  set(with_gtest FALSE)
  foreach(name pavrel::gtest gtest GTest::gtest)
    if(name IN_LIST linked)
      set(with_gtest TRUE)
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT with_gtest)
    return()
  endif()
  if(NOT TARGET pavrel_test_pch)
    # An object library of its own owns the header, so that it carries none
    # of a test's own definitions (PAVREL_TEST_DATA differs by folder).
    set(empty ${PROJECT_BINARY_DIR}/pavrel_test_pch.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// The owner of the tests' precompiled header; no code of its own.\n")
    endif()
    add_library(pavrel_test_pch OBJECT ${empty})
    target_link_libraries(pavrel_test_pch PRIVATE pavrel::gtest)
    target_compile_options(pavrel_test_pch PRIVATE ${PAVREL_TEST_CODE_OPTIONS} ${PAVREL_TEST_DEBUG_OPTIONS})
    pavrel_warnings(pavrel_test_pch)
    target_precompile_headers(pavrel_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${PAVREL_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM pavrel_test_pch)
endfunction()

# Compiles the target's units in batches of `size` (0: all in one).
#   pavrel_batches(target size)
function(pavrel_batches target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  if(WIN32)
    # Winsock's header refuses to follow <windows.h>, which another unit of
    # the batch may have included first.
    set_target_properties(${target} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <winsock2.h>")
  endif()
endfunction()

# The exit code with which a test program tells CTest that it skipped: a
# case skipped and none failed (tests/support/src/main). Every test takes it
# as its SKIP_RETURN_CODE. Not a pattern in the output
# (SKIP_REGULAR_EXPRESSION): CTest lets a matching skip outweigh a failing
# exit code, so a batch whose failing case sits beside a skipping one would
# show as skipped.
set(PAVREL_SKIP_RETURN_CODE 77)

# The kind of library pavrel_library and the shared test services build.
if(PAVREL_SHARED_LIBS)
  set(PAVREL_LIBRARY_KIND SHARED)
else()
  set(PAVREL_LIBRARY_KIND STATIC)
endif()

# pavrel_library(NAME DEPS libs... PRIVATE_DEPS libs... THREADS tests...
#                PORTABLE tests... ALONE tests... TEST_DEPS libs...
#                POSIX_TEST_DEPS libs...)
# THREADS names the library's tests that start threads, PORTABLE those that
# test only portable logic, ALONE those that keep a program of their own
# (see pavrel_tests), TEST_DEPS what its tests link
# besides it: the part of the testing library at its level (see
# tests/support) and anything else they use; POSIX_TEST_DEPS what its tests
# in posix/ folders link besides, libraries only the Linux build has.
function(pavrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;THREADS;PORTABLE;ALONE;TEST_DEPS;POSIX_TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  # win32/ folders hold the units that call Windows, posix/ folders what the
  # other systems do instead; each build leaves out the other's.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "/posix/")
  else()
    list(FILTER sources EXCLUDE REGEX "/win32/")
  endif()
  add_library(${name} ${PAVREL_LIBRARY_KIND} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pavrel_warnings(${name})
  if(PAVREL_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${name} PRIVATE ${PAVREL_PCH_HEADERS})
  endif()
  if(PAVREL_UNITY)
    pavrel_batches(${name} 8)
  endif()
  if(PAVREL_FUZZ)
    # Coverage for the fuzzer's guidance; the sanitizer runtime answers its
    # calls in programs that are not fuzzers.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(PAVREL_TESTS)
    pavrel_tests(${CMAKE_CURRENT_SOURCE_DIR}/tests ${name} ${ARG_TEST_DEPS} THREADS ${ARG_THREADS}
                 PORTABLE ${ARG_PORTABLE} ALONE ${ARG_ALONE} POSIX_DEPS ${ARG_POSIX_TEST_DEPS})
  endif()
endfunction()

# --- Windows build: which tests run under Wine --------------------------
# Under Wine a test costs a static link of tens of megabytes and a Windows
# process; one that runs only portable logic (no win32/ unit and nothing of
# the system: no sockets, files, processes, clocks, threads, randomness,
# sound or windows, no text conversion, no pixel kernels, no crypto, sound
# or image work of the C libraries that the Windows prefix cross-builds)
# repeats there what the Linux build already shows, with the same code.
# Such tests are named PORTABLE beside THREADS and the Windows build leaves
# them out. A PORTABLE test that starts threads or reaches the
# system is refused at configure, so that a test that grows a seam goes back
# under Wine.
#   pavrel_windows_portable_tests(tests_var PORTABLE stems... THREADS stems...)
function(pavrel_windows_portable_tests tests_var)
  cmake_parse_arguments(ARG "" "" "PORTABLE;THREADS" ${ARGN})
  foreach(test ${${tests_var}})
    get_filename_component(stem ${test} NAME_WE)
    if(NOT stem IN_LIST ARG_PORTABLE)
      continue()
    endif()
    if(stem IN_LIST ARG_THREADS OR test MATCHES "/(win32|posix)/")
      message(FATAL_ERROR "${test} starts threads or calls the system: it is not PORTABLE")
    endif()
    file(READ ${test} text)
    if(text MATCHES "TempFolder|temp_folder|core/os/|utf16\\.hpp|core/pixel|SystemClock|steady_clock|system_clock::now|std::thread|std::jthread")
      message(FATAL_ERROR "${test} reaches the system (files, clocks, threads, text conversion or pixels): it is not PORTABLE")
    endif()
  endforeach()
  if(WIN32)
    set(kept "")
    foreach(test ${${tests_var}})
      get_filename_component(stem ${test} NAME_WE)
      if(NOT stem IN_LIST ARG_PORTABLE)
        list(APPEND kept ${test})
      endif()
    endforeach()
    set(${tests_var} ${kept} PARENT_SCOPE)
  endif()
endfunction()
# --- end of the Windows build's test selection ---------------------------

# The suites a test file defines (TEST, TEST_F, TEST_P, TYPED_TEST,
# TYPED_TEST_P), as a GoogleTest filter that also takes their parameterised
# and typed instances; empty when it defines none.
function(pavrel_test_filter out_var text)
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(TYPED_)?TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" found "${text}")
  set(suites "")
  foreach(match ${found})
    string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${match}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(patterns "")
  foreach(suite ${suites})
    list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*")
  endforeach()
  string(REPLACE ";" ":" filter "${patterns}")
  set(${out_var} "${suites}" PARENT_SCOPE)
  set(${out_var}_FILTER "${filter}" PARENT_SCOPE)
endfunction()

# The target of the program that holds the test stem (its own or its
# folder's, see PAVREL_TEST_GROUPS) in out_var; empty when this build has
# no such test.
function(pavrel_test_program out_var stem)
  get_property(program GLOBAL PROPERTY PAVREL_TEST_PROGRAM_${stem})
  set(${out_var} "${program}" PARENT_SCOPE)
endfunction()

# One test program per tests/*_test.cpp, each a CTest test; under the
# Windows cross build CTest runs them through the emulator (Wine). Every test
# links the libraries named, among them a part of the testing library
# (tests/support), which brings its fakes and their include paths.
#   pavrel_tests(dir libs... THREADS tests... PORTABLE tests... ALONE tests...
#                POSIX_DEPS libs...)
# THREADS names every test program that starts a thread, itself or through
# a library or the harness (a session, link, server, worker or fake service):
# those also run under ThreadSanitizer, with the label "threads".
# PORTABLE names the tests of portable logic only (codecs, tables, state
# machines, decisions over plain records) that the Windows build leaves to
# the Linux build (see pavrel_windows_portable_tests).
# With PAVREL_TEST_GROUPS the folder's tests are one program instead, less
# those named ALONE (something outside finds them by their program's name:
# Wine's settings for one program, a script that runs it) and those that
# cannot share a program: their own main, a global test environment, an
# operator new of their own, or a suite that another test of the folder
# also defines. pavrel_test_program names the target that holds a test.
# POSIX_DEPS are linked besides by the tests in posix/ folders.
function(pavrel_tests dir)
  cmake_parse_arguments(ARG "" "" "THREADS;PORTABLE;ALONE;POSIX_DEPS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  # Each declared name must be a test of the folder (on either system).
  set(stems "")
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    list(APPEND stems ${stem})
  endforeach()
  foreach(name ${ARG_THREADS} ${ARG_PORTABLE} ${ARG_ALONE})
    if(NOT name IN_LIST stems)
      message(FATAL_ERROR "${dir}: THREADS, PORTABLE or ALONE names ${name}, which is no test here")
    endif()
  endforeach()
  pavrel_windows_portable_tests(tests PORTABLE ${ARG_PORTABLE} THREADS ${ARG_THREADS})
  # Tests of the units that call Windows sit in win32/ folders.
  if(NOT WIN32)
    list(FILTER tests EXCLUDE REGEX "/win32/")
  endif()
  # Tests against libraries that only the Linux build has sit in posix/.
  if(WIN32)
    list(FILTER tests EXCLUDE REGEX "/posix/")
  endif()
  # The folder's program: its name from the folder (core/tests: core_tests;
  # the top tests/ folder: end_to_end_tests).
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "(^|/)tests$" "" folder "${folder}")
  if(folder STREQUAL "")
    set(folder end_to_end)
  endif()
  string(MAKE_C_IDENTIFIER "${folder}_tests" group)
  set(grouped "")
  set(group_suites "")
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    file(READ ${test} text)
    # A test that plainly starts a thread of its own and is not declared
    # would miss ThreadSanitizer without a word.
    if(NOT stem IN_LIST ARG_THREADS
       AND text MATCHES "std::thread|std::jthread|start_thread|start_jthread|OwnedThreads|connect_pair")
      message(FATAL_ERROR "${test} starts threads: name ${stem} among THREADS")
    endif()
    # The ThreadSanitizer build runs only the tests that start threads, so
    # it compiles no other (a folder's program would otherwise hold them all).
    if(PAVREL_SANITIZE MATCHES "thread" AND NOT stem IN_LIST ARG_THREADS)
      continue()
    endif()
    set(alone TRUE)
    if(PAVREL_TEST_GROUPS AND NOT stem IN_LIST ARG_ALONE
       AND NOT text MATCHES "int w?main\\(|AddGlobalTestEnvironment|operator new")
      pavrel_test_filter(suites "${text}")
      set(shared "")
      if(group_suites)
        string(REPLACE ";" "|" taken "${group_suites}")
        set(shared "${suites}")
        list(FILTER shared INCLUDE REGEX "^(${taken})$")
      endif()
      if(suites AND NOT shared)
        set(alone FALSE)
        list(APPEND group_suites ${suites})
        list(APPEND grouped ${test})
        set(filter_${stem} "${suites_FILTER}")
      endif()
    endif()
    if(alone)
      set(target ${stem})
      add_executable(${target} ${test})
      pavrel_test_target(${target} ${dir} ${test} ${ARG_UNPARSED_ARGUMENTS} POSIX_DEPS ${ARG_POSIX_DEPS})
      add_test(NAME ${stem} COMMAND ${target})
    else()
      set(target ${group})
      add_test(NAME ${stem} COMMAND ${group} --gtest_filter=${filter_${stem}})
      # A filter that matches nothing runs nothing and passes. (A run whose
      # every case skipped prints the same and ends as skipped, which CTest
      # lets outweigh this.)
      set_tests_properties(${stem} PROPERTIES FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
    endif()
    set_property(GLOBAL PROPERTY PAVREL_TEST_PROGRAM_${stem} ${target})
    set_tests_properties(${stem} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE ${PAVREL_SKIP_RETURN_CODE})
    # Tests that start threads also run under ThreadSanitizer.
    if(stem IN_LIST ARG_THREADS)
      set_tests_properties(${stem} PROPERTIES LABELS threads)
      set_property(GLOBAL APPEND PROPERTY PAVREL_THREADS_TESTS ${target})
    endif()
  endforeach()
  if(grouped)
    add_executable(${group} ${grouped})
    pavrel_test_target(${group} ${dir} "${grouped}" ${ARG_UNPARSED_ARGUMENTS} POSIX_DEPS ${ARG_POSIX_DEPS})
    pavrel_batches(${group} ${PAVREL_TEST_BATCH})
  endif()
endfunction()

# What a test program of the folder dir takes, for its sources.
#   pavrel_test_target(target dir sources libs... POSIX_DEPS libs...)
function(pavrel_test_target target dir sources)
  cmake_parse_arguments(ARG "" "" "POSIX_DEPS" ${ARGN})
  target_link_libraries(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS} pavrel::gtest)
  if(sources MATCHES "/posix/")
    target_link_libraries(${target} PRIVATE ${ARG_POSIX_DEPS})
  endif()
  # Fixtures the tests read: tests/data beside them.
  target_compile_definitions(${target} PRIVATE PAVREL_TEST_DATA="${dir}/data")
  pavrel_test_code(${target})
  pavrel_warnings(${target})
endfunction()

# pavrel_embed_files(OUT_VAR FUNC name DIR folder [SCRIPT file SCRIPT_FUNC name]
#                    [EXCLUDE regex])
# Generates, at build time, a source holding every file directly in DIR
# (less those whose name matches EXCLUDE; folders, such as the pages' tests
# with their node_modules, are not read) as an EmbeddedFile; its path goes
# into OUT_VAR.
function(pavrel_embed_files out_var)
  cmake_parse_arguments(ARG "" "FUNC;DIR;SCRIPT;SCRIPT_FUNC;EXCLUDE" "" ${ARGN})
  file(GLOB found LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${ARG_DIR} ${ARG_DIR}/*)
  set(files "")
  set(depends "")
  foreach(rel ${found})
    if(ARG_EXCLUDE AND rel MATCHES "${ARG_EXCLUDE}")
      continue()
    endif()
    list(APPEND files ${rel})
    list(APPEND depends ${ARG_DIR}/${rel})
  endforeach()
  list(SORT files)
  string(REPLACE ";" "|" joined "${files}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNC}.cpp)
  set(script_args "")
  if(ARG_SCRIPT)
    set(script_args -DSCRIPT=${ARG_SCRIPT} -DSCRIPT_FUNC=${ARG_SCRIPT_FUNC})
    list(APPEND depends ${ARG_SCRIPT})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${ARG_DIR} "-DFILES=${joined}" -DOUT=${out} -DFUNC=${ARG_FUNC} ${script_args}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${ARG_DIR}" VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
