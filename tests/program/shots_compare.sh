# Sourced by the program runs that keep frames against reviewed pictures
# (city_rackets_run.sh, city_club_front_run.sh). compare_shots GOLDEN FRAMES
# "NUMBER NAME"... compares FRAMES/frame_NUMBER.png with GOLDEN/NAME.png
# (tolerance 12) and prints "frame NUMBER: same picture" or the difference;
# with UPDATE_GOLDENS set each frame is first copied over its picture.
compare_shots() {
  golden=$1 frames=$2
  shift 2
  for shot in "$@"; do
    number=${shot%% *} name=${shot#* }
    if [ -n "${UPDATE_GOLDENS:-}" ]; then cp "$frames/frame_$number.png" "$golden/$name.png"; fi
    if "$qmtool" png compare "$frames/frame_$number.png" "$golden/$name.png" 12 >compare.log 2>&1; then
      echo "frame $number: same picture"
    else
      cat compare.log
      echo "frame $number: the pictures differ"
    fi
  done
}
