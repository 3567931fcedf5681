#!/usr/bin/env bash
# What a new user sees from the README's commands before anything is built: the installer's checks and
# messages, the refusal to run under sudo, and ./scripts/run without a display, in a folder whose path holds
# a space. Each case runs a copy of the scripts in a folder of its own, with stand-ins on the PATH for id,
# stat, sudo, dpkg-query, apt-get and cmake, so nothing is installed or built.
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
  # sudo lets the user in without a password: -n and -v succeed, and the command runs.
  stub "$case_dir" sudo 0 'case $1 in -v) ;; -n) shift; "$@" ;; *) "$@" ;; esac'
  stub "$case_dir" cmake 0
  stub "$case_dir" quillmar-sample-disc 0
  mv "$case_dir/bin/quillmar-sample-disc" "$case_dir/tree/build/default/src/sample/"
}

check() {
  local what=$1
  shift
  "$@" || { echo "FAILED: $what"; failures=$((failures + 1)); }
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
  last_output=$output
  if [ "$got_status" -ne "$status" ] || [ "$output" != "$expected" ]; then
    echo "FAILED: $name: exit $got_status (expected $status), output:"
    echo "$output"
    echo "-- expected:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}
install_missing=(bash -c 'source scripts/packages.sh && quillmar_install qt6-base-dev help2man')

missing_lines="Missing Debian packages: qt6-base-dev help2man
Installing them with: sudo apt-get update, then sudo apt-get install --no-install-recommends qt6-base-dev help2man"

new_case no-sudo
stub "$case_dir" id 0 'echo 1000'
stub "$case_dir" dpkg-query 1
stub "$case_dir" sudo 1 'echo "Sorry, user may not run sudo." >&2'
expect "a user who may not use sudo" 1 "$missing_lines
sudo asks for your password for that.
Sorry, user may not run sudo.
Some Debian packages are missing, and installing them needs root.
Run this as root, then this script again:
  apt-get install -y --no-install-recommends qt6-base-dev help2man" "${install_missing[@]}"
check "apt-get ran without sudo" eval '! grep -q "^apt-get" "$case_dir/calls.log"'

new_case without-sudo
stub "$case_dir" id 0 'echo 1000'
stub "$case_dir" dpkg-query 1
# Only the stand-ins and grep are on the PATH, so no sudo of the system is found either.
rm "$case_dir/bin/sudo"
ln -s "$(command -v grep)" "$case_dir/bin/grep"
expect "a user without sudo" 1 "Some Debian packages are missing, and installing them needs root.
Run this as root, then this script again:
  apt-get install -y --no-install-recommends qt6-base-dev help2man" \
  env PATH="$case_dir/bin" "$BASH" -c 'source scripts/packages.sh && quillmar_install qt6-base-dev help2man'

# A user whom sudo lets in without a password is told of none; apt-get's output goes to the log alone.
new_case sudo-without-password
stub "$case_dir" id 0 'echo 1000'
stub "$case_dir" dpkg-query 1
stub "$case_dir" apt-get 0 'echo "Get:1 http://deb.debian.org/debian bookworm InRelease"'
expect "a user with sudo and no password" 0 "$missing_lines
Updating the package lists (apt-get's output: build/apt.log)
Installing 2 packages" "${install_missing[@]}"
check "apt-get was not asked to wait for the lock, through sudo" \
  grep -qx 'apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends qt6-base-dev help2man' \
  "$case_dir/calls.log"
check "apt-get's output is not in build/apt.log" \
  test "$(cat "$case_dir/tree/build/apt.log")" = "Get:1 http://deb.debian.org/debian bookworm InRelease
Get:1 http://deb.debian.org/debian bookworm InRelease"

# One package is counted in the singular.
new_case one-package
stub "$case_dir" dpkg-query 1
expect "one package missing" 0 "Missing Debian packages: help2man
Installing them with: apt-get update, then apt-get install --no-install-recommends help2man
Updating the package lists (apt-get's output: build/apt.log)
Installing 1 package" bash -c 'source scripts/packages.sh && quillmar_install help2man'

# sudo's password prompt comes only after the list and what will run.
new_case sudo-with-password
stub "$case_dir" id 0 'echo 1000'
stub "$case_dir" dpkg-query 1
stub "$case_dir" sudo 0 'case $1 in -n) echo "sudo: a password is required" >&2; exit 1 ;; -v) echo "[sudo] password for user:" ;; *) "$@" ;; esac'
expect "a user with sudo and a password" 0 "$missing_lines
sudo asks for your password for that.
[sudo] password for user:
Updating the package lists (apt-get's output: build/apt.log)
Installing 2 packages" "${install_missing[@]}"
check "sudo was not asked without a password first" \
  test "$(grep '^sudo -[nv]' "$case_dir/calls.log")" = "sudo -n true
sudo -v"

# A failed step shows the end of the log, not all of it.
new_case broken-apt
stub "$case_dir" dpkg-query 1
cat >"$case_dir/bin/apt-get" <<'SH'
#!/bin/sh
case " $* " in
  *" update "*) seq 1 40 | sed 's/^/Get:/' ;;
  *) seq 1 40 | sed 's/^/Unpacking /'; echo "E: dpkg was interrupted" >&2; exit 100 ;;
esac
SH
expect "apt-get fails" 1 "Missing Debian packages: qt6-base-dev help2man
Installing them with: apt-get update, then apt-get install --no-install-recommends qt6-base-dev help2man
Updating the package lists (apt-get's output: build/apt.log)
Installing 2 packages
apt-get failed; the end of build/apt.log:
$(seq 27 40 | sed 's/^/Unpacking /')
E: dpkg was interrupted
If an earlier installation was interrupted, repair it as root with
  apt-get --fix-broken install
and run this again." "${install_missing[@]}"

new_case under-sudo
expect "./scripts/run under sudo" 1 "run: run it as yourself, not with sudo: it calls sudo itself, for apt-get only." \
  env SUDO_USER=someone scripts/run
check "built under sudo" eval '! grep -q "^cmake" "$case_dir/calls.log" 2>/dev/null'

# Without a display, run builds the viewer and the sample disc alone, without tests, and ends well with the
# command that starts the viewer, which works when copied although the folder's path holds a space.
new_case "no display"
tree=$case_dir/tree
mkdir -p "$tree/build/default/src/main"
printf '#!/bin/sh\necho "$PWD $XDG_CONFIG_HOME" >"%s/viewer-ran"\n' "$case_dir" >"$tree/build/default/src/main/quillmar"
chmod +x "$tree/build/default/src/main/quillmar"
printf -v start_command 'cd %q && XDG_CONFIG_HOME=%q %q' "$tree/build/sample-disc" "$tree/build/config" \
  "$tree/build/default/src/main/quillmar"
expect "./scripts/run without a display" 0 "run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the viewer can't open its window here; building it and the sample disc all the same.
run: built the viewer $tree/build/default/src/main/quillmar and the sample disc $tree/build/sample-disc.
run: to open it, run ./scripts/run again in a desktop session, or there: $start_command" \
  scripts/run
check "run built more than the viewer and the sample disc" \
  grep -qx 'cmake --build --preset default --target quillmar quillmar-sample-disc' "$case_dir/calls.log"
check "run configured with the tests" grep -qx 'cmake --preset default -DBUILD_TESTING=OFF' "$case_dir/calls.log"
check "run asked for a test package" eval '! grep -q "dpkg-query .*libgtest-dev" "$case_dir/calls.log"'
mkdir -p "$tree/build/sample-disc"
printed=$(sed -n 's/^run: to open it, .* or there: //p' <<<"$last_output")
(cd / && bash -c "$printed")
check "the printed command did not start the viewer in the sample disc" \
  test "$(cat "$case_dir/viewer-ran" 2>/dev/null)" = "$tree/build/sample-disc $tree/build/config"

# A build that ./scripts/test configured keeps its tests.
new_case "tested build"
echo 'BUILD_TESTING:BOOL=ON' >"$case_dir/tree/build/default/CMakeCache.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u SUDO_USER PATH="$case_dir/bin:$PATH" \
  bash -c 'cd "$1" && scripts/run' _ "$case_dir/tree" >/dev/null 2>&1
check "run took the tests out of a tested build" \
  grep -qx 'cmake --preset default -DBUILD_TESTING=ON' "$case_dir/calls.log"

if [ $failures -gt 0 ]; then exit 1; fi
echo "scripts: every case printed what it must"
