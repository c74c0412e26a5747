# Sourced first by the screen-reader tests: the whole test runs again inside a D-Bus session of
# its own, so its accessibility bus, speech and screen reader are private to it.
if [ -z "${QUENLARI_PRIVATE_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (scripts/lib/common.sh installs dbus)"; exit 1; }
  exec env QUENLARI_PRIVATE_SESSION=1 dbus-run-session -- "$0" "$@"
fi
