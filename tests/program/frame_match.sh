# Sourced by the program runs, which match each reviewed picture within a
# window of frames. They run on the virtual clock in lockstep, so a run
# repeats however busy the host is; the windows leave room for the shifts a
# change of data or script brings.
# The HUD's clock at the top left: its text moves with the game time, which
# a change in how long a level takes to load shifts, so runs that compare
# pictures with the HUD leave it out (`$hud_clock` among the compare
# arguments).
hud_clock="--except 0 8 104 20"

# match_frame QMTOOL FRAMES_DIR PICTURE FIRST END [COMPARE-ARGUMENTS...]:
# prints the first frame from FIRST up to END (exclusive) within 8 levels of
# PICTURE and succeeds, or says none does and fails. Arguments after END go
# to `qmtool png compare` (such as `--except X Y W H`).
match_frame() {
  mf_qmtool=$1 mf_dir=$2 mf_picture=$3 mf_first=$4 mf_frame=$4 mf_end=$5
  shift 5
  while [ "$mf_frame" -lt "$mf_end" ]; do
    mf_file=$(printf '%s/frame_%05d.png' "$mf_dir" "$mf_frame")
    if [ -f "$mf_file" ] && "$mf_qmtool" png compare "$mf_file" "$mf_picture" 8 "$@" > /dev/null; then
      echo "$(basename "$mf_picture" .png): matches $mf_file"
      return 0
    fi
    mf_frame=$((mf_frame + 1))
  done
  echo "$(basename "$mf_picture" .png): no frame from $mf_first on matches"
  return 1
}

# check_golden QMTOOL FRAMES_DIR FRAME GOLDEN FIRST END [COMPARE-ARGUMENTS...]:
# match_frame for the reviewed picture GOLDEN; with UPDATE_GOLDENS set, frame
# FRAME of the run first becomes that picture.
check_golden() {
  cg_qmtool=$1 cg_dir=$2 cg_frame=$3 cg_golden=$4 cg_first=$5 cg_end=$6
  shift 6
  [ -z "${UPDATE_GOLDENS:-}" ] || cp "$(printf '%s/frame_%05d.png' "$cg_dir" "$cg_frame")" "$cg_golden"
  match_frame "$cg_qmtool" "$cg_dir" "$cg_golden" "$cg_first" "$cg_end" "$@"
}

# expect_lines LOG PATTERN COUNT: LOG must hold exactly COUNT lines matching
# the extended regular expression PATTERN; otherwise says so and sets failed.
expect_lines() {
  el_found=$(grep -cE "$2" "$1")
  [ "$el_found" -eq "$3" ] || { echo "expected $3 lines matching '$2', found $el_found"; failed=1; }
}
