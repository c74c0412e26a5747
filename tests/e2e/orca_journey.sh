#!/usr/bin/env bash
# A blind customer's journey with the screen reader people use: Orca, speaking through
# speech-dispatcher and espeak-ng to a null sound device, and what it said read from its debug
# log ("SPEECH OUTPUT" lines). Keys only, each one a fixed step whose speech is checked, so a
# lost focus fails at once. On a private D-Bus session under Xvfb:
#   - a single walk of the tree right after start finds the sign-in form;
#   - a client registered for focus events 12 s after the start, and Orca started 15 s after
#     it, both hear the next Tab;
#   - sign in (typed login characters echoed), a wrong password heard as a notice, where-am-I on
#     the password field and a filter chip, install a program and hear its progress (the service
#     sends its package slowly), open it, a chosen section's title, a ready-made set read once,
#     request an own set and hear it sent, update the program and hear where the focus went, sign
#     out.
#
#   tests/e2e/orca_journey.sh BUILD_DIR
#
# Runs in network namespaces of its own where it can (own_network.sh); elsewhere it fails, saying
# so, when the port of the build's service origin is taken. Logs of the last run (orca.debug,
# speech.txt) stay in BUILD_DIR/tests/e2e/orca_journey/.
set -euo pipefail

BUILD=$(cd "${1:?usage: orca_journey.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$HERE/private_session.sh"

PYTHON=/usr/bin/python3
BUS_PID="" SPEECH_PID="" ORCA_PID="" LISTENER_PID="" TTY_PID="" DECOY_PID=""
NAME=orca_journey
source "$HERE/window_test.sh"
require_tools dbus-send "$PYTHON" "$BUS_LAUNCHER" orca speech-dispatcher
"$PYTHON" -c 'import pyatspi, speechd' 2>/dev/null || { echo "FAIL: pyatspi or speechd is missing (python3-pyatspi, python3-speechd)"; exit 1; }

window_test_cleanup() {
  local pid
  for pid in "$ORCA_PID" "$TTY_PID" "$LISTENER_PID" "$SPEECH_PID" "$BUS_PID" "$DECOY_PID"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for file in orca.debug orca.out speech.out; do [ -f "$WORK/$file" ] && cp "$WORK/$file" "$OUT/" || true; done
  [ -f "$WORK/orca.debug" ] && grep -a 'SPEECH OUTPUT' "$WORK/orca.debug" >"$OUT/speech.txt" || true
}

# --- what Orca said ------------------------------------------------------------------------------

ORCA_LOG="$WORK/orca.debug"
spoken_lines() { grep -ac 'SPEECH OUTPUT' "$ORCA_LOG" 2>/dev/null || echo 0; }
# spoken_since N: what Orca said after its first N utterances, one a line.
spoken_since() {
  grep -a 'SPEECH OUTPUT' "$ORCA_LOG" 2>/dev/null | tail -n +$(($1 + 1)) |
    sed -e "s/^.*SPEECH OUTPUT: '//" -e "s/' *\\[\\?{'established.*$//"
}
said_since() { spoken_since "$1" | grep -qF -- "$2"; }
# said_line_since N TEXT: one utterance was TEXT itself ("selected", not "unselected").
said_line_since() { spoken_since "$1" | grep -q -- "^$2'\?\s*$"; }
# progress_heard_since N: a progress bar's value short of the end ("37 percent.").
progress_heard_since() { spoken_since "$1" | grep -Eq -- "(^|[^0-9])[0-9]{1,2} percent\."; }

# hear_after MARK TEXT [SECONDS]: Orca says TEXT after its first MARK utterances (STATE_WAIT at
# most).
hear_after() {
  local mark=$1 text=$2
  wait_for "${3:-$STATE_WAIT}" "Orca to say «$text»" said_since "$mark" "$text" ||
    fail "Orca did not say «$text»; it said: $(spoken_since "$mark" | tr '\n' '|')"
}

# press KEY TEXT [SECONDS]: one key, then Orca says TEXT.
press() {
  PRESS_MARK=$(spoken_lines)
  xdotool key "$1"
  hear_after "$PRESS_MARK" "$2" "${3:-$STATE_WAIT}"
}

# keys KEY COUNT TEXT: KEY COUNT times; after the last one Orca says TEXT.
keys() {
  local i
  for ((i = 1; i < $2; i++)); do
    xdotool key "$1"
    sleep 0.3
  done
  press "$1" "$3"
}

# type_echoed TEXT: typed a character at a time at a person's pace; Orca echoes each one.
type_echoed() {
  local text=$1 i c mark
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    mark=$(spoken_lines)
    xdotool type -- "$c"
    case "$c" in
      .) hear_after "$mark" "dot" ;;
      *) hear_after "$mark" "$c" ;;
    esac
  done
}

