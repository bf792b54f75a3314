#!/bin/sh
# Draws the program's own icons with ImageMagick primitives on a transparent
# background, in the dark theme's colours (light grey #D3D3D3, accent blue
# #13C4FF). Run from anywhere; rewrites the PNGs beside this script.
# Metadata is stripped so the output is the same on every run.
set -eu
cd "$(dirname "$0")"
IM=/usr/bin/convert
OUT="-depth 8 -strip -define png:exclude-chunk=date,time,tIME -define png:color-type=6"

# Open polylines as separate segments: this ImageMagick closes stroked paths.
segments() {
    prev=""
    for pt in "$@"; do
        [ -n "$prev" ] && printf 'line %s %s ' "$prev" "$pt"
        prev=$pt
    done
}

GREY='#D3D3D3'
BLUE='#13C4FF'

# Start / stop: 60x40 (the run button's icon rectangle); the glyph sits
# right of centre so that it leans on the text that follows it.
$IM -size 60x40 xc:none \
    -fill '#2FA84F' -stroke '#1E7A38' -strokewidth 1 -draw 'circle 40,20 40,6' \
    -fill '#F2F2F2' -stroke none -draw 'polygon 35,12.5 35,27.5 48,20' \
    $OUT start.png

$IM -size 60x40 xc:none \
    -fill '#D9463E' -stroke '#9E2F29' -strokewidth 1 -draw 'circle 40,20 40,6' \
    -fill '#F2F2F2' -stroke none -draw 'roundrectangle 34,14 46,26 2,2' \
    $OUT stop.png

# Export: 50x40, a sheet with an arrow leaving it to the right.
$IM -size 50x40 xc:none \
    -fill '#2B2B2B' -stroke "$GREY" -strokewidth 2 \
    -draw 'polygon 12,6 26,6 31,11 31,34 12,34' \
    -draw 'line 26,6 26,11' -draw 'line 26,11 31,11' \
    -stroke "$GREY" -strokewidth 1.5 -draw 'line 16,14 23,14' -draw 'line 16,19 21,19' -draw 'line 16,29 26,29' \
    -stroke "$BLUE" -strokewidth 3 -draw 'line 21,24 41,24' \
    -fill "$BLUE" -stroke none -draw 'polygon 39,18 47,24 39,30' \
    $OUT derive.png

# Channel configuration (tab icon, shown at 16x16): three sliders.
$IM -size 32x32 xc:none \
    -stroke "$GREY" -strokewidth 2.5 \
    -draw 'line 7,4 7,28' -draw 'line 16,4 16,28' -draw 'line 25,4 25,28' \
    -fill "$BLUE" -stroke '#0B7FA6' -strokewidth 1 \
    -draw 'roundrectangle 3,17 11,22 1.5,1.5' \
    -draw 'roundrectangle 12,8 20,13 1.5,1.5' \
    -draw 'roundrectangle 21,20 29,25 1.5,1.5' \
    $OUT confChannel.png

# Graph window: 64x64, a framed plot with two curves.
$IM -size 64x64 xc:none \
    -fill '#1E1E1E' -stroke "$GREY" -strokewidth 3 -draw 'roundrectangle 5,8 58,55 5,5' \
    -stroke '#5A5A5A' -strokewidth 1 \
    -draw 'line 12,20 52,20' -draw 'line 12,32 52,32' -draw 'line 12,44 52,44' \
    -stroke "$GREY" -strokewidth 2 -draw 'line 12,15 12,49' -draw 'line 12,49 52,49' \
    -fill none -stroke '#F0A030' -strokewidth 2.5 \
    -draw "stroke-linecap round $(segments 13,40 22,36 31,41 40,30 51,33)" \
    -stroke "$BLUE" -strokewidth 3 \
    -draw "stroke-linecap round $(segments 13,44 21,28 29,33 37,18 45,24 51,16)" \
    $OUT graphicsetting.png

# Data grid: 64x64, a table with a highlighted header row.
$IM -size 64x64 xc:none \
    -fill '#1E1E1E' -stroke "$GREY" -strokewidth 3 -draw 'roundrectangle 5,8 58,55 5,5' \
    -fill "$BLUE" -stroke none -draw 'rectangle 7,10 56,20' \
    -stroke "$GREY" -strokewidth 2 \
    -draw 'line 6,21 57,21' -draw 'line 6,32 57,32' -draw 'line 6,43 57,43' \
    -draw 'line 24,10 24,54' -draw 'line 40,10 40,54' \
    -stroke '#9A9A9A' -strokewidth 2 \
    -draw 'line 10,27 19,27' -draw 'line 28,27 36,27' -draw 'line 44,27 53,27' \
    -draw 'line 10,38 17,38' -draw 'line 28,38 35,38' -draw 'line 44,38 51,38' \
    -draw 'line 10,49 19,49' -draw 'line 28,49 36,49' -draw 'line 44,49 52,49' \
    $OUT DataNetwork.png
