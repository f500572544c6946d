#!/bin/sh
# The main job (scripts/main_job.sh) headless on the virtual clock in lockstep,
# on a disc built from the sample sources,
# from an empty flash folder, every tenth frame written to end_to_end_frames
# for program_end_to_end_frames and the sound to a four-channel WAV. Prints
# the log, then the NPCs that were suspended and came back; the log must
# hold the lines of end_to_end.order in order (ordered_lines.py), the loaded
# save must put the player where he stood when he saved it, and the WAV must
# be the reviewed one byte for byte (its SHA-256 in golden/end_to_end.sha256; with UPDATE_GOLDENS
# set the run's hash is written there).
# MODE "sanitizer" runs the same job without writing its frames and its
# sound, so neither is checked.
# Usage: end_to_end.sh QMTOOL QUILLMOOR ROOT GOLDEN_DIR [full|sanitizer]
set -u
. "$(dirname "$0")/run_check.sh"
qmtool=$1 quillmoor=$2 root=$3 golden=$4 mode=${5:-full}
. "$root/scripts/main_job.sh"
rm -rf end_to_end_disc end_to_end_flash end_to_end_frames end_to_end.wav
"$qmtool" disc build "$root/data/sample" end_to_end_disc > end_to_end_disc.log || { cat end_to_end_disc.log; exit 1; }
if [ "$mode" = sanitizer ]; then
  main_job "$quillmoor" end_to_end_disc "$root" --virtual-clock --lockstep --flash end_to_end_flash --stats -npctransitions --audio none \
    > end_to_end.log 2>&1
else
  main_job "$quillmoor" end_to_end_disc "$root" --virtual-clock --lockstep --flash end_to_end_flash --stats -npctransitions \
    --audio wav4:end_to_end.wav --screenshot end_to_end_frames --screenshot-every 10 > end_to_end.log 2>&1
fi
status=$?
# What the job shows goes to end_to_end.out (and on to the test's output):
# the log without the four lines every character writes every tick (four
# fifths of the log, which no check reads: the file keeps them for the
# count below), the people who came back and the player's place after each
# load. end_to_end.order lists, in order, the lines it must hold.
(
grep -v -E '^Sentient [0-9a-f]+: (update|post-tick|state machines|character proxy)$' end_to_end.log
run_check end_to_end.log $status || exit 1
# The street's people as the view moves: an NPC far from the camera is
# suspended and comes back when the camera nears it again. The player's
# updates are the clock; an NPC built or destroyed starts afresh (the loaded
# city reuses ids).
awk '/^Sentient 00000001: update$/ { n++ }
  /^Sentient [0-9a-f]+: (built|destroyed)$/ { id = $2; sub(":", "", id); delete since[id] }
  /^Sentient [0-9a-f]+: suspended$/ { id = $2; sub(":", "", id); since[id] = n }
  /^Sentient [0-9a-f]+: back from suspension$/ {
    id = $2; sub(":", "", id)
    if (id in since) printf "people: NPC %s suspended after frame %d of the player, back at frame %d\n", id, since[id], n
    delete since[id]
  }' end_to_end.log
# Each load of a save puts the player back where he stood at the save spot
# when he saved it (the last save before the load).
awk '/save spot: used .*, the player stands at / { sub(/.*, the player stands at /, ""); saved = $0; next }
  /save data: after [0-9]* frames of play the player stands at / {
    sub(/.*the player stands at /, ""); loads++
    if ($0 != saved) {
      printf "the player stands at %s, not where he saved (%s)\n", $0, saved == "" ? "no place" : saved
      bad = 1; exit
    }
  }
  END {
    if (bad) exit 1
    if (loads == 0) { print "no load put the player back"; exit 1 }
    printf "the player stands where he saved after each of %d loads\n", loads
  }' end_to_end.log || exit 1
) > end_to_end.out
shown=$?
cat end_to_end.out
[ $shown -eq 0 ] || exit 1
python3 "$(dirname "$0")/ordered_lines.py" "$(dirname "$0")/end_to_end.order" end_to_end.out || exit 1
[ "$mode" = sanitizer ] && exit 0
hash=$(sha256sum < end_to_end.wav | cut -d' ' -f1)
[ -z "${UPDATE_GOLDENS:-}" ] || echo "$hash" > "$golden/end_to_end.sha256"
if [ "$hash" = "$(cat "$golden/end_to_end.sha256")" ]; then
  echo "the reviewed WAV"
else
  echo "the WAV differs from the reviewed one: $hash"; exit 1
fi
