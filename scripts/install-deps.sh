#!/usr/bin/env bash
# install-deps.sh [build] [test]: installs the Debian packages that are missing.
#   build  what configuring and compiling needs (the programs, the test programs, the package)
#   test   what running the tests, the screenshots, the sanitizer and fuzzing builds and the
#          package checks need besides, and the locales the window tests run under
# No argument installs both. Idempotent: packages already present are skipped, so a warm machine
# pays nothing. VYRN_DEPS_SKIP=1 skips it all, for machines whose packages are managed elsewhere.
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake pkg-config dpkg-dev
  qt6-base-dev qt6-multimedia-dev libgl-dev
  libjpeg62-turbo-dev libgif-dev libimagequant-dev libpng-dev libheif-dev
  libfreetype-dev libfontconfig-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-features2d-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libgtest-dev libgmock-dev
)
TEST_PACKAGES=(
  libbenchmark-dev time
  fonts-dejavu-core fonts-wqy-zenhei
  python3-pil
  clang libclang-rt-14-dev
  xvfb xauth x11-utils x11-apps xdotool openbox
  ffmpeg pulseaudio
  desktop-file-utils man-db groff-base
  lintian devscripts
  locales
)
# The window tests run under these locales as well as C (sorting, thousands separators, numbers).
LOCALES=(en_US.UTF-8 de_DE.UTF-8)
if [ "${VYRN_DEPS_SKIP:-}" = 1 ]; then exit 0; fi

build=0 test=0
[ $# -gt 0 ] || set -- build test
for set in "$@"; do
  case $set in
    build) build=1 ;;
    test) test=1 ;;
    *) echo "install-deps.sh: unknown set '$set' (build or test)" >&2; exit 2 ;;
  esac
done
packages=()
[ $build = 1 ] && packages+=("${BUILD_PACKAGES[@]}")
[ $test = 1 ] && packages+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Another install running at the same time holds the package manager's lock: wait for it.
APT=(apt-get -o DPkg::Lock::Timeout=600)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO "${APT[@]}" update -qq
  $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
[ $test = 1 ] || exit 0

# locale -a spells en_US.UTF-8 as en_US.utf8.
have_locale() { locale -a 2>/dev/null | grep -qix "$(echo "$1" | sed 's/\.UTF-8$/.utf8/')"; }
absent=()
for l in "${LOCALES[@]}"; do have_locale "$l" || absent+=("$l"); done
if [ ${#absent[@]} -gt 0 ]; then
  echo "Generating locales: ${absent[*]}"
  for l in "${absent[@]}"; do
    # Uncomment the line Debian ships, or add it when the file lacks it.
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen
fi
