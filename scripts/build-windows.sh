#!/usr/bin/env bash
# Cross-builds Korvath for 64-bit Windows into build-win/: Korvath.exe, korvath-cli.exe and the
# Windows test executables, with the mingw-w64 -posix compilers (installed when missing) and
# cmake/mingw-w64-x86_64.cmake. scripts/test-windows.sh runs the tests under wine.
#   BUILD_TYPE   the CMake build type (RelWithDebInfo)
#   JOBS         parallel build jobs (the number of processors)
# Further arguments go to the CMake configuration (-DKORVATH_UI_BACKEND=none, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
pkgs=(cmake g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      mingw-w64-x86-64-dev googletest libboost-dev)
scripts/install-packages.sh "${pkgs[@]}"
dir=build-win
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DKORVATH_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"${JOBS:-$(nproc)}"
# Nothing but Windows' own DLLs may be needed: libgcc, libstdc++ and winpthreads are linked in.
for exe in "$dir/Korvath.exe" "$dir/korvath-cli.exe"; do
  if x86_64-w64-mingw32-objdump -p "$exe" | grep 'DLL Name' |
      grep -iE 'libgcc|libstdc|libwinpthread' >/dev/null; then
    echo "$exe needs a MinGW DLL:" >&2
    x86_64-w64-mingw32-objdump -p "$exe" | grep 'DLL Name' >&2
    exit 1
  fi
done
# No thread-local with a destructor in any program: with this build's emulated thread-locals a
# thread's storage is freed before the destructors of its thread-locals run, so such a destructor
# works in freed memory at every thread's end (it now and then took a process down). GCC registers
# each of them with __cxa_thread_atexit, which a program without them does not link.
while IFS= read -r -d '' exe; do
  if x86_64-w64-mingw32-nm "$exe" | grep '__cxa_thread_atexit' >/dev/null; then
    echo "$exe has a thread-local with a destructor (it links __cxa_thread_atexit)" >&2
    exit 1
  fi
done < <(find "$dir" -path "$dir/wineprefix-*" -prune -o -path '*/CMakeFiles' -prune \
  -o -name '*.exe' -print0)
echo "Built $dir/Korvath.exe and $dir/korvath-cli.exe"
