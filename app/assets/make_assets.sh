#!/usr/bin/env bash
# Redraws the logo and the word-mark (ImageMagick). The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# Logo: a rounded blue tile with a white Z, and the word-mark beneath.
convert -size 480x360 xc:none \
  -fill '#1976D2' -draw "roundrectangle 170,20 310,160 32,32" \
  -fill '#42A5F5' -draw "polygon 170,120 310,20 310,60 210,160 170,160" \
  -font "$FONT" -pointsize 110 -fill white -gravity north -annotate +0+22 'Z' \
  -fill '#0D47A1' -pointsize 96 -annotate +0+200 'Zorv' \
  zorv_logo.png
# Word-mark for the header.
convert -size 300x100 xc:none -font "$FONT" -pointsize 72 -fill '#0D47A1' -gravity west -annotate +6+0 'Zorv' \
  -trim +repage -bordercolor none -border 4 zorv_text.png
