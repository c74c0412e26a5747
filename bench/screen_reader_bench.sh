#!/usr/bin/env bash
# The accessibility bridge's cost, run by `scripts/bench shell` inside dbus-run-session on the X
# display and with the local service it has started:
#
#   bench/screen_reader_bench.sh BUILD_DIR WORK_DIR   (WORK_DIR holds an entitled session.json)
#
# Starts the accessibility bus, then prints the frame figures of quenlari-accessibility-bench
# with no screen reader listening and with one (screen_reader_listener.py), and
# idle_cpu_percent_screen_reader: the signed-in hub's CPU over BENCH_IDLE_SECONDS (default 60)
# idle while that listener is attached.
set -euo pipefail
BUILD=$1
WORK=$2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=/usr/bin/python3
source "$HERE/../scripts/lib/hub_window.sh"   # start_accessibility_bus, idle_cpu_percent
pids=()
BUS_PID="" IDLE_HUB_PID=""
cleanup() { for pid in "${pids[@]}" $BUS_PID $IDLE_HUB_PID; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# Without the bus the bench still runs: the bridge then has nothing to publish to.
start_accessibility_bus /dev/null 10 || true

"$BUILD/bench/quenlari-accessibility-bench" no_listener

"$PYTHON" "$HERE/screen_reader_listener.py" >"$WORK/listener.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  grep -q listening "$WORK/listener.out" 2>/dev/null && break
  sleep 0.1
done
"$BUILD/bench/quenlari-accessibility-bench" listening | grep -v '^frame_cpu_ms_no_bridge:'

# Idle while signed in, the listener attached.
idle_cpu_percent idle_cpu_percent_screen_reader "$WORK/home-screen-reader"
