#!/usr/bin/env bash
# scripts/check-format on a small tree: passes a formatted file, fails on one that differs and
# names it.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ROOT/.clang-format" "$work/"
printf 'int twice(int x) { return 2 * x; }\n' >"$work/good.cpp"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$ROOT/scripts/check-format" "$work" >"$work/out" 2>&1 || fail "a formatted tree was refused: $(cat "$work/out")"

printf 'int  twice( int x ){return 2*x;}\n' >"$work/bad.hpp"
if "$ROOT/scripts/check-format" "$work" >"$work/out" 2>&1; then
  fail "an unformatted file passed"
fi
grep -qx 'Not formatted: ./bad.hpp' "$work/out" || fail "the unformatted file is not named: $(cat "$work/out")"
grep -q 'good.cpp' "$work/out" && fail "the formatted file is named too"

[ "$failures" -eq 0 ] && echo "format check: all cases passed"
exit $((failures > 0))
