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

# korvath_tests(NAME DIR [EXECUTABLE] [target...]): one GoogleTest executable of every
# *_test.cpp in DIR, its tests registered with CTest one by one. EXECUTABLE: the tests run the
# built Korvath (its path is KORVATH_EXE), so it is built first; other test folders build
# without it.
function(korvath_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "EXECUTABLE" "" "")
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main
                                        GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE KORVATH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(arg_EXECUTABLE)
    target_compile_definitions(${name} PRIVATE KORVATH_EXE="$<TARGET_FILE:Korvath>")
    add_dependencies(${name} Korvath)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