# type_quietly TEXT: a secret typed at a person's pace; what Orca says is never the text.
type_quietly() {
  local mark
  mark=$(spoken_lines)
  xdotool type --delay 120 -- "$1"
  sleep 0.3
  if said_since "$mark" "$1"; then fail "Orca spoke the secret"; fi
}

# --- speech: speech-dispatcher with espeak-ng, sound to nowhere ------------------------------------

start_speech() {
  export XDG_RUNTIME_DIR="$WORK/run"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  local conf="$WORK/speech-dispatcher"
  mkdir -p "$conf/modules"
  cp /etc/speech-dispatcher/modules/espeak-ng.conf "$conf/modules/"
  cat >"$conf/speechd.conf" <<CONF
LogLevel 3
LogDir "$WORK"
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "ru"
CONF
  # libao's null device: the voice is made and thrown away.
  echo "default_driver=null" >"$HUB_HOME/.libao"
  HOME="$HUB_HOME" speech-dispatcher --run-single --timeout 0 --config-dir "$conf" >"$WORK/speech.out" 2>&1 &
  SPEECH_PID=$!
  wait_for 10 "speech-dispatcher's socket" test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
}

# start_decoy_orca: another Orca of the same user on another session, as on a developer's own
# desktop or beside another job using Orca: a process named "orca", which is what Orca looks for.
# This test's Orca must start beside it and leave it running.
start_decoy_orca() {
  mkdir -p "$WORK/decoy"
  cp "$(command -v sleep)" "$WORK/decoy/orca"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/decoy/another-session" "$WORK/decoy/orca" 3600 &
  DECOY_PID=$!
  wait_for 5 "the other Orca" decoy_running
}
decoy_running() { [ "$(cat "/proc/$DECOY_PID/comm" 2>/dev/null)" = orca ]; }

start_orca() {
  mkdir -p "$WORK/orca-settings"
  # Orca's debug log goes through a terminal, which it writes a line at a time (a file it
  # would write in 8 KiB blocks, read here long after the words were spoken).
  "$PYTHON" "$HERE/tty_log.py" "$ORCA_LOG" >"$WORK/tty.name" &
  TTY_PID=$!
  wait_for 10 "the log's terminal" test -s "$WORK/tty.name"
  # No braille display here. own_orca.py: Orca that counts only an Orca on this test's own bus
  # as another one, under a name of its own (another test's or a desktop's Orca of the same user
  # neither refuses it nor is refused by it); it is stopped by its pid alone.
  HOME="$HUB_HOME" "$PYTHON" "$HERE/own_orca.py" --disable braille --user-prefs "$WORK/orca-settings" \
    --debug-file "$(cat "$WORK/tty.name")" >"$WORK/orca.out" 2>&1 &
  ORCA_PID=$!
  wait_for 30 "Orca to start" said_since 0 "Screen reader on." || fail "Orca did not start: $(tail -5 "$WORK/orca.out")"
}

# --- the journey -----------------------------------------------------------------------------------

