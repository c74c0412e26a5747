#!/usr/bin/env bash
# The configure-time check of the release root: the ISRG Root X1 file kept in resources/ passes;
# the same file with one character changed, or cut short, stops the configuration.
set -u
cmake=$1
root=$2
check="$root/cmake/check_release_root.cmake"
pem="$root/resources/isrg-root-x1.pem"
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlari-root-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
"$cmake" -DHUB_ROOT_PEM="$pem" -P "$check" >/dev/null 2>&1 || { echo "FAIL: the kept root is refused"; fail=1; }
[ "$(wc -c <"$pem")" -eq 1939 ] || { echo "FAIL: the kept root is not 1939 bytes"; fail=1; }
sed '2s/A/B/' "$pem" >"$work/changed.pem"
head -c 1900 "$pem" >"$work/short.pem"
for bad in "$work/changed.pem" "$work/short.pem" "$work/missing.pem"; do
  "$cmake" -DHUB_ROOT_PEM="$bad" -P "$check" >/dev/null 2>&1 && { echo "FAIL: $(basename "$bad") passes"; fail=1; }
done
exit $fail
