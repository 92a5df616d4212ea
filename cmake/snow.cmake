# snow_test(NAME SOURCES ... LIBS ...): a GoogleTest program whose cases CTest runs one by one.
function(snow_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testlib_main testlib GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 120)
endfunction()

# snow_fuzz(NAME SOURCE src LIBS ... CORPUS dir...): a libFuzzer entry point. The seed
# corpus is always replayed as a test; the fuzzing program itself is built in the fuzzing
# build (SNOW_FUZZ), where the whole tree is instrumented for it.
function(snow_fuzz name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS;CORPUS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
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
