# The Debian 12 packages that building, running and testing Quillmar need: the one list of them.
QUILLMAR_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libimagequant-dev libstb-dev
  libcdio-dev libiso9660-dev
  zlib1g-dev liblzma-dev libflac-dev
  help2man
  fonts-ipafont-gothic fonts-liberation
  libxcb1-dev qt6-translations-l10n
)
QUILLMAR_TEST_PACKAGES=(
  python3 python3-pil xvfb
  xorriso genisoimage cdrdao bchunk iat nrg2iso ccd2iso
  mame-tools gzip xz-utils
  clang-14 libclang-rt-14-dev
  bash-completion desktop-file-utils appstream lintian debootstrap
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
quillmar_install() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    # Asked first, so that a user who may not use sudo learns it before anything starts.
    if ! command -v sudo >/dev/null || ! sudo -v; then
      echo "Some Debian packages are missing, and installing them needs root." >&2
      echo "Run this as root, then this script again:" >&2
      echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # Several installs may run at once; each waits for the others' lock.
  local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  if ! "${apt[@]}" update -qq || ! "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "apt-get failed. If an earlier installation was interrupted, repair it as root with" >&2
    echo "  apt-get --fix-broken install" >&2
    echo "and run this again." >&2
    return 1
  fi
}
