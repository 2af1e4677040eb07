# Adds each listed folder that has a CMakeLists.txt; names the others, so a
# subsystem that is not built yet is never skipped silently.
function(vigilor_add_subdirectories)
  set(skipped)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    else()
      list(APPEND skipped ${dir})
    endif()
  endforeach()
  if(skipped)
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(here STREQUAL "")
      set(here ".")
    endif()
    list(JOIN skipped ", " names)
    message(NOTICE "Vigilor: not built (no CMakeLists.txt) in ${here}: ${names}")
  endif()
endfunction()

# vigilor_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...]
#                   [SERIAL <gtest filter>] [OWN_MAIN])
# One GoogleTest executable; each TEST is its own CTest case so ctest -j
# spreads them over the cores. OWN_MAIN: the sources bring main() (Qt tests
# that need an application object). PROPERTIES: more CTest properties for
# every case (name value pairs).
# Programs whose cases take seconds (processes, displays, browsers) give
# their usual case's seconds as COST (see vigilor_test_costs).
# SERIAL: the cases it matches run alone (RUN_SERIAL), the rest beside the
# suite. Only for cases that time the product against a bound with a small
# margin (a kill a fixed time after a fetch), which a loaded machine breaks.
# A machine-wide resource is instead made each case's own: a sandboxed
# system root (TestSandbox), a private bus, an X display of its own choosing.
function(vigilor_add_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "SERIAL" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vigilor_test_common GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # LABELS last: the discovery script flattens the properties into one list,
  # where a second label took the place of the next property's name.
  if(ARG_SERIAL)
    gtest_discover_tests(${name} TEST_FILTER "-${ARG_SERIAL}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES} LABELS "${ARG_LABELS}")
    gtest_discover_tests(${name} TEST_FILTER "${ARG_SERIAL}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE ${ARG_PROPERTIES} LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES} LABELS "${ARG_LABELS}")
  endif()
endfunction()

include(GoogleTest)

# vigilor_test_costs(<test> <seconds> [<test> <seconds>...]): the seconds a
# case of this folder takes, as ctest's COST, for cases far longer than the
# rest of their program. ctest starts the costliest cases first; a fresh
# build folder has no timings of an earlier run, and without a COST ctest
# starts the cases in the order the folders list them, so the suite's
# longest cases (end-to-end runs, the package) came last and the run ended
# on them. Read by ctest after the folder's discovered cases; a name no
# longer there is ignored.
function(vigilor_test_costs)
  set(lines "")
  while(ARGN)
    list(POP_FRONT ARGN name seconds)
    string(APPEND lines "set_tests_properties([==[${name}]==] PROPERTIES COST ${seconds})\n")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/vigilor_test_costs.cmake)
  file(WRITE ${file} "${lines}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# vigilor_check_screens(<program>): a CTest case runs a program that draws
# windows for docs/screens into a folder of the build tree, so a window that
# can no longer be drawn fails the suite instead of the next screenshot run.
function(vigilor_check_screens program)
  add_test(NAME screens.${program}
    COMMAND ${program} ${CMAKE_CURRENT_BINARY_DIR}/${program}-pictures)
  set_tests_properties(screens.${program} PROPERTIES LABELS screens TIMEOUT 300 COST 3
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# vigilor_use_fast_linker(): the targets of the calling folder and below link
# with lld (Debian package lld) where the compiler can use it, else with the
# default linker. Linking the test programs with their debug information was
# a large part of the test build; lld does it several times faster.
function(vigilor_use_fast_linker)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VIGILOR_HAS_LLD)
  if(VIGILOR_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endfunction()
