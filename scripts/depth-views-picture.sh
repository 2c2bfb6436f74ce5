#!/usr/bin/env bash
# Draws docs/depth-views.png for the README: the bundled photo and its depth map above the
# leftmost and the rightmost of the views that `vyrn views` makes of them, side by side.
#   bash scripts/depth-views-picture.sh [BUILD_DIR]      default: build
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bin/vyrn" views --quiet --depth samples/depth-map.png --strength 12 -o "$scratch" samples/depth-photo.jpg
# Debian's own Python carries Pillow (python3-pil); a Python of the user's may not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$scratch" docs/depth-views.png <<'PY'
import sys
from PIL import Image, ImageDraw

views, target = sys.argv[1], sys.argv[2]
tiles = [
    ("photo", Image.open("samples/depth-photo.jpg").convert("RGB")),
    ("depth map (white near)", Image.open("samples/depth-map.png").point(lambda v: v / 257).convert("RGB")),
    ("view01.png (leftmost)", Image.open(views + "/view01.png").convert("RGB")),
    ("view08.png (rightmost)", Image.open(views + "/view08.png").convert("RGB")),
]
w, h = tiles[0][1].size
gap = 8
sheet = Image.new("RGB", (2 * w + gap, 2 * h + gap), (255, 255, 255))
draw = ImageDraw.Draw(sheet)
for i, (label, tile) in enumerate(tiles):
    x, y = (i % 2) * (w + gap), (i // 2) * (h + gap)
    sheet.paste(tile, (x, y))
    draw.rectangle((x + 6, y + 6, x + 14 + 7 * len(label), y + 24), fill=(0, 0, 0))
    draw.text((x + 10, y + 9), label, fill=(255, 255, 255))
sheet.save(target, optimize=True)
PY
echo docs/depth-views.png
