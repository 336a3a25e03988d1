#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Korvath need, when any is
# missing. Uses sudo when not root.
set -euo pipefail
pkgs=(build-essential cmake pkg-config git googletest libgtest-dev libgmock-dev
      qt6-base-dev libxcb1-dev libsmbclient-dev
      clang libclang-rt-14-dev
      libcpp-httplib-dev chromium
      samba smbclient iproute2 procps xvfb xauth desktop-file-utils openbox x11-utils trayer)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
