# Helpers that every folder of the tree uses, so that later work only adds files.

set(VELTARO_TOP ${CMAKE_SOURCE_DIR})

# Declares a deliverable: SHARED library, MODULE plug-in or PROGRAM.
function(veltaro_deliverable name kind)
  set_property(GLOBAL APPEND PROPERTY VELTARO_DELIVERABLES ${name})
  set_property(GLOBAL PROPERTY VELTARO_KIND_${name} ${kind})
endfunction()

# Adds sources (relative to the calling folder) to a deliverable.
#   veltaro_sources(korvel str.cpp stringid.cpp)
function(veltaro_sources name)
  set(files)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELTARO_SOURCES_${name} ${files})
endfunction()

# Adds link libraries (targets or names) to a deliverable.
function(veltaro_link name)
  set_property(GLOBAL APPEND PROPERTY VELTARO_LINK_${name} ${ARGN})
endfunction()

# Creates the declared deliverables that have sources. Each one's sources are
# compiled once into an object library <name>_obj, from which both the
# deliverable and a static archive <name>_static (for the unit tests, which
# reach code that the deliverable does not export) are made.
function(veltaro_finish_deliverables)
  get_property(names GLOBAL PROPERTY VELTARO_DELIVERABLES)
  foreach(name ${names})
    get_property(srcs GLOBAL PROPERTY VELTARO_SOURCES_${name})
    if(NOT srcs)
      continue()
    endif()
    get_property(kind GLOBAL PROPERTY VELTARO_KIND_${name})
    get_property(libs GLOBAL PROPERTY VELTARO_LINK_${name})
    string(TOUPPER ${name} up)
    if(kind STREQUAL "PROGRAM")
      # The file main.cpp makes the executable; every other source goes into
      # <name>_obj, linked into the executable and, as <name>_static, into
      # the tests. The program is the front end: FOX's option flags are
      # separate enums, combined on purpose.
      set(mains ${srcs})
      list(FILTER mains INCLUDE REGEX "/main\\.cpp$")
      list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
      add_library(${name}_obj OBJECT ${srcs})
      target_include_directories(${name}_obj PUBLIC ${VELTARO_TOP})
      target_compile_options(${name}_obj PUBLIC -Wno-deprecated-enum-enum-conversion)
      target_link_libraries(${name}_obj PUBLIC ${libs})
      add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_obj>)
      target_link_libraries(${name}_static PUBLIC ${libs})
      target_include_directories(${name}_static PUBLIC ${VELTARO_TOP})
      target_compile_options(${name}_static PUBLIC -Wno-deprecated-enum-enum-conversion)
      add_executable(${name} ${mains})
      target_link_libraries(${name} PRIVATE ${name}_obj)
      continue()
    endif()
    add_library(${name}_obj OBJECT ${srcs})
    target_include_directories(${name}_obj PUBLIC ${VELTARO_TOP})
    target_compile_definitions(${name}_obj PRIVATE ${up}_BUILD=1)
    target_link_libraries(${name}_obj PUBLIC ${libs})
    add_library(${name} ${kind} $<TARGET_OBJECTS:${name}_obj>)
    target_link_libraries(${name} PUBLIC ${libs})
    target_include_directories(${name} PUBLIC ${VELTARO_TOP})
    if(kind STREQUAL "MODULE")
      set_target_properties(${name} PROPERTIES PREFIX "")
    endif()
    add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_obj>)
    target_link_libraries(${name}_static PUBLIC ${libs})
    target_include_directories(${name}_static PUBLIC ${VELTARO_TOP})
  endforeach()
endfunction()

# A platform layer under port/: one small shared library, standing in for the
# system library it replaces, so every deliverable shares its state.
#   veltaro_port_layer(heap SOURCES pool.cpp LIBS Threads::Threads)
function(veltaro_port_layer name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(port_${name} SHARED ${P_SOURCES})
  target_include_directories(port_${name} PUBLIC ${VELTARO_TOP})
  target_link_libraries(port_${name} PUBLIC ${P_LIBS})
  string(TOUPPER ${name} up)
  target_compile_definitions(port_${name} PRIVATE PORT_${up}_BUILD=1)
endfunction()

# A test binary for one folder of tests/: every .cpp of the calling folder
# (or the given SOURCES), linked with GoogleTest's main and LIBS. Each test
# case becomes a CTest test, labelled "unit" unless LABELS says otherwise.
# OWN_DISPLAY gives each test process an X server of its own, for tests
# that open windows, read the screen back or send input: they then run
# side by side. A test that runs a whole program or flight says how many
# processors it keeps busy (PROPERTIES PROCESSORS n), so that ctest -j does
# not crowd flights timed by the clock.
#   veltaro_test(foundation LIBS korvel_static)
#   veltaro_test(zelkor_x11 SOURCES x11_test.cpp LIBS zelkor LABELS gui OWN_DISPLAY)
#
# Test code is compiled without optimisation: the code under test is the
# libraries', built as they ship, and unoptimised test files build two to
# three times faster (most under the sanitizers).
function(veltaro_test name)
  cmake_parse_arguments(T "OWN_DISPLAY" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  # A test folder laid out before its first test has nothing to build yet.
  if(NOT T_SOURCES)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_OWN_DISPLAY)
    list(APPEND T_SOURCES ${VELTARO_TOP}/tests/support/own_display.cpp)
    list(APPEND T_LIBS X11::X11)
  endif()
  add_executable(test_${name} ${T_SOURCES})
  target_include_directories(test_${name} PRIVATE ${VELTARO_TOP} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(test_${name} PRIVATE -O0)
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE
      VELTARO_TEST_DATA="${VELTARO_TOP}/tests/data"
      VELTARO_BIN_DIR="${VELTARO_BIN_DIR}"
      VELTARO_SOURCE_DIR="${VELTARO_TOP}")
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(test_${name}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${name}."
      PROPERTIES LABELS "${T_LABELS}" ${T_PROPERTIES})
endfunction()

# A Google Benchmark binary under bench/.
#   veltaro_benchmark(heap SOURCES heap_bench.cpp LIBS port_heap)
function(veltaro_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${VELTARO_TOP})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(veltaro_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Adds every .cpp and .c file of the calling folder to a deliverable, so a
# subsystem folder's CMakeLists.txt is one line and new files need no edit.
function(veltaro_glob_sources name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    veltaro_sources(${name} ${srcs})
  endif()
endfunction()

# Links a deliverable with each named platform layer. A name without a
# layer is a mistake in the list, not a layer to skip.
function(veltaro_link_layers name)
  foreach(layer ${ARGN})
    if(NOT TARGET port_${layer})
      message(FATAL_ERROR "veltaro_link_layers(${name}): there is no platform layer port/${layer}")
    endif()
    veltaro_link(${name} port_${layer})
  endforeach()
endfunction()
