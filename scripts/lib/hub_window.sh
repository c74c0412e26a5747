# Shared by scripts/demo, scripts/screens, scripts/bench and the real-window tests: the hub's
# real window under Xvfb, its own local service on the build's port, driving the window by mouse
# and keyboard (xdotool) at places computed by quenlari-ui-points from the screens' layout
# functions, the accessibility bus, and the idle cost of a signed-in hub.
#
# Needs BUILD (a built build folder) and WORK (a scratch folder the caller removes); source
# local_service.sh first. Everything started here is ended by stop_hub_window.

# --- the build --------------------------------------------------------------------------------

# build_port: the port of the service origin the hub was built for (HUB_EXPECTED_ORIGIN).
build_port() {
  local origin
  origin=$(sed -n 's/^HUB_EXPECTED_ORIGIN:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
  case "$origin" in
    https://127.0.0.1:*/) origin=${origin#https://127.0.0.1:}; echo "${origin%/}" ;;
    *) echo "the build's service origin is not a local one: $origin" >&2; return 1 ;;
  esac
}

port_taken() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }

# require_tools TOOL...: ends the calling test with a failure when one of the tools is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/lib/common.sh installs it)"; exit 1; }
  done
}

# --- the service ------------------------------------------------------------------------------

# pending_order LOGIN: the id of the newest pending request of that account, if any.
pending_order() {
  "$SERVICE" list-orders --data "$WORK/data" | awk -v login="$1" '$2 == "pending" && $0 ~ (" " login " ") { print $1; exit }'
}

# --- the display and the window -----------------------------------------------------------------

# The accessibility bus's launcher (Debian's at-spi2-core).
BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher

# bus_ready: the D-Bus session's accessibility bus answers.
bus_ready() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}

# start_accessibility_bus LOG [SECONDS]: the accessibility bus on the current D-Bus session, its
# launcher's output in LOG; sets BUS_PID and waits until the bus answers (20 s at most).
start_accessibility_bus() {
  "$BUS_LAUNCHER" --launch-immediately >"$1" 2>&1 &
  BUS_PID=$!
  wait_for "${2:-20}" "the accessibility bus" bus_ready
}

# start_xvfb: a private X display; sets DISPLAY and XVFB_PID. Xvfb picks a free display number
# itself (-displayfd) and says which once it accepts connections: tests started side by side
# never end up on one another's display.
start_xvfb() {
  local number="$WORK/xvfb.display" n=""
  : >"$number"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$number" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    n=$(head -1 "$number" 2>/dev/null || true)
    [ -n "$n" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=":$n"
    return 0
  fi
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  echo "no X display could be started: $(cat "$WORK/xvfb.log")" >&2
  return 1
}

# new_hub_scratch NAME: a fresh scratch folder WORK (quenlari-NAME-XXXXXX in the temporary
# folder) holding the hub's home HUB_HOME and the log of programs it opens, LAUNCH_LOG.
new_hub_scratch() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlari-$1-XXXXXX")
  HUB_HOME="$WORK/home"
  LAUNCH_LOG="$WORK/launches.log"
  mkdir -p "$HUB_HOME"
}

# start_hub: the hub with HOME=HUB_HOME and launched programs logging to LAUNCH_LOG; waits
# until its window shows a drawn frame. Sets HUB_PID, WIN, WIN_X, WIN_Y, WIN_W, WIN_H.
start_hub() {
  # (Read by a ThreadSanitizer build only: the GL driver's own threads are not instrumented.)
  TSAN_OPTIONS="suppressions=$ROOT/tests/e2e/tsan-gl-driver.supp ${TSAN_OPTIONS:-}" \
    HOME="$HUB_HOME" QUENLARI_LAUNCH_LOG="$LAUNCH_LOG" "$BUILD/quenlari-hub" >>"$WORK/hub.out" 2>>"$WORK/hub.err" &
  HUB_PID=$!
  WIN=""
  for _ in $(seq 600); do
    kill -0 "$HUB_PID" 2>/dev/null || { echo "the hub ended at start: $(cat "$WORK/hub.err")" >&2; return 1; }
    WIN=$(xdotool search --pid "$HUB_PID" --name '^Quenlari$' 2>/dev/null | head -1 || true)
    if [ -n "$WIN" ] && window_geometry && [ "$(pixel 20 20)" != "000000" ]; then
      take_focus || return 1
      return 0
    fi
    sleep 0.05
  done
  echo "the hub's window did not appear" >&2
  return 1
}

# take_focus: the hub's window holds the keyboard focus. There is no window manager to give it
# on a click, and the toolkit reads the pointer only over a focused (or entered) window.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$WIN" ]; }
take_focus() {
  for _ in $(seq 50); do
    xdotool windowfocus "$WIN" 2>/dev/null || true
    has_focus && return 0
    sleep 0.1
  done
  echo "the hub's window did not take the keyboard focus" >&2
  return 1
}

