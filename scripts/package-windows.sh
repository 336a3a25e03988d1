#!/usr/bin/env bash
# The release files of the Windows build, into build-win/dist/ (emptied first, so nothing of an
# earlier run stays):
#   Korvath-<version>-win64.zip   the portable folder Korvath/: Korvath.exe, korvath-cli.exe and
#                                 README.txt
#   Korvath-<version>-setup.exe   the per-user installer (contrib/windows/korvath.nsi, NSIS)
#   symbols/                      the debug information of both programs, not shipped: each
#                                 stripped program names its file (.gnu_debuglink)
# It builds the programs first (scripts/build-windows.sh, so a fresh clone needs nothing more)
# and installs what it needs when missing (nsis, zip). The version is the project's
# (CMakeLists.txt). A tree with changes not committed gets its files all the same, with a
# warning, since they are then not the files of a commit.
#   JOBS   parallel build jobs (the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
pkgs=(nsis zip binutils-mingw-w64-x86-64)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

version=$(sed -n 's/^project(Korvath VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "No project version in CMakeLists.txt" >&2; exit 1; }
if git rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "warning: the tree has changes not committed; these files are not those of a commit" >&2
fi

# The release keeps its debug information (RelWithDebInfo), split off below.
BUILD_TYPE=RelWithDebInfo scripts/build-windows.sh
build=build-win
dist=$build/dist
rm -rf "$dist"
stage=$dist/stage
mkdir -p "$dist/symbols" "$stage"

for exe in Korvath.exe korvath-cli.exe; do
  x86_64-w64-mingw32-objcopy --only-keep-debug "$build/$exe" "$dist/symbols/$exe.debug"
  x86_64-w64-mingw32-objcopy --strip-all --add-gnu-debuglink="$dist/symbols/$exe.debug" \
    "$build/$exe" "$stage/$exe"
done
# Windows' editors want CR LF.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' contrib/windows/README.txt >"$stage/README.txt"
cp app/win32/icons/MAINICON.ico "$stage/"

# The zip holds one folder, so that unpacking it anywhere gives a folder of its own.
portable=$dist/zip/Korvath
mkdir -p "$portable"
cp "$stage/Korvath.exe" "$stage/korvath-cli.exe" "$stage/README.txt" "$portable/"
(cd "$dist/zip" && zip -q -X -r "../Korvath-$version-win64.zip" Korvath)

makensis -V2 -DVERSION="$version" -DFILES="$PWD/$stage" \
  -DOUTFILE="$PWD/$dist/Korvath-$version-setup.exe" contrib/windows/korvath.nsi

rm -rf "$stage" "$dist/zip"
echo "Packed into $dist:"
(cd "$dist" && ls -l Korvath-* symbols/)
