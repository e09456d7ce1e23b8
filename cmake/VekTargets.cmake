# Helpers that give every target of the tree the same shape.

# A layer of the platform: one shared library per area, so that process-wide
# state (window table, registry, class table) exists once however many modules
# are loaded.
function(vek_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # an area whose code has not landed yet
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # A layer's calls to its own functions bind inside it (at compile time where
  # the compiler sees both, else at link time) instead of through symbol
  # look-ups the dynamic loader does at every start: thousands of them in the
  # bigger layers. Objects stay interposable, so that a variable the program
  # also refers to (a singleton, a static member) still exists once. What
  # this gives up: a layer's function can no longer be replaced by another
  # module's definition of the same name, and an inline function's address
  # taken inside a layer may differ from the one taken elsewhere.
  target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# A plug-in module (filter, shared library loaded by name): exports only what
# it marks for export.
function(vek_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # clang links the sanitizer and fuzzer runtimes into the program only, so a
  # module built with them has undefined references the program resolves.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (VEK_SANITIZE OR VEK_TSAN OR VEK_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A GoogleTest executable for one test folder. Each gets its own home folders so
# that tests never touch the user's files or each other's. SHARDS splits a long
# program into that many ctest entries (GoogleTest's own sharding), each with
# its own home, so that `ctest -j` keeps every core busy to the end; the names
# of its ctest entries are left in <name>_TESTS.
#
# Test programs are built, in Debug builds, without optimisation: the libraries
# under test keep their flags, and the assertions' template code costs a
# fraction to compile. For the same reason the test code itself goes without
# the dynamic-type check of the undefined-behaviour sanitizer, which makes up a
# third of a test file's compile time: the libraries under test keep it, and
# the address sanitizer and the other checks stay on in the tests too.
function(vek_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a test folder whose files have not landed yet
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VEK_TEST_DIR})
  if(VEK_UNITY)
    # Fixtures in one file's anonymous namespace are seen from the batch file.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  if(VEK_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
  endif()
  # ThreadSanitizer runs the same tests several times slower.
  set(timeout 600)
  if(VEK_TSAN)
    set(timeout 3000)
  endif()
  if(VEK_TEST_TIMEOUT)
    set(timeout ${VEK_TEST_TIMEOUT})
  endif()
  # Sanitizer builds: no interception of __tls_get_addr. With it, the leak
  # check at exit reads a dynamic TLS range for every live thread from its own
  # guess at glibc's block layout, and for some blocks of a loaded module (a
  # thread pool's worker that ran module code) the guess yields a wild range:
  # the check's tracer then dies of SIGSEGV after every test passed. Without
  # it, those blocks stay visible to the check as the heap blocks glibc made
  # them (reached from the thread's vector), so no root is lost.
  set(env_sanitize)
  if(VEK_SANITIZE)
    set(env_sanitize "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
  endif()
  set(env_common "QT_QPA_PLATFORM=offscreen;VEK_BIN_DIR=${VEK_BIN_DIR};VEK_SOURCE_DIR=${CMAKE_SOURCE_DIR};VEK_TESTDATA_DIR=${VEK_TESTDATA_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
  if(ARG_SHARDS EQUAL 1)
    set(home ${CMAKE_BINARY_DIR}/testhome/${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;${env_common}"
      ENVIRONMENT_MODIFICATION "${env_sanitize}"
      TIMEOUT ${timeout})
    set(${name}_TESTS ${name} PARENT_SCOPE)
  else()
    set(tests)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      set(home ${CMAKE_BINARY_DIR}/testhome/${name}.${i})
      add_test(NAME ${name}.${i} COMMAND ${name})
      set_tests_properties(${name}.${i} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i};HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;${env_common}"
        ENVIRONMENT_MODIFICATION "${env_sanitize}"
        TIMEOUT ${timeout})
      list(APPEND tests ${name}.${i})
    endforeach()
    set(${name}_TESTS ${tests} PARENT_SCOPE)
  endif()
endfunction()

# A suite that drives the real main window, the control, the dialogs or whole
# program runs fails on a stall of its GUI thread: a dispatch longer than the
# limit (ms) is reported with its stack and the program aborts (the hang watch,
# platform/user/HangWatch.h; the players a test starts inherit the variable).
# The sanitizer build's slowness is allowed for. LIMIT_MS gives one suite more
# while a stall in it that is known, and named beside the call, is being mended.
set(VEK_TEST_STALL_LIMIT_MS 2000 CACHE STRING "Longest dispatch of a window suite's GUI thread in ms")
function(vek_test_fails_on_stall name)
  cmake_parse_arguments(ARG "" "LIMIT_MS" "" ${ARGN})
  if(NOT ${name}_TESTS)
    return()
  endif()
  set(limit ${VEK_TEST_STALL_LIMIT_MS})
  if(ARG_LIMIT_MS)
    set(limit ${ARG_LIMIT_MS})
  endif()
  if(VEK_TSAN)
    math(EXPR limit "${limit} * 5")
  endif()
  set_property(TEST ${${name}_TESTS} APPEND PROPERTY ENVIRONMENT "VEK_HANG_WATCH_FAIL_MS=${limit}")
endfunction()

# A benchmark program, printing "BENCH <figure> <value> <unit>" lines. The
# test suite runs it once in its quick mode (VEK_BENCH_QUICK=1: a tiny input,
# one round, no peers), so that a benchmark that no longer runs fails the
# suite; the full runs are started by hand.
function(vek_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS})
  if(VEK_BUILD_TESTS)
    set(home ${CMAKE_BINARY_DIR}/testhome/bench_${name})
    set(env_sanitize)
    if(VEK_SANITIZE)
      set(env_sanitize "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
    endif()
    add_test(NAME bench_${name}.quick COMMAND bench_${name})
    set_tests_properties(bench_${name}.quick PROPERTIES
      ENVIRONMENT "VEK_BENCH_QUICK=1;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;QT_QPA_PLATFORM=offscreen;VEK_BIN_DIR=${VEK_BIN_DIR};VEK_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0"
      ENVIRONMENT_MODIFICATION "${env_sanitize}"
      LABELS bench
      TIMEOUT 900)
  endif()
endfunction()