step "local service on port $PORT (packages sent at 1 MiB/s), an account entitled to PDF"
start_local_service "$PORT" --package-rate 1048576
# A PDF build large enough for its download to take a few seconds.
"$SERVICE" publish --data "$WORK/data" pdf 1.0.1 --bulk-bytes 2000000 >/dev/null
LOGIN=reader.user
PASSWORD="$(new_password)-Aa1"
entitled_session "$LOGIN" "$PASSWORD" pdf

step "another Orca of this user, outside the test's session"
start_decoy_orca

step "X display, accessibility bus, speech, hub"
start_xvfb
start_accessibility_bus "$WORK/bus.log"
start_speech
start_hub
HUB_STARTED=$SECONDS

step "a single walk right after start finds the sign-in form"
"$PYTHON" "$HERE/late_reader.py" walk || fail "the first walk did not find the sign-in form"

step "a focus listener 12 s after the start, Orca 15 s after it; both hear the next Tab"
sleep $((12 - (SECONDS - HUB_STARTED) > 0 ? 12 - (SECONDS - HUB_STARTED) : 0))
"$PYTHON" "$HERE/late_reader.py" listen "$WORK/focus.txt" &
LISTENER_PID=$!
wait_for 10 "the focus listener" test -f "$WORK/focus.txt"
sleep $((15 - (SECONDS - HUB_STARTED) > 0 ? 15 - (SECONDS - HUB_STARTED) : 0))
start_orca
take_focus
press Tab "Пароль password text"
wait_for "$STATE_WAIT" "the focus listener to hear «Пароль»" grep -qx "Пароль" "$WORK/focus.txt" ||
  fail "the focus listener heard: $(tr '\n' '|' <"$WORK/focus.txt")"

step "the registration form says what it is, and so does sign-in again"
# Password, «Показать пароль», «Войти», «Забыли пароль?», «Создать аккаунт».
keys Tab 4 "Создать аккаунт link"
MARK=$(spoken_lines)
xdotool key Return
hear_after "$MARK" "Создать аккаунт"
hear_after "$MARK" "Начните логин с латинской буквы."
MARK=$(spoken_lines)
xdotool key Escape
hear_after "$MARK" "Вход в Quenlari"
# Back in the login field; on to the password, where the form was left.
press Tab "Пароль password text"

step "sign in: the login echoed as typed, a wrong password heard, then the right one"
# Without a login the form names that field and puts the caret back in it.
press Return "Логин entry" 30
type_echoed "$LOGIN"
press Tab "Пароль password text"
type_quietly "wrong-password-$RANDOM$RANDOM"
press Return "Проверьте логин и пароль." 30
type_quietly "$PASSWORD"
# Where am I: the password field is named by its caption, as GTK's entries are by their label.
press KP_Enter "Пароль password text"
press Return "Библиотека page tab" 60
wait_idle

step "find PDF, install it and hear it; open it"
keys Tab 9 "Поиск программ entry"
type_echoed pdf
# Back to the filled field, its text is read; selected with Shift, the selection is heard, and
# BackSpace deletes what was heard selected.
press Tab ""
press shift+Tab "pdf"
press Home ""
MARK=$(spoken_lines)
xdotool key shift+End
wait_for 10 "Orca to say «selected»" said_line_since "$MARK" "selected" ||
  fail "Orca did not say «selected»; it said: $(spoken_since "$MARK" | tr '\n' '|')"
press BackSpace "Selection deleted."
type_echoed pdf
press Tab "Все"
# Where am I on a filter chip: its place in its row.
press KP_Enter "1 of 3"
keys Tab 3 "Установить — Quenlari PDF push button"
# The start is heard, then how far the download is, then the finish.
MARK=$(spoken_lines)
xdotool key Return
hear_after "$MARK" "Скачиваем и проверяем программу" 30
wait_for 30 "Orca to say how far the download is" progress_heard_since "$MARK" ||
  fail "Orca said no progress; it said: $(spoken_since "$MARK" | tr '\n' '|')"
