# snow_test(NAME SOURCES ... LIBS ... [TIMEOUT s] [UNSANITIZED_CASES filter] [ALONE_CASES filter]
#           [SAMPLE_CABINET]): a GoogleTest program (SAMPLE_CABINET: one that copies the sample
# cabinet). The normal build runs it whole, shuffled and twice over (NAME.whole), in
# TIMEOUT * 5 / 2 seconds (TIMEOUT is 120 unless given): every case runs there in the build as
# shipped, and a case that leaves state behind for the next one fails. The cases matching
# ALONE_CASES (a GoogleTest filter) run one by one instead, each within TIMEOUT: long cases that
# repeat on many inputs the code the others run, or that must start in a fresh program. Every
# case also runs alone in a program of its own in one of the builds, each within TIMEOUT (a case
# that passes only after another fails there): the sanitizer build runs them all but those
# matching UNSANITIZED_CASES (long cases that repeat for many inputs what one of them checks),
# which the normal build runs alone, and in its whole run as well unless ALONE_CASES names them.
function(snow_test name)
  cmake_parse_arguments(T "SAMPLE_CABINET" "TIMEOUT;UNSANITIZED_CASES;ALONE_CASES" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testlib_main testlib GTest::gtest)
  # The code under test is built as the programs have it. The test's own code, mostly assertion
  # macros, compiled at -O1 took over twice as long as unoptimised for no stricter run: half of
  # each build's time went to it.
  target_compile_options(${name} PRIVATE -O0)
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} REUSE_FROM testlib_main)
  snow_pch_cached(${name})
  # The cabinets written once for the run: the sample cabinet for a program that copies it
  # (testlib_sample_cabinet), the game's own data for one racing on the race harness.
  set(cabinet "")
  if(T_SAMPLE_CABINET)
    set(cabinet ENVIRONMENT SNOW_SAMPLE_CABINET=${SNOW_SAMPLE_CABINET} FIXTURES_REQUIRED snow_sample_cabinet)
  elseif(snrace_harness IN_LIST T_LIBS)
    set(cabinet ENVIRONMENT SNOW_HARNESS_CABINET=${SNOW_HARNESS_CABINET} FIXTURES_REQUIRED snow_harness_cabinet)
  endif()
  if(SNOW_SANITIZE)
    set(filter "")
    if(T_UNSANITIZED_CASES)
      set(filter -${T_UNSANITIZED_CASES})
    endif()
    snow_test_cases(${name} "${filter}" TIMEOUT ${T_TIMEOUT} ${cabinet})
    return()
  endif()
  set(whole_filter "")
  if(T_ALONE_CASES)
    set(whole_filter --gtest_filter=-${T_ALONE_CASES})
  endif()
  set(alone ${T_ALONE_CASES} ${T_UNSANITIZED_CASES})
  if(alone)
    list(JOIN alone ":" alone)
    snow_test_cases(${name} ${alone} TIMEOUT ${T_TIMEOUT} ${cabinet})
  endif()
  math(EXPR whole_timeout "${T_TIMEOUT} * 5 / 2")
  if(whole_timeout LESS 300)
    set(whole_timeout 300)
  endif()
  add_test(NAME ${name}.whole COMMAND ${name} --gtest_shuffle --gtest_repeat=2 ${whole_filter}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # The whole runs are the longest tests: started first, none is left running alone at the end.
  set_tests_properties(${name}.whole PROPERTIES TIMEOUT ${whole_timeout} COST ${whole_timeout} ${cabinet})
endfunction()

# snow_pch_cached(TARGET): the target's units, which use the test programs' precompiled
# header, through the compiler cache that takes it.
function(snow_pch_cached target)
  if(snow_ccache_pch)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${snow_ccache_pch}")
  endif()
endfunction()

# snow_test_cases(NAME FILTER PROPERTY value ...): each case of a test program matching the
# GoogleTest filter FILTER (all where it is empty) a CTest test with those properties.
function(snow_test_cases name filter)
  if(filter)
    set(filter TEST_FILTER ${filter})
  endif()
  # Listed as each program is linked, not all one after another as CTest starts; a sanitizer
  # build's listing on a busy machine can take far longer than the default 5 s. Each test named
  # as GoogleTest names its case: a named parameter's value would otherwise stay in the name.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES ${filter}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ${ARGN})
endfunction()

# The sample cabinet that mkdata writes once (test snow.sample_cabinet, fixture
# snow_sample_cabinet) for the tests that run the programs on a copy of it; the game's own data
# alone, likewise for the race harness (snow.harness_cabinet, fixture snow_harness_cabinet).
set(SNOW_SAMPLE_CABINET ${PROJECT_BINARY_DIR}/sample_cabinet)
set(SNOW_HARNESS_CABINET ${PROJECT_BINARY_DIR}/harness_cabinet)

# snow_test_paths(NAME VAR value ...): a test program's run-time paths (test_paths.h), each
# `const char VAR[]`, in one generated unit. The paths differ from clone to clone; kept out of the
# compile definitions, they leave the program's other objects to the compiler cache.
function(snow_test_paths target)
  set(content "// Written by CMake: where this test program finds its files.\n#include \"test_paths.h\"\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args var value)
    string(APPEND content "const char ${var}[] = \"${value}\";\n")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# snow_fuzz(NAME SOURCE src LIBS ... CORPUS dir...): a libFuzzer entry point. The seed
# corpus is always replayed as a test; the fuzzing program itself is built in the fuzzing
# build (SNOW_FUZZ), where the whole tree is instrumented for it.
function(snow_fuzz name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS;CORPUS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCE})
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS} fuzz_replay_main)
  add_test(NAME ${name}.corpus COMMAND ${name}_replay ${F_CORPUS})
  set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 300)
  if(SNOW_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    list(JOIN F_CORPUS " " corpora)
    set_property(GLOBAL APPEND PROPERTY SNOW_FUZZ_TARGETS "${name} ${corpora}")
  endif()
endfunction()

# snow_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program.
function(snow_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT SNOW_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# snow_version(target "a, b, c, d"): the program's version text, built into its file where the
# version readers find it: "OSVERSION:FileVersion=<v>;ProductVersion=<v>".
function(snow_version target version)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT
"// Written by CMake: the version text of the program.
[[gnu::used]] static const char snow_version_text[] = \"OSVERSION:FileVersion=${version};ProductVersion=${version}\";
")
  target_sources(${target} PRIVATE ${file})
endfunction()