window_geometry() {
  local line
  line=$(xdotool getwindowgeometry --shell "$WIN" 2>/dev/null) || return 1
  WIN_X=$(sed -n 's/^X=//p' <<<"$line")
  WIN_Y=$(sed -n 's/^Y=//p' <<<"$line")
  WIN_W=$(sed -n 's/^WIDTH=//p' <<<"$line")
  WIN_H=$(sed -n 's/^HEIGHT=//p' <<<"$line")
  [ -n "$WIN_W" ]
}

# resize_window W H: the window's inner size; waits until the hub has drawn at that size.
resize_window() {
  window_geometry && [ "$WIN_W" = "$1" ] && [ "$WIN_H" = "$2" ] && return 0
  xdotool windowsize --sync "$WIN" "$1" "$2" 2>/dev/null || xdotool windowsize "$WIN" "$1" "$2"
  for _ in $(seq 100); do
    window_geometry && [ "$WIN_W" = "$1" ] && [ "$WIN_H" = "$2" ] && break
    sleep 0.05
  done
  # A resize is input: the shell draws a few frames for it.
  sleep 0.3
}

# stop_hub: ends the hub (SIGTERM; this xdotool cannot ask the window to close) and waits.
stop_hub() {
  [ -n "${HUB_PID:-}" ] || return 0
  if kill -0 "$HUB_PID" 2>/dev/null; then
    kill "$HUB_PID" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$HUB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$HUB_PID" 2>/dev/null || true
  fi
  wait "$HUB_PID" 2>/dev/null || true
  HUB_PID=""
}

# stop_launched_programs: the programs the hub opened run on for 30 s; their pids are in the log.
stop_launched_programs() {
  [ -f "${LAUNCH_LOG:-}" ] || return 0
  local pid
  for pid in $(awk '$1 == "started" { print $4 }' "$LAUNCH_LOG"); do
    # Only a pid that still runs the launched program's sleep.
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = sleep ]; then kill "$pid" 2>/dev/null || true; fi
  done
}

stop_hub_window() {
  stop_hub
  stop_launched_programs
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# --- looking at the window --------------------------------------------------------------------

# shot FILE: the window's pixels as a PNG.
shot() { import -window "$WIN" "$1" 2>/dev/null; }

# pixel X Y: the colour of one window pixel, as RRGGBB.
pixel() {
  import -window "$WIN" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#' | tr 'a-f' 'A-F'
}

# colour_count FILE X Y W H RRGGBB: how many pixels of that region are within 15 % of the colour
# (the text colours #1E684B and #7E2845 stay apart at that distance, also when blended into the
# background).
colour_count() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -fuzz 15% -transparent "#$6" -alpha extract -negate \
    -format '%[fx:round(mean*w*h)]\n' info: 2>/dev/null
}

# points NAME...: "CX CY X Y W H" lines for the current window size.
points() { "$BUILD/tests/e2e/quenlari-ui-points" "$WIN_W" "$WIN_H" "$@"; }

# region NAME: sets RX RY RW RH (window coordinates) of that control.
region() {
  local cx cy
  read -r cx cy RX RY RW RH < <(points "$1")
}

# which_screen: signin, workspace or request, from the pixels at the left edge (the brand panel,
# the sidebar, or the plain background around the request card).
which_screen() {
  local left
  left=$(pixel 4 $((WIN_H / 2)))
  case "$left" in
    EFEEF2) echo workspace ;;
    FAF9FB) echo request ;;
    000000 | "") echo none ;;   # nothing drawn yet, or no picture taken
    [0-7]?[0-7]?[0-7]?) echo signin ;;   # the dark brand panel
    *) echo none ;;
  esac
}

# notice_now success|error PLACE: the status line at PLACE shows a notice in that colour.
notice_now() {
  local colour=1E684B other=7E2845
  [ "$1" = error ] && colour=7E2845 other=1E684B
  park_mouse
  shot "$WORK/notice.png"
  region "$2"
  local seen wrong
  seen=$(colour_count "$WORK/notice.png" "$RX" "$RY" "$RW" "$RH" "$colour")
  wrong=$(colour_count "$WORK/notice.png" "$RX" "$RY" "$RW" "$RH" "$other")
  NOTICE_SEEN="$seen pixels of #$colour, $wrong of #$other"
  [ "$seen" -ge 30 ] && [ "$wrong" -lt 3 ]
}

# notice_is success|error PLACE: waits (STATE_WAIT at most) for that notice.
notice_is() {
  wait_for "$STATE_WAIT" "a $1 notice at $2" notice_now "$1" "$2" || { echo "no $1 notice at $2 ($NOTICE_SEEN)" >&2; return 1; }
}

