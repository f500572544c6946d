# Sourced by the program runs that keep frames against reviewed pictures
# and logs against reviewed logs. compare_shots GOLDEN FRAMES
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

# compare_frames FRAMES PREFIX LABEL:NUMBER... compares FRAMES/frame_NUMBER.png
# with PREFIXLABEL.png (tolerance 12) and prints "frame NUMBER (LABEL): same
# picture" or the difference and "frame NUMBER (LABEL): the pictures
# differ"; with UPDATE_GOLDENS set each frame is first copied over its
# picture.
compare_frames() {
  _frames=$1 _prefix=$2
  shift 2
  for _shot in "$@"; do
    _label=${_shot%%:*} _number=${_shot##*:}
    if [ -n "${UPDATE_GOLDENS:-}" ]; then cp "$_frames/frame_$_number.png" "$_prefix$_label.png"; fi
    if "$qmtool" png compare "$_frames/frame_$_number.png" "$_prefix$_label.png" 12 >"${_frames}_compare.log" 2>&1; then
      echo "frame $_number ($_label): same picture"
    else
      cat "${_frames}_compare.log"
      echo "frame $_number ($_label): the pictures differ"
    fi
  done
}

# compare_log NAME LOG REVIEWED prints "NAME: same lines" when LOG is the
# reviewed log, else the start of their difference and "NAME: the lines
# differ".
compare_log() {
  if cmp -s "$2" "$3"; then
    echo "$1: same lines"
  else
    diff "$3" "$2" | head -40
    echo "$1: the lines differ"
  fi
}
