#!/usr/bin/env bash
# The include rules of docs/architecture.md, read off the tracked sources:
#   - outside platform/, the program's folders include nothing beyond the C++ standard library
#     (but for isatty's <unistd.h> in app/command_line.cpp);
#   - Qt is included only by platform/ui/qt/ and the tests of that backend;
#   - Boost only by platform/http/, libsmbclient only by platform/netenum/posix/, libedit only
#     by platform/term/posix/, <windows.h> and Winsock only by the win32/ folders, the socket
#     seam platform/sys/socket_headers.h, the tests and the benches; <pthread.h> only by the
#     posix/ folders, the tests and the benches.
# Each finding is printed as file:line, and any finding fails the test.
#   include_layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# The C++ standard library's headers (and the C ones it carries as <c...>).
std='algorithm|any|array|atomic|bit|bitset|cassert|cctype|cerrno|cfloat|charconv|chrono|cinttypes'
std+='|climits|clocale|cmath|compare|concepts|condition_variable|csetjmp|csignal|cstdarg|cstddef'
std+='|cstdint|cstdio|cstdlib|cstring|ctime|cwchar|cwctype|deque|exception|execution|filesystem'
std+='|format|forward_list|fstream|functional|future|initializer_list|iomanip|ios|iosfwd|iostream'
std+='|istream|iterator|latch|limits|list|locale|map|memory|memory_resource|mutex|new|numbers'
std+='|numeric|optional|ostream|queue|random|ranges|ratio|regex|scoped_allocator|semaphore|set'
std+='|shared_mutex|source_location|span|sstream|stack|stdexcept|stop_token|streambuf|string'
std+='|string_view|system_error|thread|tuple|type_traits|typeindex|typeinfo|unordered_map'
std+='|unordered_set|utility|valarray|variant|vector|version'

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT

# Prints file:line:include for every angle-bracket include of the given files that matches the
# pattern, leaving out the files that match the exemption (a grep -E pattern on the path).
includes() {
  local pattern=$1 exempt=$2
  shift 2
  [ $# -gt 0 ] || return 0
  grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($pattern)>" "$@" |
    grep -vE "^($exempt):" || true
}

sources() { git ls-files -- "$@" | grep -E '\.(cpp|h)$' || true; }

mapfile -t program < <(sources app server link util status cli)
includes "[^>]*" "-" "${program[@]}" | grep -vE "<($std)>" |
  grep -vE "^app/command_line.cpp:[0-9]+:#include <unistd.h>$" >>"$findings" || true

mapfile -t everything < <(sources .)
includes "Q[A-Za-z]*(/[A-Za-z]*)?|qt[a-z]*/.*" \
  "(platform/ui/qt|tests/platform/qt|tests/onscreen)/[^:]*" "${everything[@]}" >>"$findings"
includes "boost/.*" "(platform/http|fuzz)/[^:]*" "${everything[@]}" >>"$findings"
includes "libsmbclient.h" "platform/netenum/posix/[^:]*" "${everything[@]}" >>"$findings"
includes "(histedit|editline/readline).h" "platform/term/posix/[^:]*" "${everything[@]}" >>"$findings"
includes "pthread.h" "(platform/[a-z]+(/[a-z]+)?/posix|tests|bench)/[^:]*" "${everything[@]}" >>"$findings"
includes "(windows|winsock2|ws2tcpip|winuser|commctrl|shellapi).h" \
  "(platform/[a-z]+(/[a-z]+)?/win32|tests|bench)/[^:]*|platform/sys/socket_headers.h" \
  "${everything[@]}" >>"$findings"

if [ -s "$findings" ]; then
  echo "FAIL: includes outside their layer:" >&2
  cat "$findings" >&2
  exit 1
fi
echo "include layers hold in ${#everything[@]} files"
