#!/usr/bin/env bash
# scripts/check-includes: the hub's sources keep to the README's dependency rule, and on a small
# tree an include against an arrow, and a folder the rule does not name, are reported.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$ROOT/scripts/check-includes" "$ROOT" || fail "the hub's own includes break the rule"

hub="$work/packaging/suite/hub"
mkdir -p "$hub/top" "$hub/mid" "$hub/low" "$hub/stray"
printf 'Intro.\n\nDependency rule: `top → mid; mid → low`\n' >"$work/README.md"
printf '#include "low/base.hpp"\n#include "generated.hpp"\n' >"$hub/top/app.cpp"  # through mid: allowed
printf '#include "mid/rules.hpp"\n' >"$hub/low/base.hpp"                        # upward: refused
printf '#include "low/base.hpp"\n' >"$hub/mid/rules.hpp"
printf '#include "top/app.hpp"\n' >"$hub/stray/odd.cpp"
"$ROOT/scripts/check-includes" "$work" >"$work/out" 2>&1 && fail "a tree that breaks the rule passed"
grep -q 'low/base.hpp:1: low may not include mid/rules.hpp' "$work/out" || fail "the upward include is not reported: $(cat "$work/out")"
grep -q 'stray: the folder is not named' "$work/out" || fail "the unnamed folder is not reported: $(cat "$work/out")"
grep -q 'top/app.cpp' "$work/out" && fail "an include the rule allows through mid was reported"

[ "$failures" -eq 0 ] && echo "include rule: all cases passed"
exit $((failures > 0))
