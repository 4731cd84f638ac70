#!/usr/bin/env bash
# Draws quillo's icons with ImageMagick: a white microphone on a warm gradient disc.
# The PNGs are committed, so only a change of the drawing needs this script.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -strip and no time chunks keep the output byte-identical between runs.
png_opts=(-strip -define 'png:exclude-chunks=date,time')

# Everything is drawn at 512 x 512 and scaled down from there.
convert -size 512x512 gradient:'#FFB547-#EC4C6B' "$work/gradient.png"
convert -size 512x512 xc:none -fill white -draw 'circle 256,256 256,10' "$work/disc-mask.png"
convert "$work/gradient.png" "$work/disc-mask.png" -alpha off -compose CopyOpacity -composite "$work/disc.png"

# The holder is a polyline: this ImageMagick closes stroked arcs and paths with a chord.
holder=$(awk 'BEGIN {
  printf "150,226 "
  for (i = 0; i <= 48; i++) { a = 3.14159265 * i / 48; printf "%.1f,%.1f ", 256 - 106 * cos(a), 262 + 106 * sin(a) }
  printf "362,226"
}')
mic_mvg="
  fill white stroke none
  roundrectangle 200,92 312,300 56,56
  fill none stroke white stroke-width 30 stroke-linecap round stroke-linejoin round
  polyline $holder
  line 256,370 256,418
  line 196,420 316,420
"
convert -size 512x512 xc:none -draw "$mic_mvg" "$work/mic.png"
# A soft shadow lifts the glyph off the lighter top of the disc.
convert "$work/mic.png" -background '#7A1F2E' -shadow 45x6+0+6 -background none -gravity center -extent 512x512 "$work/shadow.png"

convert "$work/disc.png" "$work/shadow.png" -gravity center -composite \
  "$work/mic.png" -composite "$work/icon-512.png"

convert "$work/icon-512.png" "${png_opts[@]}" PNG32:icons/tray-icon.png
convert "$work/icon-512.png" -resize 32x32 "${png_opts[@]}" PNG32:icons/32x32.png
convert "$work/icon-512.png" -resize 256x256 "${png_opts[@]}" PNG32:ui/public/quillo-logo.png

for f in icons/tray-icon.png icons/32x32.png ui/public/quillo-logo.png; do
  identify -format '%f %wx%h %[channels] %z-bit\n' "$f"
done
