# Shared by the scripts: the project root and an idempotent installer of Debian packages.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ROOT

# Everything the build, the tests and the tools need.
HUB_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libfmt-dev libicu-dev libssl-dev openssl ca-certificates
  libcurl4-openssl-dev libzip-dev libsqlite3-dev libcpp-httplib-dev
  libimgui-dev libglfw3-dev libstb-dev libgl1-mesa-dri fonts-inter
  libgtest-dev libgmock-dev
  xvfb xdotool x11-apps x11-utils imagemagick unzip curl iproute2
  libarchive-tools
)
HUB_FUZZ_PACKAGES=(clang-19 libclang-rt-19-dev)

# ensure_packages PKG...: installs what is missing; runs apt-get update at most once.
ensure_packages() {
  local installed missing=() pkg
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '/ install ok installed$/ { print $1 }')
  for pkg in "$@"; do
    grep -qx -- "$pkg" <<<"$installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  if [ -z "${HUB_APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get update -qq
    export HUB_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }
