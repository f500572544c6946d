# Sourced by the program runs that play one map twice with -npctransitions
# (gunfight_run.sh, city_cover_run.sh). two_runs_compare PREFIX REVIEWED
# checks PREFIX_1/transitions.txt against the reviewed log and that
# PREFIX_1 and PREFIX_2 hold the same frames byte for byte and the same log
# line for line, printing what it finds (when the run played once,
# run_check.sh's $plays, "played once" instead); on success it removes both
# runs and PREFIX_disc. Its status is 0 when all of it holds.
two_runs_compare() {
  prefix=$1 reviewed=$2
  failed=0
  if diff "$reviewed" ${prefix}_1/transitions.txt > ${prefix}_1/transitions.diff; then
    echo "the transitions are the reviewed ones ($(wc -l < ${prefix}_1/transitions.txt) lines)"
  else
    head -n 40 ${prefix}_1/transitions.diff
    echo "the transitions differ from the reviewed log"
    failed=1
  fi
  shown=$(ls ${prefix}_1/frames | wc -l)
  [ "$shown" -gt 0 ] || { echo "run 1 wrote no frames"; failed=1; }
  if [ "$plays" -eq 1 ]; then
    echo "played once"
    [ $failed -eq 0 ] && rm -rf ${prefix}_1 ${prefix}_disc
    return $failed
  fi
  [ "$(ls ${prefix}_2/frames | wc -l)" -eq "$shown" ] ||
    { echo "the runs wrote $shown and $(ls ${prefix}_2/frames | wc -l) frames"; failed=1; }
  differ=0 first=""
  for f in $(ls ${prefix}_1/frames); do
    if ! cmp -s "${prefix}_1/frames/$f" "${prefix}_2/frames/$f"; then
      differ=$((differ + 1))
      [ -n "$first" ] || first=$f
    fi
  done
  if [ $differ -eq 0 ]; then echo "same $shown frames"; else echo "$differ frames differ, the first $first"; failed=1; fi
  if diff ${prefix}_1/log.txt ${prefix}_2/log.txt > /dev/null; then echo "same log"; else echo "the logs differ"; failed=1; fi
  [ $failed -eq 0 ] && rm -rf ${prefix}_1 ${prefix}_2 ${prefix}_disc
  return $failed
}
