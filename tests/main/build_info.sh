#!/usr/bin/env bash
# The build line is byte-exact; every other first argument leads to window mode.
set -u
hub=$1
expected='{"mode":"shipping","name":"Quenlari","product":"hub","products":16,"version":"1.3.0"}'
fail=0
check_line() {
  local out status
  out=$("$hub" "$@" 2>/dev/null; status=$?; printf x; exit $status); status=$?
  out=${out%x}
  if [ "$out" != "$expected"$'\n' ]; then echo "FAIL: $* printed [$out]"; fail=1; fi
  [ "$status" -eq 0 ] || { echo "FAIL: $* exited non-zero"; fail=1; }
}
check_window() {
  local out
  out=$(DISPLAY= WAYLAND_DISPLAY= timeout 20 "$hub" "$@" 2>/dev/null)
  if [ "$out" = "$expected" ]; then echo "FAIL: $* printed the build line"; fail=1; fi
}
check_line --quenlari-build-info
check_line --quenlari-build-info extra --more
check_window --QUENLARI-BUILD-INFO
check_window --quenlari-build-info=1
check_window --quenlari-build
check_window other --quenlari-build-info
check_window ""
# A line that could not be written is no success.
if [ -w /dev/full ]; then
  "$hub" --quenlari-build-info >/dev/full 2>/dev/null && { echo "FAIL: exit 0 when the line could not be written"; fail=1; }
fi
exit $fail
