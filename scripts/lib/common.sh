# Shared by the scripts: the project root and an idempotent installer of Debian packages.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ROOT

# A script that stops on a failed command (set -e) says which one, in one line.
set -E
trap 'status=$?; [[ $- == *e* ]] && echo "Stopped: \"$BASH_COMMAND\" failed with status $status" >&2' ERR

# Everything the build, the tests and the tools need.
HUB_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libfmt-dev libicu-dev libssl-dev openssl ca-certificates
  libcurl4-openssl-dev libzip-dev zlib1g-dev libdeflate-dev libsqlite3-dev libmicrohttpd-dev
  libimgui-dev libglfw3-dev libstb-dev libgl1-mesa-dri fonts-inter
  libgtest-dev libgmock-dev clang-format-19
  clang-19 libc++-19-dev libc++abi-19-dev googletest
  xvfb xdotool x11-apps x11-utils libx11-dev imagemagick unzip curl iproute2
  libarchive-tools strace python3
  nodejs file
  libatk1.0-dev libatk-bridge2.0-dev at-spi2-core dbus python3-pyatspi
  orca python3-speechd speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
)
HUB_FUZZ_PACKAGES=(clang-19 libclang-rt-19-dev)
# npm for scripts/macos, unless the installed nodejs brings its own (NodeSource's conflicts with it).
HUB_NPM_PACKAGES=(npm)

# ensure_packages PKG...: installs what is missing; runs apt-get update at most once.
ensure_packages() {
  local installed missing=() pkg
  # dpkg-query exits 1 when any named package is unknown to dpkg (never installed): that is the
  # ordinary case on a fresh machine, so its status says nothing here; its output is what counts.
  installed=$( { dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
    awk '/ install ok installed$/ { print $1 }')
  for pkg in "$@"; do
    grep -qx -- "$pkg" <<<"$installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing Debian packages: ${missing[*]}"
  if [ -z "${HUB_APT_UPDATED:-}" ]; then
    if ! "${sudo[@]}" apt-get update -qq; then
      echo "Could not update the package lists (apt-get update failed); needed: ${missing[*]}" >&2
      return 1
    fi
    export HUB_APT_UPDATED=1
  fi
  if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "Could not install the Debian packages: ${missing[*]}" >&2
    return 1
  fi
}

# jobs: how many compile and test jobs the scripts run; HUB_JOBS sets it (a shared machine).
jobs() { echo "${HUB_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
