#!/bin/sh
# Makes quorvane.ico (one icon group, eight sizes from 16 to 256 pixels) from quorvane.svg.
# Needs ImageMagick with an SVG reader. The result is kept in the repository, so a build needs
# neither.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 20 24 32 40 48 64 256; do
  convert -background none -density 384 quorvane.svg -resize "${size}x${size}" "PNG32:$tmp/$size.png"
done
convert "$tmp/16.png" "$tmp/20.png" "$tmp/24.png" "$tmp/32.png" "$tmp/40.png" "$tmp/48.png" "$tmp/64.png" \
  "$tmp/256.png" quorvane.ico
