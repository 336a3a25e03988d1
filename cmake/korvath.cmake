# Every header is included by its path from the top of the tree ("server/request_ops.h"), so each
# target gets the source root as its include directory; nothing sets it globally.

# korvath_library(NAME DIR [PER_SYSTEM] [ONLY file.cpp...] [EXCEPT file.cpp...] [DEPS target...]
#                 [target...])
# A static library of every .cpp in DIR (not below it); with ONLY, of just those files; with
# EXCEPT, of all but those. PER_SYSTEM adds every .cpp of DIR's folder for the system built for
# (DIR/posix or DIR/win32, after KORVATH_PLATFORM): the platform folders keep what differs by
# system there, one file per system, and the shared code in DIR. Where a folder holds a toolkit-free core and a form, the core takes
# the folder with EXCEPT and the form takes the same files with ONLY, so a new file lands in the
# core unless it is named as a form. The dependencies (after DEPS, or bare) are public.
function(korvath_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PER_SYSTEM" "" "ONLY;EXCEPT;DEPS")
  set(deps ${arg_DEPS} ${arg_UNPARSED_ARGUMENTS})
  if(arg_ONLY)
    list(TRANSFORM arg_ONLY PREPEND ${dir}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f IN LISTS arg_EXCEPT)
      list(REMOVE_ITEM srcs ${dir}/${f})
    endforeach()
  endif()
  if(arg_PER_SYSTEM)
    file(GLOB system_srcs CONFIGURE_DEPENDS ${dir}/${KORVATH_PLATFORM}/*.cpp)
    list(APPEND srcs ${system_srcs})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${deps})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${deps})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# Where a test program finds a file of the build or source tree by its path here: under wine the
# root of this file system is drive Z: (set by cmake/mingw-w64-x86_64.cmake), else nothing.
if(NOT DEFINED KORVATH_TEST_PATH_PREFIX)
  set(KORVATH_TEST_PATH_PREFIX "")
endif()

# korvath_tests(NAME DIR [EXECUTABLE] [target...] [LINUX_ONLY file...] [WINDOWS_ONLY file...]
#               [LINUX_ONLY_TESTS Suite.Name...] [LABEL label]):
# one GoogleTest executable of every *_test.cpp in DIR, its tests registered with CTest one by
# one. EXECUTABLE: the tests run the built Korvath (its path is KORVATH_EXE), so it is built
# first; other test folders build without it. LINUX_ONLY and WINDOWS_ONLY: files left out of
# the other system's build, whose tests cannot apply there; LINUX_ONLY_TESTS: single tests not
# registered on Windows (the caller says why). LABEL: a CTest label for every test.
function(korvath_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "EXECUTABLE" "LABEL" "LINUX_ONLY;WINDOWS_ONLY;LINUX_ONLY_TESTS")
  set(properties TIMEOUT 300)
  if(arg_LABEL)
    list(APPEND properties LABELS ${arg_LABEL})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(WIN32)
    set(elsewhere ${arg_LINUX_ONLY})
  else()
    set(elsewhere ${arg_WINDOWS_ONLY})
  endif()
  foreach(f IN LISTS elsewhere)
    list(REMOVE_ITEM srcs ${dir}/${f})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main
                                        GTest::gmock Threads::Threads)
  if(WIN32)
    target_link_libraries(${name} PRIVATE ws2_32)  # the tests' own raw sockets
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name}
                             PRIVATE KORVATH_SOURCE_DIR="${KORVATH_TEST_PATH_PREFIX}${PROJECT_SOURCE_DIR}")
  if(arg_EXECUTABLE)
    target_compile_definitions(
      ${name} PRIVATE KORVATH_EXE="${KORVATH_TEST_PATH_PREFIX}$<TARGET_FILE:Korvath>")
    add_dependencies(${name} Korvath)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed when ctest runs, through the emulator in the environment the test run prepares,
    # not at build time.
    set(filter "*")
    if(WIN32 AND arg_LINUX_ONLY_TESTS)
      list(JOIN arg_LINUX_ONLY_TESTS ":" left_out)
      set(filter "*-${left_out}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                         TEST_FILTER "${filter}" PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# The targets `target` links, directly or through any library it links, into `out`.
function(korvath_linked_targets target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l IN LISTS links)
      # $<LINK_ONLY:x> and similar wrappers name the target after the colon.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" l "${l}")
      list(APPEND todo ${l})
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# korvath_forbid_links(TARGETS target... FORBIDDEN target...): stops the configuration when one
# of TARGETS links one of FORBIDDEN, directly or indirectly. It keeps the toolkit-free cores
# free of the UI.
function(korvath_forbid_links)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "TARGETS;FORBIDDEN")
  foreach(t IN LISTS arg_TARGETS)
    korvath_linked_targets(${t} linked)
    foreach(f IN LISTS arg_FORBIDDEN)
      if(f IN_LIST linked)
        message(FATAL_ERROR "${t} must not link ${f} (it links: ${linked})")
      endif()
    endforeach()
  endforeach()
endfunction()

# Tests that this machine cannot run for want of WHAT (a tool, a package) and that are
# therefore not registered: a note on a developer's machine, an error under CI=true, so that a
# CI machine cannot lose them unnoticed (tests/support/missing.h does the same for one test).
function(korvath_tests_missing what)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "missing under CI=true: ${what}")
  endif()
  message(STATUS "missing: ${what}")
endfunction()
