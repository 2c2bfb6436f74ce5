#!/usr/bin/env bash
# check.sh WHAT SOURCE BUILD: one check of what an install carries.
#   install        stages `cmake --install` under /usr in a scratch folder, checks every file is
#                  there and runs the staged vyrn on the bundled sample
#   no-packages    `make install` into a staging folder, and `make package` and `make install`
#                  without a build (dry runs), with apt-get, apt and sudo replaced by stubs that
#                  record their calls: none; the deps script asks for the build needs alone for
#                  `build`, for the test needs too for `test`, and waits for the package lock
#   desktop-entry  desktop-file-validate on the menu entry
#   manual-pages   both manual pages render with man -l, without a warning from groff
#   work-folder    the staged vyrn-merger, its folder read-only as under /usr, makes its work
#                  folder in the user's cache folder (run as nobody when the check runs as root,
#                  since root may write anywhere)
# Exit 77 (skipped) when the tool a check needs is missing.
set -euo pipefail
what=$1 source=$2 build=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

need() {
  command -v "$1" > /dev/null || {
    echo "skipped: no $1"
    exit 77
  }
}

# Width and height of a PNG file, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}'; }

stage() {
  DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr > /dev/null
  root="$scratch/stage/usr"
}

case $what in
  install)
    stage
    for file in bin/vyrn bin/vyrn-merger share/applications/vyrn-merger.desktop \
      share/man/man1/vyrn.1.gz share/man/man1/vyrn-merger.1.gz share/bash-completion/completions/vyrn; do
      [ -f "$root/$file" ] || { echo "missing: /usr/$file"; exit 1; }
    done
    [ -x "$root/bin/vyrn" ] && [ -x "$root/bin/vyrn-merger" ] || { echo "programs not executable"; exit 1; }
    for size in 16 22 24 32 48 64 128 256; do
      icon="$root/share/icons/hicolor/${size}x${size}/apps/vyrn-merger.png"
      [ -f "$icon" ] || { echo "missing: $icon"; exit 1; }
      [ "$(png_size "$icon")" = "${size}x${size}" ] || { echo "$icon is $(png_size "$icon")"; exit 1; }
    done
    # HEIF support is loaded by the first HEIF photo, not at start: no program links libheif or
    # one of its codecs.
    for program in vyrn vyrn-merger; do
      if readelf -d "$root/bin/$program" | grep -E 'NEEDED.*(libheif|libde265|libx265|libdav1d|libaom)'; then
        echo "$program links HEIF support"
        exit 1
      fi
    done
    # The staged programs run from anywhere: no path into the build remains in them.
    (cd "$scratch" && "$root/bin/vyrn" merge --quiet -o merged.bmp "$source"/samples/view*.jpg)
    [ "$(stat -c %s "$scratch/merged.bmp")" = 3072054 ] || { echo "merged.bmp has the wrong size"; exit 1; }
    gzip -t "$root"/share/man/man1/*.gz
    echo "install: every file staged, the staged vyrn merges the sample"
    ;;
  no-packages)
    need make
    stubs="$scratch/stubs" calls="$scratch/calls"
    mkdir "$stubs"
    : > "$calls"
    for tool in apt-get apt sudo locale-gen; do
      printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$calls" > "$stubs/$tool"
      chmod +x "$stubs/$tool"
    done
    # Every package missing, every locale there.
    printf '#!/bin/sh\nexit 1\n' > "$stubs/dpkg-query"
    printf '#!/bin/sh\nprintf "C\\nen_US.utf8\\nde_DE.utf8\\n"\n' > "$stubs/locale"
    chmod +x "$stubs/dpkg-query" "$stubs/locale"
    PATH="$stubs:$PATH" make -s -C "$source" install BUILD="$build" DESTDIR="$scratch/stage" PREFIX=/usr > /dev/null
    [ -x "$scratch/stage/usr/bin/vyrn" ] || { echo "make install staged no vyrn"; exit 1; }
    if [ -s "$calls" ]; then
      echo "make install ran:"
      cat "$calls"
      exit 1
    fi
    for target in package install; do
      PATH="$stubs:$PATH" make -n -C "$source" $target BUILD="$scratch/no-build" > "$scratch/plan"
      if grep -n 'install-deps' "$scratch/plan"; then echo "make $target would install packages"; exit 1; fi
    done
    # What each set asks apt-get for.
    for set in build test; do
      : > "$calls"
      sets=build
      [ $set = build ] || sets="build test"
      PATH="$stubs:$PATH" bash "$source/scripts/install-deps.sh" $sets > /dev/null
      install=$(grep ' install ' "$calls") || { echo "deps $set: no apt-get install"; exit 1; }
      grep -q 'apt-get -o DPkg::Lock::Timeout=600 update' "$calls" || { echo "deps $set: update does not wait for the lock"; exit 1; }
      case "$set:$install" in
        *"Lock::Timeout=600 install"*) ;;
        *) echo "deps $set: install does not wait for the lock: $install"; exit 1 ;;
      esac
      case "$set:$install " in
        build:*" xvfb "* | build:*" lintian "* | build:*" clang "*) echo "deps build asks for test needs: $install"; exit 1 ;;
        *" cmake "*" libgtest-dev "*) ;;
        *) echo "deps $set lacks the build needs: $install"; exit 1 ;;
      esac
      case "$set:$install " in
        test:*" xvfb "*" ffmpeg "*" lintian devscripts "*) ;;
        test:*) echo "deps test lacks the test needs: $install"; exit 1 ;;
      esac
    done
    : > "$calls"
    VYRN_DEPS_SKIP=1 PATH="$stubs:$PATH" bash "$source/scripts/install-deps.sh"
    [ ! -s "$calls" ] || { echo "VYRN_DEPS_SKIP=1 still ran: $(cat "$calls")"; exit 1; }
    echo "no-packages: make install and make package install no package; the deps script's sets hold"
    ;;
  desktop-entry)
    need desktop-file-validate
    desktop-file-validate "$source/dist/vyrn-merger.desktop"
    echo "desktop-entry: valid"
    ;;
  manual-pages)
    need man
    need groff
    for page in vyrn vyrn-merger; do
      groff -man -ww -z "$source/dist/$page.1" 2> "$scratch/warnings"
      MANWIDTH=80 man --warnings -E UTF-8 -l "$source/dist/$page.1" > "$scratch/page" 2>> "$scratch/warnings"
      if [ -s "$scratch/warnings" ]; then
        cat "$scratch/warnings"
        exit 1
      fi
      grep -q "^NAME" "$scratch/page" && grep -q "^SYNOPSIS" "$scratch/page" || { echo "$page: no NAME or SYNOPSIS"; exit 1; }
    done
    echo "manual-pages: both render without a warning"
    ;;
  work-folder)
    as=()
    if [ "$(id -u)" = 0 ]; then
      need setpriv
      as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    stage
    chmod 755 "$scratch"
    chmod a-w "$root/bin"
    if ! "${as[@]}" test -x "$root/bin/vyrn-merger"; then
      echo "skipped: nobody cannot reach $scratch"
      exit 77
    fi
    home="$scratch/home"
    mkdir "$home"
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$home"
    "${as[@]}" env HOME="$home" XDG_CACHE_HOME= QT_QPA_PLATFORM=offscreen "$root/bin/vyrn-merger" \
      > "$scratch/log" 2>&1 &
    program=$!
    for _ in $(seq 50); do
      [ -d "$home/.cache/vyrn-merger" ] && break
      sleep 0.1
    done
    kill "$program" 2> /dev/null || true
    wait "$program" 2> /dev/null || true
    if [ ! -d "$home/.cache/vyrn-merger" ]; then
      echo "no work folder in $home/.cache"
      cat "$scratch/log"
      exit 1
    fi
    if [ -e "$root/bin/vyrn.work" ]; then
      echo "a work folder was made beside the installed program"
      exit 1
    fi
    echo "work-folder: the installed program works in ~/.cache/vyrn-merger"
    ;;
  *)
    echo "unknown check $what"
    exit 2
    ;;
esac
