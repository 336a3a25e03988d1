#!/usr/bin/env bash
# Installs the named Debian packages that are missing, without leaving any service of theirs
# running or enabled. Every install step of ours goes through here (scripts/deps.sh, the
# Windows build and test scripts). Uses sudo when not root.
#
# Debian's packages enable and start their daemons on install (samba starts smbd and nmbd,
# prometheus its server). The tests start their own copies, in namespaces, so a machine that
# only builds or tests Korvath must not be left running a file server. Hence:
#   - while apt runs, a policy-rc.d that denies every start (unless the machine already has a
#     policy-rc.d of its own, which is then left alone and in charge);
#   - afterwards, every systemd unit and init script of a package that was not installed
#     before is disabled (and stopped, should anything have started it), so it stays off at
#     the next boot and across upgrades. Packages that were installed before are not touched.
#   install-packages.sh PACKAGE...
set -euo pipefail
[ $# -gt 0 ] || exit 0

installed() {
  dpkg-query -W -f='${Status} ${Package}\n' 2>/dev/null | awk '$3 == "installed" {print $4}' |
    sed 's/:.*//' | sort -u
}

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
policy=/usr/sbin/policy-rc.d
before=$(mktemp)
own_policy=0
cleanup() {
  rm -f "$before"
  [ "$own_policy" -eq 0 ] || $SUDO rm -f "$policy"
}
trap cleanup EXIT
installed >"$before"
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by Korvath'"'"'s install-packages.sh while it installs: no service starts.\nexit 101\n' |
    $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=1
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${missing[@]}"

# The packages this run added, dependencies included, and the services they brought.
systemd_up=0
[ -d /run/systemd/system ] && systemd_up=1
for pkg in $(installed | comm -13 "$before" -); do
  while read -r path; do
    case "$path" in
      /lib/systemd/system/*.service | /lib/systemd/system/*.socket | \
      /lib/systemd/system/*.timer | /usr/lib/systemd/system/*.service | \
      /usr/lib/systemd/system/*.socket | /usr/lib/systemd/system/*.timer)
        unit=${path##*/}
        case "$unit" in *@.*) continue ;; esac  # templates are enabled only by instance
        [ -L "$path" ] && [ "$(readlink "$path")" = /dev/null ] && continue  # masked already
        echo "Leaving $unit (from $pkg) disabled and stopped"
        if [ "$systemd_up" -eq 1 ]; then
          $SUDO systemctl disable --now --quiet "$unit" || true
        else
          $SUDO deb-systemd-helper disable "$unit" || true
        fi
        ;;
      /etc/init.d/*)
        script=${path##*/}
        [ -x "$path" ] || continue
        echo "Leaving init script $script (from $pkg) disabled and stopped"
        $SUDO update-rc.d "$script" disable >/dev/null 2>&1 || true
        if [ "$systemd_up" -eq 0 ] && $SUDO "$path" status >/dev/null 2>&1; then
          $SUDO "$path" stop >/dev/null 2>&1 || true
        fi
        ;;
    esac
  done < <(dpkg-query -L "$pkg" 2>/dev/null)
done
