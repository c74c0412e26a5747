#!/usr/bin/env bash
# Runs one end-to-end test in a network of its own: a new network namespace holding only its
# loopback interface, so the test's local service has 127.0.0.1:PORT to itself whatever listens
# on that port outside (another service, a second checkout's demo), and tests run side by side.
#
#   tests/e2e/own_network.sh PORT COMMAND [ARG...]    PORT: the port the test serves on, or -
#   tests/e2e/own_network.sh --probe                  exit 0 when this system allows it
#
# A new namespace needs root, or unprivileged user namespaces (then the test runs as root of a
# user namespace of its own, mapped to the caller). Where neither is allowed the test runs in the
# machine's network, and fails at once with a sentence saying why when PORT is taken: a journey
# that cannot run is a failure, never a skip.
#
# The namespace brings a mount namespace with it, for the sockets that are named by a path and
# so would be shared: X servers pick their display number by the abstract socket, which each
# network namespace has afresh, so every test's Xvfb would be :0 and replace the others' (or a
# desktop's) /tmp/.X11-unix/X0, and the accessibility bus is named after the display under
# XDG_RUNTIME_DIR. Both folders are covered by an empty tmpfs of the test's own.
set -euo pipefail

X_SOCKETS=/tmp/.X11-unix
RUNTIME=/tmp/quenlari-e2e-runtime   # only a mount point: empty outside every test

# The namespace is entered without a fork (unshare execs), so ctest's timeout still ends the test.
unshare_command() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "unshare --net --mount"
  else
    echo "unshare --user --map-root-user --net --mount"
  fi
}

# Inside: the loopback interface of a new namespace starts down; the socket folders are private.
set_up_inside() {
  ip link set lo up &&
    mount -t tmpfs -o mode=1777 quenlari-x11 "$X_SOCKETS" &&
    mount -t tmpfs -o mode=700 quenlari-runtime "$RUNTIME"
}

mount_points() {
  mkdir -p "$RUNTIME" 2>/dev/null && { [ -d "$X_SOCKETS" ] || mkdir -m 1777 "$X_SOCKETS"; } 2>/dev/null
}

allowed() {
  command -v unshare >/dev/null && command -v ip >/dev/null && mount_points || return 1
  # shellcheck disable=SC2046
  $(unshare_command) bash -c "X_SOCKETS=$X_SOCKETS RUNTIME=$RUNTIME; $(declare -f set_up_inside); set_up_inside" 2>/dev/null
}

if [ "${1:-}" = --probe ]; then
  allowed
  exit
fi

if [ "${QUENLARI_OWN_NETWORK:-}" = entering ]; then
  if ! set_up_inside; then
    echo "FAIL: the test's own namespaces were made, but its loopback interface or its private socket folders could not be set up"
    exit 1
  fi
  export QUENLARI_OWN_NETWORK=yes XDG_RUNTIME_DIR=$RUNTIME
  shift
  exec "$@"
fi

PORT=${1:?usage: own_network.sh PORT COMMAND [ARG...]}
[ $# -ge 2 ] || { echo "usage: own_network.sh PORT COMMAND [ARG...]" >&2; exit 2; }

if allowed; then
  # shellcheck disable=SC2046
  QUENLARI_OWN_NETWORK=entering exec $(unshare_command) -- "$0" "$@"
fi

# The machine's network: the port must be free.
if [ "$PORT" != - ] && ss -Hltn "sport = :$PORT" 2>/dev/null | grep -q .; then
  echo "FAIL: port $PORT on 127.0.0.1, where this test's local service must listen, is taken by another program" \
    "(ss -ltnp 'sport = :$PORT' names it), and this system gives a test no network of its own" \
    "(a new network namespace needs root or unprivileged user namespaces), so the test cannot run until that" \
    "program stops."
  exit 1
fi
shift
export QUENLARI_OWN_NETWORK=no
exec "$@"
