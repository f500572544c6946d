# Sourced by the program runs whose pictures come at a frame that moves from
# run to run (the disc loads in real time while frames count on the virtual
# clock).
# match_frame QMTOOL FRAMES_DIR PICTURE FIRST END: prints the first frame
# from FIRST up to END (exclusive) within 8 levels of PICTURE and succeeds,
# or says none does and fails.
match_frame() {
  mf_frame=$4
  while [ "$mf_frame" -lt "$5" ]; do
    mf_file=$(printf '%s/frame_%05d.png' "$2" "$mf_frame")
    if [ -f "$mf_file" ] && "$1" png compare "$mf_file" "$3" 8 > /dev/null; then
      echo "$(basename "$3" .png): matches $mf_file"
      return 0
    fi
    mf_frame=$((mf_frame + 1))
  done
  echo "$(basename "$3" .png): no frame from $4 on matches"
  return 1
}