# --- driving it ---------------------------------------------------------------------------------

# (mousemove without --sync: this xdotool waits 15 s when the pointer is already there.)

# click NAME: a left click on the middle of the control.
click() {
  local cx cy rest
  read -r cx cy rest < <(points "$1")
  [ -n "$cx" ] || { echo "no place for $1" >&2; return 1; }
  click_at "$cx" "$cy"
}

click_at() {
  xdotool mousemove $((WIN_X + $1)) $((WIN_Y + $2))
  sleep 0.08
  xdotool click 1
  sleep 0.15
}

# type_text TEXT: typed into the focused field.
type_text() { xdotool type --delay 25 -- "$1"; sleep 0.1; }

# key KEY: pressed and held as long as a person would (quicker taps are taken too; key_tap.sh
# checks a tap made while the hub is busy).
key() {
  xdotool keydown "$1"
  sleep 0.2
  xdotool keyup "$1"
  sleep 0.1
}

# A window that is still settling after its first frame, or a sanitized build that draws slowly,
# can miss a click. The helpers below click again until the click's effect shows; each waits for
# something a taken click brings about within a second or two, well inside the time it gives.

# until_effect ACTION ARG DESCRIPTION CHECK...: runs ACTION ARG (click NAME, key KEY) until CHECK
# succeeds, giving each try CLICK_WAIT seconds (default 5); three tries at most.
until_effect() {
  local action=$1 arg=$2 what=$3 attempt
  shift 3
  for attempt in 1 2 3; do
    [ "$attempt" = 1 ] || echo "  (no effect yet: $action $arg again)" >&2
    "$action" "$arg"
    wait_for "${CLICK_WAIT:-5}" "$what" "$@" 2>/dev/null && return 0
  done
  echo "no effect of $action $arg, three times: $what" >&2
  return 1
}

# click_until NAME DESCRIPTION CHECK...: clicks NAME until CHECK succeeds.
click_until() { until_effect click "$@"; }

# start_by ACTION ARG DESCRIPTION DONE...: clicks (or presses) until a background operation
# starts (or its end, DONE, is already there), then waits up to 120 s for DONE.
started_or() { worker_running || "$@"; }
start_by() {
  local action=$1 arg=$2 what=$3
  shift 3
  until_effect "$action" "$arg" "$what to start" started_or "$@" || return 1
  wait_for 120 "$what" "$@"
}
start_by_click() { start_by click "$@"; }
start_by_key() { start_by key "$@"; }   # Return in a form

# field_focused NAME: the field is drawn with its focus border (the accent colour on its left edge).
field_focused() {
  region "$1"
  shot "$WORK/field.png"
  [ "$(colour_count "$WORK/field.png" "$((RX - 1))" "$((RY + 8))" 4 "$((RH - 16))" 7E2845)" -ge 4 ]
}

# field NAME TEXT: clicks the field until it has the focus, selects what it holds and types TEXT
# over it.
field() {
  click_until "$1" "the focus in $1" field_focused "$1"
  key ctrl+a
  type_text "$2"
}

# ring_shown NAME [RRGGBB]: the control has keyboard focus: its ring (2 points of accent, or of
# the given colour, 2 points outside its rectangle) shows left of its middle. The pointer is
# parked first so no hover border counts.
ring_shown() {
  region "$1"
  shot "$WORK/ring.png"
  [ "$(colour_count "$WORK/ring.png" "$((RX - 4))" "$((RY + RH / 2 - 3))" 3 6 "${2:-7E2845}")" -ge 4 ]
}

# tab_to NAME [CHECK]: presses Tab (40 times at most) until CHECK NAME (default ring_shown; a
# text field shows its focus by field_focused) says NAME has keyboard focus.
tab_to() {
  local check=${2:-ring_shown} i
  park_mouse
  for ((i = 0; i <= 40; i++)); do
    "$check" "$1" && return 0
    key Tab
  done
  echo "Tab did not reach $1 in 40 presses" >&2
  return 1
}

# --- waiting ------------------------------------------------------------------------------------

