#!/usr/bin/env bash
# Installs a copy of Korvath for the current user, opt-in and undoable:
#   - the executable in a folder of its own, ${XDG_DATA_HOME:-~/.local/share}/korvath, where its
#     settings (Korvath.ini) and log (Korvath.TXT) then live, as beside any copy;
#   - a menu entry (applications/korvath.desktop) with the icon korvath.svg;
#   - with --autostart, a login autostart entry (${XDG_CONFIG_HOME:-~/.config}/autostart).
# --remove takes away all of it, settings and log included. Running it again replaces the
# executable and the entries; the settings and the log stay.
#
#   scripts/install-desktop.sh [--exe PATH] [--autostart]
#   scripts/install-desktop.sh --remove
#
# PATH defaults to build/Korvath of this tree. Nothing outside the user's own folders is touched.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
exe="$here/build/Korvath"
autostart=0
remove=0
usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) [ $# -ge 2 ] || { echo "--exe needs a path" >&2; exit 2; }; exe=$2; shift 2 ;;
    --autostart) autostart=1; shift ;;
    --remove) remove=1; shift ;;
    --help) usage; exit 0 ;;
    *) echo "unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
[ -n "${HOME:-}" ] && [ -d "$HOME" ] || { echo "HOME is not a folder" >&2; exit 1; }

data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
folder="$data/korvath"
entry="$data/applications/korvath.desktop"
icon="$data/icons/hicolor/scalable/apps/korvath.svg"
auto="$config/autostart/korvath.desktop"
# The entries name the folder as it stands; characters that a desktop entry would read as
# quoting or field codes are refused rather than escaped.
case "$folder" in
  *[\"\`\$\\%]*) echo "the folder $folder holds a character a desktop entry cannot carry" >&2; exit 1 ;;
esac

# True when a process runs the executable of the installed copy, also one that a later install
# has replaced under it.
running() {
  local target="$folder/Korvath" p link
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/exe" 2>/dev/null) || continue
    [ "$link" = "$target" ] || [ "$link" = "$target (deleted)" ] && return 0
  done
  return 1
}

if [ $remove -eq 1 ]; then
  if running; then
    echo "Korvath from $folder is running; end it (Close App...) first" >&2
    exit 1
  fi
  rm -f "$entry" "$auto" "$icon"
  if [ -d "$folder" ]; then
    rm -f "$folder/Korvath" "$folder/Korvath.ini" "$folder/Korvath.TXT" "$folder"/Korvath.TXT.*
    rmdir "$folder" 2>/dev/null || echo "kept $folder: it holds files of someone else's" >&2
  fi
  echo "Korvath removed"
  exit 0
fi

[ -x "$exe" ] || { echo "no executable at $exe (build first: scripts/build.sh build)" >&2; exit 1; }
"$exe" --version >/dev/null || { echo "$exe does not run" >&2; exit 1; }

mkdir -p "$folder" "$(dirname "$entry")" "$(dirname "$icon")"
# Copied beside and renamed over, so a copy that is running keeps its own file.
cp "$exe" "$folder/Korvath.new"
chmod 755 "$folder/Korvath.new"
mv -f "$folder/Korvath.new" "$folder/Korvath"
cp "$here/contrib/korvath.svg" "$icon"

write_entry() {
  cat >"$1" <<EOF
[Desktop Entry]
Type=Application
Name=Korvath
GenericName=Instance registry
Comment=Registry of running application instances on TCP; lives in the tray
Exec="$folder/Korvath"
Path=$folder
Icon=$icon
Terminal=false
Categories=Network;
EOF
}
write_entry "$entry"
if [ $autostart -eq 1 ]; then
  mkdir -p "$(dirname "$auto")"
  write_entry "$auto"
fi

echo "Korvath installed in $folder (settings Korvath.ini and log Korvath.TXT there)"
echo "menu entry $entry"
[ $autostart -eq 1 ] && echo "starts at login: $auto"
exit 0
