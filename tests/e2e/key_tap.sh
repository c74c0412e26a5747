#!/usr/bin/env bash
# A key tapped while the window is busy is still taken: the hub is stopped (a frame that takes
# long), Return is pressed and released in the meantime, and once the hub runs on, both changes
# reach it at once. The sign-in form must still answer the Return (an empty password is refused
# with an error notice, without any network).
#
#   tests/e2e/key_tap.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "${1:?usage: key_tap.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../../scripts/lib/common.sh"
source "$ROOT/scripts/lib/hub_window.sh"

require_tools Xvfb xdpyinfo xdotool import convert

new_hub_scratch keytap

finish() {
  local status=$?
  [ -n "${HUB_PID:-}" ] && kill -CONT "$HUB_PID" 2>/dev/null
  if [ "$status" -ne 0 ] && [ -n "${WIN:-}" ]; then
    mkdir -p "$BUILD/tests/e2e" && shot "$BUILD/tests/e2e/key_tap-failure.png" &&
      echo "  the window as it was: $BUILD/tests/e2e/key_tap-failure.png"
  fi
  stop_hub_window
  rm -rf "$WORK"
  exit "$status"
}
trap finish EXIT

start_xvfb
start_hub
wait_screen signin
field signin.signin.login someone   # the login field keeps the focus
notice_now error signin.signin.status && { echo "FAIL: an error notice before any Return"; exit 1; }

kill -STOP "$HUB_PID"
xdotool key Return
sleep 0.3
kill -CONT "$HUB_PID"
notice_is error signin.signin.status || { echo "FAIL: the Return tapped while the hub was busy was lost"; exit 1; }
echo "the Return tapped while the hub was busy was taken"
