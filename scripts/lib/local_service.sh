# Shared by the scripts and the real-window tests: a private local service with one entitled
# account, and packages published to it. Needs BUILD (a configured build folder) and WORK (an
# empty scratch folder that the caller removes, see stop_local_service).

# build_targets TARGET...: configures BUILD when needed (the dev preset for build/dev, else a
# development flavour with optimisation) and builds the targets.
build_targets() {
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    if [ "$BUILD" = "build/dev" ] || [ "$BUILD" = "$ROOT/build/dev" ]; then
      cmake --preset dev
    else
      cmake -S "$ROOT" -B "$BUILD" -G Ninja -DHUB_FLAVOUR=development -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
  fi
  cmake --build "$BUILD" -j "$(jobs)" --target "$@"
}

# start_local_service [PORT [SERVE OPTION...]]: serves WORK/data on PORT (default: a free port),
# with the serve options given (--package-rate 262144, say); sets SERVICE,
# SERVICE_PID, ORIGIN and SERVICE_LOG (its request log: "METHOD path status" lines).
start_local_service() {
  local port=${1:-0}
  SERVICE="$BUILD/tools/service/quenlari-service"
  SERVICE_LOG="$WORK/service.log"
  "$SERVICE" serve --data "$WORK/data" --port "$port" "${@:2}" >"$WORK/service.out" 2>"$SERVICE_LOG" &
  SERVICE_PID=$!
  local i
  for i in $(seq 1200); do
    grep -q '^listening on ' "$WORK/service.out" 2>/dev/null && break
    kill -0 "$SERVICE_PID" 2>/dev/null || { echo "the local service did not start" >&2; return 1; }
    sleep 0.1
  done
  ORIGIN=$(sed -n 's/^listening on //p' "$WORK/service.out")
  [ -n "$ORIGIN" ] || { echo "the local service did not say where it listens" >&2; return 1; }
  if [ "$port" != 0 ] && [ "$ORIGIN" != "https://127.0.0.1:$port/" ]; then
    echo "the local service did not start on port $port" >&2
    return 1
  fi
  export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost
}

# stop_local_service [STATUS]: ends the service (if running) and removes WORK, read-only mount
# points included. With a STATUS other than 0 (a failed run; 130, interrupted, counts as none)
# WORK stays, for its logs, and its path is printed.
stop_local_service() {
  if [ -n "${SERVICE_PID:-}" ]; then
    kill "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  if [ -n "${WORK:-}" ] && [ -d "$WORK" ]; then
    chmod -R u+rwX "$WORK" 2>/dev/null || true
    if [ "${1:-0}" != 0 ] && [ "${1:-0}" != 130 ]; then
      echo "Kept for a look: $WORK (hub.err, service.log, the service's data; remove it when done)" >&2
      return 0
    fi
    rm -rf "$WORK"
  fi
}

new_password() { echo "pw-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"; }

# entitled_session [LOGIN PASSWORD [PRODUCT]]: an account (default "installer" with a new password)
# entitled to the product (default "all", the whole suite); its session in WORK/session.json. The
# password reaches the tools through the environment only.
entitled_session() {
  DRIVER="$BUILD/bench/quenlari-install-driver"
  local login=${1:-installer} password=${2:-$(new_password)} product=${3:-all} order
  QUENLARI_SERVICE_PASSWORD=$password "$SERVICE" add-account --data "$WORK/data" "$login" >/dev/null
  QUENLARI_SERVICE_PASSWORD=$password "$DRIVER" sign-in --origin "$ORIGIN" --login "$login" \
    --session "$WORK/session.json"
  order=$("$DRIVER" order --product "$product" --origin "$ORIGIN" --session "$WORK/session.json")
  "$SERVICE" confirm-order --data "$WORK/data" "$order" >/dev/null
}

# publish_file PRODUCT VERSION FILE: offers FILE as that build; sets PUB_SHA256 and PUB_SIZE.
publish_file() {
  local line product version filename size
  line=$("$SERVICE" publish --data "$WORK/data" "$1" "$2" --file "$3")
  # "<product> <version> <filename> <size> bytes sha256 <digest>"
  read -r product version filename size _ _ PUB_SHA256 <<<"$line"
  PUB_SIZE=$size
}

# driver_install PRODUCT VERSION SHA256 SIZE [extra driver options]: one install by the hub's code.
driver_install() {
  local product=$1 version=$2 sha=$3 size=$4
  shift 4
  "$DRIVER" install --origin "$ORIGIN" --session "$WORK/session.json" \
    --product "$product" --version "$version" --sha256 "$sha" --size "$size" "$@"
}
