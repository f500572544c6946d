#!/bin/sh
# The main job's edge cases and bad input, on the disc and the flash folder
# the main job's run left (program_end_to_end), each a run of its own on the
# virtual clock in lockstep with the disc's latency, as the job runs:
# - power-off load: the kept flash folder, the first main menu's load entry
#   (data/scripts/main_job_load.input): slot 1 loads, and the player stands
#   where he stood when he last saved in the job;
# - disc error: the job's new game into the city, the disc reported gone
#   as the player stops and back 60 fields later: the error screen comes
#   and goes and the game goes on, into the pause menu and out of it;
# - a missing and a damaged (cut in half) city street stream, and a missing
#   zone of the city's world graph (asked for once): the level stops with
#   the stream's name and the front end comes back to the title (the job's
#   input cut before the fight, whose presses would start a game again from
#   there);
# - a damaged save file: the load screen's slot is refused with the damaged
#   question, which is answered "continue without loading", and nothing is
#   loaded.
# Usage: end_to_end_edges.sh QUILLMOOR ROOT
set -u
. "$(dirname "$0")/run_check.sh"
quillmoor=$1 root=$2
. "$root/scripts/main_job.sh"
[ -d end_to_end_disc ] && [ -d end_to_end_flash ] && [ -f end_to_end.log ] || { echo "no main job run to start from"; exit 1; }
rm -rf edges_*
failed=0

# edge NAME DISC FLASH INPUT [ARG...]: the program's run into edges_NAME.log.
edge() {
  edge_name=$1 edge_disc=$2 edge_flash=$3 edge_input=$4
  shift 4
  "$quillmoor" --disc "$edge_disc" --flash "$edge_flash" --virtual-clock --lockstep --disc-latency --frames 4000 \
    --input "$edge_input" -map "$main_job_map" "$main_job_streams" "$@" > "edges_$edge_name.log" 2>&1
  edge_status=$?
  run_check "edges_$edge_name.log" $edge_status || failed=1
}

# expect NAME TEXT...: each TEXT in the run's log, in order.
expect() {
  expect_name=$1
  shift
  expect_from=1
  for expect_text in "$@"; do
    expect_line=$(tail -n "+$expect_from" "edges_$expect_name.log" | grep -n -F -- "$expect_text" | head -n 1 | cut -d: -f1)
    if [ -z "$expect_line" ]; then
      echo "$expect_name: no \"$expect_text\" (in order)"
      failed=1
      return
    fi
    expect_from=$((expect_from + expect_line))
  done
  echo "$expect_name: as expected"
}

# refuse NAME TEXT: TEXT is not in the run's log.
refuse() {
  if grep -q -F -- "$2" "edges_$1.log"; then
    echo "$1: \"$2\" should not be there"
    failed=1
  fi
}

# Slot 1 holds the job's last save.
saved=$(sed -n 's/.*save spot: used after .*, the player stands at //p' end_to_end.log | tail -n 1)

cp -r end_to_end_flash edges_flash_load
edge load end_to_end_disc edges_flash_load "$root/data/scripts/main_job_load.input" -loadgame
expect load "front end: main menu: load game chosen" "savegame list: Slot 1   Name" "savegame loaded" \
  "FrontendMainLoop -> GameMainLoop" "save data: the loaded save is restored" \
  "the player stands at $saved" "exit code 0"

sed -n '1,/^@6642 stick 0 0 0/p' "$root/data/scripts/main_job.input" > edges_disc.input
cat >> edges_disc.input << 'INPUT'
@6652 disc nodisc
@6712 disc ready
@7004 press 0 1
+8 release 0 1
@7382 press 0 1
+8 release 0 1
@7782 power
INPUT
edge disc end_to_end_disc edges_flash_disc edges_disc.input
expect disc "start gate gone" "disc error 6: Please insert the" "disc error cleared, the game goes on" \
  "pause menu shown" "pause: game resumed" "exit code 0"

sed '/^@5440 press 0 z$/,$d' "$root/data/scripts/main_job.input" > edges_city.input
echo "@7000 power" >> edges_city.input
cp -r end_to_end_disc edges_disc_missing
rm edges_disc_missing/city/street.str
cp -r end_to_end_disc edges_disc_damaged
head -c "$(($(wc -c < end_to_end_disc/city/street.str) / 2))" end_to_end_disc/city/street.str > edges_disc_damaged/city/street.str
for kind in missing damaged; do
  edge "$kind" "edges_disc_$kind" "edges_flash_$kind" edges_city.input
  expect "$kind" "\"city\\street.str\" failed to load" \
    "level: \"city\\street.str\" could not be loaded: the level stops and the front end comes back" \
    "GameMainLoop -> FrontendMainLoop" "front end: state 19 -> 4" "exit code 0"
  refuse "$kind" "Player: built"
done
# A zone of the city's world graph missing from the disc is asked for once.
cp -r end_to_end_disc edges_disc_zone
rm edges_disc_zone/city/z00.str
edge zone edges_disc_zone edges_flash_zone edges_city.input
expect zone "\"city\\z00.str\" failed to load" "WGI: zone stream \"city\\z00.str\" could not be read: not asked for again" \
  "level: \"city\\z00.str\" could not be loaded: the level stops and the front end comes back" \
  "GameMainLoop -> FrontendMainLoop" "front end: state 19 -> 4" "exit code 0"
if [ "$(grep -c -F "\"city\\z00.str\" failed to load" edges_zone.log)" -ne 1 ]; then
  echo "zone: the missing zone was asked for more than once"
  failed=1
fi

cp -r end_to_end_flash edges_flash_bad
save=$(find edges_flash_bad -path '*/data/quillmoor' | head -n 1)
[ -n "$save" ] || { echo "no save file in the kept flash folder"; exit 1; }
# 64 bytes of the save's body inverted.
printf '\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377%.0s' 1 2 3 4 |
  dd of="$save" bs=1 seek=131072 conv=notrunc 2> /dev/null
sed -n '1,/^+914 press 0 a/p' "$root/data/scripts/main_job_load.input" > edges_bad.input
printf '+8 release 0 a\n@4000 power\n' >> edges_bad.input
edge bad end_to_end_disc edges_flash_bad edges_bad.input -loadgame
expect bad "front end: main menu: load game chosen" "savegame list: Slot 1   Name" "savegame choose slot 1" \
  "popup accept 0" "exit code 0"
refuse bad "savegame loaded"
refuse bad "save data: the loaded save is restored"

[ $failed -eq 0 ] || exit 1
echo "the edges hold"
rm -rf edges_*
