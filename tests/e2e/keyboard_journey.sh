#!/usr/bin/env bash
# A customer's journey in the hub's real window with the keyboard alone (xdotool key and type;
# the pointer only parked in an empty corner, and once resting on a text for its tooltip): a wrong
# password, then the right one with no other key; Tab to the whole-suite card (its ring at both
# window sizes); install PDF with Enter and open it with Enter again; the own-set page, two
# programs ticked with Space, the request sent; sign out.
#
#   tests/e2e/keyboard_journey.sh BUILD_DIR
#
# Fixed key sequences: after every key the focus must be exactly where the customer expects it,
# read from the pixels (the focus ring around a button or link, the accent border of a text
# field). A lost focus fails the test; it never presses Tab until something is found.
#
# Its own X display and local service, as journey.sh.
set -euo pipefail

BUILD=$(cd "${1:?usage: keyboard_journey.sh BUILD_DIR}" && pwd)
NAME=keyboard_journey
source "$(dirname "${BASH_SOURCE[0]}")/window_test.sh"

# Where the focus is, checked without pressing anything: a frame or two may still be on its way.
focus_on() { wait_for "$STATE_WAIT" "the focus on $1" ring_shown "$@" || fail "the focus is not on $1"; }
caret_in() { wait_for "$STATE_WAIT" "the caret in $1" field_focused "$1" || fail "the caret is not in $1"; }
# The whole-suite card's buttons sit on the dark brand gradient: their ring is light.
focus_on_card() { wait_for "$STATE_WAIT" "the focus on $1" ring_shown "$1" FFEBF3 || fail "no light ring on $1"; }

# tap KEY: pressed and released at once, as a quick typist does. (A key held down past the
# toolkit's repeat delay, 0.275 s, repeats; on a busy machine xdotool's own start-up can stretch
# a held key that far.) shift+KEY: Shift held while KEY is tapped, as a person does it.
tap() {
  case "$1" in
    shift+*)
      xdotool keydown Shift_L
      sleep 0.05
      xdotool key "${1#shift+}"
      sleep 0.05
      xdotool keyup Shift_L
      ;;
    *) xdotool key "$1" ;;
  esac
  sleep 0.15
}

# press KEY [TIMES]
press() {
  local i
  for ((i = 0; i < ${2:-1}; i++)); do tap "$1"; done
}

LOGIN=keys.user
PASSWORD="$(new_password)-Aa1"

step "local service on port $PORT with $LOGIN entitled to PDF; X display, hub"
start_local_service "$PORT"
entitled_session "$LOGIN" "$PASSWORD" pdf
start_xvfb
start_hub
wait_screen signin
park_mouse

step "a wrong password and Enter: the caret waits in the emptied password field"
caret_in signin.signin.login
type_text "$LOGIN"
tap Tab
caret_in signin.signin.password
type_text "not-the-password-1"
tap Return
notice_is error signin.signin.status
caret_in signin.signin.password

step "the right password and Enter, no other key: signed in, the focus on «Библиотека»"
type_text "$PASSWORD"
start_by tap Return "the sign-in" session_saved
wait_idle
wait_screen workspace
focus_on sidebar.0
save 01-signed-in

step "Tab ×7 to the whole-suite card: a light ring at 1110 × 750 and at 840 × 584"
press Tab 7
focus_on_card suite.first
save 02-suite-ring-1110x750
resize_window 840 584
focus_on_card suite.first
save 02-suite-ring-840x584
resize_window 1110 750
tap Tab
focus_on_card suite.second

step "Tab to the search field, find PDF; Tab ×4 past the chips to «Установить», Enter"
tap Tab
caret_in list.library.0.search
type_text pdf
press Tab 4
focus_on list.library.0.row0
start_by tap Return "PDF in active.json" version_is pdf 1.0.0
wait_idle
notice_is success status.library
focus_on list.library.1.row0
save 03-installed

step "Enter again on the same button, now «Открыть»"
start_by tap Return "PDF started" launched_times pdf 1.0.0 1
wait_idle
focus_on list.library.1.row0
save 04-opened

step "a tooltip 1.5 s after the pointer comes to rest on a card, no further input"
region list.library.1.row0.status
xdotool mousemove $((WIN_X + RX + 4)) $((WIN_Y + RY + RH / 2))
sleep 0.3
shot "$WORK/before-tooltip.png"
tooltip_shown() {
  shot "$WORK/tooltip.png"
  changed=$(compare -metric AE "$WORK/before-tooltip.png" "$WORK/tooltip.png" null: 2>&1 || true)
  [ "${changed%% *}" -gt 200 ] 2>/dev/null
}
wait_for "$STATE_WAIT" "the tooltip" tooltip_shown ||
  fail "no tooltip after the pointer came to rest ($changed pixels changed)"
cp "$WORK/tooltip.png" "$OUT/05-tooltip.png"
park_mouse

step "Shift+Tab back through the chips, the search field, the card, the header and the sidebar to «Свой набор»"
for control in list.library.1.chip2 list.library.1.chip1 list.library.1.chip0 list.library.1.search suite.second \
  suite.first header.refresh sidebar.signout sidebar.account sidebar.3; do
  tap shift+Tab
  case "$control" in
    *.search) caret_in "$control" ;;
    suite.*) focus_on_card "$control" ;;
    *) focus_on "$control" ;;
  esac
done

step "Enter on «Свой набор»: the page, the focus kept on its item"
until_effect tap Return "the own-set page" own_set_shown
focus_on sidebar.3

step "Tab: «Личный кабинет ↗», «Выйти», «Выбрать все», «Обновить список», the sets, Фото"
press Tab 2
focus_on sidebar.signout
tap Tab
focus_on ownset.0.select_all
tap Tab
focus_on header.refresh
tap Tab
focus_on ownset.0.offers
tap Tab
focus_on ownset.0.choice0

step "Space ticks Фото; Tab, Space ticks Вектор"
tap space
wait_for "$STATE_WAIT" "Фото ticked" box_ticked ownset.0.choice0.box || fail "Фото not ticked"
focus_on ownset.0.choice0
tap Tab
focus_on ownset.0.choice1
tap space
wait_for "$STATE_WAIT" "Вектор ticked" box_ticked ownset.0.choice1.box || fail "Вектор not ticked"
save 06-own-set

step "Tab ×16 (13 cards, PDF already held; two «×») to «Перейти к заявке», Enter"
press Tab 16
focus_on ownset.0.summary_button
until_effect tap Return "the request screen" on_screen request
focus_on set2.change

step "Shift+Tab to «Отправить заявку», Enter: sent, the focus back on «Свой набор»"
tap shift+Tab
focus_on set2.send
start_by tap Return "the request at the service" order_pending
wait_idle
wait_screen workspace
"$SERVICE" list-orders --data "$WORK/data" | grep " $LOGIN " | grep -q 'photo+vector' ||
  fail "the request is not for photo and vector"
focus_on sidebar.3
save 07-request-sent

step "Tab right away to «Личный кабинет ↗» (it goes on from the item the focus came back to), Tab to «Выйти», Enter: signed out, the caret in the emptied login field"
tap Tab
focus_on sidebar.account
tap Tab
focus_on sidebar.signout
start_by tap Return "the session removed" session_gone
wait_idle
wait_screen signin
caret_in signin.signin.login
save 08-signed-out

step "done in $((SECONDS - STARTED)) s"