# worker_running: the hub's background thread exists only while an operation runs.
worker_running() {
  local comm
  for comm in /proc/"$HUB_PID"/task/*/comm; do
    [ "$(cat "$comm" 2>/dev/null)" = quenlari-worker ] && return 0
  done
  return 1
}

# How long a check waits for what a key or a click brings about (a focus ring, a notice, a
# word of the screen reader). A passing check returns as soon as it holds; the bound is only for
# failing, so it is generous: a loaded machine or a sanitized build can take seconds for a frame.
STATE_WAIT=${STATE_WAIT:-30}

# wait_for SECONDS DESCRIPTION COMMAND...: polls until the command succeeds.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "timed out after ${seconds}s waiting for: $what" >&2
      return 1
    fi
    sleep 0.1
  done
}

# wait_idle: no operation runs (for a few checks in a row), and the frame that applied the last
# result has been drawn.
wait_idle() {
  local calm=0 deadline=$((SECONDS + 120))
  while [ "$calm" -lt 3 ]; do
    if worker_running; then calm=0; else calm=$((calm + 1)); fi
    [ "$SECONDS" -ge "$deadline" ] && { echo "an operation did not end" >&2; return 1; }
    sleep 0.1
  done
}

on_screen() { [ "$(which_screen)" = "$1" ]; }

# wait_screen NAME: the window shows that screen (signin, workspace, request).
wait_screen() { wait_for "${2:-30}" "the $1 screen" on_screen "$1"; }

# service_requests PATTERN: how many requests of the service's log match.
service_requests() { grep -c -- "$1" "$SERVICE_LOG" 2>/dev/null || true; }

# park_mouse: the pointer out of the way (the empty bottom-left corner of every screen), so no
# hover or tooltip covers what a screenshot looks at.
park_mouse() { xdotool mousemove $((WIN_X + 4)) $((WIN_Y + WIN_H - 4)); sleep 0.2; }

section_selected() {
  region "sidebar.$1"
  [ "$(pixel $((RX + RW - 8)) $((RY + RH / 2)))" = E4DEE6 ]
}

# show_section N: the workspace section N (0 library … 3 own set), once its item is drawn selected.
show_section() {
  click_until "sidebar.$1" "section $1" section_shown "$1"
}
section_shown() { park_mouse; section_selected "$1"; }

# own_set_shown: the own-set page is drawn: its summary card is white where the library shows the
# window's background. (The sidebar item cannot tell: with the focus on it, it is drawn as under
# the pointer.)
own_set_shown() {
  region ownset.0.summary
  [ "$(pixel $((RX + RW / 2)) $((RY + RH - 20)))" = FFFFFF ]
}

requests_above() { [ "$(service_requests "$1")" -gt "$2" ]; }

# refresh_library: "Обновить список", then waits for the refresh to reach the service and end.
refresh_library() {
  local before
  before=$(service_requests 'GET /v2/releases')
  start_by_click header.refresh "the refresh" requests_above 'GET /v2/releases' "$before"
  wait_idle
}

# box_ticked PLACE: the own-set card's check box is filled with the accent colour.
box_ticked() {
  region "$1"
  [ "$(pixel $((RX + 9)) $((RY + 2)))" = 7E2845 ]
}

# What the hub keeps under HUB_HOME.
hub_session_file() { echo "$HUB_HOME/Library/Application Support/Quenlari/account-v2/session.json"; }
hub_programs() { echo "$HUB_HOME/Library/Application Support/Quenlari/Programs"; }
session_saved() { [ -f "$(hub_session_file)" ]; }
session_gone() { [ ! -e "$(hub_session_file)" ]; }

# --- idle cost ------------------------------------------------------------------------------------

# cpu_ticks PID: user + system clock ticks the process has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# idle_cpu_percent NAME HOME_DIR: the hub signed in with HOME=HOME_DIR (exported) and
# WORK/session.json saved there, left alone; prints "NAME: P", P the percent of one processor it
# used over BENCH_IDLE_SECONDS (default 60) after 5 s of start-up, then ends it. IDLE_HUB_PID
# holds its pid meanwhile, for the caller's exit trap.
idle_cpu_percent() {
  local name=$1 seconds=${BENCH_IDLE_SECONDS:-60} folder before after hz
  export HOME=$2
  folder="$HOME/Library/Application Support/Quenlari/account-v2"
  mkdir -p "$folder" && chmod 700 "$HOME/Library" "$HOME/Library/Application Support" \
    "$HOME/Library/Application Support/Quenlari" "$folder"
  install -m 600 "$WORK/session.json" "$folder/session.json"
  "$BUILD/quenlari-hub" >/dev/null 2>&1 &
  IDLE_HUB_PID=$!
  sleep 5  # start-up, the first refresh (and a screen reader reading the new window)
  hz=$(getconf CLK_TCK)
  before=$(cpu_ticks "$IDLE_HUB_PID")
  sleep "$seconds"
  after=$(cpu_ticks "$IDLE_HUB_PID")
  echo "$name: $(awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.3f\n", (b - a) / hz / s * 100 }')"
  kill "$IDLE_HUB_PID" 2>/dev/null; wait "$IDLE_HUB_PID" 2>/dev/null || true
  IDLE_HUB_PID=""
}

# build_quietly TARGET...: build_targets with its output kept aside, shown only when it fails.
build_quietly() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/quenlari-build-XXXXXX")
  if ! build_targets "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -f "$log"
    echo "the build failed" >&2
    return 1
  fi
  rm -f "$log"
}
