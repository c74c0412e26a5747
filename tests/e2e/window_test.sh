# Shared by the real-window tests (journey.sh, keyboard_journey.sh, screen_reader.sh): the checks before a run, the
# scratch and output folders, step lines, screenshots, and the clean-up that reports a failure
# with a picture of the window.
#
# Set BUILD and NAME (the output folder's name) and source this file; it sources the helpers of
# scripts/lib and fails when the port of the build's service origin is taken (ctest runs each
# test through own_network.sh, in a network of its own where the system allows it).
# Screenshots and logs of the last run stay in BUILD/tests/e2e/NAME/.
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../../scripts/lib/common.sh"
source "$ROOT/scripts/lib/local_service.sh"
source "$ROOT/scripts/lib/hub_window.sh"

require_tools Xvfb xdpyinfo xdotool import convert ss

PORT=$(build_port)
if port_taken "$PORT"; then
  echo "FAIL: port $PORT (the build's service origin) is taken by another program, so the test's own service" \
    "cannot listen there; run it through tests/e2e/own_network.sh, or stop that program"
  exit 1
fi

OUT="$BUILD/tests/e2e/$NAME"
rm -rf "$OUT" && mkdir -p "$OUT"
new_hub_scratch e2e
PROGRAMS=$(hub_programs)
SESSION=$(hub_session_file)
STARTED=$SECONDS
STEP=""

# A sanitized build reports to standard error and, for some findings, keeps running.
sanitizer_reports() {
  grep -l 'ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|WARNING: ThreadSanitizer\|runtime error:' \
    "$WORK/hub.err" "${SERVICE_LOG:-/dev/null}" 2>/dev/null || true
}

finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "${WIN:-}" ]; then
    shot "$OUT/failure.png" && echo "  the window as it was: $OUT/failure.png"
  fi
  stop_hub_window
  # A test that starts more (a bus, say) stops it in its own window_test_cleanup.
  if declare -F window_test_cleanup >/dev/null; then window_test_cleanup; fi
  if [ "$status" -eq 0 ] && [ -n "$(sanitizer_reports)" ]; then
    echo "FAIL: a sanitizer reported in $(sanitizer_reports | xargs -n1 basename | tr '\n' ' ')"
    status=1
  fi
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || echo "FAIL during: $STEP"
  for file in service.log hub.err launches.log bus.log; do
    [ -f "$WORK/$file" ] && cp "$WORK/$file" "$OUT/" || true
  done
  stop_local_service
  exit "$status"
}
trap finish EXIT

step() {
  STEP=$1
  printf '[%3ds] %s\n' $((SECONDS - STARTED)) "$1"
}

fail() {
  echo "FAIL: $*" >&2
  return 1
}

save() { park_mouse; shot "$OUT/$1.png"; }

# selection PRODUCT FIELD: a field of that program's active.json ("current.version", ...).
selection() {
  local file="$PROGRAMS/$1/active.json"
  [ -f "$file" ] || return 0
  local json
  json=$(cat "$file")
  case "$2" in
    current.version) sed -n 's/.*"current":{"directory":"[^"]*","version":"\([^"]*\)".*/\1/p' <<<"$json" ;;
    current.directory) sed -n 's/.*"current":{"directory":"\([^"]*\)".*/\1/p' <<<"$json" ;;
    previous.version) sed -n 's/.*"previous":{"directory":"[^"]*","version":"\([^"]*\)".*/\1/p' <<<"$json" ;;
    previous.directory) sed -n 's/.*"previous":{"directory":"\([^"]*\)".*/\1/p' <<<"$json" ;;
  esac
}

version_is() { [ "$(selection "$1" current.version)" = "$2" ]; }
launches() { grep -c "^started $1 $2 " "$LAUNCH_LOG" 2>/dev/null || true; }
launched_times() { [ "$(launches "$1" "$2")" -ge "$3" ]; }
order_pending() { [ -n "$(pending_order "$LOGIN")" ]; }
