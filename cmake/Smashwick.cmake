# smashwick_library(NAME [PUBLIC_DEPS a b ...] [PRIVATE_DEPS c d ...]
#                   [DESKTOP_ONLY x.cpp ...] [WEB_ONLY y.cpp ...])
# Builds every .cpp below the calling folder into one static library. Headers are included by
# their path from the repository root ("engine/core/object.h"). A platform seam is a pair of
# files behind one header: the DESKTOP_ONLY one is left out of the web build, the WEB_ONLY one
# out of the desktop's (paths relative to the calling folder).
function(smashwick_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;DESKTOP_ONLY;WEB_ONLY" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(SMASHWICK_WEB)
    set(left_out ${ARG_DESKTOP_ONLY})
  else()
    set(left_out ${ARG_WEB_ONLY})
  endif()
  foreach(file ${left_out})
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
  if(NOT sources)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// ${name} has no sources yet.\n")
    set(sources "${stub}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# The test programs whose code hands work and results between threads: the only ones the
# ThreadSanitizer build (make tsan) makes and runs.
set(SMASHWICK_TSAN_TESTS tests_cloud tests_online tests_views tests_server)

# smashwick_test(NAME DIR LIBS...): one test program from every .cpp below tests/DIR, each test
# case in its own process so process-wide state starts fresh in every case.
function(smashwick_test name dir)
  if(SMASHWICK_TSAN AND NOT name IN_LIST SMASHWICK_TSAN_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} testsupport GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    SMASHWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SMASHWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    # A test that hangs fails after five minutes instead of holding the run for CTest's 25.
    # Labelled with the program's name: `ctest -L tests_server` runs one program's cases.
    PROPERTIES TIMEOUT 300 LABELS ${name}
               ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
endfunction()
