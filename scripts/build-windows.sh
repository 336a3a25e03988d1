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
      grep -qiE 'libgcc|libstdc|libwinpthread'; then
    echo "$exe needs a MinGW DLL:" >&2
    x86_64-w64-mingw32-objdump -p "$exe" | grep 'DLL Name' >&2
    exit 1
  fi
done
echo "Built $dir/Korvath.exe and $dir/korvath-cli.exe"
