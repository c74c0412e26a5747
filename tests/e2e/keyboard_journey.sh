#!/usr/bin/env bash
# A customer's journey in the hub's real window with the keyboard alone (xdotool key and type;
# the pointer only parked in an empty corner): sign in with login, Tab, password, Enter; Tab to a
# program's «Установить» and install it with Enter; open it; go to the own-set page, tick two
# programs with Space, reach the request screen and send it; sign out.
#
#   tests/e2e/keyboard_journey.sh BUILD_DIR
#
# Its own X display and local service, as journey.sh. Where the focus is, is read from the
# pixels: the accent focus ring around a button or link, the accent border of a text field.
set -euo pipefail

BUILD=$(cd "${1:?usage: keyboard_journey.sh BUILD_DIR}" && pwd)
NAME=keyboard_journey
source "$(dirname "${BASH_SOURCE[0]}")/window_test.sh"

# The own-set page's summary card is white where the library shows the window's background. (The
# sidebar item cannot tell: with the focus on it, it is drawn as under the pointer.)
own_set_shown() {
  region ownset.0.summary
  [ "$(pixel $((RX + RW / 2)) $((RY + RH - 20)))" = FFFFFF ]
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

# Each step: what the keys do, and what shows that they did it.
step "sign in: login, Tab, password, Enter"
wait_for 10 "the login field's focus at start" field_focused signin.signin.login
type_text "$LOGIN"
key Tab
wait_for 5 "the password field's focus after Tab" field_focused signin.signin.password
type_text "$PASSWORD"
start_by_key Return "the sign-in" session_saved
wait_idle
wait_screen workspace
save 01-signed-in

step "Tab to the search field, find PDF, Tab to «Установить» and press Enter"
tab_to list.library.0.search field_focused
type_text pdf
tab_to list.library.0.row0
start_by_key Return "PDF in active.json" version_is pdf 1.0.0
wait_idle
notice_is success status.library
save 02-installed

step "Tab to «Открыть» and press Enter"
tab_to list.library.1.row0
start_by_key Return "PDF started" launched_times pdf 1.0.0 1
wait_idle
save 03-opened

step "Tab to «Свой набор» and press Enter; tick Фото and Вектор with Space"
tab_to sidebar.3
until_effect key Return "the own-set page" own_set_shown
for choice in 0 1; do
  tab_to "ownset.0.choice$choice"
  until_effect key space "program $choice ticked" box_ticked "ownset.0.choice$choice.box"
done
save 04-own-set

step "Tab to «Перейти к заявке», Enter; Tab to «Отправить заявку», Enter"
tab_to ownset.0.summary_button
until_effect key Return "the request screen" on_screen request
tab_to set2.send
start_by_key Return "the request at the service" order_pending
wait_idle
wait_screen workspace
"$SERVICE" list-orders --data "$WORK/data" | grep " $LOGIN " | grep -q 'photo+vector' ||
  fail "the request is not for photo and vector"
save 05-request-sent

step "Tab to «Выйти» and press Enter"
tab_to sidebar.signout
start_by_key Return "the session removed" session_gone
wait_idle
wait_screen signin
save 06-signed-out

step "done in $((SECONDS - STARTED)) s"
