#!/usr/bin/env bash
# Renders the 8 x 12 bitmap font of port/ddraw/font8x12.inc (characters 32
# to 126) from Liberation Mono with ImageMagick. Run from the top of the tree.
set -euo pipefail
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for c in $(seq 32 126); do
  ch="$(printf "\\$(printf %03o "$c")")"
  [ "$c" -eq 92 ] && ch='\\'
  [ "$c" -eq 37 ] && ch='%%'
  convert -size 8x12 xc:black -font Liberation-Mono -pointsize 11 -fill white -gravity center \
    -annotate +0+0 "$ch" -threshold 45% -depth 1 "gray:$tmp/g$c.raw"
done
python3 - "$tmp" > port/ddraw/font8x12.inc <<'PY'
import sys
d = sys.argv[1]
print("// Generated glyphs of a 8 x 12 monospaced font, characters 32 to 126:")
print("// 12 rows per glyph, one byte per row, the leftmost pixel in bit 7.")
print("static const unsigned char kFont8x12[95][12] = {")
for c in range(32, 127):
    b = open(f"{d}/g{c}.raw", "rb").read()
    print("    {" + ", ".join("0x%02X" % x for x in b) + "},  // " + repr(chr(c)))
print("};")
PY
