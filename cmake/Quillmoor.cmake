# Helpers shared by every CMakeLists of the tree.

# The system and its stand-ins build without exceptions. In the fuzz build
# (the fuzz preset) every library carries libFuzzer's coverage
# instrumentation, so the readers' own branches guide the fuzzers' mutation.
# The test configurations leave it out: its counters and comparison hooks in
# every loop made the sanitizer build's program runs eight times as costly.
function(quillmoor_system_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
  if(QUILLMOOR_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Every .cpp below the given folders (relative to the current source folder),
# leaving out those below the EXCLUDE folders.
function(quillmoor_collect_sources out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# quillmoor_library(<name> DIRS <dir>... [EXCLUDE <dir>...] [DEPS <target>...])
# One static library from every .cpp below the given folders (relative to the
# current source folder); folders listed in EXCLUDE belong to other libraries.
function(quillmoor_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  quillmoor_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} ${scope} ${ARG_DEPS})
  endif()
  if(sources)
    quillmoor_system_target(${name})
  endif()
endfunction()

# quillmoor_test(<name> DIRS <dir>... DEPS <target>...)
# One GoogleTest executable from every .cpp below the given folders of tests/.
# At -O3 g++ 12 reports overflows inside libstdc++'s own inlined string and
# vector code where tests and benchmarks build strings and byte buffers (false
# positives of its flow analysis, such as "literal" + std::string). The
# system's libraries keep every warning.
function(quillmoor_relax_stdlib_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread)
  endif()
endfunction()

function(quillmoor_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  quillmoor_collect_sources(sources DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Tests find their goldens, seeds and sample data in the source tree through
  # this path (a source file's own name depends on how it was compiled).
  target_compile_definitions(${name} PRIVATE QUILLMOOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The test framework's headers, parsed once per test program instead of
  # once per test file.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  # The tests' own long bodies need little optimisation, and the system's
  # libraries they call keep the configuration's level: -O1 costs half of -O3
  # to compile, and under the sanitizers -O0 a third of -O1.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${name} PRIVATE -O1)
  elseif(QUILLMOOR_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  quillmoor_relax_stdlib_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()
