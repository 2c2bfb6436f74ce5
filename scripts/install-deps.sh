#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screenshots need.
# Idempotent: packages already present are skipped, so a warm machine pays nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev qt6-multimedia-dev
  libjpeg62-turbo-dev libgif-dev libimagequant-dev libpng-dev libheif-dev
  libfreetype-dev libfontconfig-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-wqy-zenhei
  python3-pil
  clang libclang-rt-14-dev
  xvfb xauth x11-utils x11-apps xdotool openbox
  dpkg-dev desktop-file-utils man-db groff-base
  locales
)
# The window tests run under these locales as well as C (sorting, thousands separators, numbers).
LOCALES=(en_US.UTF-8 de_DE.UTF-8)
if [ "${VYRN_DEPS_SKIP:-}" = 1 ]; then exit 0; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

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
