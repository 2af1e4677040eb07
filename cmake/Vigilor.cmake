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

# vigilor_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [PROPERTIES ...] [OWN_MAIN])
# One GoogleTest executable; each TEST is its own CTest case so ctest -j
# spreads them over the cores. OWN_MAIN: the sources bring main() (Qt tests
# that need an application object). PROPERTIES: more CTest properties for
# every case (name value pairs).
# Test programs that start the service, root's programs on an X display, or
# help programs on a bus of nobody's take PROPERTIES RUN_SERIAL TRUE: beside
# the rest of the suite their X servers and help processes were starved.
function(vigilor_add_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vigilor_test_common GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

include(GoogleTest)

# vigilor_check_screens(<program>): a CTest case runs a program that draws
# windows for docs/screens into a folder of the build tree, so a window that
# can no longer be drawn fails the suite instead of the next screenshot run.
function(vigilor_check_screens program)
  add_test(NAME screens.${program}
    COMMAND ${program} ${CMAKE_CURRENT_BINARY_DIR}/${program}-pictures)
  set_tests_properties(screens.${program} PROPERTIES LABELS screens TIMEOUT 300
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
