#!/usr/bin/env bash
# A customer's whole journey in the hub's real window, driven by mouse and keyboard only:
# register, request an own set, have it confirmed, install a zip program and the photo editor
# (disk image), open one, update it, break the update and open it again (the fallback to the
# previous build), sign out, sign in, and start the hub again with the saved session.
#
#   tests/e2e/journey.sh BUILD_DIR
#
# It starts its own X display (Xvfb) and its own local service on the port of the build's
# service origin, in a temporary folder; it fails when that port is taken (ctest runs it in a
# network of its own). Screenshots and logs of the last run stay in BUILD_DIR/tests/e2e/journey/.
set -euo pipefail

BUILD=$(cd "${1:?usage: journey.sh BUILD_DIR}" && pwd)
NAME=journey
source "$(dirname "${BASH_SOURCE[0]}")/window_test.sh"

mode_of() { stat -c %a "$1"; }

# --- the journey --------------------------------------------------------------------------------

step "local service on port $PORT, X display, hub"
start_local_service "$PORT"
start_xvfb
start_hub
wait_screen signin
save 01-sign-in

LOGIN=journey.user
PASSWORD="$(new_password)-Aa1"

step "register $LOGIN"
# The registration form has no "Забыли пароль?" link; its button, drawn in the same picture,
# shows that the picture is a whole one.
registration_shown() {
  shot "$WORK/probe.png" || return 1
  local button half forgot
  region signin.register.submit
  button=$(colour_count "$WORK/probe.png" "$RX" "$RY" "$RW" "$RH" 7E2845)
  half=$((RW * RH / 2))
  region signin.signin.forgot
  forgot=$(colour_count "$WORK/probe.png" "$RX" "$RY" "$RW" "$RH" 7E2845)
  [ -n "$button" ] && [ -n "$forgot" ] && [ "$button" -gt "$half" ] && [ "$forgot" -le 10 ]
}
click_until signin.signin.mode_link "the registration form" registration_shown
field signin.register.login "$LOGIN"
field signin.register.password "$PASSWORD"
start_by_key Return "the registration" session_saved
wait_idle
wait_screen workspace
grep -q "\"login\":\"$LOGIN\"" "$SESSION" || fail "session.json names another login"
grep -q "\"origin\":\"https://127.0.0.1:$PORT/\"" "$SESSION" || fail "session.json names another origin"
[ "$(mode_of "$SESSION")" = 600 ] || fail "session.json is not private: $(mode_of "$SESSION")"
[ "$(mode_of "$(dirname "$SESSION")")" = 700 ] || fail "the session folder is not private"
save 02-registered

step "request an own set: Фото and PDF"
show_section 3
click_until ownset.0.choice0 "Фото ticked" box_ticked ownset.0.choice0.box   # first in the catalogue
click_until ownset.0.choice4 "PDF ticked" box_ticked ownset.0.choice4.box
save 03-own-set
click_until ownset.0.summary_button "the request screen" on_screen request
save 04-request
start_by_click set2.send "the request at the service" order_pending
wait_idle
wait_screen workspace
notice_is success ownset.1.status
"$SERVICE" list-orders --data "$WORK/data" | grep " $LOGIN " | grep -q 'pdf+photo' || fail "the request is not for pdf and photo"

step "the administrator confirms the request; refresh"
"$SERVICE" confirm-order --data "$WORK/data" "$(pending_order "$LOGIN")" >/dev/null
releases_ok=$(service_requests 'GET /v2/releases 200')
refresh_library
[ "$(service_requests 'GET /v2/releases 200')" -gt "$releases_ok" ] || fail "the refresh was not granted the builds"

