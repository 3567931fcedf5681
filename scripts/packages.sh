# The Debian 12 packages that building, running and testing Quillmar need: the one list of them.
QUILLMAR_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev
  fonts-ipafont-gothic fonts-liberation
  libxcb1-dev qt6-translations-l10n
)
QUILLMAR_TEST_PACKAGES=(
  python3 python3-pil xvfb
  clang-14 libclang-rt-14-dev
)

# quillmar_install PACKAGE...: installs those of the packages that are missing, as root or through sudo.
quillmar_install() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
