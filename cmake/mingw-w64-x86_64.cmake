# Cross build for 64-bit Windows with mingw-w64 (scripts/build-windows.sh uses it):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers are the ones whose libstdc++ has std::thread and std::mutex (on
# winpthreads). libgcc, libstdc++ and winpthreads are linked statically, so the executables need
# no DLL beyond Windows' own. Tests run through wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVATH_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVATH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVATH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVATH_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVATH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 is the oldest target: WSAPoll, inet_ntop and GetAdaptersAddresses are there. The
# Win32 calls take UTF-16 ("W") texts; the program keeps UTF-8 inside. _POSIX_THREAD_SAFE_FUNCTIONS
# gives the C library's gmtime_r and localtime_r.
set(KORVATH_WIN32_DEFINES "-DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -D_POSIX_THREAD_SAFE_FUNCTIONS=200112L")
set(CMAKE_C_FLAGS_INIT "${KORVATH_WIN32_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${KORVATH_WIN32_DEFINES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test programs see this file system as wine's drive Z:.
set(KORVATH_TEST_PATH_PREFIX "Z:")
# Each test program starts without address-space randomization (scripts/no-aslr.sh says why).
find_program(KORVATH_WINE wine)
if(KORVATH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/no-aslr.sh ${KORVATH_WINE})
endif()
