# GoogleTest and GoogleMock built from source for a cross build (the Debian package googletest
# puts them in /usr/src/googletest), giving the same targets as find_package(GTest):
# GTest::gtest, GTest::gtest_main (with the main of tests/support/gtest_main.cpp), GTest::gmock.
set(KORVATH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
if(NOT EXISTS ${KORVATH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KORVATH_GOOGLETEST_SOURCE} "
                      "(apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# SYSTEM: its headers are system includes for the tests, as the installed ones are natively.
add_subdirectory(${KORVATH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its sources are not ours: this compiler's warnings in them are not ours to read or to fail on.
foreach(t gtest gmock gmock_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()
# The tests' main is our own, so that a test program ends as Korvath.exe does
# (tests/support/gtest_main.cpp).
set_property(TARGET gtest_main PROPERTY SOURCES ${PROJECT_SOURCE_DIR}/tests/support/gtest_main.cpp)
target_link_libraries(gtest_main PUBLIC platform_sys)
foreach(t gtest gtest_main gmock)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()
