#!/usr/bin/env bash
# The Debian 12 packages Korvath needs, in two lists, installed when missing through
# scripts/install-packages.sh (which leaves no service of theirs running or enabled):
#   deps.sh run           what building Korvath and korvath-cli and running them need
#                         (scripts/run.sh)
#   deps.sh [test]        that and everything the tests need besides (scripts/test.sh)
#   deps.sh --list LIST   prints the packages of a list, one a line, and installs nothing
# A package belongs in the test list unless building or running Korvath needs it: test
# frameworks, compilers of other stages, servers and browsers the tests drive, the private
# X display and its window manager and panel.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running.
run_pkgs=(build-essential cmake pkg-config
          qt6-base-dev libxcb1-dev libsmbclient-dev libboost-dev libedit-dev
          python3)  # the README's demo clients (scripts/register-clients.py)
# The tests only.
test_pkgs=(git googletest libgtest-dev libgmock-dev
           clang libclang-rt-14-dev clang-format clang-tidy
           chromium prometheus
           samba smbclient iproute2 procps
           nftables vde-switch vde-wirefilter  # the SMB test's dropped and slow hosts
           systemd  # systemd-analyze, for the unit of contrib/
           xvfb xauth desktop-file-utils openbox x11-utils trayer tmux)

packages() {
  case "$1" in
    run) printf '%s\n' "${run_pkgs[@]}" ;;
    test) printf '%s\n' "${run_pkgs[@]}" "${test_pkgs[@]}" ;;
    *) echo "deps.sh: no package list '$1' (run, test)" >&2; return 2 ;;
  esac
}

case "${1:-test}" in
  --list) packages "${2:-}" ;;
  run | test) mapfile -t pkgs < <(packages "${1:-test}")
              exec scripts/install-packages.sh "${pkgs[@]}" ;;
  *) echo "usage: deps.sh run|test|--list run|test" >&2; exit 2 ;;
esac
