#!/usr/bin/env bash
# A display lost while the window is open ends the hub like any other failure of its shell:
# exactly one line "Error: …" on standard error and exit status 1, nothing of the display
# library's own.
#
#   tests/e2e/display_loss.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "${1:?usage: display_loss.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../../scripts/lib/common.sh"
source "$ROOT/scripts/lib/hub_window.sh"

require_tools Xvfb xdpyinfo xdotool import

new_hub_scratch display
finish() {
  local status=$?
  stop_hub_window
  rm -rf "$WORK"
  exit "$status"
}
trap finish EXIT

start_xvfb
start_hub
kill -9 "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""

hub_gone() { ! kill -0 "$HUB_PID" 2>/dev/null; }
wait_for 10 "the hub to end" hub_gone || { echo "FAIL: the hub did not end after its display went away"; exit 1; }
status=0
wait "$HUB_PID" || status=$?
HUB_PID=""
errors=$(cat "$WORK/hub.err")
lines=$(printf '%s\n' "$errors" | wc -l)
if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || [[ "$errors" != "Error: "* ]]; then
  echo "FAIL: status $status, standard error:"
  printf '%s\n' "$errors"
  exit 1
fi
echo "ok: $errors"