step "install PDF (zip archive)"
show_section 0   # the Library section; also clears the notice
field list.library.0.search pdf
start_by_click list.library.0.row0 "PDF in active.json" version_is pdf 1.0.0   # "Установить"
wait_idle
notice_is success status.library
[ -z "$(selection pdf previous.version)" ] || fail "a first install names a previous build"
pdf_first=$(selection pdf current.directory)
[ -f "$PROGRAMS/pdf/$pdf_first/quenlari-pdf.app/Contents/MacOS/quenlari-pdf" ] || fail "the PDF bundle is not where active.json says"
save 05-pdf-installed

step "install Фото (disk image)"
field list.library.1.search photo
start_by_click list.library.1.row0 "Фото in active.json" version_is photo 2.4.1
wait_idle
notice_is success status.library
[ -f "$PROGRAMS/photo/$(selection photo current.directory)/Quenlari.app/Contents/MacOS/Quenlari" ] ||
  fail "the Фото bundle is not where active.json says"

step "open PDF"
field list.library.1.search pdf
start_by_click list.library.1.row0 "PDF started" launched_times pdf 1.0.0 1   # "Открыть"
wait_idle
notice_is success status.library
pid=$(awk '$1 == "started" && $2 == "pdf" { p = $4 } END { print p }' "$LAUNCH_LOG")
kill -0 "$pid" 2>/dev/null || fail "the opened program is not running"
save 06-pdf-opened

step "a newer PDF build is published; update it from «Обновления»"
"$SERVICE" publish --data "$WORK/data" pdf 1.1.0 >/dev/null
refresh_library
show_section 1
save 07-updates
start_by_click list.updates.0.row0 "PDF 1.1.0 in active.json" version_is pdf 1.1.0   # "Обновить"
wait_idle
notice_is success status.updates
[ "$(selection pdf previous.version)" = 1.0.0 ] || fail "the update keeps no previous build"
[ "$(selection pdf previous.directory)" = "$pdf_first" ] || fail "the previous build is not the first one"
pdf_second=$(selection pdf current.directory)
save 08-updated

step "the new build breaks; opening PDF falls back to the previous build"
rm "$PROGRAMS/pdf/$pdf_second/quenlari-pdf.app/Contents/MacOS/quenlari-pdf"
show_section 0
field list.library.0.search pdf
# "Открыть" (the card says "Есть обновление")
start_by_click list.library.0.row0 "PDF 1.0.0 started again" launched_times pdf 1.0.0 2
wait_idle
notice_is error status.library
[ "$(selection pdf current.directory)" = "$pdf_first" ] && [ "$(selection pdf current.version)" = 1.0.0 ] ||
  fail "active.json does not name the previous build as current: $(cat "$PROGRAMS/pdf/active.json")"
[ "$(selection pdf previous.directory)" = "$pdf_second" ] && [ "$(selection pdf previous.version)" = 1.1.0 ] ||
  fail "active.json does not keep the broken build as previous: $(cat "$PROGRAMS/pdf/active.json")"
[ "$(launches pdf 1.1.0)" = 0 ] || fail "the broken build started"
save 09-fallback

step "sign out"
logouts=$(service_requests "POST /v2/logout 200")
start_by_click sidebar.signout "the session removed" session_gone
wait_idle
wait_screen signin
notice_is success signin.signin.status
[ "$(service_requests "POST /v2/logout 200")" -gt "$logouts" ] || fail "the service was not told of the sign-out"
save 10-signed-out

step "sign in again"
field signin.signin.login "$LOGIN"
field signin.signin.password "$PASSWORD"
start_by_key Return "the sign-in" session_saved
wait_idle
wait_screen workspace

step "start the hub again: the saved session restores the customer"
sign_ins=$(service_requests 'POST /v2/login')
accounts=$(service_requests 'GET /v2/account 200')
stop_hub
start_hub
wait_for 30 "the start-up refresh" requests_above 'GET /v2/account 200' "$accounts"
wait_idle
wait_screen workspace
[ "$(service_requests 'POST /v2/login')" = "$sign_ins" ] || fail "the hub signed in again instead of restoring"
save 11-restored

step "done in $((SECONDS - STARTED)) s"
