#!/bin/sh
# The game HUD's displays drawn by tests/program/hud_pictures.cpp (no disc
# load, the virtual clock only: every picture is exact), each compared with
# its reviewed golden of the same name. With UPDATE_GOLDENS set the pictures
# become the goldens.
# Usage: hud_pictures.sh QMTOOL HUD_PICTURES GOLDEN_DIR
set -u
qmtool=$1 pictures=$2 golden=$3
rm -rf hud_pictures_out
mkdir hud_pictures_out
"$pictures" hud_pictures_out || { echo "hud pictures: the drawing program FAILED"; exit 1; }
failed=0 count=0
for picture in hud_pictures_out/*.png; do
  [ -e "$picture" ] || { echo "hud pictures: no picture drawn"; exit 1; }
  name=$(basename "$picture" .png)
  count=$((count + 1))
  [ -z "${UPDATE_GOLDENS:-}" ] || cp "$picture" "$golden/$name.png"
  if [ ! -e "$golden/$name.png" ]; then
    echo "$name: missing golden"
    failed=1
    continue
  fi
  if "$qmtool" png compare "$picture" "$golden/$name.png" > hud_pictures_compare.log 2>&1; then
    echo "$name: matches"
  else
    cat hud_pictures_compare.log
    echo "$name: differs"
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
echo "hud pictures: all match ($count)"
