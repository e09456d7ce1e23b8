# Fuzz targets: one entry point (LLVMFuzzerTestOneInput) over a reader of
# outside input.
#
#   vek_fuzz_target(fuzz_<folder>_<name> SOURCES ... [COVERED ... COVERED_LIBS ...]
#                   LIBS ... [SEEDS folder...] [FIXTURES fixture...] [NO_UNITY])
#
# With VEK_FUZZ (clang, scripts/fuzz.sh) the target is a libFuzzer program; the
# COVERED sources (the readers under test) are compiled into it, so that they
# carry the fuzzer's coverage instrumentation.
# In every other build with tests it is linked with fuzz/ReplayMain.cpp instead,
# takes the readers from the COVERED_LIBS that hold them (nothing is compiled
# twice), and becomes the CTest test <target>.replay, which runs the entry point once on
# each of its seeds: fuzz/<folder>/seeds/<name>/ when that exists, else
# fuzz/<folder>/seeds/, plus the SEEDS folders given. So ./test.sh builds every
# target with the same compiler and sanitizers as the rest of the suite, and an
# input that once found a fault keeps being checked.

set(VEK_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/../fuzz/ReplayMain.cpp)

function(vek_fuzz_target name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;COVERED;COVERED_LIBS;LIBS;SEEDS;FIXTURES" ${ARGN})
  if(NOT VEK_FUZZ AND NOT VEK_BUILD_TESTS)
    return()
  endif()
  get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
  if(VEK_FUZZ)
    add_executable(${name} ${ARG_SOURCES} ${ARG_COVERED})
    # The libraries are built with ASan and UBSan already when VEK_SANITIZE is on.
    if(VEK_SANITIZE)
      set(flags -fsanitize=fuzzer)
    else()
      set(flags -fsanitize=fuzzer,address,undefined)
    endif()
    target_compile_options(${name} PRIVATE ${flags})
    target_link_options(${name} PRIVATE ${flags})
  else()
    add_executable(${name} ${ARG_SOURCES} ${VEK_FUZZ_REPLAY_MAIN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-replay)
    target_link_libraries(${name} PRIVATE ${ARG_COVERED_LIBS})
    # As the test programs: the entry points compile without optimisation,
    # the readers they call keep their libraries' flags.
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
  if(ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(VEK_FUZZ)
    return()
  endif()

  get_filename_component(folder ${CMAKE_CURRENT_LIST_DIR} NAME)
  string(REGEX REPLACE "^fuzz_${folder}_" "" short ${name})
  if(IS_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/seeds/${short})
    set(seeds ${CMAKE_CURRENT_LIST_DIR}/seeds/${short})
  else()
    set(seeds ${CMAKE_CURRENT_LIST_DIR}/seeds)
  endif()
  foreach(extra ${ARG_SEEDS})
    # Folders outside the tree (the shared test files) may be missing.
    if(IS_DIRECTORY ${extra} OR extra MATCHES "^${CMAKE_BINARY_DIR}")
      list(APPEND seeds ${extra})
    endif()
  endforeach()
  add_test(NAME ${name}.replay COMMAND ${name} ${seeds})
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  set_tests_properties(${name}.replay PROPERTIES
    LABELS fuzz
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-replay
    ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${root}/scripts/lsan.supp:print_suppressions=0"
    TIMEOUT 600)
  if(VEK_SANITIZE)
    # As for the test programs (cmake/VekTargets.cmake).
    set_tests_properties(${name}.replay PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::intercept_tls_get_addr=0")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name}.replay PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()

# The media files the source readers start from, made with ffmpeg once per
# test run (fuzz/ynf/make-seeds.sh); tests that replay them require the
# fixture "fuzz_media_seeds". Called once, from the top folder.
set(VEK_FUZZ_MEDIA_SEEDS ${CMAKE_BINARY_DIR}/fuzz-replay/media-seeds)
function(vek_fuzz_media_seeds)
  if(VEK_FUZZ OR NOT VEK_BUILD_TESTS)
    return()
  endif()
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  add_test(NAME fuzz_media_seeds
           COMMAND sh -c "rm -rf '${VEK_FUZZ_MEDIA_SEEDS}' && sh '${root}/fuzz/ynf/make-seeds.sh' '${VEK_FUZZ_MEDIA_SEEDS}'")
  set_tests_properties(fuzz_media_seeds PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_media_seeds TIMEOUT 300)
endfunction()
