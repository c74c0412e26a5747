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
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.1
done

"$BUILD/bench/quenlari-accessibility-bench" no_listener

"$PYTHON" "$HERE/screen_reader_listener.py" >"$WORK/listener.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  grep -q listening "$WORK/listener.out" 2>/dev/null && break
  sleep 0.1
done
"$BUILD/bench/quenlari-accessibility-bench" listening | grep -v '^frame_cpu_ms_no_bridge:'

# Idle while signed in, the listener attached.
export HOME="$WORK/home-screen-reader"
folder="$HOME/Library/Application Support/Quenlari/account-v2"
mkdir -p "$folder" && chmod 700 "$HOME/Library" "$HOME/Library/Application Support" \
  "$HOME/Library/Application Support/Quenlari" "$folder"
install -m 600 "$WORK/session.json" "$folder/session.json"
"$BUILD/quenlari-hub" >/dev/null 2>&1 &
hub=$!
pids+=("$hub")
sleep 5  # start-up, the first refresh, the listener reading the new window
seconds=${BENCH_IDLE_SECONDS:-60}
hz=$(getconf CLK_TCK)
before=$(awk '{ print $14 + $15 }' "/proc/$hub/stat")
sleep "$seconds"
after=$(awk '{ print $14 + $15 }' "/proc/$hub/stat")
echo "idle_cpu_percent_screen_reader: $(awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.3f\n", (b - a) / hz / s * 100 }')"
