#!/usr/bin/env bash
# Renders program/window/icons/corvane.svg into the PNG sizes of the desktop icon theme
# and into corvane.ico for Windows. Run it after every change of the SVG and commit the
# results: the builds take the images as they are, so that neither the window program
# nor the Windows build needs an SVG renderer.
#   needs rsvg-convert (Debian librsvg2-bin) and icotool (Debian icoutils)
set -euo pipefail
cd "$(dirname "$0")/../program/window/icons"

for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install librsvg2-bin icoutils" >&2; exit 1; }
done

sizes=(16 32 48 64 128 256)
for size in "${sizes[@]}"; do
  rsvg-convert --width "$size" --height "$size" corvane.svg --output "corvane-$size.png"
done
# Windows shows 16 to 48 pixels in lists and title bars and 256 in large views; the
# 256-pixel image is stored as PNG inside the .ico.
icotool --create --output corvane.ico corvane-16.png corvane-32.png corvane-48.png \
  --raw=corvane-256.png
ls -l corvane-*.png corvane.ico
