#!/usr/bin/env bash
# What a new user sees from the README's commands before anything is built: the installer's checks and
# messages, the refusal to run under sudo, and ./scripts/run without a display. Each case runs a copy of
# the scripts in a folder of its own, with stand-ins on the PATH for id, stat, sudo, dpkg-query, apt-get
# and cmake, so nothing is installed or built.
#   scripts_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in program: NAME prints OUTPUT and exits with STATUS, and records its arguments in calls.log.
stub() {
  local dir=$1 name=$2 status=$3 output=${4:-}
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls.log"\n%s\nexit %s\n' "$name" "$dir" "$output" "$status" \
    >"$dir/bin/$name"
  chmod +x "$dir/bin/$name"
}

# new_case NAME: a fresh copy of the scripts with stand-ins that make the user root, the folder the user's,
# every package installed and every command succeed; a case then changes what it needs.
new_case() {
  case_dir=$work/$1
  mkdir -p "$case_dir/bin" "$case_dir/tree/scripts" "$case_dir/tree/build/default/src/sample"
  cp "$source_dir/scripts/run" "$source_dir/scripts/packages.sh" "$case_dir/tree/scripts/"
  stub "$case_dir" id 0 'echo 0'
  stub "$case_dir" stat 0 'echo 1000'
  stub "$case_dir" dpkg-query 0 "printf 'install ok installed'"
  stub "$case_dir" apt-get 0
  stub "$case_dir" sudo 0 '[ "$1" = -v ] || "$@"'
  stub "$case_dir" cmake 0
  stub "$case_dir" quillmar-sample-disc 0
  mv "$case_dir/bin/quillmar-sample-disc" "$case_dir/tree/build/default/src/sample/"
}

# expect CASE STATUS EXPECTED_OUTPUT COMMAND...: runs COMMAND in the case's tree with the stand-ins first
# on the PATH and no display, and compares its exit status and its output (stdout and stderr) exactly.
expect() {
  local name=$1 status=$2 expected=$3
  shift 3
  local output got_status
  output=$(cd "$case_dir/tree" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u SUDO_USER \
             PATH="$case_dir/bin:$PATH" "$@" 2>&1)
  got_status=$?
  if [ "$got_status" -ne "$status" ] || [ "$output" != "$expected" ]; then
    echo "FAILED: $name: exit $got_status (expected $status), output:"
    echo "$output"
    echo "-- expected:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}
install_missing=(bash -c 'source scripts/packages.sh && quillmar_install qt6-base-dev help2man')

new_case no-sudo
stub "$case_dir" id 0 'echo 1000'
stub "$case_dir" dpkg-query 1
stub "$case_dir" sudo 1 'echo "Sorry, user may not run sudo." >&2'
expect "a user who may not use sudo" 1 "Sorry, user may not run sudo.
Some Debian packages are missing, and installing them needs root.
Run this as root, then this script again:
  apt-get install -y --no-install-recommends qt6-base-dev help2man" "${install_missing[@]}"
grep -q '^apt-get' "$case_dir/calls.log" && { echo "FAILED: apt-get ran without sudo"; failures=$((failures + 1)); }

new_case with-sudo
stub "$case_dir" id 0 'echo 1000'
stub "$case_dir" dpkg-query 1
expect "a user with sudo" 0 "Installing: qt6-base-dev help2man" "${install_missing[@]}"
grep -qx 'apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends qt6-base-dev help2man' \
  "$case_dir/calls.log" || { echo "FAILED: apt-get was not asked to wait for the lock"; failures=$((failures + 1)); }

new_case broken-apt
stub "$case_dir" dpkg-query 1
stub "$case_dir" apt-get 100 'echo "E: dpkg was interrupted" >&2'
expect "apt-get fails" 1 "Installing: qt6-base-dev help2man
E: dpkg was interrupted
apt-get failed. If an earlier installation was interrupted, repair it as root with
  apt-get --fix-broken install
and run this again." "${install_missing[@]}"

new_case under-sudo
expect "./scripts/run under sudo" 1 "run: run it as yourself, not with sudo: it calls sudo itself, for apt-get only." \
  env SUDO_USER=someone scripts/run
grep -q '^cmake' "$case_dir/calls.log" 2>/dev/null && { echo "FAILED: built under sudo"; failures=$((failures + 1)); }

new_case no-display
tree=$case_dir/tree
expect "./scripts/run without a display" 1 "run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the viewer can't open its window here; building it and the sample disc all the same.
run: built the viewer $tree/build/default/src/main/quillmar and the sample disc $tree/build/sample-disc.
run: to open it, run ./scripts/run again in a desktop session, or there: cd $tree/build/sample-disc && XDG_CONFIG_HOME=$tree/build/config $tree/build/default/src/main/quillmar" \
  scripts/run
grep -qx 'cmake --build --preset default --target quillmar quillmar-sample-disc' "$case_dir/calls.log" ||
  { echo "FAILED: run built more than the viewer and the sample disc"; failures=$((failures + 1)); }

if [ $failures -gt 0 ]; then exit 1; fi
echo "scripts: every case printed what it must"