hear_after "$MARK" "Программа установлена. Нажмите «Открыть»." 120
wait_idle
press Return "return"
wait_for 30 "PDF started" launched_times pdf 1.0.1 1

step "the own set: Фото and Вектор, the request sent and heard"
# On past the other cards, round to the sidebar's first item, and down to «Свой набор».
keys Tab 18 "Свой набор page tab"
# The focus stays on the item; the page's title is heard.
press Return "notification Свой набор"
wait_for "$STATE_WAIT" "the own-set page" own_set_shown || fail "the own-set page did not open"
keys Tab 5 "Выбрать готовый набор combo box"
# A ready-made set's entry is read once: its name, then its programs.
MARK=$(spoken_lines)
xdotool key space
hear_after "$MARK" "шт."
sleep 1  # its description follows
ENTRY=$(spoken_since "$MARK" | grep -m1 -F "шт.") || fail "no entry heard: $(spoken_since "$MARK" | tr '\n' '|')"
[ "$(spoken_since "$MARK" | grep -cF -- "${ENTRY%%.*}")" = 1 ] ||
  fail "the entry was read twice: $(spoken_since "$MARK" | tr '\n' '|')"
press Escape "Выбрать готовый набор combo box"
press Tab "Фото toggle button"
hear_after "$PRESS_MARK" "₽"  # the card's price, said after its name
press space "pressed"
press Tab "Вектор toggle button"
# The tick changes the set's price: Orca reads the new total too.
MARK=$(spoken_lines)
xdotool key space
hear_after "$MARK" "pressed"
hear_after "$MARK" "₽ в месяц"
keys Tab 16 "Перейти к заявке"
# The request screen opens with the focus on its first control.
press Return "Изменить набор push button"
press Tab "Отправить заявку"
MARK=$(spoken_lines)
xdotool key Return
hear_after "$MARK" "₽ отправлена." 60
# Back on the workspace, the focus on the page's item, the opener being gone.
hear_after "$MARK" "Свой набор page tab"
wait_idle
order_pending || fail "no request at the service"

step "a newer PDF build, updated from «Обновления»: the card leaves, the focus goes to the search field"
"$SERVICE" publish --data "$WORK/data" pdf 1.0.2 >/dev/null
# Up from «Свой набор» stays among the sections.
press Up "Подписки page tab"
press Up "Обновления page tab"
MARK=$(spoken_lines)
xdotool key Return
hear_after "$MARK" "notification Обновления"
hear_after "$MARK" "Все установленные программы обновлены."
# Подписки, Свой набор, «Личный кабинет ↗», «Выйти», «Обновить список»; the list refreshed.
keys Tab 5 "Обновить список push button"
xdotool key Return
wait_idle
press Tab "Поиск программ entry"
press Tab "Обновить — Quenlari PDF push button"
MARK=$(spoken_lines)
xdotool key Return
hear_after "$MARK" "Программа установлена. Нажмите «Открыть»." 60
# The control the update's card leaves for, said after the notices.
wait_for 10 "Orca to say where the focus went" said_line_since "$MARK" "Поиск программ entry\\." ||
  fail "Orca did not say where the focus went; it said: $(spoken_since "$MARK" | tr '\n' '|')"
wait_idle
# Round to the sidebar's items, back to «Свой набор».
keys Tab 4 "Свой набор page tab"

step "sign out and hear it"
keys Tab 2 "Выйти link"
MARK=$(spoken_lines)
xdotool key Return
hear_after "$MARK" "Вы вышли из Quenlari." 30
# The caret lands in the emptied login field, which is read by its name.
hear_after "$MARK" "Логин entry"
decoy_running || fail "the other Orca was stopped"
step "done in $((SECONDS - STARTED)) s"
