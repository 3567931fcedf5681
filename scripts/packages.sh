# The Debian 12 packages that building, running and testing Quillmar need: the one list of them.
# Building the viewer, the command line and the sample disc (./scripts/run):
QUILLMAR_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config dpkg-dev
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
  libpng-dev libimagequant-dev libstb-dev libisal-dev
  libcdio-dev libiso9660-dev
  zlib1g-dev liblzma-dev libflac-dev
  help2man
  fonts-ipafont-gothic fonts-liberation
  qt6-translations-l10n
)
# Building and running the tests, the benchmarks and the fuzz targets, and proving the package
# (./scripts/test):
QUILLMAR_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev locales
  python3 python3-pil xvfb
  chromium chromium-driver python3-selenium
  xorriso imagemagick genisoimage cdrdao bchunk iat nrg2iso ccd2iso
  mame-tools gzip xz-utils
  clang-14 libclang-rt-14-dev
  bash-completion desktop-file-utils appstream lintian devscripts debootstrap man-db
)

# quillmar_refuse_sudo SCRIPT: stops a script that was started with sudo in a folder of the user, where it
# would leave a build/ owned by root that later runs as the user can't write.
quillmar_refuse_sudo() {
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$(stat -c %u .)" -ne 0 ]; then
    echo "$1: run it as yourself, not with sudo: it calls sudo itself, for apt-get only." >&2
    exit 1
  fi
}

# quillmar_install PACKAGE...: installs those of the packages that are missing, as root or through sudo.
# It says which are missing and what it will run before anything asks for a password; apt-get's own output
# goes to build/apt.log, and only the end of it is shown when a step fails.
quillmar_install() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      quillmar_install_as_root_instead "${missing[@]}"
      return 1
    fi
    as_root=(sudo)
  fi
  echo "Missing Debian packages: ${missing[*]}"
  local run_as=${as_root[*]:+sudo }
  echo "Installing them with: ${run_as}apt-get update, then ${run_as}apt-get install --no-install-recommends" \
       "${missing[*]}"
  # A user whom sudo lets in without a password is not told of one; a user whom it refuses learns it
  # before anything starts.
  if [ ${#as_root[@]} -gt 0 ] && ! sudo -n true 2>/dev/null; then
    echo "sudo asks for your password for that."
    if ! sudo -v; then
      quillmar_install_as_root_instead "${missing[@]}"
      return 1
    fi
  fi
  mkdir -p build
  local log=build/apt.log
  : >"$log"
  # Several installs may run at once; each waits for the others' lock.
  local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  echo "Updating the package lists (apt-get's output: $log)"
  if "${apt[@]}" update >>"$log" 2>&1; then
    local count="${#missing[@]} packages"
    [ ${#missing[@]} -eq 1 ] && count="1 package"
    echo "Installing $count"
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1 && return 0
  fi
  echo "apt-get failed; the end of $log:" >&2
  tail -n 15 "$log" >&2
  echo "If an earlier installation was interrupted, repair it as root with" >&2
  echo "  apt-get --fix-broken install" >&2
  echo "and run this again." >&2
  return 1
}

# quillmar_install_as_root_instead PACKAGE...: tells the user who can't use sudo what to run as root.
quillmar_install_as_root_instead() {
  echo "Some Debian packages are missing, and installing them needs root." >&2
  echo "Run this as root, then this script again:" >&2
  echo "  apt-get install -y --no-install-recommends $*" >&2
}
