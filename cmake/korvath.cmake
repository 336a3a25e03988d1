# korvath_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR (not below it).
function(korvath_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# korvath_tests(NAME DIR [DEPS ...]): one GoogleTest executable of every *_test.cpp in DIR,
# its tests registered with CTest one by one.
function(korvath_tests name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE KORVATH_EXE="$<TARGET_FILE:Korvath>"
                                             KORVATH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} Korvath)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
