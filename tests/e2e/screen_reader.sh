#!/usr/bin/env bash
# A customer's journey through a screen reader's eyes: the hub in a real window under Xvfb, on a
# private D-Bus session with its own accessibility bus, driven only through AT-SPI by
# screen_reader.py (pyatspi): sign in, install PDF and hear the notice, pick a filter chip, tick
# a program on the own-set page.
#
#   tests/e2e/screen_reader.sh BUILD_DIR
#
# Exit 77 (skipped) when the port of the build's service origin is taken. Logs of the last run
# stay in BUILD_DIR/tests/e2e/screen_reader/.
set -euo pipefail

BUILD=$(cd "${1:?usage: screen_reader.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The whole test runs inside a D-Bus session of its own.
if [ -z "${QUENLARI_PRIVATE_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (scripts/lib/common.sh installs dbus)"; exit 1; }
  exec env QUENLARI_PRIVATE_SESSION=1 dbus-run-session -- "$0" "$@"
fi

source "$HERE/../../scripts/lib/common.sh"
source "$ROOT/scripts/lib/local_service.sh"
source "$ROOT/scripts/lib/hub_window.sh"

BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
# Debian's own interpreter, which the python3-pyatspi package serves (not another one on PATH).
PYTHON=/usr/bin/python3
for tool in Xvfb xdpyinfo xdotool import ss dbus-send "$PYTHON" "$BUS_LAUNCHER"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/lib/common.sh installs it)"; exit 1; }
done
"$PYTHON" -c 'import pyatspi' 2>/dev/null || { echo "FAIL: pyatspi is missing (python3-pyatspi)"; exit 1; }

PORT=$(build_port)
if port_taken "$PORT"; then
  echo "SKIP: port $PORT (the build's service origin) is taken"
  exit 77
fi

OUT="$BUILD/tests/e2e/screen_reader"
rm -rf "$OUT" && mkdir -p "$OUT"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlari-a11y-XXXXXX")
HUB_HOME="$WORK/home"
LAUNCH_LOG="$WORK/launches.log"
mkdir -p "$HUB_HOME"
BUS_PID=""

finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "${WIN:-}" ]; then
    shot "$OUT/failure.png" && echo "  the window as it was: $OUT/failure.png"
  fi
  stop_hub_window
  if [ -n "$BUS_PID" ]; then
    kill "$BUS_PID" 2>/dev/null || true
    wait "$BUS_PID" 2>/dev/null || true
  fi
  for file in service.log hub.err bus.log; do
    [ -f "$WORK/$file" ] && cp "$WORK/$file" "$OUT/" || true
  done
  stop_local_service
  exit "$status"
}
trap finish EXIT


echo "local service on port $PORT, an account entitled to the whole suite"
start_local_service "$PORT"
LOGIN=reader.user
PASSWORD="$(new_password)-Aa1"
entitled_session "$LOGIN" "$PASSWORD"

# The display first: the accessibility registry types keys (Tab) on it for the script.
echo "X display, accessibility bus and hub"
start_xvfb
"$BUS_LAUNCHER" --launch-immediately >"$WORK/bus.log" 2>&1 &
BUS_PID=$!
bus_ready() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}
wait_for 20 "the accessibility bus" bus_ready
start_hub

# The password reaches the script through its environment only.
QUENLARI_LOGIN=$LOGIN QUENLARI_PASSWORD=$PASSWORD "$PYTHON" "$HERE/screen_reader.py"
