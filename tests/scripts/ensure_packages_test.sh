#!/usr/bin/env bash
# The package set-up on a machine that lacks some packages: fake dpkg-query and apt-get first on
# PATH record what would be installed; no real package is touched.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W -f=FORMAT PKG...: like the real one, prints the known packages and exits 1 when
# any named package was never installed.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
status=0
for arg in "$@"; do
  case "$arg" in -*) continue ;; esac
  if grep -qx -- "$arg" "$FAKE_DIR/installed"; then
    echo "$arg install ok installed"
  else
    echo "dpkg-query: no packages found matching $arg" >&2
    status=1
  fi
done
exit $status
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/apt.log"
exit "${FAKE_APT_STATUS:-0}"
FAKE
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run_case NAME INSTALLED APT_STATUS PKG...: runs ensure_packages in a fresh shell as root would.
run_case() {
  local name=$1 installed=$2 apt_status=$3
  shift 3
  rm -f "$work/apt.log"
  tr ' ' '\n' <<<"$installed" >"$work/installed"
  out=$(FAKE_DIR=$work FAKE_APT_STATUS=$apt_status PATH="$work/bin:$PATH" HUB_APT_UPDATED= \
    bash -c 'set -euo pipefail; source "$1/scripts/lib/common.sh"; shift; id() { echo 0; }; ensure_packages "$@"' \
    _ "$ROOT" "$@" 2>&1)
  status=$?
  apt_log=$(cat "$work/apt.log" 2>/dev/null || true)
}

run_case "some missing" "cmake git" 0 cmake libzip-dev git xvfb
[ "$status" -eq 0 ] || fail "some missing: status $status: $out"
[ "$(grep -c '^update' <<<"$apt_log")" -eq 1 ] || fail "some missing: apt-get update not run exactly once: $apt_log"
grep -qx 'install -y -qq --no-install-recommends libzip-dev xvfb' <<<"$apt_log" ||
  fail "some missing: install asked for other packages: $apt_log"

run_case "none missing" "cmake git" 0 cmake git
[ "$status" -eq 0 ] || fail "none missing: status $status: $out"
[ -z "$apt_log" ] || fail "none missing: apt-get was called: $apt_log"

run_case "apt-get fails" "cmake" 100 cmake libzip-dev
[ "$status" -ne 0 ] || fail "apt-get fails: status 0"
grep -q 'libzip-dev' <<<"$(grep -i 'could not' <<<"$out")" ||
  fail "apt-get fails: no line naming the packages: $out"

if [ "$failures" -eq 0 ]; then echo "ensure_packages: 3 cases passed"; fi
exit $((failures > 0))
