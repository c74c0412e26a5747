#!/usr/bin/env bash
# A customer's journey through a screen reader's eyes: the hub in a real window under Xvfb, on a
# private D-Bus session with its own accessibility bus, driven only through AT-SPI by
# screen_reader.py (pyatspi): sign in, install PDF and hear the notice, pick a filter chip, tick
# a program on the own-set page.
#
#   tests/e2e/screen_reader.sh BUILD_DIR
#
# It fails when the port of the build's service origin is taken (ctest runs it in a network of
# its own). Logs of the last run stay in BUILD_DIR/tests/e2e/screen_reader/.
set -euo pipefail

BUILD=$(cd "${1:?usage: screen_reader.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$HERE/private_session.sh"

# Debian's own interpreter, which the python3-pyatspi package serves (not another one on PATH).
PYTHON=/usr/bin/python3
BUS_PID=""
NAME=screen_reader
source "$HERE/window_test.sh"
require_tools dbus-send "$PYTHON" "$BUS_LAUNCHER"
"$PYTHON" -c 'import pyatspi' 2>/dev/null || { echo "FAIL: pyatspi is missing (python3-pyatspi)"; exit 1; }

window_test_cleanup() {
  if [ -n "$BUS_PID" ]; then
    kill "$BUS_PID" 2>/dev/null || true
    wait "$BUS_PID" 2>/dev/null || true
  fi
}

step "local service on port $PORT, an account entitled to PDF (the other programs can be ticked)"
start_local_service "$PORT"
LOGIN=reader.user
PASSWORD="$(new_password)-Aa1"
entitled_session "$LOGIN" "$PASSWORD" pdf

# The display first: the accessibility registry types keys (Tab) on it for the script.
step "X display, accessibility bus and hub"
start_xvfb
start_accessibility_bus "$WORK/bus.log"
start_hub

# The password reaches the script through its environment only.
QUENLARI_LOGIN=$LOGIN QUENLARI_PASSWORD=$PASSWORD "$PYTHON" "$HERE/screen_reader.py"
