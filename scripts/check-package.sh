#!/usr/bin/env bash
# check-package.sh [BUILD]: the Debian package that `make package` wrote to BUILD (default
# build) holds both programs, depends on the libraries they link or load (libheif, at a
# version), passes lintian without an error, its programs are hardened (hardening-check: PIE,
# stack protector, fortified calls, full RELRO), and its vyrn, unpacked into a scratch folder,
# merges the bundled sample. lintian and hardening-check (devscripts) are test needs of
# scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
debs=("$build"/vyrn-merger_*.deb)
[ -f "${debs[0]}" ] || { echo "check-package: no package in $build/ (run make package)" >&2; exit 1; }
deb=${debs[-1]}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: $deb"
echo "  Depends: $depends"
for lib in libqt6widgets6 libjpeg62-turbo libgif7 libimagequant0 libfreetype6 libfontconfig1 qt6-qpa-plugins \
  libopencv-core406 libopencv-imgproc406 libopencv-features2d406 \
  "libheif1 (>="; do
  case ", $depends," in
    *", $lib"[\ ,]*) ;;
    *) echo "check-package: Depends lacks $lib" >&2; exit 1 ;;
  esac
done

for tool in lintian hardening-check; do
  command -v $tool > /dev/null ||
    { echo "check-package: no $tool here (bash scripts/install-deps.sh build test)" >&2; exit 1; }
done
# Root is warned against; the checks are the same.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  { echo "check-package: lintian finds errors" >&2; exit 1; }
echo "check-package: lintian finds no error"

dpkg-deb -x "$deb" "$unpacked"
# Control-flow protection is not part of Debian's default flags on this release.
hardening-check --quiet --nocfprotection "$unpacked/usr/bin/vyrn" "$unpacked/usr/bin/vyrn-merger" ||
  { echo "check-package: the programs are not hardened" >&2; exit 1; }
echo "check-package: both programs hardened"
for file in usr/share/doc/vyrn-merger/copyright usr/share/doc/vyrn-merger/changelog.gz; do
  [ -f "$unpacked/$file" ] || { echo "check-package: the package lacks /$file" >&2; exit 1; }
done
for file in usr/bin/vyrn usr/bin/vyrn-merger usr/share/applications/vyrn-merger.desktop \
  usr/share/man/man1/vyrn.1.gz usr/share/man/man1/vyrn-merger.1.gz \
  usr/share/icons/hicolor/48x48/apps/vyrn-merger.png usr/share/bash-completion/completions/vyrn; do
  [ -f "$unpacked/$file" ] || { echo "check-package: the package lacks /$file" >&2; exit 1; }
done
"$unpacked/usr/bin/vyrn" merge --quiet -o "$unpacked/merged.bmp" samples/view*.jpg
[ "$(stat -c %s "$unpacked/merged.bmp")" = 3072054 ] || { echo "check-package: wrong merge" >&2; exit 1; }
echo "check-package: the unpacked vyrn merged the sample"
