#!/bin/sh
# Renders the application icon from icon.svg into the committed PNG, ICNS and ICO files.
# Needs ImageMagick (convert) and icnsutils (png2icns); run it only after changing icon.svg.
set -eu
cd "$(dirname "$0")"
render() { convert -background none -density 384 icon.svg -resize "$1x$1" -depth 8 "PNG32:$2"; }
render 32 icon_32x32.png
render 128 icon_128x128.png
# The window's icon, embedded with the UI: a PNG needs no SVG renderer loaded at start.
cp icon_128x128.png ../ui/app/public/icon-128.png
render 256 icon_128x128@2x.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 48 512; do render "$size" "$tmp/$size.png"; done
png2icns icon.icns "$tmp/16.png" icon_32x32.png icon_128x128.png icon_128x128@2x.png "$tmp/512.png" >/dev/null
convert "$tmp/16.png" icon_32x32.png "$tmp/48.png" icon_128x128@2x.png icon.ico
