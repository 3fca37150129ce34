# Helpers shared by every folder: one library per folder, one test program per test source.

# mv_add_library(<name> [LIBS ...]): builds every .cpp in the folder (not tests/, bench/ or main.cpp)
function(mv_add_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  # Relative names, so that the folders above the source tree cannot match the filters.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "(^|/)(tests|bench|tools|testing|fuzz)/")
  list(FILTER srcs EXCLUDE REGEX "(^|/)main\\.cpp$")  # a program's entry stays out of its library
  # A sub-folder with a CMakeLists.txt of its own builds itself.
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(own_list ${own_lists})
    get_filename_component(own_folder ${own_list} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${own_folder}/")
  endforeach()
  list(TRANSFORM srcs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# mv_add_tests(<prefix> MAIN <main lib> LIBS ... [SERIAL stem ...]): one test program per tests/*_test.cpp,
# plus shared helpers in tests/*.cpp that are not tests themselves. The cases of the programs named under
# SERIAL run alone (they start heavy helper processes such as the office).
function(mv_add_tests prefix)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS;SERIAL" ${ARGN})
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB helper_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER helper_srcs EXCLUDE REGEX "_test\\.cpp$")
  if(helper_srcs)
    add_library(${prefix}_testhelpers STATIC ${helper_srcs})
    target_link_libraries(${prefix}_testhelpers PUBLIC ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock)
    set(helpers ${prefix}_testhelpers)
  endif()
  foreach(src ${test_srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${helpers} ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock)
    set(serial FALSE)
    if(stem IN_LIST ARG_SERIAL)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 RUN_SERIAL ${serial})
  endforeach()
endfunction()

# mv_add_benchmarks(<prefix> LIBS ...): one program per bench/*.cpp; built, not run as tests.
function(mv_add_benchmarks prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${bench_srcs})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${prefix}_bench_${stem} ${src})
    target_link_libraries(${prefix}_bench_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  endforeach()
endfunction()

# mv_add_fuzzers(<prefix> LIBS ...): one fuzz target per fuzz/*_fuzz.cpp, with its seed corpus
# in fuzz/corpus/<name>/. In the MV_FUZZ build (clang) each is a libFuzzer program; in the normal build it
# is a replay program that CTest runs over its corpus, so every kept input stays a regression case.
function(mv_add_fuzzers prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src ${fuzz_srcs})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    set(exe ${prefix}_fuzz_${name})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} mvfuzzing)
    if(MV_FUZZ)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    else()
      target_link_libraries(${exe} PRIVATE mvfuzzreplay)
      add_test(NAME ${exe} COMMAND ${exe} ${corpus})
      set_tests_properties(${exe} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
    endif()
  endforeach()
endfunction()
