#!/usr/bin/env bash
# Durable before recorded, read from the system calls of real installs: a zip program (an update,
# so that an older build is kept and another pruned) and the photo editor's disk image (copied out
# by the copier, a process of its own), each installed by the hub's install procedure under strace
# from the local service. trace_check.py fails the test when any file or folder of the new build
# was not synced before active.json was renamed into place, the record itself not synced before
# its rename, the program folder not after it, or an older build pruned before that last sync.
# First the checker itself meets two small traces: one durable, one with the faults it must name.
#
#   tests/install/download/durable_install.sh BUILD_DIR
#
# strace must be able to trace (ptrace): where it cannot, the test fails and says so.
set -euo pipefail

BUILD=$(cd "${1:?usage: durable_install.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$HERE/../../../scripts/lib/common.sh"
source "$ROOT/scripts/lib/local_service.sh"
CHECK=(python3 "$HERE/trace_check.py")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in strace python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/lib/common.sh installs it)"
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlari-durable-XXXXXX")
trap stop_local_service EXIT

# --- the checker on two small traces ------------------------------------------------------------
P=/h/Programs/video
cat >"$WORK/good.trace" <<EOF
10 mkdir("$P/build-Ab12Cd", 0777) = 0
10 openat(AT_FDCWD</>, "$P/build-Ab12Cd", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4<$P/build-Ab12Cd>
10 openat(4<$P/build-Ab12Cd>, "a.txt", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0666) = 5<$P/build-Ab12Cd/a.txt>
10 write(5<$P/build-Ab12Cd/a.txt>, "hello", 5) = 5
11 symlinkat("a.txt", 4<$P/build-Ab12Cd>, "b") = 0
10 syncfs(4<$P/build-Ab12Cd> <unfinished ...>
11 +++ exited with 0 +++
10 <... syncfs resumed>) = 0
10 fsync(6<$P>) = 0
10 openat(AT_FDCWD</>, "$P/.active.json.Qw12Er", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 7<$P/.active.json.Qw12Er>
10 write(7<$P/.active.json.Qw12Er>, "{}", 2) = 2
10 fsync(7<$P/.active.json.Qw12Er>) = 0
10 rename("$P/.active.json.Qw12Er", "$P/active.json") = 0
10 fsync(6<$P>) = 0
10 unlinkat(8<$P/build-Old123>, "a.txt", 0) = 0
10 unlinkat(6<$P>, "build-Old123", AT_REMOVEDIR) = 0
EOF
"${CHECK[@]}" "$WORK/good.trace" "$P" build-Ab12Cd >/dev/null || fail "the checker refused a durable trace"
# The same install synced file by file, but a.txt written again after its sync, the build's
# name never synced in the program folder, and nothing synced after the rename.
cat >"$WORK/bad.trace" <<EOF
10 mkdir("$P/build-Ab12Cd", 0777) = 0
10 openat(AT_FDCWD</>, "$P/build-Ab12Cd", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4<$P/build-Ab12Cd>
10 openat(4<$P/build-Ab12Cd>, "a.txt", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0666) = 5<$P/build-Ab12Cd/a.txt>
10 fsync(5<$P/build-Ab12Cd/a.txt>) = 0
10 write(5<$P/build-Ab12Cd/a.txt>, "hello", 5) = 5
10 fsync(4<$P/build-Ab12Cd>) = 0
10 openat(AT_FDCWD</>, "$P/.active.json.Qw12Er", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 7<$P/.active.json.Qw12Er>
10 write(7<$P/.active.json.Qw12Er>, "{}", 2) = 2
10 fsync(7<$P/.active.json.Qw12Er>) = 0
10 rename("$P/.active.json.Qw12Er", "$P/active.json") = 0
EOF
verdict=$("${CHECK[@]}" "$WORK/bad.trace" "$P" build-Ab12Cd) && fail "the checker passed a trace without syncs"
for fault in "not synced before the record's rename: $P/build-Ab12Cd/a.txt" \
             "its folder not synced after it was made, before the rename: $P/build-Ab12Cd" \
             "the program folder not synced after the rename: $P"; do
  grep -qxF "$fault" <<<"$verdict" || fail "the checker did not name: $fault (it said: $verdict)"
done
[ "$(wc -l <<<"$verdict")" -eq 3 ] || fail "the checker named more than the three faults: $verdict"
# The build durable, but the record renamed unsynced and the old build pruned before the program
# folder's sync after the rename.
cat >"$WORK/early-prune.trace" <<EOF
10 mkdir("$P/build-Ab12Cd", 0777) = 0
10 openat(AT_FDCWD</>, "$P/build-Ab12Cd", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4<$P/build-Ab12Cd>
10 syncfs(4<$P/build-Ab12Cd>) = 0
10 fsync(6<$P>) = 0
10 openat(AT_FDCWD</>, "$P/.active.json.Qw12Er", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 7<$P/.active.json.Qw12Er>
10 write(7<$P/.active.json.Qw12Er>, "{}", 2) = 2
10 rename("$P/.active.json.Qw12Er", "$P/active.json") = 0
10 unlinkat(8<$P/build-Old123>, "a.txt", 0) = 0
10 unlinkat(6<$P>, "build-Old123", AT_REMOVEDIR) = 0
10 fsync(6<$P>) = 0
EOF
verdict=$("${CHECK[@]}" "$WORK/early-prune.trace" "$P" build-Ab12Cd) && fail "the checker passed an early prune"
expected="the record not synced before its rename: $P/.active.json.Qw12Er
an older build pruned before the record's rename was synced: $P/build-Old123"
[ "$verdict" = "$expected" ] || fail "the checker said: $verdict (expected: $expected)"

# --- strace must work here ----------------------------------------------------------------------
if ! out=$(strace -f -qq -o /dev/null true 2>&1); then
  fail "strace cannot trace a process here (ptrace refused? $out)"
fi

# --- real installs ------------------------------------------------------------------------------
mkdir -p "$WORK/home" "$WORK/tmp"
start_local_service
entitled_session
export HOME="$WORK/home" TMPDIR="$WORK/tmp"
PROGRAMS="$HOME/Library/Application Support/Quenlari/Programs"

declare -A SHA SIZE
make_package() {  # PRODUCT VERSION SUFFIX
  local file="$WORK/$1-$2$3"
  "$BUILD/tools/platform/quenlari-package" --product "$1" --version "$2" --key "$BUILD/dev-pki/signing.key" \
    --out "$file" --bulk-files 12 --bulk-bytes 20000 >/dev/null
  publish_file "$1" "$2" "$file"
  SHA[$1-$2]=$PUB_SHA256
  SIZE[$1-$2]=$PUB_SIZE
}
make_package video 1.0.0 .zip
make_package video 1.1.0 .zip
make_package video 1.2.0 .zip
make_package photo 2.0.0 .dmg

install_traced() {  # PRODUCT VERSION: one install under strace, then the checker on its trace
  local product=$1 version=$2 out
  # LeakSanitizer cannot run under ptrace (an AddressSanitizer build would end with its error
  # instead of the install's outcome): leak detection is off for these traced installs alone; the
  # untraced install tests keep it.
  out=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -y -qq -o "$WORK/$product-$version.trace" \
    "$DRIVER" install --origin "$ORIGIN" --session "$WORK/session.json" --product "$product" \
    --version "$version" --sha256 "${SHA[$product-$version]}" --size "${SIZE[$product-$version]}" 2>&1) ||
    fail "install of $product $version under strace: $out"
  grep -q '^installed$' <<<"$out" || fail "install of $product $version: $out"
  local build
  build=$(sed -n 's/.*"current":{"directory":"\([^"]*\)".*/\1/p' "$PROGRAMS/$product/active.json")
  [ -n "$build" ] || fail "no current build recorded for $product"
  local verdict
  verdict=$("${CHECK[@]}" "$WORK/$product-$version.trace" "$PROGRAMS/$product" "$build") ||
    fail "$product $version was recorded before it was durable:"$'\n'"$verdict"
  echo "$product $version: $verdict"
}

driver_install video 1.0.0 "${SHA[video-1.0.0]}" "${SIZE[video-1.0.0]}" >/dev/null
install_traced video 1.1.0
install_traced video 1.2.0
install_traced photo 2.0.0
echo "PASS"
